// text_view.h: how quarix-msg shows message bytes on a terminal, and a message's AREA tag.
#ifndef QUARIX_TOOLS_TEXT_VIEW_H
#define QUARIX_TOOLS_TEXT_VIEW_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarix::msg_tool {

// Bytes below 0x20 and 0x7F shown in caret form (SOH as ^A, ESC as ^[, DEL as ^?), so that
// a message can neither move the cursor nor send escape sequences to the terminal.  Other
// bytes pass unchanged: the codepage of a message is unknown.
[[nodiscard]] std::string caretVisible(std::string_view bytes);

// Body text for reading: CR (and a CR LF pair, or a bare LF) ends a line; every other
// control byte in caret form.  The result ends with a line feed unless it is empty.
[[nodiscard]] std::string textAsLines(std::string_view text);

// All four parts, the point too when it is 0: zone:net/node.point
[[nodiscard]] std::string zoneNetNodePoint(const std::array<std::uint16_t, 4>& address);

// A packed date/time stamp as YYYY-MM-DD HH:MM:SS (fields as stored, unchecked).
[[nodiscard]] std::string packedStampAsDateTime(const std::array<std::uint16_t, 2>& stamp);

// The AREA tag of control information, taken by the program's own rule (ftn's areaTagOf over
// the control information loaded as the scan loads it); empty when there is none.  False
// only when memory for that runs out.
[[nodiscard]] bool areaTagFromControl(std::string_view ctrl, std::string& tag);

}  // namespace quarix::msg_tool

#endif
