// byte_set.h: ByteSet, a set of byte values answered by one table look-up.
#ifndef QUARIX_CORE_BYTE_SET_H
#define QUARIX_CORE_BYTE_SET_H

namespace quarix {

// For the tests that run on every byte of every message (tag delimiters, the bytes a tag may
// not hold): made at compile time from its members, answered by a table instead of a chain of
// comparisons.
class ByteSet {
 public:
  // Every byte of members (a NUL-terminated string), and every byte value below `below`.
  constexpr explicit ByteSet(const char* members, unsigned below = 0) {
    for (unsigned byte = 0; byte < below && byte < 256; ++byte) is_[byte] = true;
    for (const char* p = members; *p != '\0'; ++p) is_[static_cast<unsigned char>(*p)] = true;
  }

  [[nodiscard]] constexpr bool contains(char c) const { return is_[static_cast<unsigned char>(c)]; }

 private:
  bool is_[256] = {};
};

}  // namespace quarix

#endif
