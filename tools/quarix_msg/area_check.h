// area_check.h: the walk of quarix-msg check, with the facts a repair report compares.
#ifndef QUARIX_TOOLS_AREA_CHECK_H
#define QUARIX_TOOLS_AREA_CHECK_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarix::msg_tool {

// One message the walk read whole.  content is a hash of its dump line with number and UID
// left out, so that a message can be found again after a repair renumbered the area.
struct ReadableMessage {
  std::uint32_t num = 0;
  std::uint32_t uid = 0;
  std::uint64_t content = 0;
};

// One message number the walk could not read whole, with the UID the area gives it (0 when
// it gives none).
struct DamagedMessage {
  std::uint32_t num = 0;
  std::uint32_t uid = 0;
};

struct CheckFacts {
  bool opened = false;
  std::uint32_t numMsg = 0;   // as the area declares them
  std::uint32_t highMsg = 0;
  std::vector<ReadableMessage> readable;
  std::vector<DamagedMessage> damaged;
  std::uint32_t found = 0;      // messages the walk came to, readable or not
  unsigned long problems = 0;  // "damaged:" lines
  std::string report;          // the "damaged:" lines, each with its line feed
  bool sound() const { return problems == 0; }
};

// The last line of a check: "AREA: n messages, sound" or "..., damaged", with its line feed.
[[nodiscard]] std::string summaryLine(std::string_view area, const CheckFacts& facts,
                                      bool damaged);

// Walks the area and reads every message whole; nothing is written to the area by this walk
// (the library may still mend a Squish base when it opens it; see BaseLockHold).
[[nodiscard]] CheckFacts checkArea(std::string_view area);

}  // namespace quarix::msg_tool

#endif
