// dyn_string_test.cpp: copy on write, capacity rules, padding, trimming and the 16-bit limit.
#include "core/dyn_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/allocation.h"

using namespace quarix;

namespace {

#if QUARIX_FAULT_HOOKS
// Sets a fault plan for one scope and puts the default plan back in its destructor, so a test that
// leaves early through a failed ASSERT cannot make allocations fail in the tests after it. Guards
// do not nest: the end of an inner one also clears the outer plan.
class AllocationPlanGuard {
 public:
  explicit AllocationPlanGuard(std::uint64_t failAt, bool always = false) {
    setAllocationFaultPlan({failAt, always});
  }
  ~AllocationPlanGuard() { setAllocationFaultPlan({}); }
};
#endif

TEST(DynString, ConstructionAndCapacityRules) {
  DynString empty;
  EXPECT_EQ(empty.length(), 0);
  EXPECT_EQ(empty.capacity(), 32);
  EXPECT_STREQ(empty.text(), "");

  // Null text counts as empty, and a negative capacity asks for the default of 32.
  DynString fromNull(nullptr, -1, -1);
  EXPECT_EQ(fromNull.length(), 0);
  EXPECT_EQ(fromNull.capacity(), 32);

  DynString small("abc");
  EXPECT_EQ(small.length(), 3);
  EXPECT_EQ(small.capacity(), 32);
  EXPECT_EQ(small.holders(), 1);

  std::string forty(40, 'x');
  DynString big(forty.c_str());
  EXPECT_EQ(big.capacity(), 41);  // length + 1 beats the default

  // The second argument takes only three characters. The third asks for a capacity of 2, which
  // cannot hold them and the ending NUL, so it is raised to 3 + 1 = 4.
  DynString part("abcdef", 3, 2);
  EXPECT_STREQ(part.text(), "abc");
  EXPECT_EQ(part.capacity(), 4);
}

TEST(DynString, ReserveGrowsExactlyAndCopiesOnWrite) {
  DynString s("abc", -1, 8);
  EXPECT_EQ(s.reserve(7), DynString::ReserveResult::kept);
  EXPECT_EQ(s.capacity(), 8);
  // n equal to the capacity makes a new block of exactly n.
  EXPECT_EQ(s.reserve(8), DynString::ReserveResult::newBlock);
  EXPECT_EQ(s.capacity(), 8);
  EXPECT_EQ(s.reserve(100), DynString::ReserveResult::newBlock);
  EXPECT_EQ(s.capacity(), 100);
  EXPECT_STREQ(s.text(), "abc");

  DynString copy(s);
  EXPECT_EQ(s.holders(), 2);
  EXPECT_EQ(copy.text(), s.text());  // one block
  // Asking for no room still parts the copy from the shared block, and the new size comes from the
  // text, not from the 100 of the old block.
  EXPECT_EQ(copy.reserve(0), DynString::ReserveResult::newBlock);
  EXPECT_EQ(copy.capacity(), 4);  // raised to length + 1
  EXPECT_EQ(s.holders(), 1);
  EXPECT_EQ(copy.holders(), 1);
}

TEST(DynString, CopiesNeverSeeEachOthersChanges) {
  DynString a("FIDONEWS");
  DynString b(a);
  DynString c;
  c = a;
  EXPECT_EQ(a.holders(), 3);
  ASSERT_TRUE(b.assign("RU.SPAM"));
  ASSERT_TRUE(c.append(".X"));
  EXPECT_STREQ(a.text(), "FIDONEWS");
  EXPECT_STREQ(b.text(), "RU.SPAM");
  EXPECT_STREQ(c.text(), "FIDONEWS.X");
  // b and c have moved to blocks of their own by now, so this changes the original block, and c
  // must not show it.
  ASSERT_TRUE(a.toLower());
  EXPECT_STREQ(a.text(), "fidonews");
  EXPECT_STREQ(c.text(), "FIDONEWS.X");

  DynString d(c);
  // d still shares c's block here; ending the text at 0 in place would empty c as well.
  ASSERT_TRUE(d.setLength(0));
  EXPECT_EQ(d.length(), 0);
  EXPECT_STREQ(c.text(), "FIDONEWS.X");

  DynString moved(std::move(c));
  EXPECT_STREQ(moved.text(), "FIDONEWS.X");
  // After release there is no block, yet text() still answers an empty string, so only ok() tells
  // this state from an empty text.
  moved.release();
  EXPECT_FALSE(moved.ok());
  EXPECT_STREQ(moved.text(), "");
}

TEST(DynString, AssignAppendInsertWithOwnText) {
  DynString s("hello");
  ASSERT_TRUE(s.assign(s.text()));  // its own characters: no change
  EXPECT_STREQ(s.text(), "hello");
  // The source lies inside the string's own block, two characters in, so source and target overlap
  // and the copy must not spoil what it has yet to read.
  ASSERT_TRUE(s.assign(s.text() + 2));
  EXPECT_STREQ(s.text(), "llo");
  ASSERT_TRUE(s.assignChar('Q'));
  EXPECT_STREQ(s.text(), "Q");

  // Six characters and the NUL need 7 bytes against a capacity of 4. The source is in the old
  // block, which must therefore stay readable until its text is copied.
  DynString t("abc", -1, 4);  // full: appending itself needs a new block
  ASSERT_TRUE(t.append(t.text()));
  EXPECT_STREQ(t.text(), "abcabc");
  ASSERT_TRUE(t.append("xyz", 2));
  EXPECT_STREQ(t.text(), "abcabcxy");
  ASSERT_TRUE(t.append("ignored", 0));
  EXPECT_STREQ(t.text(), "abcabcxy");

  DynString line("EchoArea  C:\\Msgs\\A");
  ASSERT_TRUE(line.insert(9, "RU.SPAM", -1));
  EXPECT_STREQ(line.text(), "EchoArea RU.SPAM C:\\Msgs\\A");
  // A negative position means the end, and so does one beyond the text.
  ASSERT_TRUE(line.insert(-1, " -$"));
  ASSERT_TRUE(line.insert(1000, "!"));
  EXPECT_STREQ(line.text(), "EchoArea RU.SPAM C:\\Msgs\\A -$!");
  // The seven characters at offset 9 are the string's own "RU.SPAM". Making room at the front
  // shifts them, so the insertion has to allow for a source that moves.
  ASSERT_TRUE(line.insert(0, line.text() + 9, 7));
  EXPECT_STREQ(line.text(), "RU.SPAMEchoArea RU.SPAM C:\\Msgs\\A -$!");
}

TEST(DynString, Padding) {
  struct Case {
    const char* text;
    int width;
    char fill;
    const char* expected;
  };
  // The sign of the width picks the side of the fill: -5 turns "42" into three zeros and 42, while
  // 5 puts the dots behind "AB". A text that is too long keeps its first characters for either
  // sign, and width 0 empties it.
  const Case cases[] = {
      {"42", -5, '0', "00042"},        {"123456", -5, '0', "12345"},
      {"12345", -4, ' ', "1234"},      {"AB", 5, '.', "AB..."},
      {"AB", 2, '.', "AB"},            {"", 3, '-', "---"},
      {"ABCDEF", 3, ' ', "ABC"},       {"ABC", 0, ' ', ""},
  };
  for (const Case& c : cases) {
    DynString s(c.text);
    DynString keep(s);
    ASSERT_TRUE(s.pad(c.width, c.fill)) << c.text;
    EXPECT_STREQ(s.text(), c.expected) << c.text << " width " << c.width;
    EXPECT_STREQ(keep.text(), c.text);
  }
  std::string tag(60, 'T');
  DynString s(tag.c_str());
  ASSERT_TRUE(s.padRight(51, ' '));
  EXPECT_EQ(s.length(), 51);
  EXPECT_EQ(std::string(s.text()), std::string(51, 'T'));
  // padLeft has its side fixed by the call, so a negative width has no meaning there and is
  // refused.
  EXPECT_FALSE(s.padLeft(-1, ' '));
}

TEST(DynString, TrimAndCompare) {
  DynString blanks(" \t \r\n ");
  ASSERT_TRUE(blanks.trim(DynString::kTrimBoth, DynString::kBlanks));
  EXPECT_EQ(blanks.length(), 0);

  DynString s("  RU.SPAM \t\r\n");
  DynString shared(s);
  ASSERT_TRUE(s.trim(DynString::kTrimLeading, DynString::kBlanks));
  EXPECT_STREQ(s.text(), "RU.SPAM \t\r\n");
  ASSERT_TRUE(s.trim(DynString::kTrimTrailing, DynString::kBlanks));
  EXPECT_STREQ(s.text(), "RU.SPAM");
  EXPECT_STREQ(shared.text(), "  RU.SPAM \t\r\n");

  // The explicit length makes both NULs part of the text, giving 4 characters; measured as a C
  // string it would have only 2.
  DynString withNul("AB\0\0", 4);
  ASSERT_TRUE(withNul.trim(DynString::kTrimTrailing, "x"));  // NUL belongs to every set
  EXPECT_EQ(withNul.length(), 2);

  EXPECT_NE(DynString("abc").compare(DynString("ABC")), 0);
  EXPECT_EQ(DynString("abc").compare(DynString("abc")), 0);
  EXPECT_EQ(DynString("A").compare(DynString("B")), -1);
  // The first differing byte decides, without regard to case: 'a' is 97 and 'B' is 66. Where one
  // text is the start of the other, the shorter comes first.
  EXPECT_EQ(DynString("a").compare(DynString("B")), 1);
  EXPECT_EQ(DynString("AB").compare(DynString("ABC")), -1);
  // Byte 0xE4 is 228 and sorts after 'a' at 97; as a signed char it would be -28 and sort before
  // it.
  EXPECT_EQ(DynString("\xe4").compare("a"), 1);  // unsigned bytes
}

TEST(DynString, FromNumber) {
  EXPECT_STREQ(DynString::fromNumber(4294967295u, 10, false).text(), "4294967295");
  EXPECT_STREQ(DynString::fromNumber(static_cast<std::uint32_t>(-5), 10, true).text(), "-5");
  // The signed flag counts in base 10 but not in base 16, where the same bits appear as the
  // unsigned value.
  EXPECT_STREQ(DynString::fromNumber(static_cast<std::uint32_t>(-5), 16, true).text(), "fffffffb");
  // The lowest 32-bit value has no positive counterpart in a signed 32-bit integer, so its digits
  // must come from the unsigned magnitude 2147483648.
  EXPECT_STREQ(DynString::fromNumber(0x80000000u, 10, true).text(), "-2147483648");
  EXPECT_STREQ(DynString::fromNumber(0, 10, false).text(), "0");
  EXPECT_STREQ(DynString::fromNumber(35, 36, false).text(), "z");
  EXPECT_EQ(DynString::fromNumber(7).capacity(), 32);
}

// A text beyond 32,766 characters does not fit: the operation fails and the string is as it was.
TEST(DynString, TooLongTextFailsAndChangesNothing) {
  std::string huge(40000, 'x');
  DynString made(huge.c_str());
  EXPECT_FALSE(made.ok());
  EXPECT_EQ(made.length(), 0);
  EXPECT_STREQ(made.text(), "");

  DynString s("keep");
  EXPECT_FALSE(s.assign(huge.c_str()));
  EXPECT_STREQ(s.text(), "keep");
  EXPECT_FALSE(s.append(huge.c_str()));
  EXPECT_FALSE(s.insert(0, huge.c_str()));
  EXPECT_FALSE(s.padRight(40000, ' '));
  EXPECT_EQ(s.reserve(40000), DynString::ReserveResult::failed);
  EXPECT_STREQ(s.text(), "keep");

  // The longest text plus its NUL fills the largest block exactly, so one more character must be
  // refused.
  std::string limit(DynString::kMaxLength, 'y');
  ASSERT_TRUE(s.assign(limit.c_str()));
  EXPECT_EQ(s.length(), DynString::kMaxLength);
  EXPECT_EQ(s.capacity(), DynString::kMaxCapacity);
  EXPECT_FALSE(s.append("z"));
  EXPECT_EQ(s.length(), DynString::kMaxLength);
}

#if QUARIX_FAULT_HOOKS
TEST(DynString, FailedAllocationLeavesStringUnchanged) {
  DynString s("abc", -1, 4);
  DynString other(s);
  {
    AllocationPlanGuard guard(1);
    // The append must get its new block before giving up its share of the old one, or the holder
    // count would no longer be 2 after the failure.
    EXPECT_FALSE(s.append("defg"));  // shared: needs a block of its own
  }
  EXPECT_STREQ(s.text(), "abc");
  EXPECT_EQ(s.holders(), 2);
  {
    // Only the first allocation fails under this plan, so the assign further down gets its memory
    // although the guard is still in force.
    AllocationPlanGuard guard(1);
    DynString failed("xyz");
    EXPECT_FALSE(failed.ok());
    EXPECT_STREQ(failed.text(), "");
    // A string without a block gets one on its next change.
    ASSERT_TRUE(failed.assign("again"));
    EXPECT_STREQ(failed.text(), "again");
  }
}
#endif

TEST(DynString, HolderCountNeverOverflows) {
  DynString origin("shared");
  // The vector holds 32,766 copies and origin is one holder more, which makes 32,767, the highest
  // value of a signed 16-bit count.
  std::vector<DynString> copies(0x7FFE, origin);
  EXPECT_EQ(origin.holders(), 0x7FFF);
  DynString extra(origin);  // the count is full: this copy has a block of its own
  EXPECT_EQ(extra.holders(), 1);
  EXPECT_STREQ(extra.text(), "shared");
  // Clearing takes back 32,766 shares and leaves 1; extra never joined this count, so its block
  // plays no part.
  copies.clear();
  EXPECT_EQ(origin.holders(), 1);
  EXPECT_STREQ(origin.text(), "shared");
}

}  // namespace
