// sdm_kludges.cpp: leading kludge lines <-> control information, and the address kludges.
#include "sdm_kludges.h"

#include <cstdio>
#include <cstring>

namespace sdm {
namespace {

constexpr unsigned char kSoh = 0x01;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;

bool startsWith(const unsigned char* p, std::size_t len, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  return len >= n && std::memcmp(p, prefix, n) == 0;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == kCr || c == kLf || c == 0x0B || c == 0x0C; }

// The items of a control block: every SOH starts one, which runs to the next SOH or the end,
// so "\x01\x01AREA:X" is an empty item and then "AREA:X".  Bytes before the first SOH count as
// one item when there are any.  Empty items are answered only when asked for: a writer must
// keep them (readers of the control information may stop at an empty item), the address
// kludge lookups have nothing to find in them.
class ItemWalk {
 public:
  ItemWalk(const unsigned char* ctrl, std::size_t len, bool withEmpty = false)
      : p_(ctrl), len_(len), withEmpty_(withEmpty) {}
  bool next(const unsigned char*& item, std::size_t& n) {
    while (pos_ < len_) {
      // Only the very first item may lack its SOH.
      if (p_[pos_] == kSoh) ++pos_;
      std::size_t start = pos_;
      while (pos_ < len_ && p_[pos_] != kSoh) ++pos_;
      if (pos_ > start || withEmpty_) {
        item = p_ + start;
        n = pos_ - start;
        return true;
      }
    }
    return false;
  }

 private:
  const unsigned char* p_;
  std::size_t len_;
  bool withEmpty_;
  std::size_t pos_ = 0;
};

struct Tokens {
  const unsigned char* p[2] = {nullptr, nullptr};
  std::size_t n[2] = {0, 0};
  int count = 0;
};

// The first two blank-separated tokens of item[0, len).
Tokens firstTokens(const unsigned char* item, std::size_t len) {
  Tokens t;
  std::size_t i = 0;
  while (i < len && t.count < 2) {
    while (i < len && isBlank(item[i])) ++i;
    if (i >= len) break;
    std::size_t start = i;
    while (i < len && !isBlank(item[i])) ++i;
    t.p[t.count] = item + start;
    t.n[t.count] = i - start;
    ++t.count;
  }
  return t;
}

// A whole token of decimal digits that fits 16 bits.
bool number16(const unsigned char* p, std::size_t n, word& out) {
  if (n == 0) return false;
  unsigned long v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + (p[i] - '0');
    if (v > 0xFFFFu) return false;
  }
  out = static_cast<word>(v);
  return true;
}

// "zone:net/node" exactly.
bool parseZoneNetNode(const unsigned char* p, std::size_t n, word& zone, word& net, word& node) {
  const void* colonAt = std::memchr(p, ':', n);
  if (!colonAt) return false;
  std::size_t colon = static_cast<std::size_t>(static_cast<const unsigned char*>(colonAt) - p);
  const void* slashAt = std::memchr(p + colon + 1, '/', n - colon - 1);
  if (!slashAt) return false;
  std::size_t slash = static_cast<std::size_t>(static_cast<const unsigned char*>(slashAt) - p);
  return number16(p, colon, zone) && number16(p + colon + 1, slash - colon - 1, net) &&
         number16(p + slash + 1, n - slash - 1, node);
}

// Appends bytes at out+pos when out is non-null; always advances pos.
void emit(unsigned char* out, std::size_t& pos, const void* bytes, std::size_t n) {
  if (out) std::memcpy(out + pos, bytes, n);
  pos += n;
}

void emitKludge(unsigned char* out, std::size_t& pos, const char* text) {
  const unsigned char soh = kSoh, cr = kCr;
  emit(out, pos, &soh, 1);
  emit(out, pos, text, std::strlen(text));
  emit(out, pos, &cr, 1);
}

}  // namespace

std::size_t splitLeadingKludges(const unsigned char* text, std::size_t len, unsigned char* out,
                                std::size_t& textStart) {
  std::size_t pos = 0, ctrl = 0;
  while (pos < len && (text[pos] == kCr || text[pos] == kLf)) ++pos;
  while (pos < len && (text[pos] == kSoh || startsWith(text + pos, len - pos, "AREA:"))) {
    std::size_t end = pos;
    while (end < len && text[end] != kCr && text[end] != kLf) ++end;
    if (text[pos] != kSoh) {
      const unsigned char soh = kSoh;
      emit(out, ctrl, &soh, 1);
    }
    emit(out, ctrl, text + pos, end - pos);
    pos = end;
    if (pos < len && text[pos] == kCr) ++pos;
    if (pos < len && text[pos] == kLf) ++pos;
  }
  textStart = pos;
  return ctrl;
}

