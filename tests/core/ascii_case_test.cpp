// ascii_case_test.cpp: only A-Z and a-z have a case, in the program's helpers and in the
// library's private copy alike, for every byte.
#include "core/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

#include "msgapi/ascii_case_private.h"

using namespace quarix;

namespace {

TEST(AsciiCase, EveryByteFoldsOnlyWhenItIsAnAsciiLetter) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 0x41 && b <= 0x5A;
    const bool lower = b >= 0x61 && b <= 0x7A;
    SCOPED_TRACE(b);
    EXPECT_EQ(asciiLower(c), upper ? static_cast<char>(b + 0x20) : c);
    EXPECT_EQ(asciiUpper(c), lower ? static_cast<char>(b - 0x20) : c);
    EXPECT_EQ(isAsciiLetter(c), upper || lower);
    EXPECT_EQ(isAsciiAlnum(c), upper || lower || (b >= 0x30 && b <= 0x39));
    // The library folds by its own copy; a difference would make a *.MSG name or a Squish
    // index hash disagree with what the program takes for the same letters.
    EXPECT_EQ(mapi_ascii::lower(c), asciiLower(c));
    EXPECT_EQ(mapi_ascii::lower(static_cast<unsigned char>(b)),
              static_cast<unsigned char>(asciiLower(c)));
  }
}

TEST(AsciiCase, TextComparisonsFoldLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    bool prefix;  // b is a prefix of a
  };
  const Case cases[] = {
      {"BadArea", "badarea", true, true},
      {"BadAreas", "BADAREA", false, true},
      {"BadArea", "BadAreas", false, false},
      {"\xc4", "\xe4", false, false},  // Latin-1 A and a umlaut: not letters here
      {"[", "{", false, false},        // 0x20 apart like a letter pair, yet no letters
      {"@", "`", false, false},
      {"", "", true, true},
      {"x", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal);
    EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.prefix);
  }
  EXPECT_TRUE(equalsIgnoringCase(nullptr, nullptr));
  EXPECT_FALSE(equalsIgnoringCase("a", nullptr));
  EXPECT_FALSE(equalsIgnoringCase(nullptr, "a"));
}

}  // namespace
