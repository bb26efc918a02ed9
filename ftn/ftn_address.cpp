// ftn_address.cpp: parsing, matching, ordering and formatting of FidoNet addresses.
#include "ftn/ftn_address.h"

#include <cstring>

#include "core/ascii_case.h"
#include "core/dyn_string.h"
#include "ftn/domain_table.h"

namespace quarix {

namespace {

using namespace pattern_flags;

struct KeywordForm {
  const char* text;
  std::uint16_t flags;
};

// Tried in this order, each on as many characters as it has: MYPOINTSX is MYPOINTS.
constexpr KeywordForm kKeywordForms[] = {
    {"MYPOINTS", 0x0200}, {"MYBOSS", 0x0101},   {"MYAKA", 0x0400},    {"MYHUB", 0x0801},
    {"MYNET", 0x1001},    {"MYREGION", 0x2001}, {"MYZONE", 0x4001},   {"MYDOMAIN", 0x8001},
    {"UNLISTED", 0x0080}, {"LISTED", 0x0040},
};

enum class ParseState { Start, AfterZone, AfterNet, AfterDot, End };
enum class Target { None, Zone, Net, Node, Point };

void clearFlags(std::uint16_t& flags, std::uint16_t bits) {
  flags = static_cast<std::uint16_t>(flags & ~bits);
}

// The decimal value at text (an optional "-", then digits), modulo 65536; *end is set behind
// every following character out of "-0123456789".
std::uint16_t readNumber(const char* text, const char** end) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  std::uint32_t value = 0;
  for (; isAsciiDigit(*p); ++p) value = (value * 10 + static_cast<std::uint32_t>(*p - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  p = text;
  while (*p == '-' || isAsciiDigit(*p)) ++p;
  *end = p;
  return static_cast<std::uint16_t>(value);
}

// The numeric part of a pattern. Answers false on a misplaced separator; *rest is left at the
// first character that is not part of it.
bool parseNumeric(const char* text, bool openPoint, FtnPattern& pattern, std::uint16_t& flags,
                  const char** rest) {
  flags = kZoneWild | kNetWild | kNodeWild;
  ParseState state = ParseState::Start;
  std::uint16_t pending = 0;
  int count = 0;
  bool star = false;
  Target target = Target::None;
  const char* s = text;

  while (state != ParseState::End) {
    if (*s == '-' || isAsciiDigit(*s)) {
      pending = readNumber(s, &s);
      ++count;
      continue;
    }
    // Take the character; the end of the text is taken without stepping past it.
    const char* taken = s;
    char c = *s;
    if (c) ++s;
    if (c == '*' && !star) {
      // A star takes the separator after it (or the end of the text) with it.
      taken = s;
      c = *s;
      if (c) ++s;
      star = true;
    }

    if (c == ':') {
      if (state != ParseState::Start) return false;
      if (!star) {
        clearFlags(flags, kZoneWild);
        target = Target::Zone;
      }
      state = ParseState::AfterZone;
    } else if (c == '/') {
      if (state != ParseState::Start && state != ParseState::AfterZone) return false;
      if (!star) {
        if (state == ParseState::Start) {
          // A zone-less net/node: zone 0, which is not a wildcard but matches every zone.
          clearFlags(flags, kZoneWild);
          pattern.zone = 0;
        }
        clearFlags(flags, kNetWild);
        target = Target::Net;
      }
      state = ParseState::AfterNet;
    } else if (c == '.') {
      if (!star) {
        if (state == ParseState::Start) clearFlags(flags, kZoneWild | kNetWild | kNodeWild);
        if (state == ParseState::AfterZone) clearFlags(flags, kNetWild | kNodeWild);
        if (state == ParseState::AfterNet) clearFlags(flags, kNodeWild);
        if (state != ParseState::AfterDot) target = Target::Node;
      }
      state = ParseState::AfterDot;
    } else {
      if (!star) {
        if (state == ParseState::Start) clearFlags(flags, kZoneWild | kNetWild);
        if (state == ParseState::AfterZone) clearFlags(flags, kNetWild);
        if (state != ParseState::AfterDot) {
          // Without a dot the last number is the node and every point matches.
          clearFlags(flags, kNodeWild);
          flags |= kPointWild;
          target = Target::Node;
          state = ParseState::End;
        }
      }
      if (state != ParseState::End) {
        if (!star && target == Target::None && count > 0) {
          target = Target::Point;
        } else if ((flags & (kZoneWild | kNetWild | kNodeWild)) != 0 || openPoint) {
          flags |= kPointWild;
        }
        state = ParseState::End;
      }
      s = taken;  // the character that ended the numeric part stays unread
    }

    if (target != Target::None) {
      const std::uint16_t value = count > 0 ? pending : 0xFFFF;
      switch (target) {
        case Target::Zone: pattern.zone = value; break;
        case Target::Net: pattern.net = value; break;
        case Target::Node: pattern.node = value; break;
        case Target::Point: pattern.point = value; break;
        case Target::None: break;
      }
      pending = 0;
      count = 0;
      target = Target::None;
    }
    star = false;
  }
  *rest = s;
  return true;
}

std::size_t domainRunLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0 && std::strchr(kAddressSpecials, text[n]) == nullptr) ++n;
  return n;
}

// Appends the decimal text of value; the buffer always has room (see kAddressTextSize).
void appendNumber(AddressText& out, unsigned value) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.text[out.length++] = digits[--n];
}

