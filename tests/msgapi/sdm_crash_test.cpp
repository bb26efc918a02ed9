// sdm_crash_test.cpp: a *.MSG create that dies or fails half way never leaves a partial
// message under a message name.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>

#include "platform_file.h"
#include "sdm_test_util.h"

using namespace sdmtest;

namespace {

Msg bigMessage() {
  Msg m;
  m.ctrl = std::string(1, '\x01') + "AREA:TEST";
  m.text = std::string(20000, 'x');
  return m;
}

#if QUARIX_FAULT_HOOKS
TEST(SdmCrash, KilledDuringTheWriteLeavesNoMessage) {
  startApi(0);
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn write" : "killed before the write");
    TempDir d;
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(create(a, Msg{}), 0);
    endBatch(a);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      mapi_os::FaultPlan plan;
      plan.killAtWrite = 1;
      plan.killTorn = torn;
      mapi_os::setFaultPlan(plan);
      (void)create(a, bigMessage());
      _exit(0);  // not reached: the write kills the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Only the old message and, at most, a hidden temporary file.
    for (const std::string& name : listNames(d.path())) {
      if (name == "2.msg") continue;
      EXPECT_EQ(name.rfind(".sdm-", 0), 0u) << name;
    }
    ASSERT_EQ(MsgLock(a), 0);
    EXPECT_EQ(a->num_msg, 1u);
    ASSERT_EQ(MsgUnlock(a), 0);
    ASSERT_EQ(create(a, bigMessage()), 0);  // the next create is not hindered
    EXPECT_EQ(readMsg(a, 2).text.size(), 20000u);
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}
#endif

// The MINF routines of the allocation tests: the Nth call (counted from when failAt is set)
// fails, only that one or every one from it on.
long g_failAt = 0;  // 0 = never
bool g_failFromThenOn = false;
long g_allocations = 0;

bool allocationFails() {
  if (g_failAt == 0) return false;
  ++g_allocations;
  return g_failFromThenOn ? g_allocations >= g_failAt : g_allocations == g_failAt;
}
void* countingAlloc(std::size_t n) { return allocationFails() ? nullptr : std::malloc(n); }
void* countingRealloc(void* p, std::size_t n) { return allocationFails() ? nullptr : std::realloc(p, n); }

void startCountingApi() {
  MINF mi{};
  mi.req_version = 1;
  mi.haveshare = 1;
  mi.palloc = countingAlloc;
  mi.pfree = std::free;
  mi.repalloc = countingRealloc;
  ASSERT_EQ(MsgOpenApi(&mi), 0);
}

Msg controlledMessage() {
  Msg m = bigMessage();
  m.ctrl = std::string(1, '\x01') + "AREA:TEST" + std::string(1, '\x01') + "MSGID: 2:5020/1 1";
  return m;
}

// Creates m as the program would, but in two writes (so that a failure can fall between the
// parts), stopping at the first failure and closing the message either way.  Answers the
// msgapierr of the first call that failed, MERR_NONE when every call succeeded.
word createInTwoWrites(HAREA a, const Msg& m) {
  HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
  if (!h) return msgapierr;
  XMSG x = makeHeader(m);
  const std::string text = m.text + std::string(1, '\0');
  const std::string ctrl = m.ctrl + std::string(1, '\0');
  const auto total = static_cast<dword>(text.size());
  const dword first = total / 2;
  word err = MERR_NONE;
  if (MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(text.data()), first, total,
                  static_cast<dword>(ctrl.size()), reinterpret_cast<const byte*>(ctrl.data())) != 0 ||
      MsgWriteMsg(h, 1, nullptr, reinterpret_cast<const byte*>(text.data()) + first, total - first, total, 0,
                  nullptr) != 0) {
    err = msgapierr;
  }
  if (MsgCloseMsg(h) != 0 && err == MERR_NONE) err = msgapierr;
  return err;
}

// Ends the area's batch as MsgLock and MsgUnlock do; the msgapierr of the first that failed.
word endBatchAnswer(HAREA a) {
  word err = MERR_NONE;
  if (MsgLock(a) != 0) err = msgapierr;
  if (MsgUnlock(a) != 0 && err == MERR_NONE) err = msgapierr;
  return err;
}

