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

bool usableAreaTag(const char* tag) {
  if (tag == nullptr) return false;
  // The NUL that ends the tag is a refused byte too, so one test per byte finds both.
  const char* p = tag;
  while (!kRefused.contains(*p)) ++p;
  if (*p != '\0') return false;
  const auto length = static_cast<std::size_t>(p - tag);
  return length > 0 && DynString::fits(length);
}

}  // namespace quarix
