// run_options.h: RunOptions, every setting of one run, built from switches and configuration.
//
// Construction prints the banner, parses the switches, reads the configuration and applies
// the defaults and the switch values that override it; the outcome is then fixed and run()
// acts on it.  The lists own their elements: exclusions and knownAreas hold StringNode
// patterns and tags, uplinks holds OwnedNode<UplinkEntry> records.
#ifndef QUARIX_DRIVER_RUN_OPTIONS_H
#define QUARIX_DRIVER_RUN_OPTIONS_H

#include "core/dyn_string.h"
#include "core/linked_list.h"

namespace quarix {

class RunOptions {
 public:
  enum class Outcome { ready, usageRequested, configFailed };

  RunOptions(int argc, char** argv);
  RunOptions(const RunOptions&) = delete;
  RunOptions& operator=(const RunOptions&) = delete;
  ~RunOptions() = default;  // the lists destroy their elements, the strings release theirs

  // 1 after the usage text, 2 after a failed configuration, else the scan's exit code.
  [[nodiscard]] int run();

  DynString badMessagesPath;  // "QUARIX" by default; "$..." names a Squish area
  DynString junkPath;         // empty: messages are never moved
  DynString outputPath;       // empty: standard output
  DynString newAreaPath;      // "C:\Msgs\" by default
  DynString configPath;       // "Quarix.Cfg" unless -c names another
  LinkedList uplinks;
  LinkedList exclusions;
  LinkedList knownAreas;
  bool longNames = false;
  bool delJunk = false;
  bool junkUnknownFeeds = false;
  bool reportOnly = false;
  bool listOnly = false;
  Outcome outcome = Outcome::ready;

 private:
  // Switch values applied after the configuration, so that they beat it.
  struct HeldValues {
    DynString badMessagesPath;
    DynString junkPath;
    DynString outputPath;
    bool haveBadMessagesPath = false;
    bool haveJunkPath = false;
    bool haveOutputPath = false;
  };
  void parseSwitches(int argc, char** argv, HeldValues& held);
  void readConfiguration(const HeldValues& held);
};

// The banner, printed on every run before the switches are looked at.
void printBanner();
// The usage text on the console stream; gives 1.
int printUsage();

}  // namespace quarix

#endif
