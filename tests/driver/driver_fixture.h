// driver_fixture.h: a scratch working directory with files, and console capture.
#ifndef QUARIX_TESTS_DRIVER_FIXTURE_H
#define QUARIX_TESTS_DRIVER_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/linked_list.h"
#include "tests/support/scratch_dir_test.h"

using FileSet = std::map<std::string, std::string>;

// Gives driver tests a working directory whose files they replace as a set, and the exact banner
// and usage text to hold captured console output against. A test lays its files first, since the
// code under test opens them by relative name.
class ScratchDirTest : public ScratchDirFixture {
 protected:
  ScratchDirTest() : ScratchDirFixture("driver") {}

  // Replaces the files of the scratch directory by these.
  void lay(const FileSet& files) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(entry.path());
    // Binary mode writes the bytes as given, so CR LF, lone LF and NUL in a test's file stay as
    // they are on Windows too.
    for (const auto& [name, bytes] : files) std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
};

// The console text (CR LF line ends) of these lines.
inline std::string consoleText(const std::vector<std::string>& lines) {
  std::string out;
  // The ending follows each line, the last included: {"a", ""} gives "a\r\n\r\n", so the empty
  // last entries of kBanner and kUsage become blank lines.
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

inline const std::string kBanner =
    consoleText({"Quarix; Quarix Manager; Version 3.00", "Copyright (c) the Quarix Manager developers", ""});

inline const std::string kUsage = consoleText({
    "usagep:",
    "  Quarix [ switches ]",
    "  -?                 This message",
    "  -c <config_file>   Path to configuration file",
    "  -b <badmsg_path>   BAD_MSGS message area",
    "  -j <junk_path>     Junk message area",
    "  -o <output_file>   Where to write quarix report",
    "  -f                 Use FAT names for new areas",
    "  -h                 Enable long filenames for new areas",
    "  -r                 Report only (no addiing or junking)",
    "  -l                 Produce list only (implies -r)",
    "  -u                 Junk unknown feeds",
    "",
});

#endif
