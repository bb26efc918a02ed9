// date_stamp.h: packed 32-bit local date and time, and its "DD Mon YY  HH:MM:SS" text.
#ifndef QUARIX_FTN_DATE_STAMP_H
#define QUARIX_FTN_DATE_STAMP_H

#include <cstddef>
#include <cstdint>

#include "ftn/platform_time.h"

namespace quarix {

// Low half, packed like a DOS file date: day (bits 0-4), month 1-12 (5-8), year - 1980 (9-15).
// High half, like a DOS file time: seconds / 2 (bits 0-4), minutes (5-10), hours (11-15).
using DateStamp = std::uint32_t;

// Packs a broken-down time; a year of 1900 or more is taken as a full year, a smaller one as
// years since 1900. Every field is cut to its bit width.
[[nodiscard]] DateStamp stampFromLocalTime(const LocalTime& time);

// The current local time packed; 0 when the platform gives no time.
[[nodiscard]] DateStamp currentStamp();

inline constexpr std::size_t kStampTextSize = 20;

// Writes the 19 characters DD Mon YY  HH:MM:SS and a NUL into buffer (at least 20 bytes) and
// answers 20. A stamp of 0 stands for now. A month outside 1-12 is shown as "???".
std::size_t formatStamp(char* buffer, DateStamp stamp);

// Pads the text in buffer on the left with fill up to width, or cuts it to its first width
// characters. The buffer must hold width + 1 bytes.
void rightJustify(char* buffer, std::size_t width, char fill);

}  // namespace quarix

#endif
