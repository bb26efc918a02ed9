// scratch_dir_test.h: a test fixture that works in a scratch directory of its own and captures
// the console, for the tests of the reader and of the program entry.
#ifndef QUARIX_TESTS_SUPPORT_SCRATCH_DIR_TEST_H
#define QUARIX_TESTS_SUPPORT_SCRATCH_DIR_TEST_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/linked_list.h"

class ScratchDirFixture : public ::testing::Test {
 protected:
  // The directory is /tmp/quarix-<kind>-XXXXXX; the test runs inside it.
  explicit ScratchDirFixture(const char* kind) : kind_(kind) {}

  void SetUp() override {
    std::string pattern = "/tmp/quarix-" + kind_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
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
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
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

  std::string kind_;
  std::string dir_;
  std::string home_;
};

#endif
