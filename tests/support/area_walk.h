// area_walk.h: the walk over an area that the library's tests repeat: open the next (or the
// previous) message from where the area stands, read it, close it, and hand it to the caller,
// who may kill it or change the area before the walk goes on.
#ifndef QUARIX_TESTS_SUPPORT_AREA_WALK_H
#define QUARIX_TESTS_SUPPORT_AREA_WALK_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "quarix/msgapi.h"

namespace test_support {

// How much of each message the walk reads through its handle.
enum class WalkRead { Nothing, Header, Whole };

struct Walk {
  dword step = MSGNUM_NEXT;  // or MSGNUM_PREV
  dword first = 0;           // a message number to open first instead of stepping; 0: none
  WalkRead read = WalkRead::Header;
  // A walk that opens more messages than this fails the test instead of hanging it.
  std::size_t limit = 10000;
};

struct WalkedMessage {
  dword number = 0;  // cur_msg once it opened
  dword uid = 0;
  bool read = false;  // MsgReadMsg answered (never with WalkRead::Nothing)
  XMSG header{};
  dword textLen = 0, ctrlLen = 0;  // what the open message said (WalkRead::Whole)
  std::string text;                // the bytes MsgReadMsg answered
  std::string ctrl;                // all ctrlLen bytes
};

// The bytes before the first NUL, as a *.MSG reader takes its text and control information.
[[nodiscard]] inline std::string upToNul(const std::string& bytes) {
  return bytes.substr(0, std::strlen(bytes.c_str()));
}

// Walks the area and calls visit(const WalkedMessage&) for each message, after it is closed
// (the close must succeed); a visit that answers bool false ends the walk.  Answers how many
// messages were visited.  The walk ends at the first open that fails, with msgapierr as that
// open left it, and leaves cur_msg alone otherwise: a walk from the start sets it to 0 first.
template <class Visit>
std::size_t walkArea(HAREA area, const Walk& walk, Visit&& visit) {
  std::size_t visited = 0;
  HMSG msg = MsgOpenMsg(area, MOPEN_READ, walk.first != 0 ? walk.first : walk.step);
  for (; msg != nullptr; msg = MsgOpenMsg(area, MOPEN_READ, walk.step)) {
    if (visited == walk.limit) {
      ADD_FAILURE() << "the walk did not end after " << walk.limit << " messages";
      (void)MsgCloseMsg(msg);
      break;
    }
    WalkedMessage m;
    m.number = area->cur_msg;
    m.uid = MsgMsgnToUid(area, m.number);
    if (walk.read == WalkRead::Header) {
      m.read = MsgReadMsg(msg, &m.header, 0, 0, nullptr, 0, nullptr) != static_cast<dword>(-1);
    } else if (walk.read == WalkRead::Whole) {
      m.textLen = MsgGetTextLen(msg);
      m.ctrlLen = MsgGetCtrlLen(msg);
      std::vector<byte> text(m.textLen + 1, 0), ctrl(m.ctrlLen + 1, 0);
      const dword got = MsgReadMsg(msg, &m.header, 0, m.textLen, text.data(), m.ctrlLen, ctrl.data());
      m.read = got != static_cast<dword>(-1);
      if (m.read) {
        m.text.assign(reinterpret_cast<const char*>(text.data()), got);
        m.ctrl.assign(reinterpret_cast<const char*>(ctrl.data()), m.ctrlLen);
      }
    }
    EXPECT_EQ(MsgCloseMsg(msg), 0) << "message " << m.number;
    ++visited;
    if constexpr (std::is_same_v<decltype(visit(m)), bool>) {
      if (!visit(m)) return visited;
    } else {
      visit(m);
    }
  }
  return visited;
}

// The messages such a walk visits, in order.
[[nodiscard]] inline std::vector<WalkedMessage> collectArea(HAREA area, const Walk& walk) {
  std::vector<WalkedMessage> all;
  walkArea(area, walk, [&](const WalkedMessage& m) { all.push_back(m); });
  return all;
}

}  // namespace test_support

#endif
