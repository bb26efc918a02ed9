// sdm_walk_test.cpp: MSGNUM_NEXT/PREV walks over *.MSG areas while messages are killed, and
// while other programs add or remove files.
#include <gtest/gtest.h>

#include <set>

#include "sdm_test_util.h"

using namespace sdmtest;

namespace {

// An area with messages 2.msg .. (count+1).msg, each text naming its file number.
void fill(const TempDir& d, int count) {
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < count; ++i) {
    Msg m;
    m.ctrl = std::string(1, '\x01') + "AREA:TEST";
    m.text = "message " + std::to_string(i + 2);
    ASSERT_EQ(create(a, m), 0);
  }
  ASSERT_EQ(MsgCloseArea(a), 0);
}

struct KillCase {
  const char* name;
  std::set<dword> kill;  // file numbers killed when the walk reaches them
  bool locked;
};

// The run driver's loop: open next, note cur_msg, close, kill by the noted number.
TEST(SdmWalk, KillsAtEveryPositionOfAWalk) {
  startApi(0);
  const KillCase cases[] = {
      {"first", {2}, true},
      {"last", {7}, true},
      {"consecutive", {3, 4, 5}, true},
      {"all", {2, 3, 4, 5, 6, 7}, true},
      {"every other", {2, 4, 6}, false},
      {"none", {}, false},
      {"first two and last, unlocked", {2, 3, 7}, false},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    fill(d, 6);
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    if (c.locked) {
      ASSERT_EQ(MsgLock(a), 0);
    }
    std::vector<dword> seen;
    dword expectCount = 6;
    walkArea(a, {.read = WalkRead::Whole, .limit = 6}, [&](const WalkedMessage& m) {
      // cur_msg is the opened message
      EXPECT_EQ(test_support::upToNul(m.text), "message " + std::to_string(m.uid));
      seen.push_back(m.uid);
      if (c.kill.count(m.uid)) {
        EXPECT_EQ(MsgKillMsg(a, m.number), 0);
        --expectCount;
        EXPECT_EQ(a->num_msg, expectCount);
        EXPECT_EQ(a->cur_msg, m.number - 1);
      }
    });
    EXPECT_EQ(seen, (std::vector<dword>{2, 3, 4, 5, 6, 7}));  // none skipped, none twice
    if (c.locked) {
      ASSERT_EQ(MsgUnlock(a), 0);
    }
    std::vector<std::string> want;
    for (dword u = 2; u <= 7; ++u) {
      if (!c.kill.count(u)) want.push_back(std::to_string(u) + ".msg");
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listNames(d.path()), want);
    EXPECT_EQ(a->num_msg, want.size());
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}

// The walk goes by file number, which only rises: names that repeat a number (3.msg, 003.msg,
// 3.MSG) and files too short to read do not make it yield a message twice or go back, with
// or without kills.
TEST(SdmWalk, NamesThatRepeatANumberAndDamagedFilesAreWalkedOnce) {
  startApi(0);
  for (bool killEach : {false, true}) {
    SCOPED_TRACE(killEach ? "killing each" : "reading");
    TempDir d;
    fill(d, 5);  // 2..6
    const std::string three = readFile(d.path() + "/3.msg");
    writeFile(d.path() + "/003.msg", three);
    writeFile(d.path() + "/3.MSG", three);
    writeFile(d.path() + "/5.msg", three.substr(0, 100));
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(MsgLock(a), 0);
    std::vector<dword> seen;
    walkArea(a, {.read = WalkRead::Nothing, .limit = 10}, [&](const WalkedMessage& m) {
      seen.push_back(m.uid);
      if (killEach) {
        EXPECT_EQ(MsgKillMsg(a, m.number), 0);
      }
    });
    EXPECT_EQ(seen, (std::vector<dword>{2, 3, 4, 6}));
    ASSERT_EQ(MsgUnlock(a), 0);
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}

TEST(SdmWalk, WalkBackwardsAndKillCurrentWhileItsHandleIsOpen) {
  startApi(0);
  TempDir d;
  fill(d, 4);  // 2..5
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  HMSG h = MsgOpenMsg(a, MOPEN_READ, 4);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(a->cur_msg, 4u);
  ASSERT_EQ(MsgKillMsg(a, 4), 0);
  byte buf[4];
  EXPECT_EQ(MsgReadMsg(h, nullptr, 0, sizeof buf, buf, 0, nullptr), static_cast<dword>(-1));
  EXPECT_EQ(msgapierr, MERR_NOENT);  // the message is gone
  ASSERT_EQ(MsgCloseMsg(h), 0);
  EXPECT_EQ(MsgOpenMsg(a, MOPEN_READ, MSGNUM_CUR), nullptr);
  std::vector<dword> back;
  walkArea(a, {.step = MSGNUM_PREV, .read = WalkRead::Nothing},
                         [&](const WalkedMessage& m) { back.push_back(m.uid); });
  EXPECT_EQ(back, (std::vector<dword>{4, 3, 2}));
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST(SdmWalk, OtherProgramsAddAndRemoveFilesDuringTheWalk) {
  startApi(0);
  TempDir d;
  fill(d, 4);  // 2..5
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  std::vector<dword> seen;
  walkArea(a, {.read = WalkRead::Nothing}, [&](const WalkedMessage& m) {
    seen.push_back(m.uid);
    if (m.uid == 2) {
      EXPECT_EQ(unlink((d / "3.msg").c_str()), 0);  // killed by someone else
      writeFile(d / "9.msg", rawHeader("Tosser") + "late" + std::string(1, '\0'));
    }
  });
  // 3.msg is stepped over without ending the walk; 9.msg is found at the end of the list.
  EXPECT_EQ(seen, (std::vector<dword>{2, 4, 5, 9}));
  EXPECT_EQ(a->num_msg, 4u);
  EXPECT_EQ(MsgKillMsg(a, 1), 0);
  // A file killed by someone else since our scan: the kill reports it and the list heals.
  ASSERT_EQ(unlink((d / "4.msg").c_str()), 0);
  EXPECT_EQ(MsgKillMsg(a, 1), -1);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  EXPECT_EQ(a->num_msg, 2u);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST(SdmWalk, UnderLockTheWalkKeepsTheViewTakenAtTheLock) {
  startApi(0);
  TempDir d;
  fill(d, 2);  // 2, 3
  HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  ASSERT_NE(a, nullptr);
  writeFile(d / "4.msg", rawHeader("Before lock") + std::string(1, '\0'));
  ASSERT_EQ(MsgLock(a), 0);
  writeFile(d / "5.msg", rawHeader("After lock") + std::string(1, '\0'));
  EXPECT_EQ(walkUids(a), (std::vector<dword>{2, 3, 4}));
  ASSERT_EQ(MsgUnlock(a), 0);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

TEST(SdmWalk, CopyEveryMessageToAnotherAreaAndKillIt) {
  // The junk move: create in the target, write, then kill the source.
  startApi(0);
  TempDir d, junk;
  fill(d, 5);
  HAREA bad = MsgOpenArea(d.path().c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
  HAREA target = MsgOpenArea((junk.path() + "/Junk").c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(bad, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(MsgLock(bad), 0);
  std::vector<std::string> texts;
  walkArea(bad, {.read = WalkRead::Whole}, [&](const WalkedMessage& m) {
    const ReadBack r = readBack(m);
    // Stops at the first failure, as the junk move does: nothing is killed without its copy.
    if (createWith(target, r.x, r.text, r.ctrl) != 0) {
      ADD_FAILURE() << "message " << m.number << " not copied";
      return false;
    }
    EXPECT_EQ(MsgKillMsg(bad, m.number), 0);
    texts.push_back(r.text);
    return true;
  });
  ASSERT_EQ(MsgUnlock(bad), 0);
  EXPECT_EQ(bad->num_msg, 0u);
  EXPECT_EQ(target->num_msg, 5u);
  for (dword n = 1; n <= 5; ++n) {
    ReadBack r = readMsg(target, n);
    EXPECT_EQ(r.text, texts[n - 1]);
    EXPECT_EQ(r.ctrl, std::string(1, '\x01') + "AREA:TEST");
  }
  EXPECT_EQ(readFile(junk.path() + "/Junk/2.msg").substr(190, 10), "AREA:TEST\r");
  EXPECT_EQ(MsgCloseArea(target), 0);
  EXPECT_EQ(MsgCloseArea(bad), 0);
}

}  // namespace
