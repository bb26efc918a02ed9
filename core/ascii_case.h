// ascii_case.h: the program's letter rule: only A-Z and a-z have a case, whatever the locale
// or codepage, so bytes from 0x80 up never change and never compare equal to a letter.
#ifndef QUARIX_CORE_ASCII_CASE_H
#define QUARIX_CORE_ASCII_CASE_H

namespace quarix {

[[nodiscard]] constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
[[nodiscard]] constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
[[nodiscard]] constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
[[nodiscard]] constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
[[nodiscard]] constexpr bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

[[nodiscard]] constexpr char asciiLower(char c) {
  return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr char asciiUpper(char c) {
  return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// Two NUL-terminated texts equal but for the case of A-Z; two nulls are equal, one is not.
[[nodiscard]] constexpr bool equalsIgnoringCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  while (*a && asciiLower(*a) == asciiLower(*b)) {
    ++a;
    ++b;
  }
  return asciiLower(*a) == asciiLower(*b);
}

// Whether text begins with prefix, A-Z folded; prefix may be longer than text (then false).
[[nodiscard]] constexpr bool startsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (asciiLower(*text) != asciiLower(*prefix)) return false;  // also stops at text's NUL
  }
  return true;
}

}  // namespace quarix

#endif
