// json_writer.cpp: Python-compatible JSON text for dump lines.
#include "tools/quarix_msg/json_writer.h"

#include <cstdint>

namespace quarix::msg_tool {

namespace {

// dumpLine starts out with "{", so a size of 1 means no key has been written yet and no separator
// is due. The key is copied without escaping, so it must be plain text.
void appendKey(std::string& out, const char* key) {
  if (out.size() > 1) out += ", ";  // json.dumps' item separator
  out += '"';
  out += key;
  out += "\": ";
}

template <typename Number>
void appendNumber(std::string& out, Number value) {
  out += std::to_string(value);
}

// An empty array gives [], and items are parted by a comma and a space, as in [1, 2].
template <typename Array>
void appendArray(std::string& out, const Array& values) {
  out += '[';
  bool first = true;
  for (auto v : values) {
    if (!first) out += ", ";
    first = false;
    appendNumber(out, v);
  }
  out += ']';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : bytes) {
    // Without the unsigned cast a byte such as 0xE9 could be negative and index kHex out of
    // bounds.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += ch;
        } else {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        }
    }
  }
  out += '"';
}

// Each key written here is in parseMessageLine's field table with the matching kind, so "add"
// knows every field of a dumped line; it drops num and uid. Renaming a key here means changing
// that table too.
std::string dumpLine(const MessageRecord& rec) {
  std::string out = "{";
  appendKey(out, "num");
  appendNumber(out, rec.num);
  appendKey(out, "uid");
  appendNumber(out, rec.uid);
  appendKey(out, "attr");
  appendNumber(out, rec.attr);
  appendKey(out, "from");
  appendJsonString(out, rec.from);
  appendKey(out, "to");
  appendJsonString(out, rec.to);
  appendKey(out, "subj");
  appendJsonString(out, rec.subj);
  appendKey(out, "orig");
  appendArray(out, rec.orig);
  appendKey(out, "dest");
  appendArray(out, rec.dest);
  appendKey(out, "date_written");
  appendArray(out, rec.dateWritten);
  appendKey(out, "date_arrived");
  appendArray(out, rec.dateArrived);
  appendKey(out, "utc_ofs");
  appendNumber(out, static_cast<int>(rec.utcOfs));
  appendKey(out, "replyto");
  appendNumber(out, rec.replyTo);
  appendKey(out, "replies");
  appendArray(out, rec.replies);
  appendKey(out, "ftsc_date");
  appendJsonString(out, rec.ftscDate);
  appendKey(out, "ctrl");
  appendJsonString(out, rec.ctrl);
  appendKey(out, "text");
  appendJsonString(out, rec.text);
  out += '}';
  return out;
}

}  // namespace quarix::msg_tool
