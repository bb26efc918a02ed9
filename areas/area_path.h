// area_path.h: the message-base path written for a new echo area, made from its tag.
#ifndef QUARIX_AREAS_AREA_PATH_H
#define QUARIX_AREAS_AREA_PATH_H

#include "core/dyn_string.h"

namespace quarix {

struct UplinkEntry;

inline constexpr int kLongNameLimit = 80;
inline constexpr int kShortNameLimit = 8;

// The file-name part for a tag. Short names (FAT): the first 8 ASCII letters and digits of the
// tag, nothing else. Long names (HPFS): the tag's first 80 characters, less every character
// that could reach outside the message directory ("/", "\", ":" and control bytes); a name of
// dots only becomes empty. The tag comes off the network, so it is never trusted as a path.
// The Windows build also drops < > " | ? * from a long name, and puts "_" after a name's device
// word (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, before the end or a "."), short or long.
// A result that fails to allocate answers ok() false.
[[nodiscard]] DynString areaFileName(const char* tag, bool longNames);

// The uplink's areaDirectory (or newAreaPath when that is empty, or there is no uplink) joined
// to areaFileName with nothing between them, all lower-cased (A-Z only). The directory is
// expected to end with its own backslash. A result that fails to allocate answers ok() false.
[[nodiscard]] DynString areaPath(const char* tag, const UplinkEntry* uplink,
                                 const char* newAreaPath, bool longNames);

}  // namespace quarix

#endif
