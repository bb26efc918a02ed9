// squish_walk_test.cpp: kills during a MSGNUM_NEXT walk, free-frame reuse, UMSGID look-ups,
// high-water mark and locking of the Squish driver.
#include <gtest/gtest.h>

#include <set>

#include "squish_test_util.h"

using namespace sqtest;

namespace {

// A base of `count` sample messages; answers the open area.
HAREA makeBase(const TempDir& dir, int count, const char* name = "area") {
  std::string base = dir / name;
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (!a) return nullptr;
  for (int i = 1; i <= count; ++i) {
    if (!append(a, sample(i))) return nullptr;
  }
  return a;
}

std::string subjectOf(const Read& r) { return std::string(r.x.subj); }

// Walks with MSGNUM_NEXT from the start, killing the messages whose sample number is in
// `kill`; answers the sample numbers seen, in order.
std::vector<int> walkKilling(HAREA a, const std::set<int>& kill, bool locked) {
  std::vector<int> seen;
  if (locked) {
    EXPECT_EQ(MsgLock(a), 0);
  }
  a->cur_msg = 0;
  walkArea(a, {}, [&](const WalkedMessage& m) {
    EXPECT_TRUE(m.read);
    int id = std::stoi(std::string(m.header.subj).substr(8));
    seen.push_back(id);
    if (kill.count(id)) {
      EXPECT_EQ(MsgKillMsg(a, m.number), 0) << "kill " << m.number;
    }
  });
  EXPECT_EQ(msgapierr, MERR_NOENT);
  if (locked) {
    EXPECT_EQ(MsgUnlock(a), 0);
  }
  return seen;
}

TEST(SquishWalk, KillsAtEveryPositionNeitherSkipNorRepeat) {
  ApiSession api;
  struct Case {
    const char* name;
    std::set<int> kill;
  };
  const int kCount = 12;
  std::set<int> all;
  for (int i = 1; i <= kCount; ++i) all.insert(i);
  const Case cases[] = {
      {"first", {1}},           {"last", {kCount}},         {"middle", {6}},
      {"consecutive", {4, 5, 6}}, {"first two", {1, 2}},      {"last two", {kCount - 1, kCount}},
      {"alternate", {1, 3, 5, 7, 9, 11}},                     {"all", all},
  };
  for (bool locked : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (locked ? " (locked)" : ""));
      TempDir dir;
      HAREA a = makeBase(dir, kCount);
      ASSERT_NE(a, nullptr);
      std::vector<int> seen = walkKilling(a, c.kill, locked);
      std::vector<int> want;
      for (int i = 1; i <= kCount; ++i) want.push_back(i);
      EXPECT_EQ(seen, want);
      EXPECT_EQ(a->num_msg, static_cast<dword>(kCount) - c.kill.size());
      // What is left is exactly the survivors, in order, with their UMSGIDs.
      std::vector<int> left;
      for (dword n = 1; n <= a->num_msg; ++n) {
        Read r = readMsg(a, n);
        ASSERT_TRUE(r.ok);
        int id = std::stoi(subjectOf(r).substr(8));
        left.push_back(id);
        EXPECT_EQ(MsgMsgnToUid(a, n), static_cast<UMSGID>(id));
        EXPECT_EQ(r.text, sample(id).text);
      }
      std::vector<int> wantLeft;
      for (int i = 1; i <= kCount; ++i) if (!c.kill.count(i)) wantLeft.push_back(i);
      EXPECT_EQ(left, wantLeft);
      std::string base = dir / "area";
      ASSERT_EQ(MsgCloseArea(a), 0);
      if (haveShared()) {
        std::string report;
        EXPECT_TRUE(msgrefSound(base, &report)) << report;
      }
    }
  }
}

