// msgbase_fixture.h: a scratch directory, a started MsgSystem, and raw library helpers that
// write source messages without going through the wrappers under test.
#ifndef QUARIX_TESTS_MSGBASE_FIXTURE_H
#define QUARIX_TESTS_MSGBASE_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/allocation.h"
#include "quarix/msgapi.h"
#include "msgbase/msg_area.h"
#include "tests/support/process_runner.h"
#include "msgbase/msg_cursor.h"
#include "msgbase/msg_system.h"

namespace msgbase_test {

using namespace quarix;

// Copies text into a fixed field, keeping at least one NUL at its end.
template <std::size_t N>
void setField(char (&field)[N], const char* text) {
  const std::size_t n = std::min(std::strlen(text), N - 1);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, N - n);
}

// A header with every field set, representable in both formats (16-bit attributes, zones of
// the default zone, no points, one reply link, plausible stamps).
inline XMSG sampleHeader(const char* from, std::uint16_t zone) {
  XMSG x;
  std::memset(&x, 0, sizeof x);
  x.attr = MSGPRIVATE | MSGLOCAL;
  setField(x.from, from);
  setField(x.to, "All");
  setField(x.subj, "Subject \xe9\x8f");
  x.orig = NETADDR{zone, 5020, 52, 0};
  x.dest = NETADDR{zone, 5020, 0, 0};
  x.date_written = MSGSTAMP{22934, 28672};  // 22 Dec 2024 14:00:00
  x.date_arrived = MSGSTAMP{22934, 28928};
  x.replyto = 0;
  setField(x.ftsc_date, "22 Dec 24  14:00:00");
  return x;
}

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::makeScratchDir("msgbase");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
#if QUARIX_FAULT_HOOKS
    setAllocationFaultPlan(AllocationFaultPlan{});
#endif
    test_support::removeTree(dir_.string());
  }

  // "$dir/name" for Squish, "dir/name" for *.MSG.
  std::string areaPath(const std::string& name, bool squish) const {
    return (squish ? "$" : "") + (dir_ / name).string();
  }

  // Appends one message through the library itself; ctrl and text are taken with the given
  // lengths (so a test can pass an embedded NUL).
  static void rawWrite(HAREA area, const XMSG& header, const std::string& ctrl,
                       const std::string& text) {
    HMSG msg = MsgOpenMsg(area, MOPEN_CREATE, 0);
    ASSERT_NE(msg, nullptr) << msgapierr;
    const auto textLength = static_cast<dword>(text.size());
    ASSERT_NE(MsgWriteMsg(msg, 0, &header, reinterpret_cast<const byte*>(text.data()), textLength,
                          textLength, static_cast<dword>(ctrl.size()),
                          reinterpret_cast<const byte*>(ctrl.data())),
              -1)
        << msgapierr;
    ASSERT_EQ(MsgCloseMsg(msg), 0);
  }

  std::filesystem::path dir_;
};

}  // namespace msgbase_test

#endif
