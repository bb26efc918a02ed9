// squish_test_util.h: helpers shared by the Squish driver's tests (temporary bases, messages).
#ifndef QUARIX_TESTS_MSGAPI_SQUISH_TEST_UTIL_H
#define QUARIX_TESTS_MSGAPI_SQUISH_TEST_UTIL_H

#include <gtest/gtest.h>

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

namespace sqtest {

using test_support::walkArea;
using test_support::WalkedMessage;
using test_support::WalkRead;

// A fresh directory under TMPDIR, removed at the end of the test.
class TempDir : public msgapitest::TempDir {
 public:
  TempDir() : msgapitest::TempDir("squish-test") {}
};

struct Msg {
  std::string from, to, subj;
  std::string ctrl;  // stored bytes, verbatim
  std::string text;  // stored bytes, verbatim
  dword attr = 0;
  NETADDR orig{2, 5020, 1, 0};
  NETADDR dest{0, 0, 0, 0};
};

inline XMSG makeHeader(const Msg& m) {
  XMSG x;
  std::memset(&x, 0, sizeof x);
  x.attr = m.attr;
  std::memcpy(x.from, m.from.data(), std::min(m.from.size(), sizeof x.from - 1));
  std::memcpy(x.to, m.to.data(), std::min(m.to.size(), sizeof x.to - 1));
  std::memcpy(x.subj, m.subj.data(), std::min(m.subj.size(), sizeof x.subj - 1));
  x.orig = m.orig;
  x.dest = m.dest;
  x.date_written = MSGSTAMP{0x4093, 0x9E61};
  x.date_arrived = MSGSTAMP{0x4093, 0x9E62};
  std::memcpy(x.ftsc_date, "19 Apr 12  19:51:02", 19);
  return x;
}

inline Msg sample(int i) {
  Msg m;
  m.from = "Sender " + std::to_string(i);
  m.to = i % 2 ? "All" : "Sysop";
  m.subj = "Subject " + std::to_string(i);
  m.ctrl = "\001AREA:TEST.AREA\001MSGID: 2:5020/1 " + std::to_string(1000 + i);
  m.text = "Line one of message " + std::to_string(i) + "\rSecond line\r" + std::string(static_cast<std::size_t>(i % 7) * 50, 'x');
  return m;
}

// Appends m through MsgOpenMsg(MOPEN_CREATE) + one MsgWriteMsg; true on success.
inline bool append(HAREA a, const Msg& m) {
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  if (!h) return false;
  XMSG x = makeHeader(m);
  sword rc = MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(m.text.data()),
                         static_cast<dword>(m.text.size()), static_cast<dword>(m.text.size()),
                         static_cast<dword>(m.ctrl.size()), reinterpret_cast<const byte*>(m.ctrl.data()));
  word err = msgapierr;
  sword rc2 = MsgCloseMsg(h);
  if (rc != 0) msgapierr = err;  // the write's reason, not the close's
  return rc == 0 && rc2 == 0;
}

struct Read {
  bool ok = false;
  XMSG x{};
  std::string ctrl, text;
};

// Reads message n (or MSGNUM_NEXT etc.) completely.
inline Read readMsg(HAREA a, dword n) {
  Read r;
  HMSG h = MsgOpenMsg(a, MOPEN_READ, n);
  if (!h) return r;
  dword tl = MsgGetTextLen(h), cl = MsgGetCtrlLen(h);
  std::vector<byte> text(tl + 1), ctrl(cl + 1);
  dword got = MsgReadMsg(h, &r.x, 0, tl, text.data(), cl, ctrl.data());
  if (got != static_cast<dword>(-1)) {
    r.ok = true;
    r.text.assign(reinterpret_cast<char*>(text.data()), got);
    r.ctrl.assign(reinterpret_cast<char*>(ctrl.data()), cl);
  }
  (void)MsgCloseMsg(h);
  return r;
}

inline std::string fileBytes(const std::string& path) { return msgapitest::readFile(path); }
inline void writeBytes(const std::string& path, const std::string& bytes) { msgapitest::writeFile(path, bytes); }

inline std::string sharedDir() { return QUARIX_SHARED_DIR; }
// The reference tools run on POSIX; the Windows job checks what wine wrote on the Linux side.
inline bool haveShared() {
#if defined(_WIN32)
  return false;
#else
  std::ifstream f(sharedDir() + "/tools/msgref.py");
  return f.good();
#endif
}

// Runs a shell command, answers its exit status and standard output.
inline int run(const std::string& cmd, std::string* out = nullptr) { return test_support::runShell(cmd, out); }

// msgref.py check on a base: true when it says sound; the report goes to *report.
inline bool msgrefSound(const std::string& base, std::string* report = nullptr) {
  std::string out;
  int rc = run("python3 '" + sharedDir() + "/tools/msgref.py' check '$" + base + "' 2>&1", &out);
  if (report) *report = out;
  return rc == 0;
}

class ApiSession {
 public:
  ApiSession() {
    MINF m{};
    m.req_version = 1;
    m.def_zone = 2;
    m.haveshare = 1;
    (void)MsgOpenApi(&m);  // answer not needed: it cannot fail with a valid record
  }
  ~ApiSession() { (void)MsgCloseApi(); }
};

}  // namespace sqtest

#endif
