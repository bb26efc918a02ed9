// text_view.cpp: terminal-safe rendering of message bytes and the AREA tag of a message.
#include "tools/quarix_msg/text_view.h"

#include <cstdio>
#include <cstring>

#include "ftn/area_tag.h"

namespace quarix::msg_tool {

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

std::string zoneNetNodePoint(const std::array<std::uint16_t, 4>& a) {
  return std::to_string(a[0]) + ":" + std::to_string(a[1]) + "/" + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

std::string packedStampAsDateTime(const std::array<std::uint16_t, 2>& stamp) {
  const unsigned date = stamp[0];
  const unsigned time = stamp[1];
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 0x0Fu, date & 0x1Fu, time >> 11, (time >> 5) & 0x3Fu,
                (time & 0x1Fu) * 2);
  return buf;
}

bool areaTagFromControl(std::string_view ctrl, std::string& tag) {
  tag.clear();
  // Loaded as the scan loads a message's control information: the bytes as read, then
  // normalised, with no further preparation.
  const auto length = static_cast<std::uint32_t>(ctrl.size());
  KludgeList kludges(length);
  if (kludges.capacity() == 0) return false;
  if (length != 0) {
    char* room = kludges.openRegion(0, length);
    if (!room) return false;
    std::memcpy(room, ctrl.data(), length);
    kludges.commitRegion(0, length);
  }
  if (!kludges.normalise()) return false;
  if (const AreaTag found = areaTagOf(kludges)) {
    tag = found;
    return true;
  }
  // areaTagOf answers null as well when the copy of a present AREA item cannot be had; an
  // item that is there and copies is one without a tag.
  std::uint32_t position = 0;
  std::uint32_t itemLength = 0;
  return !kludges.findItem("AREA", position, itemLength) || kludges.getItem("AREA") != nullptr;
}

}  // namespace quarix::msg_tool
