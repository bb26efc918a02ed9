// squish_file_fixture.h: the two files of a sound Squish base as bytes, for the tests that
// damage them field by field and write them back.
#ifndef QUARIX_TESTS_MSGAPI_SQUISH_FILE_FIXTURE_H
#define QUARIX_TESTS_MSGAPI_SQUISH_FILE_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "squish_test_util.h"
#include "tests/support/le_bytes.h"

namespace sqtest {

using test_support::get32;
using test_support::put16;
using test_support::put32;

// The data and index files of a base, and where its frames lay when it was read: damage to
// the index does not move them.
struct Files {
  std::string sqd, sqi;
  std::vector<std::uint32_t> frames;

  // Both files of the base as they are on disk.
  static Files read(const std::string& base) {
    Files f{fileBytes(base + ".sqd"), fileBytes(base + ".sqi"), {}};
    for (std::size_t at = 0; at + 12 <= f.sqi.size(); at += 12) f.frames.push_back(get32(f.sqi, at));
    return f;
  }
  // The frame of message n (1-based).
  std::uint32_t frame(int n) const { return frames.at(static_cast<std::size_t>(n - 1)); }
  // Index entry n (1-based) gets this frame and UMSGID.
  void entry(int n, std::uint32_t ofs, std::uint32_t uid) {
    put32(sqi, static_cast<std::size_t>(n - 1) * 12, ofs);
    put32(sqi, static_cast<std::size_t>(n - 1) * 12 + 4, uid);
  }
};

// A sound base of sample(1) .. sample(count), as files.
inline Files makeSound(const std::string& base, int count) {
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  EXPECT_NE(a, nullptr);
  for (int i = 1; i <= count; ++i) EXPECT_TRUE(append(a, sample(i)));
  EXPECT_EQ(MsgCloseArea(a), 0);
  return Files::read(base);
}

}  // namespace sqtest

#endif
