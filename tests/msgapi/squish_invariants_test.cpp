// squish_invariants_test.cpp: the session state of a Squish base moves as its table says and
// means what the disk shows (the dirty mark exactly in the session states), and in checked
// builds a broken invariant of the base or its index stops the process with its condition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform_file.h"
#include "squish_handles.h"
#include "squish_test_util.h"

namespace squish {

// The seams the library's classes name as friends: moves and values that correct code never
// makes, to see the checks stop them.
struct SquishStateSeam {
  static void enter(SquishBase& base, SessionState next) { base.enter(next); }
  static BaseHeader& header(SquishBase& base) { return base.hdr_; }
  static SquishIndex& index(SquishBase& base) { return base.index_; }
};

struct SquishIndexSeam {
  static PodArray<dword>& tree(SquishIndex& index) { return index.tree_; }
  static dword& hintBefore(SquishIndex& index) { return index.hintBefore_; }
};

}  // namespace squish

namespace {

using squish::SessionState;
using sqtest::ApiSession;
using sqtest::TempDir;

squish::SquishBase& baseOf(HAREA area) { return static_cast<squish::SquishArea*>(area->apidata)->base; }

// Whether the data file's header carries the dirty mark of a session.
bool markOnDisk(const std::string& sqd) {
  std::string bytes = sqtest::fileBytes(sqd);
  return bytes.size() >= 4 && static_cast<unsigned char>(bytes[2]) == (squish::kDirtyMark & 0xFF) &&
         static_cast<unsigned char>(bytes[3]) == (squish::kDirtyMark >> 8);
}

const char* stateName(SessionState s) {
  switch (s) {
    case SessionState::closed: return "closed";
    case SessionState::idle: return "idle";
    case SessionState::locked: return "locked";
    case SessionState::marked: return "marked";
    case SessionState::appending: return "appending";
    case SessionState::killing: return "killing";
    case SessionState::stranded: return "stranded";
  }
  return "?";
}

bool sessionState(SessionState s) {
  return s == SessionState::marked || s == SessionState::appending || s == SessionState::killing ||
         s == SessionState::stranded;
}

class SquishSessionState : public ::testing::Test {
 protected:
  ApiSession api;
  TempDir dir;
  std::string path = dir.path() + "/base";
};

TEST_F(SquishSessionState, EachCallMovesTheBaseAsTheTableSaysAndTheDiskShowsItsMark) {
  HAREA a = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  struct Step {
    const char* call;
    std::function<bool()> run;
    SessionState after;
  };
  const std::vector<Step> steps = {
      {"open", [] { return true; }, SessionState::idle},
      {"MsgLock", [&] { return MsgLock(a) == 0; }, SessionState::locked},
      {"append under MsgLock", [&] { return sqtest::append(a, sqtest::sample(1)); }, SessionState::marked},
      {"MsgUnlock", [&] { return MsgUnlock(a) == 0; }, SessionState::idle},
      {"append without MsgLock", [&] { return sqtest::append(a, sqtest::sample(2)); }, SessionState::appending},
      {"another append", [&] { return sqtest::append(a, sqtest::sample(3)); }, SessionState::appending},
      {"MsgLock over the batch", [&] { return MsgLock(a) == 0; }, SessionState::marked},
      // Copies made durable since the last kills: this kill goes out at once.
      {"kill under MsgLock", [&] { return MsgKillMsg(a, 1) == 0; }, SessionState::marked},
      {"another kill", [&] { return MsgKillMsg(a, 1) == 0; }, SessionState::killing},
      {"read while kills wait", [&] { return sqtest::readMsg(a, 1).ok; }, SessionState::killing},
      {"append after kills", [&] { return sqtest::append(a, sqtest::sample(4)); }, SessionState::marked},
      {"kill again", [&] { return MsgKillMsg(a, 1) == 0; }, SessionState::killing},
      {"MsgUnlock", [&] { return MsgUnlock(a) == 0; }, SessionState::idle},
      {"kill without MsgLock", [&] { return MsgKillMsg(a, 1) == 0; }, SessionState::idle},
      {"a last append", [&] { return sqtest::append(a, sqtest::sample(5)); }, SessionState::appending},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(step.run()) << step.call << ": msgapierr " << msgapierr;
    SessionState now = baseOf(a).state();
    EXPECT_EQ(now, step.after) << step.call << " left " << stateName(now) << ", not " << stateName(step.after);
    // Between calls the mark is on disk exactly while a session is open (stranded excepted:
    // not reached here).
    EXPECT_EQ(markOnDisk(path + ".sqd"), sessionState(now)) << step.call;
  }
  EXPECT_EQ(a->num_msg, 1u);
  ASSERT_EQ(MsgCloseArea(a), 0);  // commits the batch
  HAREA again = MsgOpenArea(path.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->num_msg, 1u);
  EXPECT_EQ(MsgMsgnToUid(again, 1), 5u);  // the last append's
  EXPECT_EQ(sqtest::readMsg(again, 1).text, sqtest::sample(5).text);
  EXPECT_EQ(MsgCloseArea(again), 0);
}

#if QUARIX_FAULT_HOOKS
class SquishStrandedSession : public SquishSessionState {
 protected:
  // A base whose session, with `messages` appended under MsgLock, could not end: the write of
  // its index failed at MsgUnlock.  Null when the base did not get there.
  HAREA stranded(int messages) {
    HAREA a = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    if (!a || MsgLock(a) != 0) return nullptr;
    for (int i = 1; i <= messages; ++i) {
      if (!sqtest::append(a, sqtest::sample(i))) return nullptr;
    }
    mapi_os::FaultPlan plan;
    plan.failWriteAt = 1;
    mapi_os::setFaultPlan(plan);
    const bool failed = MsgUnlock(a) != 0;
    mapi_os::setFaultPlan(mapi_os::FaultPlan{});
    return failed && baseOf(a).state() == SessionState::stranded ? a : nullptr;
  }
  // Opened again, the base holds the first `messages` samples, and the reference reader finds
  // it sound.
  void expectReopensWith(int messages) {
    HAREA again = MsgOpenArea(path.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->num_msg, static_cast<dword>(messages));
    for (int i = 1; i <= messages; ++i) {
      EXPECT_EQ(sqtest::readMsg(again, static_cast<dword>(i)).text, sqtest::sample(i).text) << "message " << i;
    }
    EXPECT_EQ(MsgCloseArea(again), 0);
    std::string report;
    if (sqtest::haveShared()) {
      EXPECT_TRUE(sqtest::msgrefSound(path, &report)) << report;
    }
  }
};

TEST_F(SquishStrandedSession, ASessionThatCannotEndLeavesItsMarkAndTheNextLockTakesItUp) {
  HAREA a = stranded(2);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(markOnDisk(path + ".sqd"));
  ASSERT_EQ(MsgLock(a), 0);
  EXPECT_EQ(baseOf(a).state(), SessionState::marked);
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(baseOf(a).state(), SessionState::idle);
  EXPECT_FALSE(markOnDisk(path + ".sqd"));
  ASSERT_EQ(MsgCloseArea(a), 0);
  expectReopensWith(2);
}

// Another writer that locks the base meanwhile finds the mark, repairs and ends the session:
// taken up again, it is over, and the next change writes a mark of its own first.
TEST_F(SquishStrandedSession, AStrandedSessionThatAnotherWriterEndedIsNotTakenUp) {
  HAREA a = stranded(1);
  ASSERT_NE(a, nullptr);
  HAREA other = MsgOpenArea(path.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(MsgLock(other), 0);  // repairs what the mark says was interrupted
  ASSERT_EQ(MsgUnlock(other), 0);
  ASSERT_EQ(MsgCloseArea(other), 0);
  ASSERT_FALSE(markOnDisk(path + ".sqd"));

  ASSERT_EQ(MsgLock(a), 0);
  EXPECT_EQ(baseOf(a).state(), SessionState::locked);
  ASSERT_TRUE(sqtest::append(a, sqtest::sample(2)));
  EXPECT_TRUE(markOnDisk(path + ".sqd")) << "a session wrote without its dirty mark";
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_FALSE(markOnDisk(path + ".sqd"));
  ASSERT_EQ(MsgCloseArea(a), 0);
  expectReopensWith(2);
}

// A batch whose session cannot even be reloaded when its lock goes (every read and write
// fails) is dropped then: no write of it may follow without the lock, and the next lock
// reads the base again instead of trusting a memory that holds the batch (it failed with
// "Invalid or corrupted file" on a sound base).
TEST_F(SquishStrandedSession, ABatchLeftWhenTheLockGoesIsDroppedNotCommittedLater) {
  HAREA a = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(sqtest::append(a, sqtest::sample(1)));
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgUnlock(a), 0);
  ASSERT_TRUE(sqtest::append(a, sqtest::sample(2)));  // gathered in memory
  ASSERT_EQ(baseOf(a).state(), SessionState::appending);
  sqtest::Msg huge = sqtest::sample(3);
  huge.text.assign(squish::SquishBase::kAppendBatchBytes + 100000, 'h');  // written as it is
  mapi_os::FaultPlan plan;
  plan.failSeekAt = 1;  // every read and write from here on
  plan.failAlways = true;
  mapi_os::setFaultPlan(plan);
  EXPECT_FALSE(sqtest::append(a, huge));
  mapi_os::setFaultPlan(mapi_os::FaultPlan{});
  EXPECT_EQ(baseOf(a).state(), SessionState::stranded);

  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(baseOf(a).state(), SessionState::idle);
  EXPECT_FALSE(markOnDisk(path + ".sqd"));
  ASSERT_EQ(MsgCloseArea(a), 0);
  expectReopensWith(1);  // the batched append never reached the disk
}
#endif

// ---- checked builds: a broken invariant stops with its condition ------------------------

class SquishInvariantChecks : public SquishSessionState {
 protected:
  void SetUp() override {
    if (!MSGAPI_INVARIANTS_CHECKED) GTEST_SKIP() << "invariants are compiled out of this build";
  }
  HAREA openWith(int messages) {
    HAREA a = MsgOpenArea(path.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    if (!a) return nullptr;
    for (int i = 1; i <= messages; ++i) {
      if (!sqtest::append(a, sqtest::sample(i))) return nullptr;
    }
    // The batch committed and the lock let go: the base is idle.
    if (MsgLock(a) != 0 || MsgUnlock(a) != 0) return nullptr;
    return a;
  }
};

TEST_F(SquishInvariantChecks, AMoveOutsideTheTableStops) {
  HAREA a = openWith(2);
  ASSERT_NE(a, nullptr);
  squish::SquishBase& base = baseOf(a);
  ASSERT_EQ(base.state(), SessionState::idle);
  // Idle to appending would be a batch without the lock or the dirty mark; closed to marked a
  // session of no file.
  EXPECT_DEATH(squish::SquishStateSeam::enter(base, SessionState::appending),
               "invariant failed: moveAllowed\\(state_, next\\) at .*squish_base.cpp:[0-9]+");
  EXPECT_DEATH(squish::SquishStateSeam::enter(base, SessionState::stranded), "invariant failed: moveAllowed");
  // The moves the table has pass.
  squish::SquishStateSeam::enter(base, SessionState::closed);
  squish::SquishStateSeam::enter(base, SessionState::idle);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST_F(SquishInvariantChecks, ACallTheStateDoesNotAllowStops) {
  HAREA a = openWith(2);
  ASSERT_NE(a, nullptr);
  squish::SquishBase& base = baseOf(a);
  UMSGID uid = 0;
  unsigned char frame[squish::kFrameHeaderSize + XMSG_SIZE] = {};
  EXPECT_DEATH((void)base.killMessage(1), "invariant failed: changeDepth_ > 0 && lockHeld\\(\\)");
  EXPECT_DEATH((void)base.appendMessage(frame, XMSG_SIZE, XMSG_SIZE, 0, uid), "changeDepth_ > 0 && lockHeld\\(\\)");
  EXPECT_DEATH((void)base.setHighWater(1), "changeDepth_ > 0 && lockHeld\\(\\)");
  EXPECT_DEATH((void)base.endChange(), "changeDepth_ > 0 && lockHeld\\(\\)");
  EXPECT_DEATH((void)base.open(path.c_str(), MSGAREA_NORMAL), "invariant failed: state_ == SessionState::closed");
  // Under MsgLock but outside a change the modifying calls are refused all the same.
  ASSERT_EQ(MsgLock(a), 0);
  EXPECT_DEATH((void)base.killMessage(1), "changeDepth_ > 0 && lockHeld\\(\\)");
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST_F(SquishInvariantChecks, AnIndexThatDisagreesWithTheHeaderStopsAtTheNextChange) {
  HAREA a = openWith(3);
  ASSERT_NE(a, nullptr);
  squish::SquishBase& base = baseOf(a);
  ASSERT_EQ(MsgLock(a), 0);
  EXPECT_DEATH(
      {
        ++squish::SquishStateSeam::header(base).num_msg;
        (void)MsgKillMsg(a, 1);
      },
      "invariant failed: index_.size\\(\\) \\+ kills_.size\\(\\) == hdr_.num_msg");
  // An entry naming a frame inside the base header, found when the session writes it out.
  EXPECT_DEATH(
      {
        if (!sqtest::append(a, sqtest::sample(9))) std::abort();
        squish::IndexEntry e = base.index().at(2);
        e.ofs = 5;
        squish::SquishStateSeam::index(base).set(2, e);
        (void)MsgUnlock(a);
      },
      "invariant failed: ofs == 0 \\|\\| \\(ofs >= hdr_.len && ofs < hdr_.end_frame\\)");
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST_F(SquishInvariantChecks, ABrokenIndexTreeOrPositionStopsAtTheNextChange) {
  squish::PodArray<squish::IndexEntry> entries;
  for (dword u = 1; u <= 20; ++u) {
    squish::IndexEntry e;
    e.ofs = 256 + u * 300;
    e.umsgid = u;
    e.hash = 0;
    ASSERT_TRUE(entries.push(e));
  }
  squish::SquishIndex index;
  ASSERT_TRUE(index.assign(entries));
  index.remove(5);
  EXPECT_DEATH(
      {
        squish::SquishIndexSeam::tree(index)[16] += 1;  // the node of slots 1..16
        index.remove(10);
      },
      "invariant failed: treeLiveBefore\\(n\\) == live_");
  EXPECT_DEATH(
      {
        (void)index.at(12);  // remembers a position past the dead slot
        ++squish::SquishIndexSeam::hintBefore(index);
        index.set(12, entries[0]);
      },
      "invariant failed: hintSlot_ <= n && treeLiveBefore\\(hintSlot_\\) == hintBefore_");
  // Untouched, the same changes pass.
  index.remove(10);
  (void)index.at(12);
  index.set(12, entries[0]);
  EXPECT_EQ(index.size(), 18u);
}

}  // namespace
