// json_reader.cpp: strict JSON object reader for message lines.
#include "tools/quarix_msg/json_reader.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace quarix::msg_tool {

namespace {

// Limits that no real message comes near; they keep hostile input from growing memory.
constexpr std::size_t kMaxArrayItems = 64;
// The count is of decoded bytes in one string, not of the line, so a line with several long
// strings may hold more than this in total.
constexpr std::size_t kMaxStringBytes = 16u << 20;

// The four blanks JSON allows between tokens. Taking '\r' and '\n' lets a line be passed with its
// line end still attached.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One forward pass over the line with pos_ as the cursor. The parse methods start on the first
// byte of their token and leave pos_ just past it. A false result means failAt has filled error_,
// and callers hand it straight up, so the first error ends the parse. pos_ and seenKeys_ are not
// reset, so an object serves for one line.
class LineParser {
 public:
  LineParser(std::string_view line, ParseError& error) : line_(line), error_(error) {}

  // Fields go into rec as soon as each is read, so a line that fails halfway leaves the earlier
  // fields set. Callers must not use rec after a false result.
  bool parseObject(MessageRecord& rec) {
    skipSpace();
    if (!expect('{', "a line must hold one JSON object, starting with '{'")) return false;
    skipSpace();
    if (peek() == '}') {
      ++pos_;
      return expectEnd();
    }
    for (;;) {
      skipSpace();
      // Saved before parseString moves the cursor, so that errors about the name point at its
      // opening quote.
      const std::size_t keyColumn = pos_ + 1;
      std::string key;
      if (peek() != '"') return fail("expected a field name in double quotes");
      if (!parseString(key)) return false;
      // Unknown names are refused before noteKey sees them, so seenKeys_ can't outgrow the field
      // table however long the line is.
      if (!findField(key)) return failAt(keyColumn, "unknown field \"" + printable(key) + "\"");
      if (!noteKey(key, keyColumn)) return false;
      skipSpace();
      if (!expect(':', "expected ':' after the field name")) return false;
      skipSpace();
      if (!parseField(key, rec)) return false;
      skipSpace();
      // After a comma the loop insists on another quoted name, which is why a trailing comma as in
      // {"num":1,} is refused.
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (!expect('}', "expected ',' or '}' after a value")) return false;
      return expectEnd();
    }
  }

 private:
  // The order matters: parseField uses the value as an index into kNames.
  enum class Kind { String, Number, NumberArray };

  // At the end of the line this gives '\0', which matches none of the characters callers test for,
  // so they need no separate end check. A real NUL byte looks the same here; expect and
  // parseString use atEnd to tell the two apart.
  char peek() const { return pos_ < line_.size() ? line_[pos_] : '\0'; }
  bool atEnd() const { return pos_ >= line_.size(); }
  void skipSpace() {
    while (!atEnd() && isSpace(line_[pos_])) ++pos_;
  }

  bool fail(std::string reason) { return failAt(pos_ + 1, std::move(reason)); }
  bool failAt(std::size_t column, std::string reason) {
    error_.column = column;
    error_.reason = std::move(reason);
    return false;
  }

  // On failure the cursor stays put, so the reported column is that of the unexpected byte, or one
  // past the end of a line that stops short.
  bool expect(char c, const char* reason) {
    if (atEnd() || line_[pos_] != c) return fail(reason);
    ++pos_;
    return true;
  }

  bool expectEnd() {
    skipSpace();
    if (!atEnd()) return fail("unexpected text after the object");
    return true;
  }

  bool noteKey(const std::string& key, std::size_t column) {
    for (const std::string& seen : seenKeys_) {
      if (seen == key) return failAt(column, "field \"" + printable(key) + "\" given twice");
    }
    seenKeys_.push_back(key);
    return true;
  }

  // Makes a name from the input fit for an error message: bytes outside printable ASCII become
  // '?', and the result stops at 40 characters.
  static std::string printable(const std::string& s) {
    std::string out;
    for (char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      out += (c >= 0x20 && c < 0x7F) ? ch : '?';
      if (out.size() >= 40) break;
    }
    return out;
  }

