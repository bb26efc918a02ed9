// sdm_test_util.h: helpers shared by the *.MSG driver's tests (temporary areas, raw files,
// writing and reading messages through the interface).
#ifndef QUARIX_TESTS_MSGAPI_SDM_TEST_UTIL_H
#define QUARIX_TESTS_MSGAPI_SDM_TEST_UTIL_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quarix/msgapi.h"
#include "test_util.h"
#include "tests/support/area_walk.h"

namespace sdmtest {

using test_support::walkArea;
using test_support::WalkedMessage;
using test_support::WalkRead;

class TempDir : public msgapitest::TempDir {
 public:
  TempDir() : msgapitest::TempDir("sdm-test") {}
};

// Starts the library with a default zone for each test.
inline void startApi(word defZone = 0) {
  MINF mi{};
  mi.req_version = 1;
  mi.def_zone = defZone;
  mi.haveshare = 1;
  ASSERT_EQ(MsgOpenApi(&mi), 0);
}

using msgapitest::readFile;
using msgapitest::writeFile;

// Directory entry names, sorted.
inline std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Msg {
  std::string from = "Sender", to = "All", subj = "Subject";
  std::string ctrl;  // SOH-separated items as given to the interface
  std::string text;  // without terminating NUL
  dword attr = 0;
  NETADDR orig{0, 5020, 1, 0};
  NETADDR dest{0, 5020, 2, 0};
  MSGSTAMP written{0x4093, 0x9E61};  // 19 Apr 2012 19:51:02
  MSGSTAMP arrived{0x4094, 0x0000};  // 20 Apr 2012 00:00:00
  std::string ftscDate = "19 Apr 12  19:51:02";
  dword replyto = 0, reply0 = 0;
};

inline XMSG makeHeader(const Msg& m) {
  XMSG x;
  std::memset(&x, 0, sizeof x);
  x.attr = m.attr;
  std::memcpy(x.from, m.from.data(), std::min(m.from.size(), sizeof x.from));
  std::memcpy(x.to, m.to.data(), std::min(m.to.size(), sizeof x.to));
  std::memcpy(x.subj, m.subj.data(), std::min(m.subj.size(), sizeof x.subj));
  x.orig = m.orig;
  x.dest = m.dest;
  x.date_written = m.written;
  x.date_arrived = m.arrived;
  std::memcpy(x.ftsc_date, m.ftscDate.data(), std::min(m.ftscDate.size(), sizeof x.ftsc_date));
  x.replyto = m.replyto;
  x.replies[0] = m.reply0;
  return x;
}

// Creates a message through MOPEN_CREATE and one MsgWriteMsg (text and control with one NUL
// each, as the program writes them); answers the write's result (0 on success), -2 when no
// message could be created, -3 when only the close failed.
inline int createWith(HAREA a, const XMSG& header, const std::string& textUpToNul,
                      const std::string& ctrlUpToNul) {
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  if (!h) return -2;
  XMSG x = header;
  std::string text = textUpToNul + std::string(1, '\0');
  std::string ctrl = ctrlUpToNul + std::string(1, '\0');
  int rc = MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()),
                       static_cast<dword>(text.size()), static_cast<dword>(ctrl.size()),
                       reinterpret_cast<const byte*>(ctrl.data()));
  if (MsgCloseMsg(h) != 0 && rc == 0) rc = -3;
  return rc;
}

inline int create(HAREA a, const Msg& m) { return createWith(a, makeHeader(m), m.text, m.ctrl); }

// New messages get their names in the folder when the area's batch ends; MsgLock and
// MsgUnlock end it (as a read of the area would).
inline void endBatch(HAREA a) {
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgUnlock(a), 0);
}

struct ReadBack {
  bool ok = false;
  XMSG x{};
  std::string ctrl, text;  // up to their NUL
  dword textLen = 0, ctrlLen = 0;
  dword num = 0, uid = 0;
};

inline ReadBack readOpen(HAREA a, HMSG h) {
  ReadBack r;
  r.textLen = MsgGetTextLen(h);
  r.ctrlLen = MsgGetCtrlLen(h);
  std::vector<byte> text(r.textLen + 1, 0xEE), ctrl(r.ctrlLen + 1, 0xEE);
  dword got = MsgReadMsg(h, &r.x, 0, r.textLen, text.data(), r.ctrlLen, ctrl.data());
  r.ok = got != static_cast<dword>(-1);
  r.text.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), r.textLen));
  r.ctrl.assign(reinterpret_cast<const char*>(ctrl.data()), strnlen(reinterpret_cast<const char*>(ctrl.data()), r.ctrlLen));
  r.num = a->cur_msg;
  r.uid = MsgMsgnToUid(a, a->cur_msg);
  return r;
}

// Opens (mode READ, number n or MSGNUM_*) and reads the whole message.
inline ReadBack readMsg(HAREA a, dword n) {
  HMSG h = MsgOpenMsg(a, MOPEN_READ, n);
  if (!h) return ReadBack{};
  ReadBack r = readOpen(a, h);
  EXPECT_EQ(MsgCloseMsg(h), 0);
  return r;
}

// The UIDs a MSGNUM_NEXT walk from where the area stands visits.
inline std::vector<dword> walkUids(HAREA a) {
  std::vector<dword> uids;
  walkArea(a, {.read = WalkRead::Nothing},
                         [&](const WalkedMessage& m) { uids.push_back(m.uid); });
  return uids;
}

// A message a whole walk read, as readOpen answers it.
inline ReadBack readBack(const WalkedMessage& m) {
  ReadBack r;
  r.ok = m.read;
  r.x = m.header;
  r.text = test_support::upToNul(m.text);
  r.ctrl = test_support::upToNul(m.ctrl);
  r.textLen = m.textLen;
  r.ctrlLen = m.ctrlLen;
  r.num = m.number;
  r.uid = m.uid;
  return r;
}

// Every message of a walk from where the area stands, read whole.
inline std::vector<ReadBack> readAll(HAREA a) {
  std::vector<ReadBack> all;
  walkArea(a, {.read = WalkRead::Whole},
                         [&](const WalkedMessage& m) { all.push_back(readBack(m)); });
  return all;
}

// A raw 190-byte header with the given names; the rest zero.
inline std::string rawHeader(const std::string& from, const std::string& subj = "", word replyTo = 0) {
  std::string h(190, '\0');
  std::memcpy(&h[0], from.data(), std::min<std::size_t>(from.size(), 35));
  std::memcpy(&h[72], subj.data(), std::min<std::size_t>(subj.size(), 71));
  h[184] = static_cast<char>(replyTo & 0xFF);
  h[185] = static_cast<char>(replyTo >> 8);
  return h;
}

inline std::string hex(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace sdmtest

#endif
