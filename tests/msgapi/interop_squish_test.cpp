// interop_squish_test.cpp: the Squish driver against the independent reference tool and a real
// base written by other software.  Skips when the shared reference material is absent.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ref_json.h"
#include "squish_test_util.h"

using namespace sqtest;
using refjson::Json;
using refjson::parseLines;

namespace {

// Holds the library's view of a Squish area against the view of msgref.py, message by message.
// dump() runs the tool on a base and parses its lines, and expectSameAsDump() walks the open area
// beside that list. The tests feed it a copy of an existing base, an area written through the
// library and areas made by the tool. A tool that fails gives an empty list, which the count check
// then reports. Areas that were written to are closed before the tool judges their files.
std::vector<Json> dump(const std::string& base) {
  std::string out;
  // The single quotes keep the shell from expanding the '$', so the tool receives it as part of
  // the name.
  int rc = run("python3 '" + sharedDir() + "/tools/msgref.py' dump '$" + base + "'", &out);
  if (rc != 0) return {};
  return parseLines(out);
}

// Without a NUL, find() gives npos and substr() returns the whole string.
std::string upToNul(const std::string& s) { return s.substr(0, s.find('\0')); }
// A field filled to its last byte has no NUL; strnlen stops at the field's size.
std::string field(const char* p, std::size_t n) { return std::string(p, strnlen(p, n)); }

// Compares every message of the open area with the reference tool's dump of the same base.
void expectSameAsDump(HAREA a, const std::string& base, std::size_t expectCount) {
  std::vector<Json> ref = dump(base);
  // An ASSERT that fails here leaves only this function; the calling test goes on and still closes
  // the area.
  ASSERT_EQ(ref.size(), expectCount);
  ASSERT_EQ(a->num_msg, expectCount);
  for (dword n = 1; n <= a->num_msg; ++n) {
    // Message numbers start at 1, the parsed list at 0.
    const Json& m = ref[n - 1];
    SCOPED_TRACE("message " + std::to_string(n));
    HMSG h = MsgOpenMsg(a, MOPEN_READ, n);
    ASSERT_NE(h, nullptr);
    dword tl = MsgGetTextLen(h), cl = MsgGetCtrlLen(h);
    EXPECT_EQ(static_cast<long long>(cl), m["clen"].num);
    EXPECT_EQ(static_cast<long long>(tl), m["text_len"].num);
    // The extra byte keeps both buffers non-empty, so data() is usable even for a length of 0.
    std::vector<byte> text(tl + 1), ctrl(cl + 1);
    XMSG x;
    ASSERT_EQ(MsgReadMsg(h, &x, 0, tl, text.data(), cl, ctrl.data()), tl);
    ASSERT_EQ(MsgCloseMsg(h), 0);
    EXPECT_EQ(static_cast<long long>(MsgMsgnToUid(a, n)), m["uid"].num);
    // MSGUID is masked out of the tool's value only, so the library must hand out attributes
    // without that bit.
    EXPECT_EQ(static_cast<long long>(x.attr), m["attr"].num & ~static_cast<long long>(MSGUID));
    EXPECT_EQ(field(x.from, 36), m["from"].str);
    EXPECT_EQ(field(x.to, 36), m["to"].str);
    EXPECT_EQ(field(x.subj, 72), m["subj"].str);
    EXPECT_EQ(field(x.ftsc_date, 20), m["ftsc_date"].str);
    EXPECT_EQ(static_cast<long long>(x.orig.zone), m["orig"].arr[0].num);
    EXPECT_EQ(static_cast<long long>(x.orig.net), m["orig"].arr[1].num);
    EXPECT_EQ(static_cast<long long>(x.orig.node), m["orig"].arr[2].num);
    EXPECT_EQ(static_cast<long long>(x.orig.point), m["orig"].arr[3].num);
    EXPECT_EQ(static_cast<long long>(x.dest.net), m["dest"].arr[1].num);
    EXPECT_EQ(static_cast<long long>(x.date_written.date), m["date_written"].arr[0].num);
    EXPECT_EQ(static_cast<long long>(x.date_written.time), m["date_written"].arr[1].num);
    EXPECT_EQ(static_cast<long long>(x.date_arrived.date), m["date_arrived"].arr[0].num);
    EXPECT_EQ(static_cast<long long>(x.replyto), m["replyto"].num);
    EXPECT_EQ(static_cast<long long>(x.replies[0]), m["replies"].arr[0].num);
    // The length may or may not count a closing NUL, so the library's bytes are cut at the first
    // one before comparing.
    EXPECT_EQ(upToNul(std::string(reinterpret_cast<char*>(ctrl.data()), cl)), m["ctrl"].str);
    EXPECT_EQ(upToNul(std::string(reinterpret_cast<char*>(text.data()), tl)), m["text"].str);
    if (::testing::Test::HasFailure()) return;  // one message's diff is enough
  }
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would not
// end the test.
#define SKIP_WITHOUT_SHARED() \
  if (!haveShared()) GTEST_SKIP() << "shared reference material not found at " << sharedDir()

TEST(SquishInterop, RealBaseReadsAsTheReferenceDumpsIt) {
  SKIP_WITHOUT_SHARED();
  ApiSession api;
  TempDir dir;
  std::string fixture = sharedDir() + "/fixtures/squish-hpt/ru.linux.chainik";
  // The test writes to the base later, so it works on a copy; chmod is there because a copy of a
  // read-only file is read-only too.
  ASSERT_EQ(run("cp '" + fixture + ".sqd' '" + fixture + ".sqi' '" + dir.path() + "/' && chmod u+w '" + dir.path() + "'/*"), 0);
  std::string base = dir / "ru.linux.chainik";
  std::string before = fileBytes(base + ".sqd") + fileBytes(base + ".sqi");
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH | MSGTYPE_ECHO);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(MsgGetNextUid(a), 1835u);
  expectSameAsDump(a, base, 1834);
  ASSERT_EQ(MsgCloseArea(a), 0);
  EXPECT_TRUE(before == fileBytes(base + ".sqd") + fileBytes(base + ".sqi")) << "reading changed the base";

  // Writing into the real base keeps it sound for the reference tool.
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(MsgLock(a), 0);
  ASSERT_EQ(MsgKillMsg(a, 1), 0);
  ASSERT_EQ(MsgKillMsg(a, 900), 0);
  ASSERT_TRUE(append(a, sample(3)));
  ASSERT_EQ(MsgUnlock(a), 0);
  // 1834 messages, less two killed, plus one appended.
  EXPECT_EQ(a->num_msg, 1833u);
  ASSERT_EQ(MsgCloseArea(a), 0);
  std::string report;
  EXPECT_TRUE(msgrefSound(base, &report)) << report;
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  expectSameAsDump(a, base, 1833);
  // The appended message comes last and carries the UID that MsgGetNextUid announced before the
  // kills: killing does not give numbers back.
  EXPECT_EQ(MsgMsgnToUid(a, 1833), 1835u);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

TEST(SquishInterop, LibraryWrittenAreaIsSoundAndDumpsAsRead) {
  SKIP_WITHOUT_SHARED();
  ApiSession api;
  TempDir dir;
  std::string base = dir / "written";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  for (int i = 1; i <= 30; ++i) {
    Msg m = sample(i);
    // Multiples of 12 get both this and the counted NUL below.
    if (i % 3 == 0) m.attr = MSGREAD | MSGPRIVATE;  // hashed with bit 31
    if (i % 4 == 0) m.ctrl.push_back('\0');         // with and without a counted NUL
    ASSERT_TRUE(append(a, m));
  }
  // Numbers close up after each kill, so the second 7 hits another message: the ones written as 1,
  // 8, 9 and 23 go.
  for (dword n : {1u, 7u, 7u, 20u}) ASSERT_EQ(MsgKillMsg(a, n), 0);
  ASSERT_TRUE(append(a, sample(40)));  // reuses a freed frame
  ASSERT_EQ(MsgCloseArea(a), 0);
  std::string report;
  ASSERT_TRUE(msgrefSound(base, &report)) << report;
  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  // 30 written, 4 killed, 1 appended.
  expectSameAsDump(a, base, 27);
  ASSERT_EQ(MsgCloseArea(a), 0);
}

TEST(SquishInterop, ReferenceMadeAreasReadIdentically) {
  SKIP_WITHOUT_SHARED();
  ApiSession api;
  TempDir dir;
  std::string json;
  for (int i = 1; i <= 12; ++i) {
    // The doubled backslashes leave the escapes in the JSON for the tool to decode. Attributes
    // alternate between 4 and 0x100, and the text grows by 30 bytes with each message.
    json += "{\"from\": \"Fr\\u00e9d " + std::to_string(i) + "\", \"to\": \"All\", \"subj\": \"s" + std::to_string(i) +
            "\", \"attr\": " + std::to_string(i % 2 ? 4 : 0x100) + ", \"orig\": [2, 5020, " + std::to_string(i) +
            ", 0], \"ctrl\": \"\\u0001AREA:X" + std::to_string(i) + "\\u0001PID: t\", \"text\": \"hello\\r" +
            std::string(static_cast<std::size_t>(i) * 30, 'y') + "\\r\", \"replyto\": " + std::to_string(i) + "}\n";
  }
  writeBytes(dir / "in.json", json);
  for (const char* variant : {"", " --no-nul"}) {
    SCOPED_TRACE(variant);
    // Each variant gets its own base name, as both are made in the same folder.
    std::string base = dir / (std::string("made") + (*variant ? "-nonul" : ""));
    ASSERT_EQ(run("python3 '" + sharedDir() + "/tools/msgref.py' make '$" + base + "'" + variant + " < '" + dir.path() + "/in.json'"), 0);
    HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr);
    expectSameAsDump(a, base, 12);
    ASSERT_EQ(MsgCloseArea(a), 0);
  }
}

}  // namespace
