// text_view.cpp: terminal-safe rendering of message bytes and the AREA tag rule.
#include "tools/quarix_msg/text_view.h"

#include <cstdio>

namespace quarix_msg {

namespace {

void appendVisible(std::string& out, char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c < 0x20) {
    out += '^';
    out += static_cast<char>(c + 0x40);
  } else if (c == 0x7F) {
    out += "^?";
  } else {
    out += ch;
  }
}

bool isTagDelimiter(char c) { return c == ' ' || c == ':' || c == '\r' || c == '\x01'; }

}  // namespace

std::string caretVisible(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) appendVisible(out, c);
  return out;
}

std::string textAsLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += '\n';
    } else {
      appendVisible(out, c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string formatAddress(const std::array<std::uint16_t, 4>& a) {
  return std::to_string(a[0]) + ":" + std::to_string(a[1]) + "/" + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

std::string formatStamp(const std::array<std::uint16_t, 2>& stamp) {
  const unsigned date = stamp[0];
  const unsigned time = stamp[1];
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2);
  return buf;
}

std::string areaTagOf(std::string_view ctrl) {
  // Item walk over SOH-separated items; ctrl carries no terminating NUL here.
  const std::string_view name = "AREA";
  std::size_t cursor = 0;
  for (;;) {
    std::size_t next = cursor + 1;
    while (next < ctrl.size() && ctrl[next] != '\x01') ++next;
    if (next > ctrl.size()) next = ctrl.size();
    if (next <= cursor + 1) return {};  // empty item or end: the walk stops
    const std::string_view item = ctrl.substr(cursor, next - cursor);
    if (item.substr(1, name.size()) == name) {
      std::size_t pos = 0;
      int token = 0;
      while (pos < item.size()) {
        while (pos < item.size() && isTagDelimiter(item[pos])) ++pos;
        const std::size_t start = pos;
        while (pos < item.size() && !isTagDelimiter(item[pos])) ++pos;
        if (pos == start) break;
        if (++token == 2) return std::string(item.substr(start, pos - start));
      }
      return {};
    }
    cursor = next;
  }
}

}  // namespace quarix_msg
