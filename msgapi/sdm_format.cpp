// sdm_format.cpp: field-by-field coding of the *.MSG header and its two date forms.
#include "sdm_format.h"

#include <cstdio>
#include <cstring>

#include "ascii_case_private.h"
#include "le_bytes.h"
#include "platform_file.h"

namespace sdm {
namespace {

// Translates between the raw *.MSG header bytes and an XMSG, and between packed date stamps and
// date text. Decoding copies the text fields first, then parses the date text so that it can stand
// in for a stamp that fails the plausibility check. Encoding goes the other way and makes date
// text from the written stamp only when the message brings none. The remaining functions recognise
// high-water-mark headers and message file names. Nothing is kept between calls, so they can be
// used in any order.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Copies a fixed NUL-padded field: at most n-1 significant bytes, zeros after them.
void copyField(char* dst, std::size_t n, const unsigned char* src) {
  std::size_t len = 0;
  while (len < n - 1 && src[len] != 0) ++len;
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, n - len);
}

// The write side of copyField: a longer string is cut to n-1 bytes, so a 36-byte field holds at
// most 35 characters and still ends in NUL.
void putField(unsigned char* dst, std::size_t n, const char* src) {
  std::size_t len = 0;
  while (len < n - 1 && src[len] != 0) ++len;
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, n - len);
}

// The byte after the match must be NUL, or a longer name that merely begins with the wanted text
// would match too.
bool fieldEquals(const unsigned char* field, std::size_t n, const char* want) {
  std::size_t len = std::strlen(want);
  if (len >= n) return false;
  return std::memcmp(field, want, len) == 0 && field[len] == 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A view into the caller's text, not NUL-terminated; it is valid only as long as that text is.
struct Token {
  const char* p = nullptr;
  std::size_t len = 0;
};

// Decimal value of an all-digit token of 1..4 digits, or -1.
int tokenNumber(const char* p, std::size_t len) {
  if (len == 0 || len > 4) return -1;
  int v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (!isDigit(p[i])) return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Returns 1 to 12, or 0 when the token is not exactly three letters naming a month in either case;
// "mar" matches index 2 and gives 3.
int monthNumber(const Token& t) {
  if (t.len != 3) return 0;
  for (int m = 0; m < 12; ++m) {
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) {
      if (mapi_ascii::lower(t.p[i]) != mapi_ascii::lower(kMonths[m][i])) same = false;
    }
    if (same) return m + 1;
  }
  return 0;
}

// "HH:MM" or "HH:MM:SS".
bool parseTime(const Token& t, int& h, int& m, int& s) {
  s = 0;
  std::size_t i = 0;
  int parts[3] = {0, 0, 0};
  int count = 0;
  // Stopping at three parts keeps parts[] in bounds; a fourth part leaves i short of the end,
  // which the check after the loop refuses.
  while (i < t.len && count < 3) {
    std::size_t start = i;
    while (i < t.len && isDigit(t.p[i])) ++i;
    int v = tokenNumber(t.p + start, i - start);
    if (v < 0 || i - start > 2) return false;
    parts[count++] = v;
    if (i < t.len) {
      if (t.p[i] != ':') return false;
      ++i;
      // A trailing colon, as in "12:30:", is refused here because the loop would otherwise end as
      // if the time were complete.
      if (i == t.len) return false;
    }
  }
  if (i != t.len || count < 2) return false;
  h = parts[0];
  m = parts[1];
  s = parts[2];
  return h <= 23 && m <= 59 && s <= 59;
}

}  // namespace

// Each \xFF escape ends there only because the next character is not a hex digit; a letter A to F
// in that place would be absorbed into it.
const char kHighWaterMarker[] = "-=|\xFFSquishMail\xFF|=-";

