// safe_tag.cpp: the byte rule for area tags that may reach the Output file.
#include "driver/safe_tag.h"

#include <cstddef>

#include "core/dyn_string.h"

namespace {

// The bytes a usable tag may not hold: every byte up to the blank, 0x7F, the comma, "=" and
// ";". A table, as every byte of every message's tag is tested.
struct RefusedTagBytes {
  bool is[256] = {};
  constexpr RefusedTagBytes() {
    for (unsigned byte = 0; byte <= 0x20; ++byte) is[byte] = true;
    is[0x7F] = true;
    is[static_cast<unsigned char>(',')] = true;
    is[static_cast<unsigned char>('=')] = true;
    is[static_cast<unsigned char>(';')] = true;
  }
};
constexpr RefusedTagBytes kRefused;

}  // namespace

bool usableAreaTag(const char* tag) {
  if (tag == nullptr) return false;
  // The NUL that ends the tag is a refused byte too, so one test per byte finds both.
  const char* p = tag;
  while (!kRefused.is[static_cast<unsigned char>(*p)]) ++p;
  if (*p != '\0') return false;
  const auto length = static_cast<std::size_t>(p - tag);
  return length > 0 && DynString::fits(length);
}
