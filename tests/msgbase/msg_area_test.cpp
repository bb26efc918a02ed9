// msg_area_test.cpp: area paths with and without "$", and a path that could not be stored.
#include "msgbase/msg_area.h"

#include <gtest/gtest.h>

#include "msgbase/msgapi_error_text.h"
#include "tests/msgbase/msgbase_fixture.h"

using namespace quarix;

// Checks how MsgArea splits a path into stored path and type, and what remains when storing a new
// path fails. No area is opened successfully here, so the paths need not exist.
TEST(MsgAreaPath, DollarSelectsSquishOnlyInFront) {
  struct Case {
    const char* path;
    std::uint16_t type;
    const char* storedPath;
    std::uint16_t storedType;
  };
  // One leading dollar sign is stripped, so "$$x" keeps its second. For "$x", 0x1F5 keeps 0xF0 and
  // takes 2 as its low bits, giving 0xF2; "plain" keeps 0x1F5 whole.
  const Case cases[] = {
      {"$C:\\Msgs\\Junk", MSGTYPE_SDM, "C:\\Msgs\\Junk", MSGTYPE_SQUISH},
      {"C:\\Msgs\\Junk", MSGTYPE_SDM, "C:\\Msgs\\Junk", MSGTYPE_SDM},
      {"C:\\Msgs\\$Junk", MSGTYPE_SDM, "C:\\Msgs\\$Junk", MSGTYPE_SDM},
      {"$$x", MSGTYPE_SDM, "$x", MSGTYPE_SQUISH},
      {"$", MSGTYPE_SDM, "", MSGTYPE_SQUISH},
      // The upper four bits of the low byte survive; the rest of the type does not.
      {"$echo", MSGTYPE_SDM | MSGTYPE_ECHO, "echo", MSGTYPE_SQUISH | MSGTYPE_ECHO},
      {"$x", 0x1F5, "x", 0xF2},
      {"plain", 0x1F5, "plain", 0x1F5},
  };
  MsgSystem system(0);
  for (const Case& c : cases) {
    MsgArea area(system, c.path, c.type);
    ASSERT_NE(area.path(), nullptr);
    EXPECT_STREQ(area.path(), c.storedPath) << c.path;
    EXPECT_EQ(area.type(), c.storedType) << c.path;
    EXPECT_FALSE(area.isOpen());
  }
}

#if QUARIX_FAULT_HOOKS
TEST(MsgAreaPath, PathCopyRefusedLeavesAnAreaThatCannotOpen) {
  MsgSystem system(0);
  MsgArea area(system, "x", MSGTYPE_SDM);
  setAllocationFaultPlan(AllocationFaultPlan{1, true});
  const bool stored = area.setPath("$y", MSGTYPE_SDM);
  // Cleared before the checks, so the refusal covers setPath alone.
  setAllocationFaultPlan(AllocationFaultPlan{});
  EXPECT_FALSE(stored);
  // The earlier path "x" is gone too, so openExisting cannot fall back to the old area.
  EXPECT_EQ(area.path(), nullptr);
  EXPECT_FALSE(area.openExisting());
  EXPECT_STREQ(msgApiErrorText(-1), "Insufficient memory");
}
#endif
