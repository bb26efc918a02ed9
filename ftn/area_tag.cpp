// area_tag.cpp: the AREA kludge rule that tells which echo area a BAD_MSGS message belongs to.
#include "ftn/area_tag.h"

#include "core/byte_set.h"

namespace quarix {

namespace {

// Blank, colon, CR and SOH separate the pieces of an AREA item.
constexpr ByteSet kTagDelimiters(" :\r\x01");

bool isTagDelimiter(char c) { return kTagDelimiters.contains(c); }

}  // namespace

AreaTag areaTagOf(KludgeList& kludges) {
  std::uint32_t itemLength = 0;
  const char* p = kludges.itemInPlace("AREA", itemLength);
  if (!p) return nullptr;
  // The item ends at its length (the next item's SOH or the text's NUL; a text that was not
  // normalised may hold a NUL before that, which ends it too); only the tag itself is copied
  // out.  The first token is the item's own name (AREA, or a longer name that begins with it).
  const char* const end = p + itemLength;
  while (p != end && *p && isTagDelimiter(*p)) ++p;
  while (p != end && *p && !isTagDelimiter(*p)) ++p;
  while (p != end && *p && isTagDelimiter(*p)) ++p;
  if (p == end || !*p) return nullptr;
  const char* tag = p;
  while (p != end && *p && !isTagDelimiter(*p)) ++p;
  return kludges.keepCopy(tag, static_cast<std::size_t>(p - tag));
}

}  // namespace quarix
