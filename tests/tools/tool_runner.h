// tool_runner.h: runs the built quarix-msg (or another program) in a scratch directory and
// collects its exit code, standard output and standard error.
#ifndef QUARIX_TESTS_TOOLS_TOOL_RUNNER_H
#define QUARIX_TESTS_TOOLS_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

namespace tool_test {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

inline std::string readFile(const std::filesystem::path& p) { return test_support::readFile(p.string()); }

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  (void)test_support::writeFile(p.string(), bytes);
}

// A fresh directory per test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string made = test_support::makeScratchDir("msg-test");
    ASSERT_FALSE(made.empty());
    dir_ = made;
  }
  void TearDown() override {
    test_support::removeTree(dir_.string());
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs program with args; input goes to its standard input.
  RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "") const {
    const test_support::ProcessResult p = test_support::runProgram(program, args, dir_.string(), input);
    return RunResult{p.exitCode, p.out, p.err};
  }

  RunResult runTool(const std::vector<std::string>& args, const std::string& input = "") const {
    return runProgram(QUARIX_MSG_BIN, args, input);
  }

  std::filesystem::path dir_;
};

}  // namespace tool_test

#endif
