// le_bytes.h: little-endian fields read and written at a byte offset of a file image, for
// the tests that build or damage on-disk records by hand.  The offset must lie inside.
#ifndef QUARIX_TESTS_SUPPORT_LE_BYTES_H
#define QUARIX_TESTS_SUPPORT_LE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

inline void put16(std::string& bytes, std::size_t at, unsigned value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

[[nodiscard]] inline std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace test_support

#endif