  // Four hex digits after "\u".
  bool parseHex4(unsigned& value) {
    // Each digit shifts the earlier ones up by four bits: for 00e9 the value goes 0, 0, 14, then
    // 14 * 16 + 9 = 233.
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return fail("unfinished \\u escape");
      const char c = line_[pos_];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("a \\u escape needs four hex digits");
      }
      value = value * 16 + digit;
      ++pos_;
    }
    return true;
  }

  // A raw byte of 0x80 or above starts a UTF-8 sequence; only U+0080-U+00FF (two bytes,
  // lead C2 or C3) are bytes of a message.
  bool parseUtf8(std::string& out) {
    const auto lead = static_cast<unsigned char>(line_[pos_]);
    // C0 and C1 fall through to the invalid case with stray continuation bytes: they could only
    // start overlong forms of ASCII characters.
    if (lead != 0xC2 && lead != 0xC3) {
      if (lead >= 0xC4 && lead <= 0xF4) {
        return fail("character beyond U+00FF: strings carry bytes as latin-1 code points");
      }
      return fail("invalid UTF-8 byte in a string");
    }
    // Must come before the read of the second byte, which may lie past the end of the line.
    if (pos_ + 1 >= line_.size()) return fail("unfinished UTF-8 sequence");
    const auto next = static_cast<unsigned char>(line_[pos_ + 1]);
    if ((next & 0xC0) != 0x80) return fail("invalid UTF-8 sequence in a string");
    // Five bits from the lead and six from the next byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9, one
    // byte of the message.
    out += static_cast<char>(((lead & 0x1Fu) << 6) | (next & 0x3Fu));
    pos_ += 2;
    return true;
  }

  // The cursor must be on the opening quote. Decoded bytes are appended to out without clearing
  // it, so callers pass an empty string. start is the 1-based column of the quote, used where the
  // fault concerns the whole string rather than one byte.
  bool parseString(std::string& out) {
    const std::size_t start = pos_ + 1;
    ++pos_;  // opening quote
    for (;;) {
      if (atEnd()) return failAt(start, "string without its closing quote");
      // Tested before each step, and a step adds at most one byte, so out never grows more than
      // one byte past the limit.
      if (out.size() > kMaxStringBytes) return failAt(start, "string longer than 16 MiB");
      const auto c = static_cast<unsigned char>(line_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control byte inside a string (write it as a \\u escape)");
      if (c >= 0x80) {
        if (!parseUtf8(out)) return false;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      ++pos_;
      if (atEnd()) return failAt(start, "string without its closing quote");
      // The cursor moves past the escape letter here; the default case steps back so that the
      // error column names that letter.
      const char e = line_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned value = 0;
          if (!parseHex4(value)) return false;
          if (value > 0xFF) {
            // The cursor is now just past the six bytes of the escape. With the backslash at index
            // 10, pos_ is 16 and 16 - 5 = 11 is its 1-based column. Surrogate halves are above
            // 0xFF too, so pairs end here.
            return failAt(pos_ - 5,
                          "character beyond U+00FF: strings carry bytes as latin-1 code points");
          }
          out += static_cast<char>(value);
          break;
        }
        default:
          --pos_;
          return fail("unknown escape in a string");
      }
    }
  }

  // Reads an optional minus and digits, and stops at the first other byte; in "12x" the x is left
  // for the caller's check of the next delimiter. Field ranges are checked later by inRange.
  bool parseNumber(std::int64_t& value) {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (peek() < '0' || peek() > '9') return failAt(start + 1, "expected a number");
    if (peek() == '0' && pos_ + 1 < line_.size() && line_[pos_ + 1] >= '0' &&
        line_[pos_ + 1] <= '9') {
      return failAt(start + 1, "numbers may not have leading zeros");
    }
    std::uint64_t magnitude = 0;
    while (peek() >= '0' && peek() <= '9') {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(peek() - '0');
      // Checked after every digit, so magnitude is at most 2^40 before the next multiplication and
      // can't overflow 64 bits, however many digits follow. The bound lies above the largest field
      // limit, 0xFFFFFFFF, so it refuses no value a field could take.
      if (magnitude > (std::uint64_t{1} << 40)) return failAt(start + 1, "number out of range");
      ++pos_;
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') {
      return failAt(start + 1, "only whole numbers are accepted");
    }
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
  }

  bool parseNumberArray(std::vector<std::int64_t>& values) {
    ++pos_;  // '['
    skipSpace();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skipSpace();
      // Tested before an item is read, so 64 items pass and a 65th is refused before it is parsed.
      if (values.size() >= kMaxArrayItems) return fail("array too long");
      std::int64_t v = 0;
      // Catches strings, nested arrays and the ']' after a trailing comma with a reason that
      // speaks of arrays, before parseNumber gives its general one.
      if (peek() != '-' && (peek() < '0' || peek() > '9')) {
        return fail("arrays may hold only whole numbers");
      }
      if (!parseNumber(v)) return false;
      values.push_back(v);
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      return expect(']', "expected ',' or ']' in an array");
    }
  }

  // Reads a value of the kind the field wants; the column points at the value.
  bool parseField(const std::string& key, MessageRecord& rec) {
    // Taken before the value is consumed, so the store methods can report a bad length or range at
    // the start of the value.
    const std::size_t column = pos_ + 1;
    const Field* field = findField(key);
    if (!field) return failAt(column, "unknown field");
    const char c = peek();
    Kind got;
    if (c == '"') {
      got = Kind::String;
    } else if (c == '[') {
      got = Kind::NumberArray;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      got = Kind::Number;
    } else {
      return fail("expected a string, a whole number or an array of whole numbers");
    }
    // The first byte alone settles the kind, so a value of the wrong kind is refused without being
    // parsed.
    if (got != field->kind) {
      static const char* const kNames[] = {"a string", "a whole number",
                                           "an array of whole numbers"};
      return failAt(column, "field \"" + key + "\" must be " +
                                kNames[static_cast<int>(field->kind)]);
    }
    switch (got) {
      case Kind::String: {
        std::string s;
        if (!parseString(s)) return false;
        return storeString(*field, s, rec, column);
      }
      case Kind::Number: {
        std::int64_t v = 0;
        if (!parseNumber(v)) return false;
        return storeNumber(*field, v, rec, column);
      }
      case Kind::NumberArray: {
        std::vector<std::int64_t> values;
        if (!parseNumberArray(values)) return false;
        return storeArray(*field, values, rec, column);
      }
    }
    return false;
  }

  // Names the record member a field goes to. Ignored fields are still parsed and range-checked,
  // then dropped.
  enum class Target {
    Ignored, Attr, From, To, Subj, Orig, Dest, DateWritten, DateArrived, UtcOfs, ReplyTo,
    Replies, FtscDate, Ctrl, Text
  };
  struct Field {
    const char* name;
    Kind kind;
    Target target;
  };

  // Answers a pointer into a static table, valid for the life of the program, or null for an
  // unknown name. Names match exactly, case included. A new field needs a row here and a case in
  // the store method for its kind.
  static const Field* findField(const std::string& key) {
    static const Field kFields[] = {
        {"num", Kind::Number, Target::Ignored},
        {"uid", Kind::Number, Target::Ignored},
        {"attr", Kind::Number, Target::Attr},
        {"from", Kind::String, Target::From},
        {"to", Kind::String, Target::To},
        {"subj", Kind::String, Target::Subj},
        {"orig", Kind::NumberArray, Target::Orig},
        {"dest", Kind::NumberArray, Target::Dest},
        {"date_written", Kind::NumberArray, Target::DateWritten},
        {"date_arrived", Kind::NumberArray, Target::DateArrived},
        {"utc_ofs", Kind::Number, Target::UtcOfs},
        {"replyto", Kind::Number, Target::ReplyTo},
        {"replies", Kind::NumberArray, Target::Replies},
        {"ftsc_date", Kind::String, Target::FtscDate},
        {"ctrl", Kind::String, Target::Ctrl},
        {"text", Kind::String, Target::Text},
        {"times_read", Kind::Number, Target::Ignored},
        {"cost", Kind::Number, Target::Ignored},
        {"umsgid_field", Kind::Number, Target::Ignored},
        {"clen", Kind::Number, Target::Ignored},
        {"text_len", Kind::Number, Target::Ignored},
    };
    for (const Field& f : kFields) {
      if (key == f.name) return &f;
    }
    return nullptr;
  }

  bool storeString(const Field& field, const std::string& s, MessageRecord& rec,
                   std::size_t column) {
    // width includes one place for a terminating NUL, so a width of 20 admits 19 bytes. Decoded
    // bytes count: a two-byte UTF-8 character takes one. Longer values are refused, not cut.
    auto fixed = [&](std::string& dst, std::size_t width) {
      if (s.find('\0') != std::string::npos) {
        return failAt(column, "field \"" + std::string(field.name) + "\" may not hold NUL");
      }
      if (s.size() > width - 1) {
        return failAt(column, "field \"" + std::string(field.name) + "\" holds more than " +
                                  std::to_string(width - 1) + " bytes");
      }
      dst = s;
      return true;
    };
    auto body = [&](std::string& dst) {
      // The message base ends control information and text at their first NUL.
      if (s.find('\0') != std::string::npos) {
        return failAt(column, "field \"" + std::string(field.name) + "\" may not hold NUL");
      }
      dst = s;
      return true;
    };
    switch (field.target) {
      case Target::From: return fixed(rec.from, kFromSize);
      case Target::To: return fixed(rec.to, kToSize);
      case Target::Subj: return fixed(rec.subj, kSubjSize);
      case Target::FtscDate: return fixed(rec.ftscDate, kFtscDateSize);
      case Target::Ctrl: return body(rec.ctrl);
      case Target::Text: return body(rec.text);
      default: return failAt(column, "internal: string field without a place");
    }
  }

  // Both bounds are inclusive. The store methods call it before they narrow the value, since the
  // casts would otherwise wrap silently.
  bool inRange(std::int64_t v, std::int64_t low, std::int64_t high, const Field& field,
               std::size_t column) {
    if (v >= low && v <= high) return true;
    return failAt(column, "field \"" + std::string(field.name) + "\": " + std::to_string(v) +
                              " is outside " + std::to_string(low) + ".." +
                              std::to_string(high));
  }

  bool storeNumber(const Field& field, std::int64_t v, MessageRecord& rec, std::size_t column) {
    constexpr std::int64_t kDwordMax = 0xFFFFFFFF;
    switch (field.target) {
      case Target::Ignored: return inRange(v, 0, kDwordMax, field, column);
      case Target::Attr:
        if (!inRange(v, 0, kDwordMax, field, column)) return false;
        rec.attr = static_cast<std::uint32_t>(v);
        return true;
      case Target::ReplyTo:
        if (!inRange(v, 0, kDwordMax, field, column)) return false;
        rec.replyTo = static_cast<std::uint32_t>(v);
        return true;
      case Target::UtcOfs:
        if (!inRange(v, std::numeric_limits<std::int16_t>::min(),
                     std::numeric_limits<std::int16_t>::max(), field, column)) {
          return false;
        }
        rec.utcOfs = static_cast<std::int16_t>(v);
        return true;
      default: return failAt(column, "internal: number field without a place");
    }
  }

  // N comes from the record member, so the required length follows its declaration. With
  // allowShorter the rest stays zero: replies [5, 7] gives 5, 7, 0 and so on. high must fit T, as
  // the cast relies on it.
  template <std::size_t N, typename T>
  bool storeFixedArray(const Field& field, const std::vector<std::int64_t>& values,
                       std::array<T, N>& dst, bool allowShorter, std::int64_t high,
                       std::size_t column) {
    // An empty array means all zero, as a missing field does.
    if (!values.empty() && (values.size() > N || (!allowShorter && values.size() != N))) {
      return failAt(column, "field \"" + std::string(field.name) + "\" needs " +
                                (allowShorter ? "at most " : "") + std::to_string(N) +
                                " numbers");
    }
    // Cleared first so that the places a short or empty array doesn't reach are zero.
    dst = {};
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!inRange(values[i], 0, high, field, column)) return false;
      dst[i] = static_cast<T>(values[i]);
    }
    return true;
  }

  bool storeArray(const Field& field, const std::vector<std::int64_t>& values,
                  MessageRecord& rec, std::size_t column) {
    switch (field.target) {
      case Target::Orig: return storeFixedArray(field, values, rec.orig, false, 0xFFFF, column);
      case Target::Dest: return storeFixedArray(field, values, rec.dest, false, 0xFFFF, column);
      case Target::DateWritten:
        return storeFixedArray(field, values, rec.dateWritten, false, 0xFFFF, column);
      case Target::DateArrived:
        return storeFixedArray(field, values, rec.dateArrived, false, 0xFFFF, column);
      case Target::Replies:
        return storeFixedArray(field, values, rec.replies, true, 0xFFFFFFFF, column);
      default: return failAt(column, "internal: array field without a place");
    }
  }

  std::string_view line_;
  ParseError& error_;
  std::size_t pos_ = 0;
  // Field names met so far on this line, decoded; at most one entry for each row of the field
  // table.
  std::vector<std::string> seenKeys_;
};

}  // namespace

// Resetting rec first lets a caller reuse one record for many lines without values carrying over.
// error is written only on failure, so after a success it keeps whatever it held before.
bool parseMessageLine(std::string_view line, MessageRecord& rec, ParseError& error) {
  rec = MessageRecord{};
  LineParser parser(line, error);
  return parser.parseObject(rec);
}

// An empty line counts as blank too.
bool isBlankLine(std::string_view line) {
  for (char c : line) {
    if (!isSpace(c)) return false;
  }
  return true;
}

}  // namespace quarix::msg_tool
