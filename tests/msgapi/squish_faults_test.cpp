// squish_faults_test.cpp: the Squish driver with failing allocations (through the MINF
// routines) and failing writes: clean error codes, no crash or leak, and a base that the next
// call repairs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform_file.h"
#include "squish_test_util.h"

using namespace sqtest;

namespace {

long g_allocations = 0;
long g_failAt = 0;  // 0 = never

void* countingAlloc(std::size_t n) {
  if (g_failAt != 0 && ++g_allocations >= g_failAt) return nullptr;
  return std::malloc(n);
}
void* countingRealloc(void* p, std::size_t n) {
  if (g_failAt != 0 && ++g_allocations >= g_failAt) return nullptr;
  return std::realloc(p, n);
}

// Starts the library with the allocation routines above.
bool startCountingApi() {
  MINF m{};
  m.req_version = 1;
  m.palloc = countingAlloc;
  m.pfree = std::free;
  m.repalloc = countingRealloc;
  return MsgOpenApi(&m) == 0;
}

// Open, append, walk with a kill, close; answers false at the first failure (msgapierr says).
bool workload(const std::string& base) {
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  if (!a) return false;
  bool ok = MsgLock(a) == 0;
  for (int i = 1; ok && i <= 3; ++i) ok = append(a, sample(i));
  if (ok) ok = MsgUnlock(a) == 0;
  a->cur_msg = 0;
  while (ok) {
    HMSG h = MsgOpenMsg(a, MOPEN_READ, MSGNUM_NEXT);
    if (!h) {
      ok = msgapierr == MERR_NOENT;
      break;
    }
    dword n = a->cur_msg;
    ok = MsgCloseMsg(h) == 0 && (n != 2 || MsgKillMsg(a, n) == 0);
  }
  word err = msgapierr;
  sword closed = MsgCloseArea(a);
  if (!ok) msgapierr = err;  // the first failure's reason
  return ok && closed == 0;
}

TEST(SquishFaults, FailingAllocationsGiveNoMemAndNoCrash) {
  TempDir dir;
  ASSERT_TRUE(startCountingApi());
  bool completed = false;
  for (long k = 1; k <= 400 && !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    std::string base = dir / ("a" + std::to_string(k));
    g_allocations = 0;
    g_failAt = k;
    completed = workload(base);
    g_failAt = 0;
    if (!completed) {
      EXPECT_TRUE(msgapierr == MERR_NOMEM || msgapierr == MERR_NOENT || msgapierr == MERR_EOPEN) << "error " << msgapierr;
    }
  }
  EXPECT_TRUE(completed) << "the workload never got through";
  (void)MsgCloseApi();
}

TEST(SquishFaults, FailingAllocationsLeaveABaseTheRepairRefusesAsItWas) {
  TempDir dir;
  ASSERT_TRUE(startCountingApi());
  // Three messages, the second frame's id spoiled and the index empty: every repair refuses,
  // and one that runs out of memory half-way must not leave its dirty mark behind either.
  std::string base = dir / "bad";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(append(a, sample(i)));
  ASSERT_EQ(MsgCloseArea(a), 0);
  std::string sqd = fileBytes(base + ".sqd");
  const std::string sqi = fileBytes(base + ".sqi");
  ASSERT_EQ(sqi.size(), 3u * 12);
  std::size_t frame2 = 0;
  for (std::size_t i = 4; i-- > 0;) frame2 = (frame2 << 8) | static_cast<unsigned char>(sqi[12 + i]);
  sqd[frame2] = 'X';
  writeBytes(base + ".sqd", sqd);
  writeBytes(base + ".sqi", "");
  bool completed = false;
  for (long k = 1; k <= 400 && !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    g_allocations = 0;
    g_failAt = k;
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    if (a) {
      if (MsgLock(a) == 0) (void)MsgUnlock(a);  // refused or failed: the files tell
      EXPECT_EQ(MsgCloseArea(a), 0);
    }
    completed = g_allocations < k;
    g_failAt = 0;
    if (completed) {
      EXPECT_GT(k, 10) << "the open, lock and repair allocate more than that";
    }
    ASSERT_TRUE(fileBytes(base + ".sqd") == sqd) << "the refused base was written";
    ASSERT_EQ(fileBytes(base + ".sqi"), "");
  }
  EXPECT_TRUE(completed) << "the calls never got through";
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->num_msg, 3u);
  EXPECT_EQ(MsgCloseArea(a), 0);
  (void)MsgCloseApi();
}

#if QUARIX_FAULT_HOOKS
TEST(SquishFaults, FailingWriteGivesNoDiskSpaceAndTheNextCallRepairs) {
  ApiSession api;
  TempDir dir;
  std::string base = dir / "area";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(append(a, sample(i)));
  ASSERT_EQ(MsgCloseArea(a), 0);
  const std::string sqd = fileBytes(base + ".sqd"), sqi = fileBytes(base + ".sqi");
  for (std::uint64_t k = 1; k <= 12; ++k) {
    SCOPED_TRACE("write " + std::to_string(k) + " fails");
    writeBytes(base + ".sqd", sqd);
    writeBytes(base + ".sqi", sqi);
    a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    mapi_os::FaultPlan plan;
    plan.failWriteAt = k;
    mapi_os::setFaultPlan(plan);
    bool ok = MsgLock(a) == 0;
    ok = ok && MsgKillMsg(a, 2) == 0;
    ok = ok && append(a, sample(7));
    ok = ok && MsgUnlock(a) == 0;
    if (!ok) {
      EXPECT_EQ(msgapierr, MERR_NODS);
      (void)MsgUnlock(a);  // may already be unlocked; the answer does not matter here
    }
    mapi_os::setFaultPlan(mapi_os::FaultPlan{});
    // Whatever happened, the next modifying call works on a repaired base.
    ASSERT_TRUE(append(a, sample(8))) << "error " << msgapierr;
    std::map<int, int> seen;
    for (dword n = 1; n <= a->num_msg; ++n) {
      Read r = readMsg(a, n);
      ASSERT_TRUE(r.ok);
      ++seen[std::stoi(std::string(r.x.subj).substr(8))];
    }
    for (int i : {1, 3, 4, 5, 6, 8}) EXPECT_EQ(seen[i], 1) << "message " << i;
    EXPECT_LE(seen[2], 1);
    EXPECT_LE(seen[7], 1);
    (void)MsgCloseArea(a);  // a failed close would show in the check below
    if (haveShared()) {
      std::string report;
      EXPECT_TRUE(msgrefSound(base, &report)) << report;
    }
  }
}
#endif

}  // namespace