// After a create that failed (reported) or succeeded: the area holds the old message 2 and,
// only after success, the whole new message 3; never a temporary file.  A create answered
// as done whose batch then failed to end (either): the whole message 3 or none.
void expectWholeOrNothing(HAREA a, const std::string& dir, bool reportedOk, const Msg& m, bool either = false) {
  const std::vector<std::string> names = listNames(dir);
  if (either) reportedOk = names.size() == 2;
  if (reportedOk) {
    EXPECT_EQ(names, (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(a->num_msg, 2u);
    ReadBack r = readMsg(a, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.uid, 3u);
    EXPECT_EQ(r.ctrl, m.ctrl);
    EXPECT_EQ(r.text, m.text);
  } else {
    EXPECT_EQ(names, std::vector<std::string>{"2.msg"});  // no broken copy, no temporary file
    EXPECT_EQ(a->num_msg, 1u);
  }
  ASSERT_EQ(MsgLock(a), 0);  // what another program would see
  EXPECT_EQ(a->num_msg, reportedOk ? 2u : 1u);
  ASSERT_EQ(MsgUnlock(a), 0);
}

TEST(SdmCrash, FailedAllocationLeavesTheWholeMessageOrNothing) {
  startCountingApi();
  const Msg m = controlledMessage();
  for (bool fromThenOn : {false, true}) {
    SCOPED_TRACE(fromThenOn ? "every allocation from the Nth on fails" : "only the Nth allocation fails");
    int failures = 0;
    bool reachedTheEnd = false;
    for (long n = 1; n <= 200 && !reachedTheEnd; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      TempDir d;
      HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(create(a, Msg{}), 0);
      endBatch(a);
      g_allocations = 0;
      g_failFromThenOn = fromThenOn;
      g_failAt = n;
      word err = createInTwoWrites(a, m);
      // A question for a number ends the batch, under the same failing allocations: that
      // takes no memory, so what the create answered stands (a failure would be told by the
      // lock of endBatchAnswer, whose own scan runs with memory again).
      if (err == MERR_NONE) (void)MsgMsgnToUid(a, 2);
      const long allocationsOfTheCreate = g_allocations;
      g_failAt = 0;
      if (err == MERR_NONE) err = endBatchAnswer(a);
      const bool ok = err == MERR_NONE;
      reachedTheEnd = allocationsOfTheCreate < n;  // the create needed fewer allocations: nothing failed
      if (reachedTheEnd) {
        EXPECT_TRUE(ok);
      }
      if (!ok) {
        ++failures;
        EXPECT_EQ(err, MERR_NOMEM);
      }
      expectWholeOrNothing(a, d.path(), ok, m);
      EXPECT_EQ(MsgCloseArea(a), 0);
    }
    EXPECT_TRUE(reachedTheEnd);
    EXPECT_GE(failures, 3);  // the handle, the control information and the text at least
  }
  startApi(0);
}

#if QUARIX_FAULT_HOOKS
TEST(SdmCrash, FailedWriteOrSyncLeavesTheWholeMessageOrNothing) {
  startApi(0);
  const Msg m = controlledMessage();
  for (int which = 0; which < 2; ++which) {
    for (bool always : {false, true}) {
      SCOPED_TRACE(std::string(which == 0 ? "write" : "sync") + (always ? " fails from the Nth on" : " N fails"));
      int createFailures = 0, batchFailures = 0;
      bool succeeded = false;
      for (std::uint64_t n = 1; n <= 50 && !succeeded; ++n) {
        SCOPED_TRACE("N = " + std::to_string(n));
        TempDir d;
        HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(create(a, Msg{}), 0);
        endBatch(a);
        mapi_os::FaultPlan plan;
        if (which == 0) plan.failWriteAt = n; else plan.failSyncAt = n;
        plan.failAlways = always;
        mapi_os::setFaultPlan(plan);
        // Every write and sync of a create and of the end of its batch is reported: a success
        // means the Nth was not reached.
        const word created = createInTwoWrites(a, m);
        const word ended = created == MERR_NONE ? endBatchAnswer(a) : MERR_NONE;
        mapi_os::setFaultPlan(mapi_os::FaultPlan{});
        succeeded = created == MERR_NONE && ended == MERR_NONE;
        if (created != MERR_NONE) {
          ++createFailures;
          EXPECT_EQ(created, MERR_NODS);
        } else if (ended != MERR_NONE) {
          ++batchFailures;
          EXPECT_EQ(ended, MERR_NODS);
        }
        expectWholeOrNothing(a, d.path(), succeeded, m, ended != MERR_NONE);
        ASSERT_EQ(create(a, bigMessage()), 0);  // the next create is not hindered
        EXPECT_EQ(MsgCloseArea(a), 0);
      }
      EXPECT_TRUE(succeeded);
      // The one write of the file goes with the create; its sync and the directory's sync
      // after the link go with the end of the batch.
      EXPECT_EQ(createFailures, which == 0 ? 1 : 0);
      EXPECT_EQ(batchFailures, which == 0 ? 0 : 2);
    }
  }
}
#endif

}  // namespace