void applyAddressKludges(const unsigned char* ctrl, std::size_t len, XMSG& x) {
  NETADDR orig = x.orig, dest = x.dest;
  ItemWalk walk(ctrl, len);
  const unsigned char* item = nullptr;
  std::size_t n = 0;
  while (walk.next(item, n)) {
    if (startsWith(item, n, "INTL ")) {
      // Only an INTL that names the header's own nets and nodes: otherwise the message was
      // routed through a gate and the line describes another hop.
      Tokens t = firstTokens(item + 5, n - 5);
      word dz = 0, dnet = 0, dnode = 0, oz = 0, onet = 0, onode = 0;
      if (t.count == 2 && parseZoneNetNode(t.p[0], t.n[0], dz, dnet, dnode) &&
          parseZoneNetNode(t.p[1], t.n[1], oz, onet, onode) && dnet == x.dest.net &&
          dnode == x.dest.node && onet == x.orig.net && onode == x.orig.node) {
        dest.zone = dz;
        orig.zone = oz;
      }
    } else if (startsWith(item, n, "FMPT ") || startsWith(item, n, "TOPT ")) {
      Tokens t = firstTokens(item + 5, n - 5);
      word point = 0;
      if (t.count == 0 || !number16(t.p[0], t.n[0], point)) point = 0;
      if (item[0] == 'F') orig.point = point; else dest.point = point;
    }
  }
  x.orig = orig;
  x.dest = dest;
}

bool hasItem(const unsigned char* ctrl, std::size_t len, const char* prefix) {
  ItemWalk walk(ctrl, len);
  const unsigned char* item = nullptr;
  std::size_t n = 0;
  while (walk.next(item, n)) {
    if (startsWith(item, n, prefix)) return true;
  }
  return false;
}

std::size_t kludgeLines(const XMSG& x, const unsigned char* ctrl, std::size_t clen, bool echoArea,
                        word defZone, unsigned char* out) {
  if (!ctrl) clen = 0;
  const void* nul = clen ? std::memchr(ctrl, 0, clen) : nullptr;
  if (nul) clen = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - ctrl);
  std::size_t pos = 0;
  NETADDR orig = x.orig, dest = x.dest;
  // Echomail carries no address kludges; a BAD_MSGS copy keeps its AREA line first.
  if (!echoArea && !hasItem(ctrl, clen, "AREA:")) {
    char line[64];
    if ((orig.zone != defZone || dest.zone != defZone) && !hasItem(ctrl, clen, "INTL")) {
      std::snprintf(line, sizeof line, "INTL %u:%u/%u %u:%u/%u", unsigned{dest.zone}, unsigned{dest.net},
                    unsigned{dest.node}, unsigned{orig.zone}, unsigned{orig.net}, unsigned{orig.node});
      emitKludge(out, pos, line);
    }
    if (orig.point != 0 && !hasItem(ctrl, clen, "FMPT")) {
      std::snprintf(line, sizeof line, "FMPT %u", unsigned{orig.point});
      emitKludge(out, pos, line);
    }
    if (dest.point != 0 && !hasItem(ctrl, clen, "TOPT")) {
      std::snprintf(line, sizeof line, "TOPT %u", unsigned{dest.point});
      emitKludge(out, pos, line);
    }
  }
  // Every item, an empty one too: it becomes a line of just SOH, which reads back as the same
  // empty item.  Dropping it would change what follows it (an AREA item after an empty one is
  // no tag to the program, but would become its tag in the copy).
  ItemWalk walk(ctrl, clen, true);
  const unsigned char* item = nullptr;
  std::size_t n = 0;
  const unsigned char soh = kSoh, cr = kCr;
  while (walk.next(item, n)) {
    if (!startsWith(item, n, "AREA:")) emit(out, pos, &soh, 1);
    emit(out, pos, item, n);
    emit(out, pos, &cr, 1);
  }
  return pos;
}

}  // namespace sdm
