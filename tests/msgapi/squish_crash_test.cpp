// squish_crash_test.cpp: a writer killed (SIGKILL) at every single write of appends and kills;
// the next open repairs the base, no message is lost, and the reference tool finds it sound.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "platform_file.h"
#include "squish_test_util.h"

using namespace sqtest;

namespace {

constexpr int kInitial = 12;

Msg appended(int i) {
  Msg m = sample(100 + i);
  m.text = i % 2 ? "short text " + std::to_string(i) : std::string(3000, static_cast<char>('a' + i));
  return m;
}

// The writer's work: kills (first, last, middle) and appends that reuse freed frames or
// extend the file, inside MsgLock and as single self-locking calls.  Answers false on the
// first failure.
bool writerWork(const std::string& base) {
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (!a) return false;
  bool ok = MsgLock(a) == 0;
  ok = ok && MsgKillMsg(a, 1) == 0;          // sample 1
  ok = ok && append(a, appended(1));          // fits the freed frame
  ok = ok && MsgKillMsg(a, a->num_msg) == 0;  // the message just appended
  ok = ok && MsgKillMsg(a, 3) == 0;           // sample 4
  ok = ok && append(a, appended(2));          // too big for any freed frame: extends the file
  ok = ok && MsgUnlock(a) == 0;
  ok = ok && MsgKillMsg(a, 1) == 0;  // sample 2, self-locked
  ok = ok && append(a, appended(3));
  ok = ok && append(a, appended(4));
  // A walk's pattern inside MsgLock: the first message killed again and again, then two
  // neighbours in the middle (samples 3 and 5, then 7 and 8).
  ok = ok && MsgLock(a) == 0;
  ok = ok && MsgKillMsg(a, 1) == 0 && MsgKillMsg(a, 1) == 0;
  ok = ok && MsgKillMsg(a, 2) == 0 && MsgKillMsg(a, 2) == 0;
  ok = ok && MsgUnlock(a) == 0;
  ok = ok && MsgCloseArea(a) == 0;
  return ok;
}

// Sample numbers the writer kills (from the initial base) and appends (ids 101..104).
const std::set<int> kKilled = {1, 2, 3, 4, 5, 7, 8, 101};
const std::set<int> kAppended = {101, 102, 103, 104};

struct RunResult {
  bool killed = false;
  std::uint64_t writes = 0;
};

using Work = std::function<bool(const std::string&)>;

RunResult runWriter(const std::string& base, std::uint64_t killAt, bool torn, const Work& work = writerWork) {
  int pipefd[2];
  EXPECT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    mapi_os::FaultPlan plan;
    plan.killAtWrite = killAt;
    plan.killTorn = torn;
    plan.batchesIgnoreTime = true;  // the same writes in every run, on a machine fast or slow
    mapi_os::setFaultPlan(plan);
    bool ok = work(base);
    std::uint64_t w = mapi_os::writesSoFar();
    ssize_t n = write(pipefd[1], &w, sizeof w);
    (void)n;
    _exit(ok ? 0 : 3);
  }
  close(pipefd[1]);
  RunResult r;
  std::uint64_t w = 0;
  if (read(pipefd[0], &w, sizeof w) == static_cast<ssize_t>(sizeof w)) r.writes = w;
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!r.killed) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed at kill point " << killAt;
  }
  return r;
}

// Every message of the base by sample number, with its text; checks that nothing is doubled.
std::map<int, std::string> contents(HAREA a) {
  std::map<int, std::string> seen;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    EXPECT_TRUE(r.ok) << "message " << n << " unreadable, error " << msgapierr;
    if (!r.ok) continue;
    int id = std::stoi(std::string(r.x.subj).substr(8));
    EXPECT_EQ(seen.count(id), 0u) << "message " << id << " twice";
    seen[id] = r.text;
  }
  return seen;
}

