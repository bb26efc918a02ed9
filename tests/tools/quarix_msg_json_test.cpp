// quarix_msg_json_test.cpp: the dump line encoding and the strict reader of "add" lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tools/quarix_msg/json_reader.h"
#include "tools/quarix_msg/json_writer.h"

using quarix::msg_tool::dumpLine;
using quarix::msg_tool::MessageRecord;
using quarix::msg_tool::parseMessageLine;
using quarix::msg_tool::ParseError;

namespace {

// Checks dumpLine and parseMessageLine against each other and against fixed text. This record and
// kSampleLine are the same message in two forms, so a change to one needs the same change in the
// other: the writer must turn the record into that line, and the reader must turn the line back
// into the record. The remaining tests send every byte value but NUL through both, feed the reader
// bad lines with known error columns, and mangle kSampleLine at random.
MessageRecord sampleRecord() {
  MessageRecord rec;
  rec.num = 3;
  rec.uid = 7;
  rec.attr = 0xFFFFFFFFu;
  rec.from = "A \"q\" \\ b";
  rec.to = "\x7f\x80\xe9\xff";
  rec.subj = std::string("\t\n\r\b\f\x01\x1f/");
  rec.orig = {2, 5020, 52, 1};
  rec.dest = {65535, 0, 0, 0};
  rec.dateWritten = {22934, 28672};
  rec.dateArrived = {0, 65535};
  rec.utcOfs = -60;
  rec.replyTo = 1;
  rec.replies = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  rec.ftscDate = "22 Dec 24  14:00:00";
  // The literal is split after \x01 because a hex escape takes every hex digit that follows:
  // joined to AREA it would read as \x01A, one byte 0x1A, and the A would be lost.
  rec.ctrl = "\x01" "AREA:X\x01MSGID: 1:2/3 4";
  rec.text = "Hi\r";
  return rec;
}

// What Python's json.dumps(obj, ensure_ascii=True) prints for the same object.
const char* const kSampleLine =
    R"({"num": 3, "uid": 7, "attr": 4294967295, "from": "A \"q\" \\ b", "to": )"
    R"("\u007f\u0080\u00e9\u00ff", "subj": "\t\n\r\b\f\u0001\u001f/", "orig": [2, 5020, 52, 1], )"
    R"("dest": [65535, 0, 0, 0], "date_written": [22934, 28672], "date_arrived": [0, 65535], )"
    R"("utc_ofs": -60, "replyto": 1, "replies": [1, 2, 3, 4, 5, 6, 7, 8, 9], "ftsc_date": )"
    R"("22 Dec 24  14:00:00", "ctrl": "\u0001AREA:X\u0001MSGID: 1:2/3 4", "text": "Hi\r"})";

// Compares field by field without stopping, so one run shows every difference. num and uid are
// left out, so a pass says nothing about them.
void expectSameMessage(const MessageRecord& a, const MessageRecord& b) {
  EXPECT_EQ(a.attr, b.attr);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.subj, b.subj);
  EXPECT_EQ(a.orig, b.orig);
  EXPECT_EQ(a.dest, b.dest);
  EXPECT_EQ(a.dateWritten, b.dateWritten);
  EXPECT_EQ(a.dateArrived, b.dateArrived);
  EXPECT_EQ(a.utcOfs, b.utcOfs);
  EXPECT_EQ(a.replyTo, b.replyTo);
  EXPECT_EQ(a.replies, b.replies);
  EXPECT_EQ(a.ftscDate, b.ftscDate);
  EXPECT_EQ(a.ctrl, b.ctrl);
  EXPECT_EQ(a.text, b.text);
}

}  // namespace

TEST(DumpLine, MatchesPythonEncodingByteForByte) {
  EXPECT_EQ(dumpLine(sampleRecord()), kSampleLine);
}

