// report_widths.h: the counter type of the report classes and of the tally, 16 bits in quarix.
//
// quarix keeps the widths of the DOS program: the report counters and the per-area message
// count are signed 16-bit numbers there and signed 32-bit numbers in quarx32p. The driver
// sources are compiled once per program with QUARIX_DOS_WIDTHS set to 1 or 0.
//
// A 16-bit count overflows after 32,767: it must wrap the way the DOS program's counters did
// (32,767 + 1 gives -32,768) without signed overflow, so every increment goes through the
// unsigned type of the same width, whose arithmetic wraps by definition, and is converted back
// (the conversion of an out-of-range unsigned value to a signed type is modular in C++20).
#ifndef QUARIX_DRIVER_REPORT_WIDTHS_H
#define QUARIX_DRIVER_REPORT_WIDTHS_H

#include <cstdint>
#include <type_traits>

namespace quarix {

#ifndef QUARIX_DOS_WIDTHS
#define QUARIX_DOS_WIDTHS 0
#endif

#if QUARIX_DOS_WIDTHS
using ReportCounter = std::int16_t;
#else
using ReportCounter = std::int32_t;
#endif

// counter + step, wrapped to the counter's width.
[[nodiscard]] constexpr ReportCounter wrappedAdd(ReportCounter counter, int step) {
  using Unsigned = std::make_unsigned_t<ReportCounter>;
  return static_cast<ReportCounter>(
      static_cast<Unsigned>(static_cast<Unsigned>(counter) + static_cast<Unsigned>(step)));
}

}  // namespace quarix

#endif
