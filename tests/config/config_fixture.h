// config_fixture.h: a scratch working directory and console capture for the reader tests.
#ifndef QUARIX_TESTS_CONFIG_FIXTURE_H
#define QUARIX_TESTS_CONFIG_FIXTURE_H

#include "config/read_config.h"
#include "core/dyn_string.h"
#include "core/linked_list.h"
#include "tests/support/scratch_dir_test.h"

class ConfigDirTest : public ScratchDirFixture {
 protected:
  ConfigDirTest() : ScratchDirFixture("config") {}
};

// The RunOptions fields that readConfig fills, without the rest of the program.
struct ConfigOptions {
  quarix::DynString badMessagesPath;
  quarix::DynString junkPath;
  quarix::DynString outputPath;
  quarix::DynString newAreaPath;
  quarix::LinkedList uplinks;
  quarix::LinkedList exclusions;
  quarix::LinkedList knownAreas;
  bool longNames = false;
  bool delJunk = false;
  quarix::ConfigTargets targets() {
    return {badMessagesPath, junkPath, outputPath, newAreaPath, uplinks, exclusions, knownAreas, longNames, delJunk};
  }
};

#endif
