// config_fixture.h: a scratch working directory and console capture for the reader tests.
#ifndef QUARIX_TESTS_CONFIG_FIXTURE_H
#define QUARIX_TESTS_CONFIG_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/file_stream.h"
#include "core/linked_list.h"

class ConfigDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quarix-config-XXXXXX";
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
  std::string dir_;
  std::string home_;
};

#endif
