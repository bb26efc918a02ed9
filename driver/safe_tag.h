// safe_tag.h: whether an area tag off the network may be used (counted, written out).
#ifndef QUARIX_DRIVER_SAFE_TAG_H
#define QUARIX_DRIVER_SAFE_TAG_H

#include <cstddef>

namespace quarix {

// A tag may be used when it is not empty, fits the program's string type (DynString), and
// holds no byte that a configuration reader treats as a separator or the start of a comment
// (blank, tab, CR, LF, comma, "=", ";"), no other control byte below 0x20 and no 0x7F.
//
// Tags are outside input, and the EchoArea lines of new areas carry them into the Output
// file, usually the tosser's own configuration: a tag such as "X,/etc/y" would make the
// tosser read the area X with the path /etc/y, and a line feed in a tag would add lines of
// the sender's choosing. Such a message is treated as one without a tag.
[[nodiscard]] bool usableAreaTag(const char* tag);
// The same test, answering the tag's length when it may be used and 0 when not (the scan
// goes on with the length, so that no later look-up measures the tag again).
[[nodiscard]] std::size_t usableAreaTagLength(const char* tag);

}  // namespace quarix

#endif
