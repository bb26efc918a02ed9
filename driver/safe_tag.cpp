// safe_tag.cpp: the byte rule for area tags that may reach the Output file.
#include "driver/safe_tag.h"

#include <cstddef>

#include "core/dyn_string.h"

bool usableAreaTag(const char* tag) {
  if (tag == nullptr) return false;
  std::size_t length = 0;
  for (const char* p = tag; *p != '\0'; ++p, ++length) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte <= 0x20 || byte == 0x7F || byte == ',' || byte == '=' || byte == ';') return false;
  }
  return length > 0 && DynString::fits(length);
}
