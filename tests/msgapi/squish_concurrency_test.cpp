// squish_concurrency_test.cpp: two writer processes appending under MsgLock while this process
// walks the same base and kills: nothing lost, nothing doubled, the base sound.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <vector>

#include "squish_test_util.h"

using namespace sqtest;

namespace {

constexpr int kInitial = 60;
constexpr int kPerWriter = 120;

bool doomed(int id) { return id % 3 == 0; }

// Appends kPerWriter messages numbered first.. in locked batches of four.
int writer(const std::string& base, int first) {
  ApiSession api;
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  if (!a) return 2;
  for (int i = 0; i < kPerWriter;) {
    if (MsgLock(a) != 0) continue;  // the other side held it for too long: try again
    for (int k = 0; k < 4 && i < kPerWriter; ++k, ++i) {
      if (!append(a, sample(first + i))) return 3;
    }
    if (MsgUnlock(a) != 0) return 4;
    usleep(200);
  }
  return MsgCloseArea(a) == 0 ? 0 : 5;
}

// One walk from the start, killing the doomed messages; answers how many it killed.
int walkAndKill(HAREA a) {
  int kills = 0;
  a->cur_msg = 0;
  walkArea(a, {}, [&](const WalkedMessage& m) {
    EXPECT_TRUE(m.read);
    if (doomed(std::stoi(std::string(m.header.subj).substr(8)))) {
      EXPECT_EQ(MsgKillMsg(a, m.number), 0) << "error " << msgapierr;
      ++kills;
    }
  });
  return kills;
}

TEST(SquishConcurrency, WalkAndKillWhileTwoProcessesAppend) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "shared";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= kInitial; ++i) ASSERT_TRUE(append(a, sample(i)));

  pid_t kids[2];
  for (int w = 0; w < 2; ++w) {
    kids[w] = fork();
    if (kids[w] == 0) _exit(writer(base, 1000 * (w + 1)));
  }
  // Walk again and again for as long as the writers run, so that walks, kills and appends
  // really interleave.
  int kills = 0, running = 2;
  int status[2] = {0, 0};
  bool done[2] = {false, false};
  while (running > 0) {
    kills += walkAndKill(a);
    for (int w = 0; w < 2; ++w) {
      if (!done[w] && waitpid(kids[w], &status[w], WNOHANG) == kids[w]) {
        done[w] = true;
        --running;
      }
    }
  }
  for (int w = 0; w < 2; ++w) {
    EXPECT_TRUE(WIFEXITED(status[w]) && WEXITSTATUS(status[w]) == 0) << "writer status " << status[w];
  }
  kills += walkAndKill(a);  // everything is in now

  std::map<int, int> seen;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    ASSERT_TRUE(r.ok) << n;
    int id = std::stoi(std::string(r.x.subj).substr(8));
    ++seen[id];
    EXPECT_EQ(r.text, sample(id).text);
  }
  std::map<int, int> want;
  int doomedCount = 0;
  auto expect = [&](int id) {
    if (doomed(id)) ++doomedCount; else want[id] = 1;
  };
  for (int i = 1; i <= kInitial; ++i) expect(i);
  for (int w = 1; w <= 2; ++w) {
    for (int i = 0; i < kPerWriter; ++i) expect(1000 * w + i);
  }
  EXPECT_EQ(seen, want);
  EXPECT_EQ(kills, doomedCount);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(base, &report)) << report;
  }
}

}  // namespace

namespace {

long long monotonicMicros() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

}  // namespace

// A waiter takes the lock soon after its holder lets go, not at the next of some coarse
// retries: a tosser that locks every few milliseconds must not stretch a run many times over.
TEST(SquishConcurrency, WaiterGetsTheLockWithinAboutAMillisecondOfItsRelease) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "contended";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(append(a, sample(1)));
  std::vector<long long> delays;
  for (int round = 0; round < 9; ++round) {
    int released[2];
    ASSERT_EQ(pipe(released), 0);
    ASSERT_EQ(MsgLock(a), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(released[1]);
      ApiSession childApi;
      HAREA c = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      if (!c) _exit(10);
      sword rc = MsgLock(c);
      long long got = monotonicMicros();
      long long at = 0;
      if (read(released[0], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) _exit(11);
      (void)MsgUnlock(c);
      (void)MsgCloseArea(c);
      // The delay in microseconds, in the exit status's 8 bits as tenths of a millisecond.
      long long tenths = (got - at) / 100;
      _exit(rc != 0 ? 12 : static_cast<int>(tenths < 0 ? 0 : tenths > 99 ? 99 : tenths) + 100);
    }
    close(released[0]);
    usleep(30000 + round * 3100);  // the child is waiting by now, at some point of its pauses
    long long at = monotonicMicros();
    ASSERT_EQ(MsgUnlock(a), 0);
    ASSERT_EQ(write(released[1], &at, sizeof at), static_cast<ssize_t>(sizeof at));
    close(released[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) >= 100) << "child status " << status;
    delays.push_back((WEXITSTATUS(status) - 100) * 100);
  }
  std::sort(delays.begin(), delays.end());
  // Median: a loaded test machine may delay a few rounds; retries 10 ms apart would put the
  // median near 5 ms.
  EXPECT_LE(delays[delays.size() / 2], 2000) << "median delay in microseconds";
  ASSERT_EQ(MsgCloseArea(a), 0);
}
