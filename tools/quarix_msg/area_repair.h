// area_repair.h: quarix-msg check --repair: the library's repair of a Squish base, with a
// report of what it changed.
#ifndef QUARIX_TOOLS_AREA_REPAIR_H
#define QUARIX_TOOLS_AREA_REPAIR_H

#include <cstdio>
#include <string_view>

namespace quarix_msg {

// Checks the area as found, lets the library mend it (a Squish base is opened for writing,
// locked and let go: the driver repairs what it finds when it takes the lock), checks it
// again and prints what changed.  Answers 0 when the second check finds the area sound, 1
// when it is still damaged or a message readable before is not readable after.
[[nodiscard]] int runRepair(std::string_view area, std::FILE* out);

}  // namespace quarix_msg

#endif
