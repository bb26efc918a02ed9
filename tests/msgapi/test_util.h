// test_util.h: scratch directories and whole-file helpers for both drivers' tests.
#ifndef QUARIX_TESTS_MSGAPI_TEST_UTIL_H
#define QUARIX_TESTS_MSGAPI_TEST_UTIL_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"

namespace msgapitest {

// A fresh directory under TMPDIR named after prefix, removed at the end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) : path_(test_support::makeScratchDir(prefix)) {}
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() { test_support::removeTree(path_); }  // best effort clean-up
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace msgapitest

#endif