bool plausibleStamp(MSGSTAMP s) {
  unsigned day = s.date & 0x1Fu, month = (s.date >> 5) & 0x0Fu, year = s.date >> 9;
  unsigned sec2 = s.time & 0x1Fu, minute = (s.time >> 5) & 0x3Fu, hour = s.time >> 11;
  // An all-zero stamp fails on its day, so an unset date counts as implausible. Seconds are stored
  // in units of two, hence the limit of 29.
  return day >= 1 && month >= 1 && month <= 12 && year >= 7 && hour <= 23 && minute <= 59 &&
         sec2 <= 29;
}

bool parseDateText(const char* text, std::size_t n, MSGSTAMP& out) {
  Token tokens[6];
  int count = 0;
  std::size_t i = 0;
  while (i < n && text[i] != 0 && count < 6) {
    while (i < n && text[i] == ' ') ++i;
    if (i >= n || text[i] == 0) break;
    std::size_t start = i;
    while (i < n && text[i] != 0 && text[i] != ' ') ++i;
    tokens[count].p = text + start;
    tokens[count].len = i - start;
    ++count;
  }
  int k = 0;
  // SEAdog leads with the weekday.
  if (count > 0 && !isDigit(tokens[0].p[0])) k = 1;
  // Day, month, year and time must remain after any weekday, which also keeps tokens[k + 3]
  // filled. Later tokens are ignored.
  if (count - k < 4) return false;
  int day = tokenNumber(tokens[k].p, tokens[k].len);
  int month = monthNumber(tokens[k + 1]);
  int year = tokenNumber(tokens[k + 2].p, tokens[k + 2].len);
  int h = 0, m = 0, s = 0;
  if (day < 1 || day > 31 || month == 0 || year < 0 || !parseTime(tokens[k + 3], h, m, s)) return false;
  // The token's length decides, not its value: "79" becomes 2079 and "80" becomes 1980, while
  // "1995" is taken as it stands.
  if (tokens[k + 2].len <= 2) year += year < 80 ? 2000 : 1900;
  // The stamp has seven bits for the year, so 1980 + 127 = 2107 is the last it can hold.
  if (year < 1980 || year > 2107) return false;
  // For 15 Mar 1995 this is 15 + 96 + 7680 = 7791. In the time word an odd second is rounded down,
  // so 31 is stored as 15 and reads back as 30.
  out.date = static_cast<word>(day | (month << 5) | ((year - 1980) << 9));
  out.time = static_cast<word>((s / 2) | (m << 5) | (h << 11));
  return true;
}

bool formatDateText(MSGSTAMP s, char out[20]) {
  std::memset(out, 0, 20);
  // Besides refusing bad dates, this keeps month - 1 inside kMonths below. The caller's buffer is
  // already an empty string by then.
  if (!plausibleStamp(s)) return false;
  unsigned day = s.date & 0x1Fu, month = (s.date >> 5) & 0x0Fu, year = 1980u + (s.date >> 9);
  unsigned sec = (s.time & 0x1Fu) * 2u, minute = (s.time >> 5) & 0x3Fu, hour = s.time >> 11;
  char tmp[32];
  int len = std::snprintf(tmp, sizeof tmp, "%02u %s %02u  %02u:%02u:%02u", day, kMonths[month - 1],
                          year % 100u, hour, minute, sec);
  if (len != 19) return false;
  std::memcpy(out, tmp, 19);
  return true;
}

void decodeHeader(const unsigned char in[kHeaderSize], word defZone, XMSG& x) {
  std::memset(static_cast<void*>(&x), 0, sizeof x);
  copyField(x.from, sizeof x.from, in + 0);
  copyField(x.to, sizeof x.to, in + 36);
  copyField(x.subj, sizeof x.subj, in + 72);
  copyField(x.ftsc_date, sizeof x.ftsc_date, in + 144);
  x.dest = NETADDR{defZone, le::get16(in + 174), le::get16(in + 166), 0};
  x.orig = NETADDR{defZone, le::get16(in + 172), le::get16(in + 168), 0};
  MSGSTAMP written{le::get16(in + 176), le::get16(in + 178)};
  MSGSTAMP arrived{le::get16(in + 180), le::get16(in + 182)};
  MSGSTAMP fromText{0, 0};
  char date[sizeof x.ftsc_date];
  std::memcpy(date, x.ftsc_date, sizeof date);
  if (!parseDateText(date, sizeof date, fromText)) fromText = MSGSTAMP{0, 0};
  // Each stamp is judged on its own, so one may come from its bytes and the other from the text.
  // When the text does not parse either, the date is zero.
  x.date_written = plausibleStamp(written) ? written : fromText;
  x.date_arrived = plausibleStamp(arrived) ? arrived : fromText;
  x.replyto = le::get16(in + 184);
  x.attr = le::get16(in + 186);
  x.replies[0] = le::get16(in + 188);
}

