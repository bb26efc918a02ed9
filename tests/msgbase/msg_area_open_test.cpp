// msg_area_open_test.cpp: opening, creating and closing real areas of both formats.
#include <gtest/gtest.h>

#include "msgbase/msg_area.h"
#include "msgbase/msgapi_error_text.h"
#include "tests/msgbase/msgbase_fixture.h"

using namespace quarix;

using msgbase_test::MsgBaseTest;

class MsgAreaOpen : public MsgBaseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MsgAreaOpen, CreateThenReopenAndClose) {
  const bool squish = GetParam();
  MsgSystem system(0);
  const std::string path = areaPath("area", squish);
  MsgArea area(system, path.c_str(), MSGTYPE_SDM);
  EXPECT_FALSE(area.openExisting());
  ASSERT_TRUE(area.openOrCreate()) << msgApiErrorText(-1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / (squish ? "area.sqd" : "area")));
  EXPECT_EQ(area.messageCount(), 0u);
  const HAREA first = area.handle();
  EXPECT_TRUE(area.openExisting());  // already open: the same handle
  EXPECT_EQ(area.handle(), first);
  EXPECT_EQ(area.close(), 0);
  EXPECT_FALSE(area.isOpen());
  EXPECT_EQ(area.close(), 0);  // closing a closed area does nothing
  ASSERT_TRUE(area.openExisting());

  // setPath closes the open area before it takes the new path.
  ASSERT_TRUE(area.setPath(areaPath("other", squish).c_str(), MSGTYPE_SDM));
  EXPECT_FALSE(area.isOpen());
  EXPECT_FALSE(area.openExisting());
}

INSTANTIATE_TEST_SUITE_P(BothFormats, MsgAreaOpen, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Squish" : "Msg"; });

TEST_P(MsgAreaOpen, LibraryAllocatesThroughTheProgramsHeap) {
  MsgSystem system(0);
  MsgArea area(system, areaPath("heap", GetParam()).c_str(), MSGTYPE_SDM);
  ASSERT_TRUE(area.openOrCreate());
  EXPECT_EQ(area.close(), 0);

  const std::uint64_t before = allocationsSoFar();
  ASSERT_TRUE(area.openExisting());
  EXPECT_GT(allocationsSoFar(), before);  // the library's handle came from the core routines
  EXPECT_EQ(area.close(), 0);

#if QUARIX_FAULT_HOOKS
  // So a refused allocation reaches the library as well.
  setAllocationFaultPlan(AllocationFaultPlan{1, true});
  const bool opened = area.openExisting();
  setAllocationFaultPlan(AllocationFaultPlan{});
  EXPECT_FALSE(opened);
  EXPECT_STREQ(msgApiErrorText(-1), "Insufficient memory");
#endif
}
