// squish_durability_test.cpp: the order a power loss must not break (a copy synced before the
// kill that stands for it is written), the kill batches' runs and free frames, and the batch
// of appends made without MsgLock, which holds the lock for at most one batch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "platform_file.h"
#include "squish_kill_batch.h"
#include "squish_test_util.h"
#include "tests/support/le_bytes.h"

using namespace sqtest;

namespace {

#if QUARIX_FAULT_HOOKS  // the change log is a test hook
// The library reads QUARIX_MSGAPI_CHANGE_LOG once, at its first change of a file: set before
// any test runs.
std::string changeLogPath() { return "/tmp/quarix-durability-test-" + std::to_string(getpid()) + ".log"; }

class ChangeLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { setenv("QUARIX_MSGAPI_CHANGE_LOG", changeLogPath().c_str(), 1); }
  void TearDown() override { std::remove(changeLogPath().c_str()); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ChangeLogEnvironment);

struct Change {
  char type;
  std::uint64_t inode;
  std::uint64_t offset;
};

std::vector<Change> readChanges() {
  std::string bytes = fileBytes(changeLogPath());
  std::vector<Change> out;
  auto le = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  for (std::size_t pos = 0; pos + 41 <= bytes.size();) {
    out.push_back(Change{bytes[pos], le(pos + 1), le(pos + 9)});
    pos += 41 + le(pos + 25) + le(pos + 33);
  }
  return out;
}

std::uint64_t inodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

TEST(SquishDurability, CopiesAreSyncedBeforeTheKillsThatStandForThemAreWritten) {
  ApiSession api;
  TempDir dir;
  const std::string bad = dir / "bad", junk = dir / "junk";
  HAREA b = MsgOpenArea(bad.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_TRUE(b && j);
  ASSERT_EQ(MsgLock(b), 0);
  for (int i = 1; i <= 20; ++i) ASSERT_TRUE(append(b, sample(i)));
  ASSERT_EQ(MsgUnlock(b), 0);
  ASSERT_EQ(MsgLock(j), 0);  // a Junk area that holds a message: every commit below is a link
  ASSERT_TRUE(append(j, sample(99)));
  ASSERT_EQ(MsgUnlock(j), 0);
  ASSERT_EQ(truncate(changeLogPath().c_str(), 0), 0);
  // The move's pattern: BAD_MSGS locked for the walk, each copy a call of its own on the Junk
  // area, then the kill of the original.
  ASSERT_EQ(MsgLock(b), 0);
  for (int i = 1; i <= 15; ++i) {
    ASSERT_TRUE(append(j, sample(i)));
    ASSERT_EQ(MsgKillMsg(b, 1), 0);
  }
  ASSERT_EQ(MsgUnlock(b), 0);
  const std::uint64_t junkData = inodeOf(junk + ".sqd"), badIndex = inodeOf(bad + ".sqi"),
                      badData = inodeOf(bad + ".sqd");
  ASSERT_EQ(MsgCloseArea(j), 0);
  ASSERT_EQ(MsgCloseArea(b), 0);
  // Every write of the kills finds the Junk data file synced since its last write of frames
  // or links (its header, rebuilt by any repair, may follow later).  BAD_MSGS's dirty mark is
  // synced before the first unlink (the index on disk still matches the counts on disk, so
  // only the mark tells that the chain changed), and its index is written once, when the
  // session ends, after every unlink and free mark.
  bool junkWritten = false, junkPending = false, sawKills = false, markWritten = false, markSynced = false;
  std::size_t lastKillWrite = 0, firstIndexWrite = 0, at = 0;
  for (const Change& c : readChanges()) {
    ++at;
    if (c.inode == junkData && c.type == 'W' && c.offset != 0) junkWritten = junkPending = true;
    if (c.inode == junkData && c.type == 'S') junkPending = false;
    if (c.inode == badData && c.type == 'W' && c.offset == 0) markWritten = true;
    if (c.inode == badData && c.type == 'S' && markWritten) markSynced = true;
    if (c.inode == badData && c.type == 'W' && c.offset != 0) {
      sawKills = true;
      lastKillWrite = at;
      EXPECT_TRUE(junkWritten && !junkPending) << "a kill went out before the copy it stands for was synced";
      EXPECT_TRUE(markSynced) << "an unlink went out before the session's dirty mark was durable";
    }
    if (c.inode == badIndex && (c.type == 'W' || c.type == 'T') && firstIndexWrite == 0) firstIndexWrite = at;
  }
  EXPECT_TRUE(sawKills);
  EXPECT_GT(firstIndexWrite, lastKillWrite) << "the index was written before the session's last kill";
  EXPECT_NE(badData, 0u);
  b = MsgOpenArea(bad.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  j = MsgOpenArea(junk.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_TRUE(b && j);
  EXPECT_EQ(b->num_msg, 5u);
  EXPECT_EQ(j->num_msg, 16u);
  ASSERT_EQ(MsgCloseArea(j), 0);
  ASSERT_EQ(MsgCloseArea(b), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(bad, &report)) << report;
    EXPECT_TRUE(msgrefSound(junk, &report)) << report;
  }
}

// A base of ten messages, appended under one lock (frames in file order), its files' names.
std::string tenMessages(const TempDir& dir) {
  const std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  EXPECT_NE(a, nullptr);
  if (!a) return base;
  EXPECT_EQ(MsgLock(a), 0);
  for (int i = 1; i <= 10; ++i) EXPECT_TRUE(append(a, sample(i)));
  EXPECT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
  return base;
}

constexpr std::size_t kFreeFrameField = 112, kEndFrameField = 120;

// Kills the messages of the given sample numbers in one locked session.
void killSamples(const std::string& base, const std::vector<int>& samples) {
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  for (int s : samples) {
    dword n = 1;
    while (n <= a->num_msg && readMsg(a, n).x.subj != "Subject " + std::to_string(s)) ++n;
    ASSERT_LE(n, a->num_msg) << s;
    ASSERT_EQ(MsgKillMsg(a, n), 0) << s;
  }
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

// Kills whose frames reach the end of the data give the space back: end_frame moves back to
// where they began and the file is cut there, while freed space elsewhere still goes on the
// free chain.  The cut comes after a sync that follows the header naming the new end.
TEST(SquishDurability, KillsThatReachTheEndOfTheDataShortenTheBase) {
  ApiSession api;
  struct Case {
    std::vector<int> kill;
    int endAt;       // the sample whose frame start is the new end (0: the header's end)
    bool freeChain;  // freed space elsewhere is left on the free chain
  };
  const Case cases[] = {
      {{10}, 10, false}, {{7, 8, 9, 10}, 7, false}, {{10, 3}, 10, true}, {{9, 4, 5, 10}, 9, true},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, false}, {{9}, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kills of " + std::to_string(c.kill.size()) + " from sample " + std::to_string(c.kill[0]));
    TempDir dir;
    const std::string base = tenMessages(dir);
    std::map<int, std::uint32_t> frameOf;  // the frames lie in sample order from 256
    {
      const std::string sqd = fileBytes(base + ".sqd");
      std::uint32_t ofs = 256;
      for (int i = 1; i <= 10; ++i) {
        frameOf[i] = ofs;
        ofs += 28 + test_support::get32(sqd, ofs + 12);
      }
    }
    const std::uint32_t oldEnd = test_support::get32(fileBytes(base + ".sqd"), kEndFrameField);
    ASSERT_EQ(truncate(changeLogPath().c_str(), 0), 0);
    killSamples(base, c.kill);
    const std::string sqd = fileBytes(base + ".sqd");
    const std::uint32_t end = test_support::get32(sqd, kEndFrameField);
    EXPECT_EQ(end, c.endAt > 0 ? frameOf[c.endAt] : c.endAt == 0 ? 256u : oldEnd);
    EXPECT_EQ(sqd.size(), end) << "the data file is not cut at end_frame";
    EXPECT_EQ(test_support::get32(sqd, kFreeFrameField) != 0, c.freeChain);
    // The truncation follows a sync of the data file after its last header write.
    const std::uint64_t data = inodeOf(base + ".sqd");
    bool headerSynced = true, cut = false;
    for (const Change& ch : readChanges()) {
      if (ch.inode != data) continue;
      if (ch.type == 'W' && ch.offset == 0) headerSynced = false;
      if (ch.type == 'S') headerSynced = true;
      if (ch.type == 'T') {
        cut = true;
        EXPECT_TRUE(headerSynced) << "the data file was cut before the header naming its new end was synced";
      }
    }
    EXPECT_EQ(cut, c.endAt >= 0);
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->num_msg, 10u - c.kill.size());
    ASSERT_TRUE(append(a, sample(11)));  // the next frame goes where the end is now
    ASSERT_EQ(MsgCloseArea(a), 0);
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->num_msg, 11u - c.kill.size());
    EXPECT_EQ(readMsg(a, a->num_msg).x.subj, std::string("Subject 11"));
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
  }
}

// A writer killed before any write of a kill batch that reaches the end of the data: the
// messages it did not kill are all there, each once, and the base is sound after the repair.
TEST(SquishDurability, AKillAtTheEndOfTheDataCutShortLosesNothing) {
  ApiSession api;
  bool completed = false;
  for (std::uint64_t k = 1; k < 60 && !completed; ++k) {
    SCOPED_TRACE("killed before write " + std::to_string(k));
    TempDir dir;
    const std::string base = tenMessages(dir);
    pid_t pid = fork();
    if (pid == 0) {
      mapi_os::FaultPlan plan;
      plan.killAtWrite = k;
      mapi_os::setFaultPlan(plan);
      killSamples(base, {3, 7, 8, 9, 10});
      _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    completed = WIFEXITED(status);
    if (completed) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    std::map<std::string, int> seen;
    for (dword n = 1; n <= a->num_msg; ++n) {
      Read r = readMsg(a, n);
      EXPECT_TRUE(r.ok) << n;
      ++seen[r.x.subj];
    }
    for (int i : {1, 2, 4, 5, 6}) EXPECT_EQ(seen["Subject " + std::to_string(i)], 1) << i;
    for (const auto& [subj, n] : seen) EXPECT_EQ(n, 1) << subj;
    ASSERT_TRUE(append(a, sample(11)));
    ASSERT_EQ(MsgCloseArea(a), 0);
    if (haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
  }
  EXPECT_TRUE(completed) << "the kills never got through";
}

#endif

TEST(SquishDurability, KillBatchRunsAndFreedSpans) {
  using squish::KilledRun;
  using squish::FreedSpan;
  // Frames of 100 bytes plus a 28-byte header, chained in file order from 256: 256, 384, ...
  auto frame = [](int k) { return static_cast<dword>(256 + 128 * k); };
  auto kill = [&](int k, int prev, int next) {
    return squish::PendingKill{frame(k), 100, prev < 0 ? 0 : frame(prev), next < 0 ? 0 : frame(next)};
  };
  squish::SquishKillBatch batch;
  // Kills 0, 1, 2 (the head of the chain), 5, 6 (in the middle, added out of order), and 9
  // (the tail).
  for (const auto& k : {kill(6, 5, 7), kill(0, -1, 1), kill(2, 1, 3), kill(1, 0, 2), kill(5, 4, 6), kill(9, 8, -1)}) {
    ASSERT_TRUE(batch.add(k));
  }
  EXPECT_TRUE(batch.contains(frame(5)));
  EXPECT_FALSE(batch.contains(frame(4)));
  EXPECT_FALSE(batch.contains(0));
  EXPECT_EQ(batch.frameBytes(), 600u);
  squish::PodArray<KilledRun> runs;
  bool damaged = true;
  ASSERT_TRUE(batch.chainRuns(runs, damaged));
  EXPECT_FALSE(damaged);
  ASSERT_EQ(runs.size(), 3u);
  const KilledRun want[] = {{0, frame(3), frame(0), frame(2)}, {frame(4), frame(7), frame(5), frame(6)}, {frame(8), 0, frame(9), frame(9)}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].left, want[i].left) << i;
    EXPECT_EQ(runs[i].right, want[i].right) << i;
    EXPECT_EQ(runs[i].first, want[i].first) << i;
    EXPECT_EQ(runs[i].last, want[i].last) << i;
  }
  // Neighbours in the file become one free frame that spans their headers too.
  squish::PodArray<FreedSpan> spans;
  ASSERT_TRUE(batch.freedSpans(spans, 28));
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].ofs, frame(0));
  EXPECT_EQ(spans[0].length, 100u + 128 + 128);
  EXPECT_EQ(spans[1].ofs, frame(5));
  EXPECT_EQ(spans[1].length, 100u + 128);
  EXPECT_EQ(spans[2].length, 100u);