void encodeHeader(const XMSG& x, unsigned char out[kHeaderSize]) {
  // Bytes 164 and 170 (timesRead and cost) stay zero here; SdmMessage::rewrite copies the old
  // values back over them.
  std::memset(out, 0, kHeaderSize);
  char field[72];
  std::memcpy(field, x.from, sizeof x.from);
  putField(out + 0, 36, field);
  std::memcpy(field, x.to, sizeof x.to);
  putField(out + 36, 36, field);
  std::memcpy(field, x.subj, sizeof x.subj);
  field[sizeof x.subj - 1] = 0;
  putField(out + 72, 72, field);
  char date[20];
  std::memcpy(date, x.ftsc_date, sizeof date);
  date[19] = 0;
  if (date[0] == 0) (void)formatDateText(x.date_written, date);  // stays empty when implausible
  putField(out + 144, 20, date);
  NETADDR orig = x.orig, dest = x.dest;
  MSGSTAMP written = x.date_written, arrived = x.date_arrived;
  le::put16(out + 166, dest.node);
  le::put16(out + 168, orig.node);
  le::put16(out + 172, orig.net);
  le::put16(out + 174, dest.net);
  le::put16(out + 176, written.date);
  le::put16(out + 178, written.time);
  le::put16(out + 180, arrived.date);
  le::put16(out + 182, arrived.time);
  // *.MSG keeps 16 bits of each: the Squish-only attribute bits and high reply numbers go.
  le::put16(out + 184, static_cast<word>(x.replyto));
  le::put16(out + 186, static_cast<word>(x.attr));
  le::put16(out + 188, static_cast<word>(x.replies[0]));
}

bool isHighWaterHeader(const unsigned char in[kHeaderSize]) {
  // Markers echomail processors are known to put in the from-field of their HWM file; one
  // tosser names itself there and says so in the subject instead.
  if (fieldEquals(in, 36, kHighWaterMarker)) return true;
  if (fieldEquals(in, 36, "-=|smapi internal|=-")) return true;
  // Both fields must match, since the name alone could be the sender of an ordinary message.
  return fieldEquals(in, 36, "CrashMail II") && fieldEquals(in + 72, 72, "HighWater mark");
}

// number and canonical are set only on success. "0012.msg" gives 12 but is not canonical.
bool parseMessageName(const char* name, dword& number, bool& canonical) {
  std::size_t i = 0;
  std::uint64_t v = 0;
  while (isDigit(name[i])) {
    v = v * 10 + static_cast<unsigned>(name[i] - '0');
    // Checked at each digit, so a very long run of digits is refused before v can overflow its 64
    // bits.
    if (v > 0xFFFFFFFEu) return false;  // beyond what a UID can name
    ++i;
  }
  if (i == 0 || v == 0 || name[i] != '.') return false;
  const char* ext = name + i + 1;
  using mapi_ascii::lower;
  // The tests stop at the first mismatch, so an extension shorter than three letters is not read
  // past its NUL.
  if (lower(ext[0]) != 'm' || lower(ext[1]) != 's' || lower(ext[2]) != 'g' || ext[3] != 0) {
    return false;
  }
  number = static_cast<dword>(v);
  // Where case is ignored, 12.MSG is the very file the name we write (12.msg) opens.
  canonical = name[0] != '0' && (mapi_os::kNamesIgnoreCase || std::strcmp(ext, "msg") == 0);
  return true;
}

}  // namespace sdm
