// le_bytes.h: little-endian field access for on-disk records, independent of host order.
//
// On a little-endian host a field is its bytes in memory order: one load or store, which the
// compiler keeps as such.  Spelled byte by byte there, runs of fields (the XMSG's reply
// links) were turned into vector shuffles that cost more than the stores they replace.
#ifndef QUARIX_MSGAPI_LE_BYTES_H
#define QUARIX_MSGAPI_LE_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace le {

inline constexpr bool kHostLittle = std::endian::native == std::endian::little;

inline std::uint16_t get16(const unsigned char* p) {
  if constexpr (kHostLittle) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const unsigned char* p) {
  if constexpr (kHostLittle) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(unsigned char* p, std::uint16_t v) {
  if constexpr (kHostLittle) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
  if constexpr (kHostLittle) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace le

#endif
