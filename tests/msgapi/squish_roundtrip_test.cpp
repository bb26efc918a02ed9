// squish_roundtrip_test.cpp: writing and reading back through the Squish driver.
#include <gtest/gtest.h>

#include "squish_test_util.h"

using namespace sqtest;

namespace {

// Takes a Squish base through its whole life: a plain open of a missing path fails, a
// create-if-missing open makes it along with its parent directories, and five appended messages
// survive a close and reopen. The expected values are rebuilt from sample(n), so message n must
// match what append stored as number n.
TEST(SquishRoundTrip, CreatesMissingBaseAndReadsBackEveryField) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "sub/dir/junk";
  EXPECT_EQ(MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH), nullptr);
  EXPECT_EQ(msgapierr, MERR_NOENT);
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, 0u);
  EXPECT_EQ(fileBytes(base + ".sqd").size(), 256u);
  EXPECT_EQ(fileBytes(base + ".sqi").size(), 0u);
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(append(a, sample(i)));
  EXPECT_EQ(a->num_msg, 5u);
  ASSERT_EQ(MsgCloseArea(a), 0);

  // Reopening makes the checks rely on what reached the files, not on the first handle's state.
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->num_msg, 5u);
  for (dword n = 1; n <= 5; ++n) {
    Msg want = sample(static_cast<int>(n));
    Read r = readMsg(a, n);
    ASSERT_TRUE(r.ok) << n;
    EXPECT_EQ(r.text, want.text);
    EXPECT_EQ(r.ctrl, want.ctrl);
    EXPECT_EQ(std::string(r.x.from), want.from);
    EXPECT_EQ(std::string(r.x.to), want.to);
    EXPECT_EQ(std::string(r.x.subj), want.subj);
    EXPECT_EQ(static_cast<int>(r.x.orig.net), 5020);
    EXPECT_EQ(static_cast<dword>(r.x.attr & MSGUID), 0u) << "the UMSGID bit is the library's";
    EXPECT_EQ(static_cast<dword>(r.x.umsgid), 0u);
    EXPECT_EQ(a->cur_msg, n);
    // Number and UMSGID agree only because nothing was killed; five appends used 1 to 5, leaving 6
    // next.
    EXPECT_EQ(MsgMsgnToUid(a, n), n);
  }
  EXPECT_EQ(MsgGetNextUid(a), 6u);
  ASSERT_EQ(MsgCloseArea(a), 0);
  if (haveShared()) {
    std::string report;
    EXPECT_TRUE(msgrefSound(base, &report)) << report;
  }
}

}  // namespace