TEST(SquishWalk, FreedFramesAreReusedFirstFitAndTheFileDoesNotGrow) {
  ApiSession api;
  TempDir dir;
  HAREA a = makeBase(dir, 10);
  ASSERT_NE(a, nullptr);
  // A lock commits the batch of appends made without one, so the file holds all ten.
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgUnlock(a), 0);
  std::size_t size = fileBytes(dir / "area.sqd").size();
  for (int k = 0; k < 5; ++k) ASSERT_EQ(MsgKillMsg(a, 1), 0);
  EXPECT_EQ(fileBytes(dir / "area.sqd").size(), size) << "kills never shrink or grow the file";
  // Small messages fit into the freed frames: the file keeps its size.
  for (int k = 0; k < 5; ++k) {
    Msg m = sample(100 + k);
    m.text = "short";
    ASSERT_TRUE(append(a, m));
  }
  EXPECT_EQ(fileBytes(dir / "area.sqd").size(), size);
  EXPECT_EQ(a->num_msg, 10u);
  // One that fits nowhere extends the file.
  Msg big = sample(200);
  big.text = std::string(5000, 'b');
  ASSERT_TRUE(append(a, big));
  Read r = readMsg(a, 11);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, big.text);
  // Appends without MsgLock are gathered for one write; reading one of them writes them out.
  EXPECT_GT(fileBytes(dir / "area.sqd").size(), size);
  EXPECT_EQ(MsgGetNextUid(a), 17u) << "UMSGIDs are never reused";
  EXPECT_EQ(MsgMsgnToUid(a, 6), 11u);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(dir / "area", &report)) << report;
  }
}

TEST(SquishWalk, UidLookupsHighWaterAndPositions) {
  ApiSession api;
  TempDir dir;
  HAREA a = makeBase(dir, 6);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgKillMsg(a, 3), 0);  // UMSGIDs now 1 2 4 5 6
  EXPECT_EQ(MsgUidToMsgn(a, 4, UID_EXACT), 3u);
  EXPECT_EQ(MsgUidToMsgn(a, 3, UID_EXACT), 0u);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgUidToMsgn(a, 3, UID_NEXT), 3u);
  EXPECT_EQ(MsgUidToMsgn(a, 3, UID_PREV), 2u);
  EXPECT_EQ(MsgUidToMsgn(a, 7, UID_NEXT), 0u);
  EXPECT_EQ(MsgUidToMsgn(a, 0, UID_PREV), 0u);
  EXPECT_EQ(MsgUidToMsgn(a, 99, UID_PREV), 5u);
  EXPECT_EQ(MsgMsgnToUid(a, 0), 0u);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(MsgMsgnToUid(a, 6), 0u);

  // The high-water mark is kept as a UMSGID: a kill before it does not move it.
  ASSERT_EQ(MsgSetHighWater(a, 4), 0);  // message 4 = UMSGID 5
  EXPECT_EQ(MsgGetHighWater(a), 4u);
  ASSERT_EQ(MsgKillMsg(a, 1), 0);
  EXPECT_EQ(MsgGetHighWater(a), 3u) << "still UMSGID 5, now message 3";
  ASSERT_EQ(MsgKillMsg(a, 3), 0);     // the HWM message itself
  EXPECT_EQ(MsgGetHighWater(a), 2u);  // the last message below it

  // MSGNUM_CUR/PREV, and the text position.
  HMSG h = MsgOpenMsg(a, MOPEN_READ, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a->cur_msg, 2u);
  byte part[8];
  EXPECT_EQ(MsgReadMsg(h, nullptr, 5, 3, part, 0, nullptr), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part), 3), sample(4).text.substr(5, 3));
  EXPECT_EQ(MsgGetCurPos(h), 8u);
  EXPECT_EQ(MsgSetCurPos(h, 1), 0);
  EXPECT_EQ(MsgGetCurPos(h), 1u);
  EXPECT_EQ(MsgReadMsg(h, nullptr, 100000, 3, part, 0, nullptr), 0u) << "past the end: nothing";
  ASSERT_EQ(MsgCloseMsg(h), 0);
  h = MsgOpenMsg(a, MOPEN_READ, MSGNUM_PREV);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a->cur_msg, 1u);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, MSGNUM_PREV), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  h = MsgOpenMsg(a, MOPEN_READ, MSGNUM_CUR);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a->cur_msg, 1u);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

