// area_repair.h: quarix-msg check --repair: the library's repair of a Squish base, with a
// report of what it changed.
#ifndef QUARIX_TOOLS_AREA_REPAIR_H
#define QUARIX_TOOLS_AREA_REPAIR_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quarix::msg_tool {

// The two files of a Squish area as they are at one moment (nothing for a *.MSG area), to
// tell afterwards whether the library changed them: it mends a base whose structures disagree
// already when it opens it, also for a plain check.
struct AreaFiles {
  struct File {
    bool exists = false;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;  // of the whole contents, to tell a rewrite of the same size
  };
  File data, index;
};
[[nodiscard]] AreaFiles areaFiles(std::string_view area);
// "" when the files are the same, else what changed ("the message file changed (.sqd 1384
// bytes -> ...), the index ...").
[[nodiscard]] std::string filesChange(const AreaFiles& before, const AreaFiles& after);

// Checks the area as found, lets the library mend it (a Squish base is opened for writing,
// locked and let go: the driver repairs what it finds when it takes the lock), checks it
// again and prints what changed.  Answers 0 when the second check finds the area sound, 1
// when it is still damaged or a message readable before is not readable after.
[[nodiscard]] int runRepair(std::string_view area, std::FILE* out);

}  // namespace quarix::msg_tool

#endif