// The base of kInitial samples less those `freed` kills before the writer starts (their
// frames are the free chain it finds), the writer's `work` killed at each of its writes.
void crashAtEveryWrite(bool torn, const Work& work = writerWork, const std::set<int>& killed = kKilled,
                       const std::set<int>& freed = {}) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "bad";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= kInitial; ++i) ASSERT_TRUE(append(a, sample(i)));
  for (auto it = freed.rbegin(); it != freed.rend(); ++it) ASSERT_EQ(MsgKillMsg(a, static_cast<dword>(*it)), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
  const std::string sqd = fileBytes(base + ".sqd"), sqi = fileBytes(base + ".sqi");

  RunResult full = runWriter(base, 0, false, work);
  ASSERT_FALSE(full.killed);
  ASSERT_GT(full.writes, 1u);
  for (std::uint64_t k = 1; k <= full.writes; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k) + (torn ? " (torn)" : ""));
    writeBytes(base + ".sqd", sqd);
    writeBytes(base + ".sqi", sqi);
    RunResult r = runWriter(base, k, torn, work);
    ASSERT_TRUE(r.killed);

    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    std::map<int, std::string> seen = contents(a);
    for (int i = 1; i <= kInitial; ++i) {
      if (!killed.count(i) && !freed.count(i)) {
        EXPECT_EQ(seen.count(i), 1u) << "message " << i << " lost";
      }
    }
    for (auto& [id, text] : seen) {
      if (id > 100) {
        EXPECT_TRUE(kAppended.count(id));
        EXPECT_EQ(text, appended(id - 100).text) << "appended message " << id << " incomplete";
      } else {
        EXPECT_FALSE(freed.count(id)) << "message " << id << " came back";
        EXPECT_EQ(text, sample(id).text);
      }
    }
    // The repaired base takes new work and stays sound.
    ASSERT_TRUE(append(a, sample(50)));
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// A creator killed in its first write, the new base's header, torn or not: the next open
// that may create the base makes it anew (the data file can hold no frame), appends and reads.
TEST(SquishCrash, CreatorKilledInTheFirstHeaderWriteLeavesABaseThatOpensAgain) {
  ApiSession api;
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn" : "not torn");
    TempDir dir;
    std::string base = dir / "junk";
    pid_t pid = fork();
    if (pid == 0) {
      mapi_os::FaultPlan plan;
      plan.killAtWrite = 1;
      plan.killTorn = torn;
      mapi_os::setFaultPlan(plan);
      ApiSession childApi;
      HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
      _exit(a ? 3 : 4);  // not reached: the first write kills
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::string sqd = fileBytes(base + ".sqd");
    ASSERT_LT(sqd.size(), 256u);
    ASSERT_EQ(fileBytes(base + ".sqi").size(), 0u);

    // An open that may not create leaves it as it is.
    EXPECT_EQ(MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH), nullptr);
    EXPECT_EQ(msgapierr, MERR_BADF);
    EXPECT_TRUE(fileBytes(base + ".sqd") == sqd);

    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    EXPECT_EQ(a->num_msg, 0u);
    ASSERT_TRUE(append(a, sample(1)));
    ASSERT_EQ(MsgCloseArea(a), 0);
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    ASSERT_EQ(a->num_msg, 1u);
    Read r = readMsg(a, 1);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, sample(1).text);
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
  }
  // A short data file next to an index that lists messages is damage, not an unfinished
  // creation: even an open that may create refuses it and changes nothing.
  TempDir dir;
  std::string base = dir / "short";
  writeBytes(base + ".sqd", std::string(100, '\0'));
  writeBytes(base + ".sqi", std::string(12, '\x01'));
  EXPECT_EQ(MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH), nullptr);
  EXPECT_EQ(msgapierr, MERR_BADF);
  EXPECT_EQ(fileBytes(base + ".sqd").size(), 100u);
  EXPECT_EQ(fileBytes(base + ".sqi").size(), 12u);
}

TEST(SquishCrash, KilledAtEveryWriteLosesNothing) { crashAtEveryWrite(false); }
TEST(SquishCrash, TornLastWriteLosesNothing) { crashAtEveryWrite(true); }

// The orders of a session's first kill, which names its frame for the repair in a different
// place each: the old free tail's next link, the header's free heads before the commit, or
// the header write that is the commit (the first message).  Each writer kills by sample
// number, in its own session (MsgLock) or self-locked, and is killed at every write.
TEST(SquishCrash, KilledAtEveryWriteOfASessionsFirstKillLosesNothing) {
  auto killSamples = [](std::vector<int> samples, bool locked) {
    return [samples, locked](const std::string& base) {
      HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      if (!a) return false;
      bool ok = !locked || MsgLock(a) == 0;
      for (int id : samples) {
        dword n = 1;
        for (; ok && n <= a->num_msg; ++n) {
          Read r = readMsg(a, n);
          if (r.ok && std::string(r.x.subj) == "Subject " + std::to_string(id)) break;
        }
        ok = ok && n <= a->num_msg && MsgKillMsg(a, n) == 0;
      }
      if (locked) ok = ok && MsgUnlock(a) == 0;
      return MsgCloseArea(a) == 0 && ok;
    };
  };
  struct Case {
    const char* name;
    std::set<int> freed;  // killed before, in a session of their own
    std::vector<int> kills;
    bool locked;
  };
  const Case cases[] = {
      {"middle message, no free frame", {}, {5}, false},
      {"last message, no free frame", {}, {kInitial}, false},
      {"middle then first then last, no free frame, one session", {}, {5, 1, kInitial}, true},
      {"middle message over a free chain", {3, 8}, {5}, false},
      {"first message over a free chain", {3, 8}, {1}, false},
      {"last then middle over a free chain, one session", {3, 8}, {kInitial, 6}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool torn : {false, true}) {
      crashAtEveryWrite(torn, killSamples(c.kills, c.locked), std::set<int>(c.kills.begin(), c.kills.end()), c.freed);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
