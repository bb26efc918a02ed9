// tosser_test.cpp: a tosser appending to the Junk area every 2 ms, each message an append of
// its own without MsgLock, while quarix moves mail into that area: nothing is lost, the
// tosser never waits much longer than one of quarix's batches, and the run's time with the
// tosser is measured against the same run without it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quarix/msgapi.h"
#include "tests/reliability/rel_area.h"
#include "tests/reliability/rel_scenario.h"
#include "tests/support/process_runner.h"

using namespace rel;

namespace {

// The longest wait allowed for one append of the tosser.  quarix holds the Junk area's lock
// for one batch at a time: at most 50 ms of appends, then the batch's write and two syncs,
// then a gap of 0.6 ms in which a waiter gets the lock (up to 76 ms measured on a loaded
// machine).  150 ms more than the batch's age leaves room for the syncs on a busy CI disk and
// for the scheduler (a waiter that misses one gap waits for a second batch), and still tells
// a tosser that gets its turn from one shut out for the run, which takes 0.4 s or more.
constexpr double kLongestWaitSeconds = 0.200;

struct TosserReport {
  long written = 0;
  double longestWait = 0;
};

// Appends messages from `first` on to the area, held open, one call each without MsgLock and
// 2 ms apart, until a byte arrives on `stop`; reports what it wrote and its longest wait for
// one message on `report`.
[[noreturn]] void tosser(const std::string& area, long first, int stop, int report) {
  startLibrary();
  std::mt19937 rng(7);
  std::set<long> unused;
  const std::vector<MessageImage> mail = makeMail(4000, first, rng, 0, unused);
  HAREA a = MsgOpenArea(withoutPrefix(area).c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (!a) ::_exit(2);
  TosserReport r;
  char signal;
  for (std::size_t i = 0; i < mail.size() && ::read(stop, &signal, 1) < 0; ++i) {
    const auto start = std::chrono::steady_clock::now();
    HMSG m = MsgOpenMsg(a, MOPEN_CREATE, 0);
    if (!m) ::_exit(3);
    XMSG x;
    std::memcpy(&x, mail[i].header.data(), sizeof x);
    const std::string ctrl = mail[i].control + std::string(1, '\0');
    const std::string text = mail[i].text + std::string(1, '\0');
    const sword w = MsgWriteMsg(m, 0, &x, reinterpret_cast<const byte*>(text.data()), static_cast<dword>(text.size()),
                                static_cast<dword>(text.size()), static_cast<dword>(ctrl.size()),
                                reinterpret_cast<const byte*>(ctrl.data()));
    if (MsgCloseMsg(m) != 0 || w != 0) {
      std::fprintf(stderr, "tosser: message %zu refused, msgapierr %d\n", i, msgapierr);
      ::_exit(4);
    }
    r.longestWait = std::max(r.longestWait, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++r.written;
    ::usleep(2000);
  }
  if (MsgCloseArea(a) != 0) ::_exit(5);
  ::_exit(::write(report, &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 6);
}

std::string quarixPath() { return QUARIX_RELIABILITY_QUARIX; }

TEST(ConcurrentTosser, LosesNothingAndWaitsAtMostAboutOneBatch) {
  const std::string work = test_support::makeScratchDir("tosser-test");
  Layout layout;
  layout.count = 60000;
  layout.seed = 23;
  layout.junkPreexists = true;
  Prepared p;
  std::string error;
  ASSERT_TRUE(prepare(layout, work + "/t", p, error)) << error;
  Tools tools;
  tools.quarix = quarixPath();
  tools.quarixMsg = QUARIX_RELIABILITY_QUARIX_MSG;
  Checker checker(tools);
  const std::string runDir = work + "/r";
  const std::string junk = "$" + runDir + "/junk/junk";
  std::vector<double> alone, shared;
  double longestWait = 0;
  for (int round = 0; round < 3; ++round) {
    // The same run without and with the tosser, alternated, each on a fresh copy.
    removeTree(runDir);
    ASSERT_TRUE(copyTree(p.dir, runDir));
    ChildResult quiet = runQuarix(tools, runDir, {});
    ASSERT_TRUE(quiet.exited && quiet.exitCode == 0) << describe(quiet) << quiet.err;
    alone.push_back(static_cast<double>(quiet.micros) / 1e6);

    removeTree(runDir);
    ASSERT_TRUE(copyTree(p.dir, runDir));
    int stop[2], report[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(report), 0);
    const long first = 9000000 + round * 10000;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(stop[1]);
      ::close(report[0]);
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      tosser(junk, first, stop[0], report[1]);
    }
    ::close(stop[0]);
    ::close(report[1]);
    ::usleep(20000);  // the tosser is at work before the run starts
    ChildResult busy = runQuarix(tools, runDir, {});
    ::usleep(20000);  // and after it ends
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
    TosserReport r;
    const bool reported = ::read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(stop[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the tosser failed, status " << status;
    ASSERT_TRUE(busy.exited && busy.exitCode == 0) << describe(busy) << busy.err;
    shared.push_back(static_cast<double>(busy.micros) / 1e6);
    longestWait = std::max(longestWait, r.longestWait);

    // Every message of the tosser's is in the Junk area, and the move's invariants hold.
    std::mt19937 rng(7);
    std::set<long> unused;
    std::vector<MessageImage> mail = makeMail(4000, first, rng, 0, unused);
    Extra extra;
    extra.toJunk.assign(mail.begin(), mail.begin() + r.written);
    Figures f;
    EXPECT_TRUE(checker.check(p, runDir, busy, "round " + std::to_string(round), true, false, f, &extra));
    for (const std::string& t : f.failureTexts) ADD_FAILURE() << t;
    EXPECT_GT(r.written, 10) << "the tosser wrote almost nothing during the run";
  }
  std::sort(alone.begin(), alone.end());
  std::sort(shared.begin(), shared.end());
  const double growth = shared[1] / alone[1];
  std::printf("tosser: run %.3f s alone, %.3f s with the tosser (medians of 3): %.2fx; tosser's longest wait %.1f ms\n",
              alone[1], shared[1], growth, longestWait * 1000);
  EXPECT_LE(longestWait, kLongestWaitSeconds) << "the tosser waited " << longestWait * 1000 << " ms for one append";
  // The tosser takes the lock between quarix's batches and gives it back after at most two
  // of its own messages: the run is about as fast as without it (0.85 to 1.05 times here).
  EXPECT_LT(growth, 2.0) << "the run took " << growth << " times as long with the tosser";
  test_support::removeTree(work);
}

}  // namespace
