// number_text.h: the digits of a 32-bit number, for the strings and streams that show numbers.
#ifndef QUARIX_CORE_NUMBER_TEXT_H
#define QUARIX_CORE_NUMBER_TEXT_H

#include <cstddef>
#include <cstdint>

namespace quarix {

// Room a number's text may need before its end: 32 binary digits and a minus sign.
inline constexpr std::size_t kNumberTextRoom = 33;

// Writes value in base 2..36 (lower-case letters past 9) backwards, so that the text ends just
// before end, and answers where it starts; at least kNumberTextRoom bytes must lie before
// end.  With negative the value is read as a 32-bit two's complement number: its magnitude
// (which fits the unsigned type even for the most negative value) gets a "-" in front.
inline char* numberText(char* end, std::uint32_t value, std::uint32_t base, bool negative) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint32_t magnitude = negative ? 0u - value : value;
  char* p = end;
  do {
    *--p = kDigits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  return p;
}

}  // namespace quarix

#endif
