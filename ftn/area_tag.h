// area_tag.h: the echo area tag of a message, taken from the AREA item of its control information.
#ifndef QUARIX_FTN_AREA_TAG_H
#define QUARIX_FTN_AREA_TAG_H

#include "ftn/item_text.h"

namespace quarix {

// The tag as it stands in the message, in its own case and of any length: a NUL-terminated text
// inside the KludgeList's extraction copy, valid until the next getItem, keepCopy or areaTagOf
// on that list.
using AreaTag = const char*;

// The second token of the first item beginning with "AREA", or null when there is none.
// Tokens are separated by runs of blank, colon, CR and SOH; tab and LF belong to tokens.
[[nodiscard]] AreaTag areaTagOf(KludgeList& kludges);

}  // namespace quarix

#endif
