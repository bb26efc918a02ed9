// json_reader.h: a small, strict reader for the one-object-per-line message input of "add".
//
// Accepted: one JSON object per line whose values are strings, whole numbers or arrays of
// whole numbers, with the field names of the dump format.  Strings carry bytes as code points
// U+0000-U+00FF (escaped or UTF-8 encoded).  Everything else is rejected with a column and
// a reason; no input can make the reader read outside the line.
#ifndef QUARIX_TOOLS_JSON_READER_H
#define QUARIX_TOOLS_JSON_READER_H

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/quarix_msg/message_record.h"

namespace quarix::msg_tool {

struct ParseError {
  std::size_t column = 0;  // 1-based byte column in the line
  std::string reason;
};

// Fills rec from one line; missing fields stay 0/empty.  The fields num, uid and the reading
// statistics a dump of another reader may carry (times_read, cost, umsgid_field, clen,
// text_len) are accepted and ignored: the message base assigns them.
[[nodiscard]] bool parseMessageLine(std::string_view line, MessageRecord& rec, ParseError& error);

// True when the line holds nothing but blanks, tabs and line-end bytes.
[[nodiscard]] bool isBlankLine(std::string_view line);

}  // namespace quarix::msg_tool

#endif
