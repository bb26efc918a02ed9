// squish_format.cpp: little-endian codecs of the Squish records and the index hash.
#include "squish_format.h"

#include <cstring>

#include "ascii_case_private.h"
#include "le_bytes.h"

namespace squish {

// Keeps the whole 256-byte record in raw besides the named fields: bytes 24 to 103 and 132 to 255
// have no field, and encode can give them back only from there.
void BaseHeader::decode(const unsigned char in[kBaseHeaderSize]) {
  std::memcpy(raw, in, kBaseHeaderSize);
  len = le::get16(in + 0);
  rsvd1 = le::get16(in + 2);
  num_msg = le::get32(in + 4);
  high_msg = le::get32(in + 8);
  skip_msg = le::get32(in + 12);
  high_water = le::get32(in + 16);
  uid = le::get32(in + 20);
  begin_frame = le::get32(in + 104);
  last_frame = le::get32(in + 108);
  free_frame = le::get32(in + 112);
  last_free_frame = le::get32(in + 116);
  end_frame = le::get32(in + 120);
  max_msg = le::get32(in + 124);
  keep_days = le::get16(in + 128);
  sz_sqhdr = le::get16(in + 130);
}

void BaseHeader::encode(unsigned char out[kBaseHeaderSize]) const {
  // The raw copy has to come first: the fields are then laid over it, while the reverse order
  // would put the old values back.
  std::memcpy(out, raw, kBaseHeaderSize);
  le::put16(out + 0, len);
  le::put16(out + 2, rsvd1);
  le::put32(out + 4, num_msg);
  le::put32(out + 8, high_msg);
  le::put32(out + 12, skip_msg);
  le::put32(out + 16, high_water);
  le::put32(out + 20, uid);
  le::put32(out + 104, begin_frame);
  le::put32(out + 108, last_frame);
  le::put32(out + 112, free_frame);
  le::put32(out + 116, last_free_frame);
  le::put32(out + 120, end_frame);
  le::put32(out + 124, max_msg);
  le::put16(out + 128, keep_days);
  le::put16(out + 130, sz_sqhdr);
}

bool BaseHeader::sane() const {
  if (len < 256 || len >= 1024) return false;
  if (num_msg != high_msg || num_msg > kMaxMessages) return false;
  // Widened to 64 bits so that a uid of 0xFFFFFFFF plus 1 does not wrap to 0. With uid 5, six
  // messages still pass and seven are refused.
  if (static_cast<std::uint64_t>(num_msg) > static_cast<std::uint64_t>(uid) + 1) return false;
  if (end_frame == 0 || end_frame < len) return false;
  if (begin_frame > end_frame || last_frame > end_frame) return false;
  if (free_frame > end_frame || last_free_frame > end_frame) return false;
  // A frame chain has both ends or neither; one zero end alone means a broken list. The free chain
  // follows the same rule.
  if ((begin_frame == 0) != (last_frame == 0)) return false;
  if ((free_frame == 0) != (last_free_frame == 0)) return false;
  // A larger frame header is accepted, but a smaller one could not hold the 28 bytes FrameHeader
  // decodes.
  if (sz_sqhdr < kFrameHeaderSize) return false;
  return true;
}

BaseHeader newBaseHeader() {
  BaseHeader h;
  std::memset(h.raw, 0, sizeof h.raw);
  return h;
}

void FrameHeader::decode(const unsigned char in[kFrameHeaderSize]) {
  id = le::get32(in + 0);
  next_frame = le::get32(in + 4);
  prev_frame = le::get32(in + 8);
  frame_length = le::get32(in + 12);
  msg_length = le::get32(in + 16);
  clen = le::get32(in + 20);
  frame_type = le::get16(in + 24);
  rsvd = le::get16(in + 26);
}

void FrameHeader::encode(unsigned char out[kFrameHeaderSize]) const {
  le::put32(out + 0, id);
  // The links' places here must agree with kNextFieldOffset and kPrevFieldOffset, which serve
  // updates of a single link.
  le::put32(out + 4, next_frame);
  le::put32(out + 8, prev_frame);
  le::put32(out + 12, frame_length);
  le::put32(out + 16, msg_length);
  le::put32(out + 20, clen);
  le::put16(out + 24, frame_type);
  le::put16(out + 26, rsvd);
}

void IndexEntry::decode(const unsigned char in[kIndexEntrySize]) {
  ofs = le::get32(in + 0);
  umsgid = le::get32(in + 4);
  hash = le::get32(in + 8);
}

void IndexEntry::encode(unsigned char out[kIndexEntrySize]) const {
  le::put32(out + 0, ofs);
  le::put32(out + 4, umsgid);
  le::put32(out + 8, hash);
}

dword toNameHash(const char* to, std::size_t maxLength) {
  dword h = 0;
  for (std::size_t i = 0; i < maxLength && to[i] != '\0'; ++i) {
    // Unsigned: high-bit bytes must not sign-extend.  A-Z only, as every known writer folds.
    const dword c = mapi_ascii::lower(static_cast<unsigned char>(to[i]));
    h = (h << 4) + c;
    // The top four bits are folded into bits 4 to 7 but also stay in h until the next shift drops
    // them, so only the last round's can reach the result. Short names never get here: "AB" gives
    // 0x61, then 0x610 + 0x62 = 0x672.
    dword g = h & 0xF0000000u;
    if (g != 0) {
      // OR, not the XOR of the textbook hash: this is what the format's writers compute.
      h |= g >> 24;
      h |= g;
    }
  }
  // Bit 31 is cleared to leave it free for indexHash's read flag.
  return h & 0x7FFFFFFFu;
}

dword indexHash(const char* to, std::size_t maxLength, dword attr) {
  dword h = toNameHash(to, maxLength);
  // A read message to "AB" is stored as 0x80000672, so a change of MSGREAD changes the index entry
  // too.
  if (attr & MSGREAD) h |= 0x80000000u;
  return h;
}

dword indexHash(const XMSG& header) {
  char to[sizeof header.to];
  std::memcpy(to, header.to, sizeof to);
  // A name that fills the field has no NUL; the size passed here ends the scan.
  return indexHash(to, sizeof to, header.attr);
}

}  // namespace squish
