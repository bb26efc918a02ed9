// msgapi_error_text_test.cpp: the error text table and the "last error" code.
#include "msgbase/msgapi_error_text.h"

#include <gtest/gtest.h>

#include "tests/msgbase/msgbase_fixture.h"

using namespace quarix;

// Checks how a message API code becomes text: codes passed directly, the code that stands for the
// library's global msgapierr, and msgapierr as a real failed open leaves it. A code outside the
// table gives the same text as code 0. The later tests set msgapierr before relying on it, since
// the global outlives each test.
TEST(MsgApiErrorText, TableCodesAndOutOfRange) {
  const char* const expected[] = {
      "No error", "Invalid handle", "Invalid/corrupted file", "Insufficient memory",
      "Insufficient disk space", "File does not exist", "Bad parameter",
      "Close error: msgs still open", "Lock required for operation", "Resource in use",
      "Permission denied", "Bad message frame", "Text too large for frame",
      "Message area is full"};
  for (int code = 0; code <= 13; ++code) EXPECT_STREQ(msgApiErrorText(code), expected[code]);
  EXPECT_STREQ(msgApiErrorText(14), "No error");
  EXPECT_STREQ(msgApiErrorText(200), "No error");
  EXPECT_STREQ(msgApiErrorText(0xFFFE), "No error");
  // Only the low 16 bits count: 0x10005 is code 5.
  EXPECT_STREQ(msgApiErrorText(0x10005), "File does not exist");
}

TEST(MsgApiErrorText, MinusOneIsTheLibrarysLastError) {
  msgapierr = MERR_SHARE;
  EXPECT_STREQ(msgApiErrorText(kLastMsgApiError), "Resource in use");
  // 0xFFFF has the same low 16 bits as -1, so it selects msgapierr too.
  EXPECT_STREQ(msgApiErrorText(0xFFFF), "Resource in use");
  msgapierr = 77;  // a code outside the table
  EXPECT_STREQ(msgApiErrorText(-1), "No error");
}

class MsgApiErrorAfterOpen : public msgbase_test::MsgBaseTest {};

TEST_F(MsgApiErrorAfterOpen, FailedOpenGivesTheLibrarysText) {
  MsgSystem system(0);
  for (bool squish : {true, false}) {
    MsgArea area(system, areaPath("missing", squish).c_str(), MSGTYPE_SDM);
    // Clears what the previous pass left, so the text below can only come from this pass's
    // openExisting.
    msgapierr = MERR_NONE;
    EXPECT_FALSE(area.openExisting());
    EXPECT_FALSE(area.isOpen());
    EXPECT_STREQ(msgApiErrorText(-1), "File does not exist");
  }
}