TEST(SquishWalk, CopiedHeaderTakesTheTargetsOwnUmsgid) {
  ApiSession api;
  TempDir dir;
  HAREA src = makeBase(dir, 3, "src");
  HAREA dst = makeBase(dir, 5, "dst");
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  Read r = readMsg(src, 2);
  ASSERT_TRUE(r.ok);
  HMSG h = MsgOpenMsg(dst, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(MsgWriteMsg(h, 0, &r.x, reinterpret_cast<const byte*>(r.text.data()), static_cast<dword>(r.text.size()),
                        static_cast<dword>(r.text.size()), static_cast<dword>(r.ctrl.size()),
                        reinterpret_cast<const byte*>(r.ctrl.data())), 0);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(MsgMsgnToUid(dst, 6), 6u);
  Read back = readMsg(dst, 6);
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(std::memcmp(&back.x, &r.x, sizeof r.x), 0) << "the header comes back byte for byte";
  EXPECT_EQ(back.ctrl, r.ctrl);
  EXPECT_EQ(back.text, r.text);
  std::string raw = fileBytes(dir / "dst.sqd");
  ASSERT_EQ(MsgCloseArea(src), 0);
  ASSERT_EQ(MsgCloseArea(dst), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(dir / "dst", &report)) << report;
  }
}

TEST(SquishWalk, MultiCallWritesAndRewritesWithinTheFrame) {
  ApiSession api;
  TempDir dir;
  HAREA a = makeBase(dir, 1);
  ASSERT_NE(a, nullptr);
  // Header and control first with a declared total, then the text in pieces.
  Msg m = sample(2);
  XMSG x = makeHeader(m);
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>("abc"), 3, 10, static_cast<dword>(m.ctrl.size()),
                        reinterpret_cast<const byte*>(m.ctrl.data())), 0);
  EXPECT_EQ(a->num_msg, 1u) << "not part of the base before it is complete";
  ASSERT_EQ(MsgWriteMsg(h, 1, nullptr, reinterpret_cast<const byte*>("defghijklmnop"), 13, 0, 0, nullptr), 0);
  EXPECT_EQ(a->num_msg, 2u);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  Read r = readMsg(a, 2);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "abcdefghij") << "text past the declared total is dropped";
  EXPECT_EQ(r.ctrl, m.ctrl);

  // A create closed before its total arrived keeps what was written.
  h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>("xy"), 2, 100, 0, nullptr), 0);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  r = readMsg(a, 3);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.text, "xy");

  // Rewriting in place: within msg_length it works, beyond it is MERR_TOOBIG.
  h = MsgOpenMsg(a, MOPEN_RW, 2);
  ASSERT_NE(h, nullptr);
  XMSG changed = x;
  std::memcpy(changed.subj, "Rewritten", 10);
  changed.attr = MSGREAD;
  ASSERT_EQ(MsgWriteMsg(h, 0, &changed, reinterpret_cast<const byte*>("ABC"), 3, 0, 0, nullptr), 0);
  EXPECT_EQ(MsgWriteMsg(h, 0, nullptr, reinterpret_cast<const byte*>("0123456789X"), 11, 0, 0, nullptr), -1);
  EXPECT_EQ(msgapierr, MERR_TOOBIG);
  std::string longer = m.ctrl + "\001MORE: x";
  EXPECT_EQ(MsgWriteMsg(h, 0, nullptr, nullptr, 0, 0, static_cast<dword>(longer.size()),
                        reinterpret_cast<const byte*>(longer.data())), -1);
  EXPECT_EQ(msgapierr, MERR_TOOBIG);
  ASSERT_EQ(MsgCloseMsg(h), 0);
  r = readMsg(a, 2);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(std::string(r.x.subj), "Rewritten");
  EXPECT_EQ(r.text, "ABCdefghij");
  EXPECT_EQ(MsgMsgnToUid(a, 2), 2u);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(dir / "area", &report)) << report;
  }
}

}  // namespace
