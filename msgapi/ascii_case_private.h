// ascii_case_private.h: the library's one letter-case fold (A-Z only, whatever the locale).
//
// The program keeps its own helpers in core/ascii_case.h; this library is built for other
// programs too and depends on nothing of the program's, so it keeps this private copy of the
// same rule.  Its drivers use no other.
#ifndef QUARIX_MSGAPI_ASCII_CASE_PRIVATE_H
#define QUARIX_MSGAPI_ASCII_CASE_PRIVATE_H

namespace mapi_ascii {

// Bytes from 0x80 up stay as they are: the formats' writers fold the ASCII letters only.
[[nodiscard]] constexpr unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr char lower(char c) {
  return static_cast<char>(lower(static_cast<unsigned char>(c)));
}

}  // namespace mapi_ascii

#endif
