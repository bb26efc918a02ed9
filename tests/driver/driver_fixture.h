// driver_fixture.h: a scratch working directory with files, and console capture.
#ifndef QUARIX_TESTS_DRIVER_FIXTURE_H
#define QUARIX_TESTS_DRIVER_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/linked_list.h"

using FileSet = std::map<std::string, std::string>;

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarix-driver-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Replaces the files of the scratch directory by these.
  void lay(const FileSet& files) {
    std::string cmd = "find '" + dir_ + "' -mindepth 1 -delete";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const auto& [name, bytes] : files) std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  static void startCapture() { ::testing::internal::CaptureStderr(); }
  static std::string endCapture() {
    (void)consoleStream().flush();
    return ::testing::internal::GetCapturedStderr();
  }
  static std::vector<std::string> strings(const LinkedList& list) {
    std::vector<std::string> out;
    for (ListNode* n = list.head(); n; n = n->next()) out.emplace_back(static_cast<StringNode*>(n)->value.text());
    return out;
  }
  std::string dir_;
  std::string home_;
};

// The console text (CR LF line ends) of these lines.
inline std::string consoleText(const std::vector<std::string>& lines) {
  std::string out;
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
