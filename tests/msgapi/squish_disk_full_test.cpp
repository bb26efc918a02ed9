// squish_disk_full_test.cpp: a move from one Squish base into another whose disk fills up:
// "disk full" comes at the message's own write, a copy reported as failed is never part of
// the Junk base, and no original leaves without its copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "platform_file.h"
#include "squish_test_util.h"
#include "tests/support/le_bytes.h"

using namespace sqtest;

namespace {

#if QUARIX_FAULT_HOOKS  // the faults come from the fault plan, the batch size from a test hook
// Batches of a few messages, so that a move of a few dozen takes several.  The library reads
// the size once, at its first batch: set before any test runs.
class SmallBatches : public ::testing::Environment {
 public:
  void SetUp() override { setenv("QUARIX_MSGAPI_BATCH_BYTES", "3000", 1); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SmallBatches);

// How many messages of each subject the base holds.
std::map<std::string, int> subjects(const std::string& base) {
  std::map<std::string, int> out;
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (!a) return out;
  for (dword n = 1; n <= a->num_msg; ++n) {
    Read r = readMsg(a, n);
    if (r.ok) ++out[reinterpret_cast<const char*>(r.x.subj)];
  }
  (void)MsgCloseArea(a);
  return out;
}

struct MoveResult {
  std::map<std::string, int> copied;  // appends to the Junk area that answered success
  long failed = 0;                    // and those that answered an error
  long kept = 0;                      // copied, but the kill of the original failed
  bool ran = false;
};

Msg copyOf(const Read& m) {
  Msg copy;
  copy.subj = reinterpret_cast<const char*>(m.x.subj);
  copy.from = reinterpret_cast<const char*>(m.x.from);
  copy.to = reinterpret_cast<const char*>(m.x.to);
  copy.ctrl = m.ctrl;
  copy.text = m.text;
  return copy;
}

// The move's pattern: BAD_MSGS locked for the walk, each copy a self-locked append of its
// own to the Junk area, the original killed when the copy answered success.
MoveResult move(const std::string& bad, const std::string& junk) {
  MoveResult r;
  HAREA b = MsgOpenArea(bad.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (b && j && MsgLock(b) == 0) {
    r.ran = true;
    dword n = 1;
    while (n <= b->num_msg) {
      Read m = readMsg(b, n);
      if (!m.ok) {
        ++n;
        continue;
      }
      Msg copy = copyOf(m);
      if (!append(j, copy)) {
        ++r.failed;
        ++n;
        continue;
      }
      ++r.copied[copy.subj];
      if (MsgKillMsg(b, n) != 0) {
        ++r.kept;
        ++n;
      }
    }
    (void)MsgUnlock(b);
  }
  if (j) (void)MsgCloseArea(j);
  if (b) (void)MsgCloseArea(b);
  return r;
}

// BAD_MSGS with count messages of some 300 to 700 bytes; a Junk area holding two messages
// and, with holes, two free frames between them.
void makeAreas(const std::string& bad, const std::string& junk, int count, bool holes) {
  HAREA b = MsgOpenArea(bad.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(MsgLock(b), 0);
  for (int i = 1; i <= count; ++i) {
    Msg m = sample(i);
    m.text += std::string(static_cast<std::size_t>(200 + (i * 37) % 400), 'a' + static_cast<char>(i % 26));
    ASSERT_TRUE(append(b, m));
  }
  ASSERT_EQ(MsgUnlock(b), 0);
  ASSERT_EQ(MsgCloseArea(b), 0);
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(MsgLock(j), 0);
  for (int i = 0; i < (holes ? 4 : 2); ++i) ASSERT_TRUE(append(j, sample(900 + i)));
  if (holes) {
    ASSERT_EQ(MsgKillMsg(j, 2), 0);
    ASSERT_EQ(MsgKillMsg(j, 2), 0);
  }
  ASSERT_EQ(MsgUnlock(j), 0);
  ASSERT_EQ(MsgCloseArea(j), 0);
}


// Every write, sync and reservation of space of the move failing in turn, once and from then
// on, into a Junk area with and without free frames, with batches that end by their size and
// with batches that end at every pause of the caller (a slow machine, where a failed batch
// also holds copies answered earlier whose originals wait in a batch of kills): whatever
// failed, a copy the move was told failed is not in the Junk area after the library's repair,
// and every original is in one of the two.
TEST(SquishDiskFull, ACopyReportedAsFailedIsNeverPartOfTheJunkArea) {
  ApiSession api;
  long cases = 0, failedCopies = 0;
  const char* const kinds[] = {"write", "sync", "reservation"};
  for (int setup = 0; setup < 4; ++setup) {
    const bool holes = (setup & 1) != 0, pauses = (setup & 2) != 0;
    for (int kind = 0; kind < 6; ++kind) {
      const int what = kind / 2;
      const bool always = kind % 2 == 1;
      for (std::uint64_t at = 1;; ++at) {
        SCOPED_TRACE(std::string(kinds[what]) + " " + std::to_string(at) + (always ? " always" : " once") +
                     (holes ? ", Junk with free frames" : "") + (pauses ? ", every pause ends a batch" : ""));
        TempDir dir;
        const std::string bad = dir / "bad", junk = dir / "junk";
        makeAreas(bad, junk, 24, holes);
        const std::map<std::string, int> before = subjects(bad), junkBefore = subjects(junk);
        mapi_os::FaultPlan plan;
        (what == 0 ? plan.failWriteAt : what == 1 ? plan.failSyncAt : plan.failReserveAt) = at;
        plan.failAlways = always;
        plan.everyPauseEndsBatch = pauses;
        mapi_os::setFaultPlan(plan);
        MoveResult r = move(bad, junk);
        mapi_os::setFaultPlan(mapi_os::FaultPlan{});
        std::map<std::string, int> badAfter = subjects(bad), junkAfter = subjects(junk);
        ++cases;
        failedCopies += r.failed;
        for (const auto& [s, n] : before) {
          EXPECT_TRUE(badAfter[s] > 0 || junkAfter[s] > 0) << s << " LOST";
        }
        // Each copy in the Junk area was answered success: an append that answered an error
        // left nothing there.
        for (const auto& [s, n] : junkAfter) {
          EXPECT_LE(n, junkBefore.count(s) ? 1 : r.copied[s]) << s << ": more copies than appends that succeeded";
        }
        if (r.ran && r.failed == 0 && r.kept == 0) break;  // past the last write
        if (at > 400) {
          ADD_FAILURE() << "the move never got through";
          break;
        }
      }
    }
  }
  std::printf("disk-full sweep: %ld cases, %ld copies reported as failed\n", cases, failedCopies);
}

// A batch of appends that fails at its end takes the copies answered before it along: the
// kill of such a copy's original, queued meanwhile, never goes out, not even once the Junk
// area that lost the batch is closed.
TEST(SquishDiskFull, AKillQueuedForACopyOfAFailedBatchNeverGoesOut) {
  ApiSession api;
  TempDir dir;
  const std::string bad = dir / "bad", junk = dir / "junk";
  makeAreas(bad, junk, 2, false);
  HAREA b = MsgOpenArea(bad.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_TRUE(b && j);
  ASSERT_EQ(MsgLock(b), 0);
  Read first = readMsg(b, 1), second = readMsg(b, 2);
  ASSERT_TRUE(first.ok && second.ok);
  ASSERT_TRUE(append(j, copyOf(first)));  // answered; its batch stays open
  ASSERT_EQ(MsgKillMsg(b, 1), 0);         // answered; its unlink waits for the copy
  mapi_os::FaultPlan plan;
  plan.failSyncAt = 1;              // the batch's sync before its commit
  plan.everyPauseEndsBatch = true;  // the batch ends with the second copy
  mapi_os::setFaultPlan(plan);
  EXPECT_FALSE(append(j, copyOf(second)));
  mapi_os::setFaultPlan(mapi_os::FaultPlan{});
  (void)MsgCloseArea(j);
  EXPECT_EQ(MsgUnlock(b), -1);
  EXPECT_EQ(msgapierr, MERR_NODS);
  ASSERT_EQ(MsgCloseArea(b), 0);
  EXPECT_EQ(subjects(bad).size(), 2u) << "an original left for a copy that its batch dropped";
}

// Space for a batch is set aside when it starts: a disk without it fails the append that
// starts the batch with "disk full", before anything of that message is written, and the
// next append finds the base as it was.  Setting space aside never changes the file's size,
// which readers take for the end of the frames.
TEST(SquishDiskFull, AFullDiskIsToldAtTheAppendThatNeedsTheSpace) {
  ApiSession api;
  TempDir dir;
  const std::string junk = dir / "junk";
  HAREA j = MsgOpenArea(junk.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(append(j, sample(1)));
  ASSERT_EQ(MsgLock(j), 0);  // commits the batch
  ASSERT_EQ(MsgUnlock(j), 0);
  const std::string before = fileBytes(junk + ".sqd");
  mapi_os::FaultPlan plan;
  plan.failReserveAt = 1;
  plan.failAlways = true;
  mapi_os::setFaultPlan(plan);
  Msg big = sample(2);
  big.text = std::string(20000, 'b');  // more than the space the first batch set aside
  EXPECT_FALSE(append(j, big));
  EXPECT_EQ(msgapierr, MERR_NODS);
  mapi_os::setFaultPlan(mapi_os::FaultPlan{});
  EXPECT_EQ(mapi_os::writesSoFar(), 0u) << "the failed append wrote to the base";
  EXPECT_EQ(fileBytes(junk + ".sqd"), before);
  for (int i = 3; i <= 40; ++i) ASSERT_TRUE(append(j, sample(i))) << i;
  ASSERT_EQ(MsgCloseArea(j), 0);
  const std::string after = fileBytes(junk + ".sqd");
  ASSERT_GE(after.size(), 256u);
  EXPECT_EQ(after.size(), test_support::get32(after, 120)) << "the space set aside changed the file's size (end_frame)";
  std::map<std::string, int> held = subjects(junk);
  EXPECT_EQ(held.size(), 39u);
  EXPECT_EQ(held.count("Subject 2"), 0u);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(junk, &report)) << report;
  }
}
#endif

}  // namespace
