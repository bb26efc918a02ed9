// squish_cache_test.cpp: reads under the lock come from a read-ahead window; what this process
// writes (appends into freed frames, kills, rewrites) and what another process wrote between
// two locks must both be what the next read answers.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "squish_test_util.h"

using namespace sqtest;

namespace {

Msg numbered(int i, std::size_t textSize) {
  Msg m = sample(i);
  m.text = "Text of message " + std::to_string(i) + "\r" + std::string(textSize, static_cast<char>('a' + i % 26));
  return m;
}

void expectMessage(HAREA a, dword n, const Msg& want) {
  Read r = readMsg(a, n);
  ASSERT_TRUE(r.ok) << "message " << n << ", error " << msgapierr;
  EXPECT_EQ(std::string(r.x.subj), want.subj) << "message " << n;
  EXPECT_EQ(r.ctrl, want.ctrl) << "message " << n;
  EXPECT_EQ(r.text, want.text) << "message " << n;
}

// Reads every message once, so that the window holds the frames as they were.
void readAll(HAREA a) {
  for (dword n = 1; n <= a->num_msg; ++n) EXPECT_TRUE(readMsg(a, n).ok) << n;
}

bool rewriteText(HAREA a, dword n, const std::string& text) {
  HMSG h = MsgOpenMsg(a, MOPEN_RW, n);
  if (!h) return false;
  sword rc = MsgWriteMsg(h, 0, nullptr, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()), 0, 0,
                         nullptr);
  return MsgCloseMsg(h) == 0 && rc == 0;
}

// The changes both tests make: kill message 1, append a shorter one that first fit puts into
// its frame, rewrite the first bytes of message 2's text.
Msg reusedFrame() { return numbered(50, 100); }

bool applyChange(HAREA a) {
  return MsgKillMsg(a, 1) == 0 && append(a, reusedFrame()) && rewriteText(a, 1, "REWRITTEN");
}

std::vector<Msg> afterChange(std::vector<Msg> msgs) {
  msgs.erase(msgs.begin());
  msgs.push_back(reusedFrame());
  msgs[0].text.replace(0, 9, "REWRITTEN");
  return msgs;
}

std::vector<Msg> makeBase(HAREA a) {
  std::vector<Msg> msgs;
  for (int i = 1; i <= 12; ++i) {
    msgs.push_back(numbered(i, static_cast<std::size_t>(i % 3) * 700 + 200));
    EXPECT_TRUE(append(a, msgs.back()));
  }
  return msgs;
}

TEST(SquishCache, ReadsUnderTheLockSeeThisProcessesWrites) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  std::vector<Msg> msgs = makeBase(a);
  ASSERT_EQ(MsgLock(a), 0);
  readAll(a);
  ASSERT_TRUE(applyChange(a));
  msgs = afterChange(msgs);
  ASSERT_EQ(a->num_msg, msgs.size());
  for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
  // A walk in the same lock steps over the killed frame and into the reused one.
  a->cur_msg = 0;
  std::size_t walked = 0;
  walkArea(a, {.limit = msgs.size()}, [&](const WalkedMessage& m) {
    EXPECT_TRUE(m.read);
    EXPECT_EQ(std::string(m.header.subj), msgs[walked].subj);
    ++walked;
  });
  EXPECT_EQ(walked, msgs.size());
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(base, &report)) << report;
  }
}

TEST(SquishCache, AnotherProcessesWritesBetweenTwoLocksAreSeen) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: another process writes between two locks (POSIX only)";
#else
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  std::vector<Msg> msgs = makeBase(a);
  ASSERT_EQ(MsgLock(a), 0);
  readAll(a);
  ASSERT_EQ(MsgUnlock(a), 0);

  // The other process, with its own handle and lock: once only a rewrite in place (which
  // leaves the base header as it was), once kills and appends as well.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "rewrite only" : "kill, append and rewrite");
    pid_t pid = fork();
    if (pid == 0) {
      HAREA b = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      bool ok = b != nullptr && MsgLock(b) == 0;
      ok = ok && (round == 0 ? rewriteText(b, 5, "OTHER") : applyChange(b));
      ok = ok && MsgUnlock(b) == 0 && MsgCloseArea(b) == 0;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (round == 0) {
      msgs[4].text.replace(0, 5, "OTHER");
    } else {
      msgs = afterChange(msgs);
    }
    // Taking the lock again must forget the window read under the previous one.
    ASSERT_EQ(MsgLock(a), 0);
    ASSERT_EQ(a->num_msg, msgs.size());
    for (dword n = 1; n <= a->num_msg; ++n) expectMessage(a, n, msgs[n - 1]);
    ASSERT_EQ(MsgUnlock(a), 0);
  }
  ASSERT_EQ(MsgCloseArea(a), 0);
#endif
}

}  // namespace
