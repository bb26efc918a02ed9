// scratch_dir_test.h: a test fixture that works in a scratch directory of its own and captures
// the console, for the tests of the reader and of the program entry.
#ifndef QUARIX_TESTS_SUPPORT_SCRATCH_DIR_TEST_H
#define QUARIX_TESTS_SUPPORT_SCRATCH_DIR_TEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/linked_list.h"
#include "tests/support/process_runner.h"

class ScratchDirFixture : public ::testing::Test {
 protected:
  // The directory is quarix-<kind>-* in the temporary folder; the test runs inside it.
  explicit ScratchDirFixture(const char* kind) : kind_(kind) {}

  void SetUp() override {
    dir_ = test_support::makeScratchDir(kind_);
    ASSERT_FALSE(dir_.empty());
    home_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    test_support::removeTree(dir_);
    ASSERT_FALSE(std::filesystem::exists(dir_));
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static void startCapture() { test_support::startStderrCapture(); }
  static std::string endCapture() {
    (void)quarix::consoleStream().flush();
    return test_support::endStderrCapture();
  }
  static std::vector<std::string> strings(const quarix::LinkedList& list) {
    std::vector<std::string> out;
    for (quarix::ListNode* n = list.head(); n; n = n->next()) out.emplace_back(static_cast<quarix::StringNode*>(n)->value.text());
    return out;
  }

  std::string kind_;
  std::string dir_;
  std::string home_;
};

#endif
