// text_view.h: how quarix-msg shows message bytes on a terminal, and the AREA tag rule.
#ifndef QUARIX_TOOLS_TEXT_VIEW_H
#define QUARIX_TOOLS_TEXT_VIEW_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarix_msg {

// Bytes below 0x20 and 0x7F shown in caret form (SOH as ^A, ESC as ^[, DEL as ^?), so that
// a message can neither move the cursor nor send escape sequences to the terminal.  Other
// bytes pass unchanged: the codepage of a message is unknown.
[[nodiscard]] std::string caretVisible(std::string_view bytes);

// Body text for reading: CR (and a CR LF pair, or a bare LF) ends a line; every other
// control byte in caret form.  The result ends with a line feed unless it is empty.
[[nodiscard]] std::string textAsLines(std::string_view text);

// zone:net/node.point
[[nodiscard]] std::string formatAddress(const std::array<std::uint16_t, 4>& address);

// A packed date/time stamp as YYYY-MM-DD HH:MM:SS (fields as stored, unchecked).
[[nodiscard]] std::string formatStamp(const std::array<std::uint16_t, 2>& stamp);

// The AREA tag of control information the way the program takes it: the first SOH-separated
// item whose text begins with "AREA" (an empty item ends the search; the first item starts at
// byte 0 whatever stands there), split at blank, colon, CR and SOH; its second token.  Empty
// when there is none.
[[nodiscard]] std::string areaTagOf(std::string_view ctrl);

}  // namespace quarix_msg

#endif
