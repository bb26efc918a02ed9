// platform_lock_test.cpp: Windows byte-range locks are mandatory.  A read of the lock byte while
// another program holds it is retried for as long as the library waits for the lock, and the
// Squish driver opens a base whose lock byte is busy for a moment.  wine does not refuse such
// reads, so the platform file's fault plan makes them answer as Windows does.  Built on Windows
// only: POSIX record locks never refuse a read or a write.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "quarix/msgapi.h"
#include "platform_file.h"
#include "test_util.h"

namespace {

class LockByteTest : public ::testing::Test {
 protected:
  void TearDown() override { mapi_os::setFaultPlan(mapi_os::FaultPlan{}); }
  static mapi_os::FaultPlan violationAt(std::uint64_t n, bool always = false) {
    mapi_os::FaultPlan plan;
    plan.lockViolationAtRead = n;
    plan.failAlways = always;
    return plan;
  }
};

TEST_F(LockByteTest, AReadOfTheLockByteIsRetriedUntilTheOtherLockIsGone) {
  msgapitest::TempDir dir("lockbyte");
  const std::string file = dir / "area.sqd";
  msgapitest::writeFile(file, "abcdef");
  const int fd = mapi_os::openFile(file.c_str(), mapi_os::kRead | mapi_os::kWrite);
  ASSERT_GE(fd, 0);
  char got[6] = {};

  // The first read of byte 0 finds it locked; the retry reads it.
  mapi_os::setFaultPlan(violationAt(1));
  ASSERT_EQ(mapi_os::readAt(fd, 0, got, sizeof got), 6);
  EXPECT_EQ(std::string(got, 6), "abcdef");
  EXPECT_GE(mapi_os::lockRetriesSoFar(), 1u);

  // A read past byte 0 does not touch the lock and is not counted among its reads.
  mapi_os::setFaultPlan(violationAt(1));
  ASSERT_EQ(mapi_os::readAt(fd, 1, got, 5), 5);
  EXPECT_EQ(mapi_os::lockRetriesSoFar(), 0u);
  ASSERT_EQ(mapi_os::readAt(fd, 0, got, 1), 1);
  EXPECT_GE(mapi_os::lockRetriesSoFar(), 1u);

  // A lock that is never released: the read gives up after the lock wait, as busy.
  mapi_os::setFaultPlan(violationAt(1, true));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mapi_os::readAt(fd, 0, got, sizeof got), -1);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(mapi_os::lastError(), mapi_os::Error::busy);
  EXPECT_GT(waited, 4.0);
  EXPECT_LT(waited, 15.0);
  EXPECT_TRUE(mapi_os::closeFile(fd));
}

TEST_F(LockByteTest, LocksOfTwoHandlesExcludeEachOtherInOneProcess) {
  msgapitest::TempDir dir("lockbyte");
  const std::string file = dir / "area.sqd";
  msgapitest::writeFile(file, "abcdef");
  const int first = mapi_os::openFile(file.c_str(), mapi_os::kRead | mapi_os::kWrite);
  const int second = mapi_os::openFile(file.c_str(), mapi_os::kRead | mapi_os::kWrite);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_TRUE(mapi_os::lockRegion(first, 0, 1, 0));
  EXPECT_FALSE(mapi_os::lockRegion(second, 0, 1, 50));
  EXPECT_EQ(mapi_os::lastError(), mapi_os::Error::busy);
  // The holder's own transfers go through its handle and are never refused.
  EXPECT_TRUE(mapi_os::writeAt(first, 0, "A", 1));
  ASSERT_TRUE(mapi_os::unlockRegion(first, 0, 1));
  EXPECT_TRUE(mapi_os::lockRegion(second, 0, 1, 0));
  EXPECT_TRUE(mapi_os::unlockRegion(second, 0, 1));
  EXPECT_TRUE(mapi_os::closeFile(first));
  EXPECT_TRUE(mapi_os::closeFile(second));
}

TEST_F(LockByteTest, TheSquishDriverOpensABaseWhoseLockByteIsBusyForAMoment) {
  msgapitest::TempDir dir("lockbyte");
  const std::string base = dir / "area";
  MINF minf{};
  minf.req_version = MSGAPI_VERSION;
  ASSERT_EQ(MsgOpenApi(&minf), 0);
  HAREA made = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(MsgCloseArea(made), 0);

  mapi_os::setFaultPlan(violationAt(1));  // the open's first read of the base header
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr) << "error " << msgapierr;
  EXPECT_GE(mapi_os::lockRetriesSoFar(), 1u);
  EXPECT_EQ(a->num_msg, 0u);
  EXPECT_EQ(MsgCloseArea(a), 0);
  EXPECT_EQ(MsgCloseApi(), 0);
}

}  // namespace
