// ref_json.h: just enough JSON for the reference tool's dump lines (objects, arrays, strings
// whose \uXXXX escapes below 0x100 are one byte each, integers, null), for the interop tests.
#ifndef QUARIX_TESTS_MSGAPI_REF_JSON_H
#define QUARIX_TESTS_MSGAPI_REF_JSON_H

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace refjson {

// Turns the tool's output, one JSON value to a line, into trees that the tests read by key and
// index. parseLines() cuts the lines and gives each to a JsonParser, whose value() calls itself
// for nested arrays and objects and leaves text to string(). All of them share one cursor that
// only moves forward, so a failed parse may leave a half-filled value.
struct Json {
  enum Kind { Null, Num, Str, Arr, Obj } kind = Null;
  long long num = 0;
  std::string str;
  std::vector<Json> arr;
  std::map<std::string, Json> obj;
  // An absent key gives a shared null value instead of adding an entry, so it reads as 0 or as
  // empty text.
  const Json& operator[](const std::string& k) const {
    static const Json none;
    auto it = obj.find(k);
    return it == obj.end() ? none : it->second;
  }
  long long at(std::size_t i) const { return i < arr.size() ? arr[i].num : -1; }
};

class JsonParser {
 public:
  // Only a reference is kept: the string must outlive the parser.
  explicit JsonParser(const std::string& s) : s_(s) {}
  // Anything but white space after the value is an error, so "1 2" fails.
  bool parse(Json& v) { return value(v) && (ws(), i_ == s_.size()); }

 private:
  void ws() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
  }
  // Skips white space even when the character does not match, but consumes only a match.
  bool lit(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool value(Json& v) {
    ws();
    if (i_ >= s_.size()) return false;
    if (lit('{')) {
      v.kind = Json::Obj;
      if (lit('}')) return true;
      do {
        Json k;
        ws();
        if (!string(k) || !lit(':') || !value(v.obj[k.str])) return false;
      } while (lit(','));
      return lit('}');
    }
    if (lit('[')) {
      v.kind = Json::Arr;
      if (lit(']')) return true;
      do {
        v.arr.emplace_back();
        if (!value(v.arr.back())) return false;
      } while (lit(','));
      return lit(']');
    }
    if (s_[i_] == '"') return string(v);
    if (s_.compare(i_, 4, "null") == 0) {
      i_ += 4;
      return true;
    }
    v.kind = Json::Num;
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // No digits and no sign: this also refuses words such as true, and the gap after the comma in
    // "[1,]".
    if (i_ == start) return false;
    v.num = std::stoll(s_.substr(start, i_ - start));
    return true;
  }
  bool string(Json& v) {
    // At the end of the input s_[i_] is '\0', so this fails cleanly.
    if (s_[i_] != '"') return false;
    ++i_;
    v.kind = Json::Str;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        v.str += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      char e = s_[i_++];
      switch (e) {
        case 'n': v.str += '\n'; break;
        case 'r': v.str += '\r'; break;
        case 't': v.str += '\t'; break;
        case 'b': v.str += '\b'; break;
        case 'f': v.str += '\f'; break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          unsigned long cp = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (cp > 0xFF) return false;  // msgref carries bytes as code points 0-255
          v.str += static_cast<char>(cp);
          break;
        }
        default: v.str += e; break;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  const std::string& s_;
  std::size_t i_ = 0;
};

inline std::vector<Json> parseLines(const std::string& out) {
  std::vector<Json> msgs;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    Json j;
    EXPECT_TRUE(JsonParser(line).parse(j)) << line;
    // Stored even when parsing failed, so later messages keep their positions.
    msgs.push_back(j);
  }
  return msgs;
}

}  // namespace refjson

#endif
