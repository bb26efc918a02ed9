// sdm_format.h: the 190-byte header of a *.MSG file, its Opus date stamps and the ASCII date.
//
// Layout (all words little-endian; text follows at offset 190):
//     0 from[36]   36 to[36]   72 subject[72]   144 DateTime[20]
//   164 timesRead  166 destNode  168 origNode  170 cost  172 origNet  174 destNet
//   176 date written stamp (date word, time word)   180 date arrived stamp
//   184 replyTo    186 Attribute  188 nextReply
// Bytes 176-183 are read as Opus stamps only when they pass a plausibility check, because
// FTS-0001 writers keep zones and points there; a failing stamp is replaced by the date
// parsed from the DateTime text.  Zones and points of an XMSG live in INTL/FMPT/TOPT kludges.
#ifndef QUARIX_MSGAPI_SDM_FORMAT_H
#define QUARIX_MSGAPI_SDM_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "quarix/msgapi.h"

namespace sdm {

inline constexpr std::size_t kHeaderSize = 190;

// Fills x from the header: names, subject, DateTime, net/node, stamps, reply links, the 16
// attribute bits.  Zones are defZone and points 0 (the kludges may change them later).
void decodeHeader(const unsigned char in[kHeaderSize], word defZone, XMSG& x);

// Writes the header of x.  Strings keep at most N-1 bytes and are zero after their NUL;
// DateTime is x's ftsc_date, or made from a plausible date_written when that is empty.
void encodeHeader(const XMSG& x, unsigned char out[kHeaderSize]);

// The Opus stamp check: day 1-31, month 1-12, year 1987 or later, hour <= 23, minute <= 59.
[[nodiscard]] bool plausibleStamp(MSGSTAMP s);

// "DD Mon YY  HH:MM:SS" or SEAdog's "Ddd DD Mon YY HH:MM" (at most n bytes, NUL ends early).
[[nodiscard]] bool parseDateText(const char* text, std::size_t n, MSGSTAMP& out);

// "DD Mon YY  HH:MM:SS" and a NUL (20 bytes) for a plausible stamp; false otherwise.
[[nodiscard]] bool formatDateText(MSGSTAMP s, char out[20]);

// True when the first bytes of 1.msg (its from-field, subject) mark it as a high-water-mark
// file kept by an echomail processor rather than a message.
[[nodiscard]] bool isHighWaterHeader(const unsigned char in[kHeaderSize]);

// The from-field marker our own high-water-mark file carries.
extern const char kHighWaterMarker[];

// Parses a directory entry name "N.msg" (digits, then ".msg" in any case; N >= 1 and fits
// 32 bits).  canonical: the name is exactly what the driver creates ("N.msg", no zeros).
[[nodiscard]] bool parseMessageName(const char* name, dword& number, bool& canonical);

}  // namespace sdm

#endif
