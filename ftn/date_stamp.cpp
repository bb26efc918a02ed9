// date_stamp.cpp: the date text of the "; Added on" comment written with new areas.
#include "ftn/date_stamp.h"

#include <cstring>

namespace quarix {

namespace {

constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

std::uint32_t bits(int value, int width) {
  return static_cast<std::uint32_t>(value) & ((1u << width) - 1u);
}

// Two decimal digits of value (0-99) at out, through rightJustify so a single digit gets its 0.
void writeTwoDigits(char* out, unsigned value) {
  char digits[3];
  if (value >= 10) {
    digits[0] = static_cast<char>('0' + value / 10 % 10);
    digits[1] = static_cast<char>('0' + value % 10);
    digits[2] = 0;
  } else {
    digits[0] = static_cast<char>('0' + value);
    digits[1] = 0;
  }
  rightJustify(digits, 2, '0');
  std::memcpy(out, digits, 2);
}

}  // namespace

DateStamp stampFromLocalTime(const LocalTime& time) {
  const int year = time.year >= 1900 ? time.year - 1980 : time.year - 80;
  const std::uint32_t date = bits(time.day, 5) | (bits(time.month + 1, 4) << 5) | (bits(year, 7) << 9);
  const std::uint32_t clock =
      bits(time.second / 2, 5) | (bits(time.minute, 6) << 5) | (bits(time.hour, 5) << 11);
  return date | (clock << 16);
}

DateStamp currentStamp() {
  LocalTime now;
  if (!currentLocalTime(now)) return 0;
  return stampFromLocalTime(now);
}

std::size_t formatStamp(char* buffer, DateStamp stamp) {
  if (stamp == 0) stamp = currentStamp();
  const unsigned day = stamp & 0x1F;
  const unsigned month = (stamp >> 5) & 0x0F;
  const unsigned year = (stamp >> 9) & 0x7F;
  const unsigned twoSeconds = (stamp >> 16) & 0x1F;
  const unsigned minute = (stamp >> 21) & 0x3F;
  const unsigned hour = (stamp >> 27) & 0x1F;

  writeTwoDigits(buffer, day);
  buffer[2] = ' ';
  // A packed month has 4 bits; only 1-12 have a name, and nothing is read outside the table.
  if (month >= 1 && month <= 12) {
    std::memcpy(buffer + 3, kMonthNames + 3 * (month - 1), 3);
  } else {
    std::memcpy(buffer + 3, "???", 3);
  }
  buffer[6] = ' ';
  writeTwoDigits(buffer + 7, (year + 80) % 100);
  buffer[9] = ' ';
  buffer[10] = ' ';
  writeTwoDigits(buffer + 11, hour);
  buffer[13] = ':';
  writeTwoDigits(buffer + 14, minute);
  buffer[16] = ':';
  writeTwoDigits(buffer + 17, twoSeconds * 2);
  buffer[19] = 0;
  return kStampTextSize;
}

void rightJustify(char* buffer, std::size_t width, char fill) {
  const std::size_t length = std::strlen(buffer);
  if (length >= width) {
    buffer[width] = 0;
    return;
  }
  const std::size_t shift = width - length;
  std::memmove(buffer + shift, buffer, length + 1);
  std::memset(buffer, fill, shift);
}

}  // namespace quarix
