// xmsg_codec.h: the 238-byte XMSG as it lies on disk in a Squish frame, field by field.
#ifndef QUARIX_MSGAPI_XMSG_CODEC_H
#define QUARIX_MSGAPI_XMSG_CODEC_H

#include <cstddef>

#include "quarix/msgapi.h"

namespace xmsg_codec {

// Where the fields lie that are read or patched without the rest of the record: the
// attributes (whose MSGUID bit says the UMSGID is valid) and the UMSGID, both 32 bits, and
// the addressee's name (the index's hash is made of it).
inline constexpr std::size_t kAttrOffset = 0;
inline constexpr std::size_t kToOffset = 40;
inline constexpr std::size_t kToLength = 36;
inline constexpr std::size_t kUmsgidOffset = 214;

void encode(const XMSG& x, unsigned char out[XMSG_SIZE]);
void decode(const unsigned char in[XMSG_SIZE], XMSG& x);

}  // namespace xmsg_codec

#endif
