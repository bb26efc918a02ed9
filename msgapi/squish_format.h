// squish_format.h: the on-disk records of a Squish base (.sqd header and frames, .sqi entries).
//
// Every record is decoded from and encoded to little-endian bytes field by field; nothing here
// trusts a value it decodes, the callers check offsets and lengths against the file.
#ifndef QUARIX_MSGAPI_SQUISH_FORMAT_H
#define QUARIX_MSGAPI_SQUISH_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "quarix/msgapi.h"

namespace squish {

inline constexpr std::size_t kBaseHeaderSize = 256;
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::size_t kIndexEntrySize = 12;
inline constexpr dword kFrameId = 0xAFAE4453u;  // "SD" AE AF on disk
inline constexpr word kFrameNormal = 0;
inline constexpr word kFrameFree = 1;
inline constexpr word kFrameUpdate = 3;
inline constexpr UMSGID kBlankUid = 0xFFFFFFFFu;
inline constexpr dword kMaxMessages = 1000000;  // the sanity limit other readers apply
// Frame offsets are signed 32-bit in some readers: stay below 2 GiB.
inline constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFu;

// Written into the reserved word at offset 2 for as long as a writer is between its first and
// its last write of a locked session; a base found with it while we hold the lock was left
// by a writer that died, and is repaired before anything else is done.  Other programs
// ignore the word (it is reserved) and a clean close leaves it 0 again.
inline constexpr word kDirtyMark = 0x5144;

struct BaseHeader {
  word len = 256;
  word rsvd1 = 0;
  dword num_msg = 0;
  dword high_msg = 0;
  dword skip_msg = 0;
  dword high_water = 0;
  dword uid = 1;
  dword begin_frame = 0;
  dword last_frame = 0;
  dword free_frame = 0;
  dword last_free_frame = 0;
  dword end_frame = 256;
  dword max_msg = 0;
  word keep_days = 0;
  word sz_sqhdr = 28;
  unsigned char raw[kBaseHeaderSize] = {};  // the bytes as read: unknown fields are preserved

  void decode(const unsigned char in[kBaseHeaderSize]);
  void encode(unsigned char out[kBaseHeaderSize]) const;
  // The open-time sanity rules of the format; false for a base that must not be written.
  [[nodiscard]] bool sane() const;
};

// A fresh base: len 256, uid 1, end_frame 256, frame header size 28, all else zero.
[[nodiscard]] BaseHeader newBaseHeader();

struct FrameHeader {
  dword id = kFrameId;
  dword next_frame = 0;
  dword prev_frame = 0;
  dword frame_length = 0;
  dword msg_length = 0;
  dword clen = 0;
  word frame_type = kFrameNormal;
  word rsvd = 0;

  void decode(const unsigned char in[kFrameHeaderSize]);
  void encode(unsigned char out[kFrameHeaderSize]) const;
};

// Byte offsets of the two link fields inside a frame header (single-field link updates).
inline constexpr std::size_t kNextFieldOffset = 4;
inline constexpr std::size_t kPrevFieldOffset = 8;

struct IndexEntry {
  dword ofs = 0;
  UMSGID umsgid = kBlankUid;
  dword hash = 0xFFFFFFFFu;

  void decode(const unsigned char in[kIndexEntrySize]);
  void encode(unsigned char out[kIndexEntrySize]) const;
};

// Hash of a "to" field (at most 36 bytes, up to the first NUL), A-Z folded to lower case;
// the index stores it with bit 31 set when the message has MSGREAD.
[[nodiscard]] dword toNameHash(const char* to, std::size_t maxLength);
// The index's hash of a message: of its "to" field and its attributes, as they stand in a
// header or in the header's stored bytes.
[[nodiscard]] dword indexHash(const char* to, std::size_t maxLength, dword attr);
[[nodiscard]] dword indexHash(const XMSG& header);

}  // namespace squish

#endif
