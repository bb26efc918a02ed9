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
  char* item = kludges.getItem("AREA");
  if (!item) return nullptr;
  char* p = item;
  // The first token is the item's own name (AREA, or a longer name that begins with it).
  while (*p && isTagDelimiter(*p)) ++p;
  while (*p && !isTagDelimiter(*p)) ++p;
  while (*p && isTagDelimiter(*p)) ++p;
  if (!*p) return nullptr;
  char* tag = p;
  while (*p && !isTagDelimiter(*p)) ++p;
  *p = 0;  // the extraction copy is ours to cut, as a tokenizer would
  return tag;
}

}  // namespace quarix
