// safe_tag.cpp: the byte rule for area tags that may reach the Output file.
#include "driver/safe_tag.h"

#include <cstddef>

#include "core/byte_set.h"
#include "core/dyn_string.h"

namespace quarix {

namespace {

// The bytes a usable tag may not hold: every byte up to the blank, 0x7F, the comma, "=" and
// ";".
constexpr ByteSet kRefused("\x7F,=;", 0x21);

}  // namespace

std::size_t usableAreaTagLength(const char* tag) {
  if (tag == nullptr) return 0;
  // The NUL that ends the tag is a refused byte too, so one test per byte finds both.
  const char* p = tag;
  while (!kRefused.contains(*p)) ++p;
  if (*p != '\0') return 0;
  const auto length = static_cast<std::size_t>(p - tag);
  return DynString::fits(length) ? length : 0;
}

bool usableAreaTag(const char* tag) { return usableAreaTagLength(tag) != 0; }

}  // namespace quarix
