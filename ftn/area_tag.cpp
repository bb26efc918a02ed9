// area_tag.cpp: the AREA kludge rule that tells which echo area a BAD_MSGS message belongs to.
#include "ftn/area_tag.h"

#include "core/byte_set.h"

namespace quarix {

namespace {

// Blank, colon, CR and SOH separate the pieces of an AREA item; a NUL ends it.
constexpr ByteSet kTagDelimiters(" :\r\x01");

// What a byte of an AREA item is, told by one look-up (every message's item is walked).
enum class ByteKind : unsigned char { end, delimiter, token };

struct ByteKinds {
  ByteKind kind[256] = {};
  constexpr ByteKinds() {
    for (unsigned byte = 1; byte < 256; ++byte) {
      kind[byte] = kTagDelimiters.contains(static_cast<char>(byte)) ? ByteKind::delimiter : ByteKind::token;
    }
  }
};

constexpr ByteKinds kByteKinds;

// Past the bytes of one kind, stopping at `end`.
const char* skip(const char* p, const char* end, ByteKind kind) {
  while (p != end && kByteKinds.kind[static_cast<unsigned char>(*p)] == kind) ++p;
  return p;
}

// Past the bytes of a token.  The item ends where the next one's SOH or the text's NUL stands
// (a delimiter, the end): a token stops there by itself, without a test for the end at every
// byte.  Only a text that was not normalised may have a token byte there.
const char* skipToken(const char* p, const char* end) {
  if (kByteKinds.kind[static_cast<unsigned char>(*end)] == ByteKind::token) return skip(p, end, ByteKind::token);
  while (kByteKinds.kind[static_cast<unsigned char>(*p)] == ByteKind::token) ++p;
  return p;
}

}  // namespace

AreaTag areaTagOf(KludgeList& kludges) {
  std::uint32_t itemLength = 0;
  const char* p = kludges.itemInPlace("AREA", itemLength);
  if (!p) return nullptr;
  // The item ends at its length (the next item's SOH or the text's NUL; a text that was not
  // normalised may hold a NUL before that, which ends it too); only the tag itself is copied
  // out.  The first token is the item's own name (AREA, or a longer name that begins with it).
  const char* const end = p + itemLength;
  p = skip(skipToken(skip(p, end, ByteKind::delimiter), end), end, ByteKind::delimiter);
  if (p == end || *p == 0) return nullptr;
  const char* tag = p;
  p = skipToken(p, end);
  return kludges.keepCopy(tag, static_cast<std::size_t>(p - tag));
}

}  // namespace quarix
