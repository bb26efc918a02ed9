// wild_match_test.cpp: wildcard matching, its quirks, and the fast matcher against a plain one.
#include "ftn/wild_match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

using namespace quarix;

namespace {

// ---- A direct transcription of the matching rules, recursion and all, to check against. ----

char refFold(char c, bool fold) {
  return (fold && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

char refEscape(char c) {
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return c;
  }
}

// Reads the set after "[" for text character t; answers accepted and where the pattern goes on.
bool refSet(const char*& p, char t, bool fold) {
  bool negated = false;
  if (*p == '^') {
    negated = true;
    ++p;
  }
  const char c = refFold(t, fold);
  bool found = false;
  bool hasPrevious = false;
  char previous = 0;
  while (*p != ']') {
    if (*p == 0) return false;
    if (*p == '\\') {
      if (p[1] == 0) return false;
      if (refFold(refEscape(p[1]), fold) == c) found = true;
      previous = p[1];
      hasPrevious = true;
      p += 2;
    } else if (*p == '-') {
      if (p[1] == 0) return false;
      if (hasPrevious) {
        const signed char lo = static_cast<signed char>(refFold(previous, fold));
        const signed char hi = static_cast<signed char>(refFold(p[1], fold));
        const signed char v = static_cast<signed char>(c);
        if (lo <= v && v <= hi) found = true;
      }
      previous = p[1];
      hasPrevious = true;
      p += 2;
    } else {
      if (refFold(*p, fold) == c) found = true;
      previous = *p;
      hasPrevious = true;
      ++p;
    }
  }
  ++p;
  return found != negated;
}

int referenceMatch(const char* t, const char* p, bool fold) {
  for (;;) {
    switch (*p) {
      case 0:
        return *t == 0;
      case '*': {
        if (p[1] == 0) return 1;
        const char* s = t;
        for (;;) {
          if (referenceMatch(s, p + 1, fold)) return 1;
          if (*s == 0 || s[1] == 0) return 0;
          ++s;
        }
      }
      case '?':
        if (*t == 0) return 0;
        ++p;
        ++t;
        break;
      case '[':
        if (*t == 0) return 0;
        ++p;
        if (!refSet(p, *t, fold)) return 0;
        ++t;
        break;
      case '\\':
        if (p[1] == 0) return *t == 0;
        if (*t == 0 || refFold(refEscape(p[1]), fold) != refFold(*t, fold)) return 0;
        p += 2;
        ++t;
        break;
      default:
        if (*t == 0 || refFold(*p, fold) != refFold(*t, fold)) return 0;
        ++p;
        ++t;
        break;
    }
  }
}

// ---- The rows the matcher has to give, with fold on as the program calls it. ----

TEST(WildMatch, TableWithFolding) {
  const struct {
    const char* text;
    const char* pattern;
    int result;
  } rows[] = {
      {"FIDO.TEST", "fido.*", 1}, {"R50.SYSOP", "r50.*", 1}, {"R50", "r50.*", 0},
      {"R50.", "r50.*", 1},       {"anything", "*", 1},      {"", "", 1},
      {"", "*", 1},               {"A", "", 0},              {"ABC", "a?c", 1},
      {"AC", "a?c", 0},           {"ABC", "ABC*D", 0},       {"X.Y", "*.*", 1},
      {"XY", "*.*", 0},           {"FO", "f*o*", 1},         {"B", "[abc]", 1},
      {"D", "[abc]", 0},          {"D", "[^abc]", 1},        {"B", "[^abc]", 0},
      {"M", "[a-z]", 1},          {"5", "[a-z]", 0},         {"TEST", "t[a-f]st", 1},
      {"TXST", "t[a-f]st", 0},    {"-", "[-a]", 0},          {"A", "[-a]", 0},
      {"Q", "[]abc]", 0},         {"Z", "[^]", 1},           {"ab", "a[^b]", 0},
      {"*", "\\*", 1},            {"X", "\\*", 0},           {"A\tB", "a\\tb", 1},
      {"abc", "abc\\", 1},        {"ab", "*\\", 0},          {"", "*\\", 1},
      {"ABC", "ab[c", 0},         {"AB", "ab[^x", 0},
      // Further rows worth pinning down.
      {"a", "[a-]", 0},           // the range takes "]" as its bound; the set never closes
      {"]", "[0-]]", 1},          // the range 0..] holds "]"
      {"]", "[a-]]", 0},          // a..] is empty: "]" (0x5D) lies below "a"
      {"\x07", "[\\a]", 1},       // an escape inside a set has its meaning
      {"-", "[a\\-c]", 1},        // an escaped "-" is a member, not a range
      {"b", "[a\\-c]", 0},
      {"o", "[\\n-p]", 1},        // as a range bound an escape is the character as written
      {"\n", "[\\n-p]", 1},
      {"\x85", "[\x80-a]", 1},    // bytes 0x80-0xFF sort below ASCII
      {"\x85", "[a-\x90]", 0},
      {"bab", "*b*\\", 1},        // the last "*" must stand at the end of the text
      {"ba", "*b*\\", 0},
      {"ab", "**", 1},
      {"aXbXc", "a*b*c", 1},
      {"aXbXcX", "a*b*c", 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(wildMatch(row.text, row.pattern, true), row.result)
        << '"' << row.text << "\" against \"" << row.pattern << '"';
    EXPECT_EQ(referenceMatch(row.text, row.pattern, true), row.result)
        << "reference: \"" << row.text << "\" against \"" << row.pattern << '"';
  }
}

TEST(WildMatch, WithoutFoldingCaseCounts) {
  EXPECT_EQ(wildMatch("A", "[ABC]", false), 1);
  EXPECT_EQ(wildMatch("a", "[ABC]", false), 0);
  EXPECT_EQ(wildMatch("abc", "ABC", false), 0);
  EXPECT_EQ(wildMatch("abc", "ABC", true), 1);
  EXPECT_EQ(wildMatch("m", "[A-Z]", false), 0);
  EXPECT_EQ(wildMatch("m", "[A-Z]", true), 1);
}

// Texts and patterns in exact-size heap blocks, so that ASan sees any read past the NUL.
std::unique_ptr<char[]> exactCopy(const std::string& s) {
  auto block = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(block.get(), s.c_str(), s.size() + 1);
  return block;
}

TEST(WildMatch, PatternsEndingInsideASetOrEscapeReadNothingBeyond) {
  const char* patterns[] = {"[", "[^", "[a-", "[a\\", "a[b-", "\\", "[\\", "*[", "*[a-", "[]-"};
  for (const char* pattern : patterns) {
    for (const char* text : {"", "a", "ab", "-"}) {
      const auto t = exactCopy(text);
      const auto p = exactCopy(pattern);
      EXPECT_EQ(wildMatch(t.get(), p.get(), true), referenceMatch(text, pattern, true))
          << text << " / " << pattern;
    }
  }
  EXPECT_EQ(wildMatch("a", "[a-", true), 0);
  EXPECT_EQ(wildMatch("a", "[a\\", true), 0);
}

TEST(WildMatch, AgreesWithThePlainMatcherOnGeneratedCases) {
  std::mt19937 random(20240601);
  const char textChars[] = {'a', 'b', 'A', 'B', '-', ']', '*', '\\', '.', 't', '\t', '\x85'};
  const char patternChars[] = {'a', 'b', 'B', '*', '*', '*', '?', '[', ']', '^', '-', '\\', '.',
                               't', '\x85'};
  int matches = 0;
  constexpr int kCases = 200000;
  for (int i = 0; i < kCases; ++i) {
    std::string text, pattern;
    const int textLength = static_cast<int>(random() % 9);
    const int patternLength = static_cast<int>(random() % 10);
    for (int k = 0; k < textLength; ++k) text += textChars[random() % sizeof textChars];
    for (int k = 0; k < patternLength; ++k) pattern += patternChars[random() % sizeof patternChars];
    const bool fold = random() % 2 == 0;
    const auto t = exactCopy(text);
    const auto p = exactCopy(pattern);
    const int expected = referenceMatch(t.get(), p.get(), fold);
    matches += expected;
    ASSERT_EQ(wildMatch(t.get(), p.get(), fold), expected)
        << "text \"" << text << "\" pattern \"" << pattern << "\" fold " << fold;
  }
  // The generator must exercise both answers, or the comparison proves little.
  EXPECT_GT(matches, kCases / 50);
  EXPECT_LT(matches, kCases - kCases / 50);
}

TEST(WildMatch, HostilePatternsStayLinear) {
  // Forty stars against a 200-character tag: retrying every star would never finish.
  const std::string tag(200, 'A');
  std::string stars;
  for (int i = 0; i < 40; ++i) stars += "*a";
  EXPECT_EQ(wildMatch(tag.c_str(), (stars + "b").c_str(), true), 0);
  EXPECT_EQ(wildMatch(tag.c_str(), stars.c_str(), true), 1);
  EXPECT_EQ(wildMatch(tag.c_str(), std::string(40, '*').append("B").c_str(), true), 0);
  EXPECT_EQ(wildMatch(tag.c_str(), std::string(40, '*').append("\\").c_str(), true), 0);
}

}  // namespace
