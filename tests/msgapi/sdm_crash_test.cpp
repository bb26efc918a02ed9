// sdm_crash_test.cpp: a *.MSG create that dies or fails half way never leaves a partial
// message under a message name.
#include <gtest/gtest.h>

#include <sys/wait.h>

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

TEST(SdmCrash, KilledDuringTheWriteLeavesNoMessage) {
  startApi(0);
  for (bool torn : {false, true}) {
    SCOPED_TRACE(torn ? "torn write" : "killed before the write");
    TempDir d;
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(create(a, Msg{}), 0);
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

TEST(SdmCrash, FailedWriteOrSyncReportsNoSpaceAndLeavesNothing) {
  startApi(0);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "write fails" : "sync fails");
    TempDir d;
    HAREA a = MsgOpenArea(d.path().c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr);
    mapi_os::FaultPlan plan;
    if (which == 0) plan.failWriteAt = 1; else plan.failSyncAt = 1;
    mapi_os::setFaultPlan(plan);
    HMSG h = MsgOpenMsg(a, MOPEN_CREATE, 0);
    ASSERT_NE(h, nullptr);
    Msg m = bigMessage();
    XMSG x = makeHeader(m);
    EXPECT_EQ(MsgWriteMsg(h, 0, &x, reinterpret_cast<const byte*>(m.text.data()), static_cast<dword>(m.text.size()),
                          static_cast<dword>(m.text.size()), 0, nullptr),
              -1);
    EXPECT_EQ(msgapierr, MERR_NODS);
    mapi_os::setFaultPlan(mapi_os::FaultPlan{});
    EXPECT_EQ(MsgCloseMsg(h), 0);  // the failed message is not published after all
    EXPECT_TRUE(listNames(d.path()).empty());
    EXPECT_EQ(a->num_msg, 0u);
    ASSERT_EQ(create(a, bigMessage()), 0);
    EXPECT_EQ(listNames(d.path()), std::vector<std::string>{"2.msg"});
    EXPECT_EQ(MsgCloseArea(a), 0);
  }
}

}  // namespace
