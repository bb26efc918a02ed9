// e2e_support.cpp: a node's files, quarix-msg runs and JSON lines for the end-to-end tests.
#include "tests/e2e/e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "quarix/msgapi.h"

namespace e2e {

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void writeConfig(const std::string& node, const std::string& text) { writeFile(node + "/Quarix.Cfg", text); }

// All messages go to a single run as one text, one JSON line each, in the order of the vector.
ProcessResult addMessages(const std::string& node, const std::string& area, const std::vector<Message>& messages) {
  std::string lines;
  for (const Message& m : messages) lines += jsonLine(m);
  return runProgram(QUARIX_MSG_BIN, {"add", area}, node, lines);
}

ProcessResult dumpArea(const std::string& node, const std::string& area) {
  return runProgram(QUARIX_MSG_BIN, {"dump", area}, node);
}

ProcessResult checkArea(const std::string& node, const std::string& area) {
  return runProgram(QUARIX_MSG_BIN, {"check", area}, node);
}

#if !defined(_WIN32)
// Both callbacks capture area by reference, so the second unlocks and closes the very handle the
// first one opened.
bool AreaLockHolder::hold(const std::string& base) {
  HAREA area = nullptr;
  return held_.hold(
      [&] {
        MINF minf{};
        minf.req_version = MSGAPI_VERSION;
        minf.haveshare = 1;
        if (MsgOpenApi(&minf) != 0) return false;
        area = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
        // The null test comes first, so MsgLock is not called when the area did not open.
        return area != nullptr && MsgLock(area) == 0;
      },
      [&] {
        (void)MsgUnlock(area);
        (void)MsgCloseArea(area);
        (void)MsgCloseApi();
        return true;
      });
}
#endif

Message tagged(const std::string& tag, std::array<unsigned, 4> orig) {
  Message m;
  m.orig = orig;
  // The literal is split after "\x01" because A is a hex digit: written together, "\x01A" would be
  // the single byte 0x1A and the tag's item would lose its first letter. The default address gives
  // "MSGID: 2:5020/52 1234abcd"; the fourth number is left out, and the serial is the same for
  // every message.
  m.ctrl = "\x01" "AREA:" + tag + "\x01" "MSGID: " + std::to_string(orig[0]) + ":" +
           std::to_string(orig[1]) + "/" + std::to_string(orig[2]) + " 1234abcd";
  m.text = "Text of " + tag + ".\r--- \r * Origin: test\r";
  return m;
}

namespace {

// Bytes travel as latin-1 code points.
std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      // Six characters and the terminating zero need seven bytes, as a byte value never takes more
      // than the four padded digits.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

template <std::size_t N>
std::string jsonArray(const std::array<unsigned, N>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += (i ? ", " : "") + std::to_string(values[i]);
  return out + "]";
}

}  // namespace

// The closing line feed lets addMessages join the lines without a separator.
std::string jsonLine(const Message& m) {
  return "{\"attr\": " + std::to_string(m.attr) + ", \"from\": " + jsonString(m.from) +
         ", \"to\": " + jsonString(m.to) + ", \"subj\": " + jsonString(m.subj) +
         ", \"orig\": " + jsonArray(m.orig) + ", \"dest\": " + jsonArray(m.dest) +
         ", \"date_written\": " + jsonArray(m.dateWritten) +
         ", \"date_arrived\": " + jsonArray(m.dateArrived) +
         ", \"ftsc_date\": " + jsonString(m.ftscDate) + ", \"ctrl\": " + jsonString(m.ctrl) +
         ", \"text\": " + jsonString(m.text) + "}\n";
}

namespace {

// Reads one object from the start of a line. The position only moves forward, so each line needs a
// parser of its own.
class FlatJsonParser {
 public:
  explicit FlatJsonParser(const std::string& text) : s_(text) {}

  // False means malformed text, and out may then already hold the members read before the error.
  // Reading stops at the closing brace.
  bool object(JsonObject& out) {
    skipBlanks();
    if (!take('{')) return false;
    skipBlanks();
    if (take('}')) return true;
    for (;;) {
      skipBlanks();
      std::string key;
      if (!string(key)) return false;
      skipBlanks();
      if (!take(':')) return false;
      skipBlanks();
      const std::size_t start = i_;
      if (!value()) return false;
      // The key loses its quotes but keeps its escapes, while the value stays raw: "attr": 256 is
      // stored as attr with the text 256. A repeated key keeps its last value.
      out[key.substr(1, key.size() - 2)] = s_.substr(start, i_ - start);
      skipBlanks();
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

 private:
  void skipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // A backslash is skipped together with the byte after it, so an escaped quote does not end the
  // string. If the backslash is the last byte, the position passes the end and the take below
  // answers false.
  bool string(std::string& raw) {
    const std::size_t start = i_;
    if (!take('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') i_ += s_[i_] == '\\' ? 2 : 1;
    if (!take('"')) return false;
    raw = s_.substr(start, i_ - start);
    return true;
  }
  // Anything but a string runs up to the next comma or closing brace outside brackets. In [2,
  // 5020] the comma stands at depth 1 and is passed over; the one after the bracket ends the
  // value. Text that ends first is an error.
  bool value() {
    if (i_ >= s_.size()) return false;
    std::string ignored;
    if (s_[i_] == '"') return string(ignored);
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (depth == 0 && (c == ',' || c == '}')) return true;
      ++i_;
    }
    return false;
  }

  // A reference, so the line must outlive the parser.
  const std::string& s_;
  std::size_t i_ = 0;
};

}  // namespace

std::vector<JsonObject> parseJsonLines(const std::string& text) {
  std::vector<JsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    JsonObject object;
    FlatJsonParser parser(line);
    // Throwing keeps a damaged dump from looking like an area with fewer messages.
    if (!parser.object(object)) throw std::runtime_error("not a JSON line: " + line);
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace e2e