  // Links that make a loop among the kills, or a kill whose neighbour does not link back,
  // are damage, not runs.
  squish::SquishKillBatch loop;
  ASSERT_TRUE(loop.add(kill(1, 2, 2)));
  ASSERT_TRUE(loop.add(kill(2, 1, 1)));
  EXPECT_FALSE(loop.chainRuns(runs, damaged));
  EXPECT_TRUE(damaged);
  squish::SquishKillBatch oneWay;
  ASSERT_TRUE(oneWay.add(kill(1, 0, 2)));
  ASSERT_TRUE(oneWay.add(kill(2, 0, 3)));  // its prev does not name frame 1
  EXPECT_FALSE(oneWay.chainRuns(runs, damaged));
  EXPECT_TRUE(damaged);
}

// Appends without MsgLock hold the lock while their batch is open, but never much longer
// than a batch's time: a tosser that wants the lock meanwhile gets it within about 50 ms.
TEST(SquishDurability, ABatchOfAppendsHoldsTheLockForAboutFiftyMillisecondsAtMost) {
  ApiSession api;
  TempDir dir;
  const std::string junk = dir / "junk";
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(append(j, sample(1)));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    ApiSession childApi;
    HAREA c = MsgOpenArea(junk.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    if (!c) _exit(10);
    if (write(ready[1], "r", 1) != 1) _exit(11);
    double longest = 0;
    for (int i = 0; i < 20; ++i) {
      auto start = std::chrono::steady_clock::now();
      if (MsgLock(c) != 0) _exit(12);
      longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (!append(c, sample(1000 + i))) _exit(13);
      (void)MsgUnlock(c);
      usleep(2000);
    }
    (void)MsgCloseArea(c);
    // About 50 ms and the writing of one batch; the bound leaves room for a loaded test machine
    // and still tells a writer that gets its turn from one that is shut out for seconds.
    _exit(longest < 1.0 ? 0 : 14);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  int status = 0;
  int appended = 1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the other writer never got through";
    ASSERT_TRUE(append(j, sample(100 + appended % 500))) << "error " << msgapierr << " after " << appended;
    ++appended;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  ASSERT_EQ(MsgCloseArea(j), 0);
  j = MsgOpenArea(junk.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->num_msg, static_cast<dword>(appended + 20));
  ASSERT_EQ(MsgCloseArea(j), 0);
}

// The space set aside for a batch stays with the file until it is cut: a base of a few
// messages must not keep a batch's worth of blocks once it is closed.
TEST(SquishDurability, TheSpaceSetAsideForABatchGoesBackAtClose) {
  ApiSession api;
  TempDir dir;
  const std::string junk = dir / "junk";
  auto allocated = [&] {
    struct stat st;
    return ::stat((junk + ".sqd").c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512u : 0u;
  };
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(j, nullptr);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(append(j, sample(i))) << i;
  ASSERT_EQ(MsgLock(j), 0);  // commits the batch; its space stays set aside
  ASSERT_EQ(MsgUnlock(j), 0);
  const std::uint64_t size = std::filesystem::file_size(junk + ".sqd");
  if (allocated() < size + (1u << 20)) {
    (void)MsgCloseArea(j);
    GTEST_SKIP() << "the file system of " << dir.path() << " sets no space aside past a file's end";
  }
  ASSERT_EQ(MsgCloseArea(j), 0);
  EXPECT_EQ(std::filesystem::file_size(junk + ".sqd"), size);
  EXPECT_LE(allocated(), size + 65536) << "the space set aside outlived the close";
  HAREA again = MsgOpenArea(junk.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->num_msg, 3u);
  (void)MsgCloseArea(again);
}

}  // namespace
