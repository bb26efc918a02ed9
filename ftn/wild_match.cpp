// wild_match.cpp: the wildcard matcher used for exclusion and uplink area patterns.
//
// The pattern is interpreted directly. Every element other than "*" consumes exactly one text
// character, so the matcher keeps a single backtracking point, the most recent "*": once a later
// star has been reached, letting an earlier star swallow more can only put the later star further
// right, where it can try no position it could not try already. That keeps the work at
// O(text * pattern) for any pattern, where retrying every star would be exponential.
//
// One quirk is kept on purpose: a "*" that is not the last pattern character tries the rest of
// the pattern at its own position and then only at positions that still hold a character, so the
// end of the text is tried only when the star is reached there. The only rest that can match at
// the end of the text without being a trailing star is a final lone backslash (which ends the
// pattern), so "X*\" means "X matches the whole text"; that case is handled where the star is met.
#include "ftn/wild_match.h"

#include "core/ascii_case.h"

namespace quarix {

namespace {

char foldChar(char c, bool fold) {
  return fold ? asciiLower(c) : c;
}

char escapeMeaning(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    default: return c;
  }
}

// Whether the set that begins after "[" accepts c (already folded). Sets *after to the pattern
// position behind the closing "]". A set that the pattern ends inside accepts nothing.
bool setAccepts(const char* p, char c, bool fold, const char** after) {
  bool negated = false;
  if (*p == '^') {
    negated = true;
    ++p;
  }
  bool hit = false;
  bool havePrevious = false;
  char previous = 0;
  for (;;) {
    const char m = *p;
    if (m == 0) return false;
    if (m == ']') {
      *after = p + 1;
      return hit != negated;
    }
    if (m == '\\') {
      if (p[1] == 0) return false;
      if (foldChar(escapeMeaning(p[1]), fold) == c) hit = true;
      previous = p[1];  // a range bound is the character as written, not its escape meaning
      havePrevious = true;
      p += 2;
    } else if (m == '-') {
      if (p[1] == 0) return false;
      const char upper = p[1];
      if (havePrevious) {
        const auto low = static_cast<signed char>(foldChar(previous, fold));
        const auto high = static_cast<signed char>(foldChar(upper, fold));
        const auto value = static_cast<signed char>(c);
        if (low <= value && value <= high) hit = true;
      }
      previous = upper;
      havePrevious = true;
      p += 2;
    } else {
      if (foldChar(m, fold) == c) hit = true;
      previous = m;
      havePrevious = true;
      ++p;
    }
  }
}

// Tries the one-character element at *p against the text character c (not NUL). On a match
// sets *next to the following pattern position.
bool elementMatches(const char* p, char c, bool fold, const char** next) {
  const char folded = foldChar(c, fold);
  switch (*p) {
    case '?':
      *next = p + 1;
      return true;
    case '[':
      return setAccepts(p + 1, folded, fold, next);
    case '\\':
      // A backslash as the last pattern character is handled by the caller as the pattern's end.
      *next = p + 2;
      return foldChar(escapeMeaning(p[1]), fold) == folded;
    default:
      *next = p + 1;
      return foldChar(*p, fold) == folded;
  }
}

bool endsPattern(const char* p) { return p[0] == 0 || (p[0] == '\\' && p[1] == 0); }

}  // namespace

int wildMatch(const char* text, const char* pattern, bool fold) {
  const char* t = text;
  const char* p = pattern;
  const char* starRest = nullptr;  // pattern behind the most recent star
  const char* starText = nullptr;  // text position that star's rest is being tried at

  for (;;) {
    bool failed = false;
    if (endsPattern(p)) {
      if (*t == 0) return 1;
      failed = true;
    } else if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return 1;
      if (p[0] == '\\' && p[1] == 0) {
        // "*\" at the end: the star's rest matches only where the star itself stands at the end.
        if (*t == 0) return 1;
        failed = true;
      } else {
        starRest = p;
        starText = t;
        continue;
      }
    } else if (*t == 0) {
      failed = true;
    } else {
      const char* next = nullptr;
      if (elementMatches(p, *t, fold, &next)) {
        p = next;
        ++t;
        continue;
      }
      failed = true;
    }

    if (failed) {
      // Give the most recent star one more character, while the next position holds one.
      if (!starRest || starText[0] == 0 || starText[1] == 0) return 0;
      ++starText;
      t = starText;
      p = starRest;
    }
  }
}

}  // namespace quarix