TEST(DumpLine, EveryByteSurvivesTheReader) {
  MessageRecord rec;
  // Starts at 1 because the reader refuses NUL in text. The loop variable is an int, so it can
  // reach 256 and end the loop.
  for (int c = 1; c < 256; ++c) rec.text += static_cast<char>(c);
  rec.ctrl = rec.text;
  // Kept short because from holds at most 35 bytes, too few for the whole byte range that text and
  // ctrl carry.
  rec.from = "\xff\x80 x";
  MessageRecord back;
  ParseError error;
  ASSERT_TRUE(parseMessageLine(dumpLine(rec), back, error)) << error.reason;
  expectSameMessage(rec, back);
}

TEST(MessageLine, ReadsTheDumpFormatAndUtf8Latin1) {
  MessageRecord rec;
  ParseError error;
  ASSERT_TRUE(parseMessageLine(kSampleLine, rec, error)) << error.column << error.reason;
  expectSameMessage(sampleRecord(), rec);

  // Raw UTF-8 for U+0080-U+00FF, \/ and surrounding blanks are plain JSON as well.
  ASSERT_TRUE(parseMessageLine(" {\"to\" : \"\xc3\xa9\xc2\x80\\/\",\"replies\":[5]}\r", rec, error))
      << error.reason;
  // Two UTF-8 bytes become one stored byte: C3 A9 is U+00E9 and is kept as E9, C2 80 is kept as
  // 80.
  EXPECT_EQ(rec.to, "\xe9\x80/");
  EXPECT_EQ(rec.replies[0], 5u);
  // rec still held the sample before this parse, with replies[1] at 2 and attr at 4294967295, so
  // the zeros also show that the reader clears old values.
  EXPECT_EQ(rec.replies[1], 0u);
  EXPECT_EQ(rec.attr, 0u);  // missing fields are zero

  // Fields of other readers' dumps that the message base assigns itself.
  ASSERT_TRUE(parseMessageLine(R"({"num": 1, "uid": 9, "times_read": 0, "cost": 0, )"
                               R"("umsgid_field": 4, "clen": 3, "text_len": 2, "orig": []})",
                               rec, error))
      << error.reason;
  // An empty orig array is accepted and gives four zeros, although a partly filled one such as [1,
  // 2, 3] is refused.
  EXPECT_EQ(rec.orig, (std::array<std::uint16_t, 4>{}));
}