void appendChar(AddressText& out, char c) { out.text[out.length++] = c; }

}  // namespace

bool parsePattern(const char* text, bool openPoint, FtnPattern& pattern) {
  pattern = FtnPattern{};
  if (!text || !*text) {
    pattern.net = kInvalidNet;
    return false;
  }
  const char* s = text;
  const bool negated = *s == '!';
  if (negated) ++s;

  std::uint16_t flags = 0;
  bool ok = true;
  if (!isAsciiDigit(*s) && *s != '.' && *s != '*') {
    ok = false;
    for (const KeywordForm& form : kKeywordForms) {
      if (startsWithIgnoringCase(s, form.text)) {
        flags = form.flags;
        ok = true;
        break;
      }
    }
  } else {
    const char* rest = s;
    ok = parseNumeric(s, openPoint, pattern, flags, &rest);
    if (ok && *rest == '@') {
      const char* domain = rest + 1;
      if (*domain == '*') {
        flags |= kDomainWild;
      } else {
        pattern.domain = internDomain(domain, static_cast<long>(domainRunLength(domain)));
      }
    }
  }
  if (negated) flags |= kNegated;
  pattern.flags = flags;
  if (!ok) pattern.net = kInvalidNet;
  // A net written as -1 lands here as 0xFFFF too, and is just as invalid.
  return pattern.net != kInvalidNet;
}

int matchPattern(const FtnPattern& pattern, const FtnAddress& address, void* context,
                 PatternResolver resolver) {
  if (pattern.flags & kKeywordMask) {
    return resolver ? resolver(context, address, pattern.flags) : -1;
  }
  if (!(pattern.flags & kDomainWild) && pattern.domain && address.domain &&
      pattern.domain != address.domain) {
    return 0;
  }
  if (!(pattern.flags & kZoneWild) && pattern.zone != 0 && address.zone != 0 &&
      pattern.zone != address.zone) {
    return 0;
  }
  if (!(pattern.flags & kNetWild) && pattern.net != address.net) return 0;
  if (!(pattern.flags & kNodeWild) && pattern.node != address.node) return 0;
  if (!(pattern.flags & kPointWild) && pattern.point != address.point) return 0;
  return 1;
}

void fillDefaults(FtnAddress& address, const FtnAddress& source) {
  if (source.net == kInvalidNet) return;
  if (!address.domain) address.domain = source.domain;
  if (address.zone == 0 && address.domain == source.domain) address.zone = source.zone;
  if (address.net == 0 && address.zone == source.zone) address.net = source.net;
  if (address.node == kUnsetNode) address.node = source.node;
}

int compareAddress(const FtnAddress& a, const FtnAddress& b) {
  if (a.domain && b.domain && a.domain != b.domain) {
    const int order = std::strcmp(a.domain, b.domain);
    if (order != 0) return order > 0 ? 1 : -1;
  }
  if (a.zone != 0 && b.zone != 0 && a.zone != b.zone) return a.zone > b.zone ? 1 : -1;
  if (a.net != b.net) return a.net > b.net ? 1 : -1;
  if (a.node != b.node) return a.node > b.node ? 1 : -1;
  if (a.point != b.point) return a.point > b.point ? 1 : -1;
  return 0;
}

AddressText formatAddress(const FtnAddress& address) {
  AddressText out{};
  out.length = 0;
  if (address.net != kInvalidNet) {
    if (address.zone != 0) {
      appendNumber(out, address.zone);
      appendChar(out, ':');
    }
    if (address.zone != 0 || address.net != 0) {
      appendNumber(out, address.net);
      appendChar(out, '/');
    }
    if (address.zone != 0 || address.net != 0 || address.node != 0) appendNumber(out, address.node);
    if (address.point != 0) {
      appendChar(out, '.');
      appendNumber(out, address.point);
    }
  }
  out.text[out.length] = 0;
  return out;
}

AddressText formatAddressWithDomain(const FtnAddress& address) {
  AddressText out = formatAddress(address);
  if (address.net != kInvalidNet && address.domain) {
    appendChar(out, '@');
    // Interned names are at most 64 characters; anything longer is cut to what fits.
    for (const char* d = address.domain; *d && out.length + 1 < kAddressTextSize; ++d) {
      appendChar(out, *d);
    }
    out.text[out.length] = 0;
  }
  return out;
}

bool appendAddress(DynString& out, const FtnAddress& address) {
  const AddressText text = formatAddressWithDomain(address);
  return out.append(text.c_str(), static_cast<std::ptrdiff_t>(text.length));
}

}  // namespace quarix
