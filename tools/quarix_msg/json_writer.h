// json_writer.h: the dump line of one message, in exactly the bytes Python's
// json.dumps(obj, ensure_ascii=True) gives for the same object.
#ifndef QUARIX_TOOLS_JSON_WRITER_H
#define QUARIX_TOOLS_JSON_WRITER_H

#include <string>
#include <string_view>

#include "tools/quarix_msg/message_record.h"

namespace quarix::msg_tool {

// Appends bytes as a JSON string of latin-1 code points: \" \\ \b \f \n \r \t as two-character
// escapes, every other byte outside 0x20-0x7E as \u00xx (lower-case hex), the rest as is.
void appendJsonString(std::string& out, std::string_view bytes);

// One object, keys in this order: num, uid, attr, from, to, subj, orig, dest, date_written,
// date_arrived, utc_ofs, replyto, replies, ftsc_date, ctrl, text; no line end.
//
// These are the fields the library's header carries.  Compared with a reader that works on the
// files themselves: a *.MSG message's times_read and cost are not among them (the header has
// no place for them), and a Squish message's attr lacks MSGUID, which the library keeps to
// itself.  For *.MSG the order is the other reader's with those two keys taken out.
[[nodiscard]] std::string dumpLine(const MessageRecord& rec);

}  // namespace quarix::msg_tool

#endif
