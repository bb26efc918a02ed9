// test_util.h: scratch directories and whole-file helpers for both drivers' tests.
#ifndef QUARIX_TESTS_MSGAPI_TEST_UTIL_H
#define QUARIX_TESTS_MSGAPI_TEST_UTIL_H

#include <string>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace msgapitest {

using TempDir = test_support::ScratchDir;
using test_support::readFile;

inline void writeFile(const std::string& path, const std::string& bytes) { (void)test_support::writeFile(path, bytes); }

}  // namespace msgapitest

#endif
