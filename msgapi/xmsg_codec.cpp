// xmsg_codec.cpp: little-endian encoding of the XMSG header (offsets are the on-disk layout).
#include "xmsg_codec.h"

#include <cstring>

#include "le_bytes.h"

namespace xmsg_codec {
namespace {

// An address takes 8 bytes, so the one at 148 ends where the one at 156 begins.
void putAddr(unsigned char* p, const NETADDR& a) {
  le::put16(p, a.zone);
  le::put16(p + 2, a.net);
  le::put16(p + 4, a.node);
  le::put16(p + 6, a.point);
}

// The braces fill NETADDR by position, so its members must stay declared in the order putAddr
// writes them.
NETADDR getAddr(const unsigned char* p) {
  return NETADDR{le::get16(p), le::get16(p + 2), le::get16(p + 4), le::get16(p + 6)};
}

}  // namespace

void encode(const XMSG& x, unsigned char out[XMSG_SIZE]) {
  le::put32(out + kAttrOffset, x.attr);
  std::memcpy(out + 4, x.from, 36);
  std::memcpy(out + kToOffset, x.to, kToLength);
  std::memcpy(out + 76, x.subj, 72);
  putAddr(out + 148, x.orig);
  putAddr(out + 156, x.dest);
  le::put16(out + 164, x.date_written.date);
  le::put16(out + 166, x.date_written.time);
  le::put16(out + 168, x.date_arrived.date);
  le::put16(out + 170, x.date_arrived.time);
  // The cast keeps the two's complement bits: -60 is stored as 0xFFC4, and decode's cast to sword
  // gives -60 back.
  le::put16(out + 172, static_cast<std::uint16_t>(x.utc_ofs));
  le::put32(out + 174, x.replyto);
  // The slots end where the UMSGID begins: (214 - 178) / 4 leaves room for 9, and a larger
  // MAX_REPLY would run into it.
  for (int i = 0; i < MAX_REPLY; ++i) le::put32(out + 178 + 4 * i, x.replies[i]);
  le::put32(out + kUmsgidOffset, x.umsgid);
  std::memcpy(out + 218, x.ftsc_date, 20);
}

// Text fields are copied at full width with no NUL added, so a name filling all 36 bytes arrives
// without a terminator.
void decode(const unsigned char in[XMSG_SIZE], XMSG& x) {
  x.attr = le::get32(in + kAttrOffset);
  std::memcpy(x.from, in + 4, 36);
  std::memcpy(x.to, in + kToOffset, kToLength);
  std::memcpy(x.subj, in + 76, 72);
  x.orig = getAddr(in + 148);
  x.dest = getAddr(in + 156);
  x.date_written = MSGSTAMP{le::get16(in + 164), le::get16(in + 166)};
  x.date_arrived = MSGSTAMP{le::get16(in + 168), le::get16(in + 170)};
  x.utc_ofs = static_cast<sword>(le::get16(in + 172));
  x.replyto = le::get32(in + 174);
  for (int i = 0; i < MAX_REPLY; ++i) x.replies[i] = le::get32(in + 178 + 4 * i);
  x.umsgid = le::get32(in + kUmsgidOffset);
  std::memcpy(x.ftsc_date, in + 218, 20);
}

}  // namespace xmsg_codec