TEST(MessageLine, RejectsWhatIsNotAMessageWithItsColumn) {
  struct Case {
    const char* line;
    std::size_t column;
    const char* reason;
  };
  // Columns count bytes from 1. A fault in a whole value points at its start: in {"from": "x} the
  // opening quote is byte 10. A fault inside a string points at the byte concerned, so the raw tab
  // after a is at 12, and input that ends too early points one past the end, 13 for a line of 12
  // bytes. In an array, an element of the wrong kind has its own column (14 for "2"), but a wrong
  // count or range has that of the bracket. The reason need only contain the text given here.
  const Case cases[] = {
      {"", 1, "starting with '{'"},
      {"[1]", 1, "starting with '{'"},
      {"{\"from\": \"x\"", 13, "expected ',' or '}'"},
      {"{\"from\": \"x}", 10, "closing quote"},
      {"{\"from\": \"x\"} {}", 15, "unexpected text"},
      {"{\"bogus\": 1}", 2, "unknown field \"bogus\""},
      {"{\"from\": \"a\", \"from\": \"b\"}", 15, "given twice"},
      {"{\"attr\": \"1\"}", 10, "must be a whole number"},
      {"{\"from\": 1}", 10, "must be a string"},
      {"{\"orig\": 1}", 10, "must be an array"},
      {"{\"attr\": null}", 10, "expected a string, a whole number"},
      {"{\"attr\": true}", 10, "expected a string, a whole number"},
      {"{\"attr\": {}}", 10, "expected a string, a whole number"},
      {"{\"orig\": [1, \"2\", 3, 4]}", 14, "only whole numbers"},
      {"{\"orig\": [[1]]}", 11, "only whole numbers"},
      {"{\"attr\": 1.5}", 10, "only whole numbers"},
      {"{\"attr\": 1e3}", 10, "only whole numbers"},
      {"{\"attr\": 01}", 10, "leading zeros"},
      {"{\"attr\": -1}", 10, "outside 0..4294967295"},
      {"{\"attr\": 4294967296}", 10, "outside"},
      {"{\"attr\": 99999999999999999999999}", 10, "out of range"},
      {"{\"utc_ofs\": 32768}", 13, "outside -32768..32767"},
      {"{\"orig\": [1, 2, 3]}", 10, "needs 4 numbers"},
      {"{\"orig\": [1, 2, 3, 65536]}", 10, "outside 0..65535"},
      {"{\"date_written\": [1]}", 18, "needs 2 numbers"},
      {"{\"replies\": [1,2,3,4,5,6,7,8,9,10]}", 13, "at most 9"},
      {"{\"from\": \"\\u0100\"}", 11, "beyond U+00FF"},
      {"{\"from\": \"\xe2\x82\xac\"}", 11, "beyond U+00FF"},
      {"{\"from\": \"\xc3\"}", 11, "invalid UTF-8"},
      {"{\"from\": \"\xff\"}", 11, "invalid UTF-8"},
      {"{\"from\": \"\\u12\"}", 15, "four hex digits"},
      {"{\"from\": \"\\x\"}", 12, "unknown escape"},
      {"{\"from\": \"a\tb\"}", 12, "control byte"},
      {"{\"text\": \"a\\u0000b\"}", 10, "may not hold NUL"},
      {"{\"from\": \"123456789012345678901234567890123456\"}", 10, "more than 35 bytes"},
      {"{\"ftsc_date\": \"12345678901234567890\"}", 15, "more than 19 bytes"},
  };
  // The record and the error are new for each case, so a column left by an earlier line cannot
  // satisfy a later one.
  for (const Case& c : cases) {
    MessageRecord rec;
    ParseError error;
    EXPECT_FALSE(parseMessageLine(c.line, rec, error)) << c.line;
    EXPECT_EQ(error.column, c.column) << c.line << ": " << error.reason;
    EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.line << ": " << error.reason;
  }
  // A field filled to its width less one is still accepted.
  MessageRecord rec;
  ParseError error;
  EXPECT_TRUE(parseMessageLine("{\"from\": \"12345678901234567890123456789012345\"}", rec, error));
}

TEST(MessageLine, SurvivesMangledInput) {
  // Random truncations, byte flips and insertions of a valid line: every outcome is either a
  // record or an error whose column lies within the line (and, under the sanitizers, no read
  // outside it).
  const std::string base = kSampleLine;
  // The fixed seed makes every run try the same 5000 lines, so a failure can be repeated.
  std::mt19937 random(20241222);
  // These bytes are mostly JSON punctuation and pieces of escapes and numbers, plus a control byte
  // and bytes that break UTF-8. The dash is a plain character, not a range.
  const char interesting[] = "{}[]\",:\\u0-9e. \x01\x80\xc3\xff";
  for (int round = 0; round < 5000; ++round) {
    std::string line = base;
    const int edits = 1 + static_cast<int>(random() % 4);
    // A cut at position 0 empties the line; the loop must then stop, since the next position is
    // taken modulo the size and would divide by zero.
    for (int e = 0; e < edits && !line.empty(); ++e) {
      const std::size_t at = random() % line.size();
      // The array size counts the literal's closing NUL, so one is taken off to keep it from being
      // picked.
      const char c = interesting[random() % (sizeof interesting - 1)];
      switch (random() % 3) {
        case 0: line.resize(at); break;
        case 1: line[at] = c; break;
        default: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c); break;
      }
    }
    MessageRecord rec;
    ParseError error;
    if (!parseMessageLine(line, rec, error)) {
      EXPECT_GE(error.column, 1u) << line;
      // One past the end is allowed because a line that stops too soon is reported there; an
      // emptied line can therefore only give column 1.
      EXPECT_LE(error.column, line.size() + 1) << line;
      EXPECT_FALSE(error.reason.empty());
    }
  }
}
