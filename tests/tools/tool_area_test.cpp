// tool_area_test.cpp: quarix-msg over real areas of both formats: add and dump round trips,
// agreement with the reference reader, list and show output, and check on damaged areas.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/tools/tool_runner.h"

using tool_test::RunResult;

namespace {

// Dump lines that survive both formats: 16-bit attributes, zone 0 (the default zone, so *.MSG
// needs no INTL), no points, one reply link, no UTC offset, plausible stamps, and a text that
// does not begin like a kludge line.  Numbers and UIDs are those of a new area.
const char* const kPortableLines[] = {
    R"({"num": 1, "uid": 1, "attr": 257, "from": "Ivan Petrov", "to": "All", "subj": )"
    R"("kernel \"6.12\" \\ test", "orig": [0, 5020, 52, 0], "dest": [0, 5020, 0, 0], )"
    R"("date_written": [22934, 28672], "date_arrived": [22934, 28928], "utc_ofs": 0, )"
    R"("replyto": 0, "replies": [2, 0, 0, 0, 0, 0, 0, 0, 0], "ftsc_date": )"
    R"("22 Dec 24  14:00:00", "ctrl": "\u0001AREA:RU.LINUX\u0001MSGID: 2:5020/52 a7e183bf", )"
    R"("text": "\u008f\u00e0\u00a8\u00a2\u00a5\u00e2!\r\u001b[2J tab\there\r * Origin: Moscow (2:5020/52)\r"})",
    R"({"num": 2, "uid": 2, "attr": 0, "from": "", "to": "", "subj": "", "orig": [0, 0, 0, 0], )"
    R"("dest": [0, 0, 0, 0], "date_written": [22934, 28672], "date_arrived": [22934, 28672], )"
    R"("utc_ofs": 0, "replyto": 1, "replies": [0, 0, 0, 0, 0, 0, 0, 0, 0], "ftsc_date": )"
    R"("22 Dec 24  14:00:00", "ctrl": "", "text": ""})",
};

// Squish keeps every XMSG field: 32-bit attributes, zones, points, all reply links.
const char* const kSquishLines[] = {
    R"({"num": 1, "uid": 1, "attr": 65793, "from": "\u00ff\u0080", "to": "Sysop", "subj": "x", )"
    R"("orig": [2, 5020, 52, 7], "dest": [65535, 1, 2, 3], "date_written": [1, 2], )"
    R"("date_arrived": [65535, 65535], "utc_ofs": -60, "replyto": 4294967295, "replies": )"
    R"([1, 2, 3, 4, 5, 6, 7, 8, 9], "ftsc_date": "", "ctrl": "\u0001PID: X\u0001AREA:A.B", )"
    R"("text": "\u0001\u0002\u007f\r\n"})",
};

std::string joinLines(const char* const* lines, std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i) all += std::string(lines[i]) + "\n";
  return all;
}

const std::string kPortable = joinLines(kPortableLines, std::size(kPortableLines));
const std::string kSquishOnly = joinLines(kSquishLines, std::size(kSquishLines));

bool sharedPresent() { return std::filesystem::exists(QUARIX_SHARED_DIR "/tools/msgref.py"); }

// The reference reader is a Python program of the Linux side: under wine the Windows job runs
// it there, over the areas the Windows build wrote (tools/windows-smoke.sh).
#if defined(_WIN32)
constexpr bool kReferenceReaderRuns = false;
#else
constexpr bool kReferenceReaderRuns = true;
#endif

}  // namespace

class AreaTest : public tool_test::ScratchTest {
 protected:
  // quarix-msg's dump against msgref's, line by line (compare_dump.py says what is compared).
  void compareWithMsgref(const std::string& where) const {
    const RunResult r = runProgram("python3", {QUARIX_TOOL_TESTS_DIR "/compare_dump.py",
                                               QUARIX_SHARED_DIR "/tools/msgref.py",
                                               QUARIX_MSG_BIN, where});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  }
};

class QuarixMsgArea : public AreaTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool squish() const { return GetParam(); }
  std::string area(const std::string& name = "area") const {
    return (squish() ? "$" : "") + path(name);
  }
  // The UID of the nth new message: Squish counts from 1; a *.MSG area never creates 1.msg
  // (it may be a high-water-mark file), so its files start at 2.
  std::string uid(int n) const { return std::to_string(squish() ? n : n + 1); }
  // Dump lines written for a new area, with the UIDs this format gives them.
  std::string withUids(std::string lines) const {
    if (squish()) return lines;
    for (int n = 9; n >= 1; --n) {
      const std::string from = "\"uid\": " + std::to_string(n) + ",";
      const std::string to = "\"uid\": " + uid(n) + ",";
      for (std::size_t at = lines.find(from); at != std::string::npos;
           at = lines.find(from, at + to.size())) {
        lines.replace(at, from.size(), to);
      }
    }
    return lines;
  }
};

TEST_P(QuarixMsgArea, AddThenDumpGivesTheLinesBack) {
  const std::string input = squish() ? kPortable + kSquishOnly : kPortable;
  RunResult r = runTool({"add", area()}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = runTool({"dump", area()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  if (squish()) {
    // The third line was added as message 3.
    std::string want = input;
    const std::string third = kSquishLines[0];
    const std::string firstKeys = R"({"num": 1, "uid": 1, )";
    want.replace(want.find(third), firstKeys.size(), R"({"num": 3, "uid": 3, )");
    EXPECT_EQ(r.out, want);
  } else {
    EXPECT_EQ(r.out, withUids(input));
  }

  // A second add appends behind what is there.
  ASSERT_EQ(runTool({"add", area()}, std::string(kPortableLines[1]) + "\n").exitCode, 0);
  r = runTool({"dump", area()});
  const std::size_t lastLine = r.out.rfind("{\"num\": ");
  ASSERT_NE(lastLine, std::string::npos);
  const std::string expectNum = squish() ? "{\"num\": 4, \"uid\": 4," : "{\"num\": 3, \"uid\": 4,";
  EXPECT_EQ(r.out.compare(lastLine, expectNum.size(), expectNum), 0) << r.out;
}

TEST_P(QuarixMsgArea, DumpAgreesWithTheReferenceReader) {
  if (!kReferenceReaderRuns) GTEST_SKIP() << "the reference reader runs on the Linux side of the Windows job";
  if (!sharedPresent()) GTEST_SKIP() << "no " QUARIX_SHARED_DIR "/tools/msgref.py";
  const std::string input = squish() ? kPortable + kSquishOnly : kPortable;
  // An area this library wrote, read by both.
  ASSERT_EQ(runTool({"add", area("ours")}, input).exitCode, 0);
  compareWithMsgref(area("ours"));
  // An area the reference wrote, read by both.
  const RunResult made = runProgram(
      "python3", {QUARIX_SHARED_DIR "/tools/msgref.py", "make", area("theirs")}, input);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  compareWithMsgref(area("theirs"));
}

TEST_P(QuarixMsgArea, ListAndShow) {
  ASSERT_EQ(runTool({"add", area()}, kPortable).exitCode, 0);
  RunResult r = runTool({"list", area()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\t" + uid(1) + "\tIvan Petrov\tAll\tkernel \"6.12\" \\ test\t0:5020/52.0\tRU.LINUX\n"
            "2\t" + uid(2) + "\t\t\t\t0:0/0.0\t\n");

  r = runTool({"show", area(), "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Message:   1 (UID " + uid(1) + ")\n"
            "From:      Ivan Petrov (0:5020/52.0)\n"
            "To:        All (0:5020/0.0)\n"
            "Subject:   kernel \"6.12\" \\ test\n"
            "Attr:      0x00000101\n"
            "Written:   2024-12-22 14:00:00\n"
            "Arrived:   2024-12-22 14:08:00\n"
            "Date:      22 Dec 24  14:00:00\n"
            "UTC ofs:   0\n"
            "Reply to:  0\n"
            "Replies:   2 0 0 0 0 0 0 0 0\n"
            "Kludges:\n"
            "^AAREA:RU.LINUX\n"
            "^AMSGID: 2:5020/52 a7e183bf\n"
            "Text:\n"
            "\x8f\xe0\xa8\xa2\xa5\xe2!\n"
            "^[[2J tab^Ihere\n"
            " * Origin: Moscow (2:5020/52)\n");

  r = runTool({"show", area(), "3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("message 3 cannot be opened. MSGAPI: "), std::string::npos) << r.err;
}

TEST_P(QuarixMsgArea, CheckSoundAndEmpty) {
  ASSERT_EQ(runTool({"add", area()}, kPortable).exitCode, 0);
  RunResult r = runTool({"check", area()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, area() + ": 2 messages, sound\n");

  ASSERT_EQ(runTool({"add", area("empty")}, "").exitCode, 0);  // creates an empty area
  r = runTool({"check", area("empty")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, area("empty") + ": 0 messages, sound\n");
  EXPECT_EQ(runTool({"dump", area("empty")}).out, "");
}

INSTANTIATE_TEST_SUITE_P(BothFormats, QuarixMsgArea, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Squish" : "Msg"; });

class QuarixMsgSquish : public AreaTest {};

TEST_F(QuarixMsgSquish, CheckReportsADamagedFrame) {
  const std::string area = "$" + path("bad");
  ASSERT_EQ(runTool({"add", area}, kPortable + kSquishOnly).exitCode, 0);
  // The second index entry gives the second frame's offset; spoil that frame's id.
  const std::string index = tool_test::readFile(path("bad.sqi"));
  ASSERT_GE(index.size(), 24u);
  const auto* entry = reinterpret_cast<const unsigned char*>(index.data()) + 12;
  const long frame = entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<long>(entry[3]) << 24;
  std::FILE* data = std::fopen(path("bad.sqd").c_str(), "r+b");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(std::fseek(data, frame, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite("XXXX", 1, 4, data), 4u);
  std::fclose(data);

  const RunResult r = runTool({"check", area});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("damaged: message 2 cannot be opened. MSGAPI: Invalid/corrupted file\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(area + ": 2 messages, damaged\n"), std::string::npos) << r.out;
  // A dump stops at the damaged message and says why.
  const RunResult dump = runTool({"dump", area});
  EXPECT_EQ(dump.exitCode, 1);
  EXPECT_NE(dump.err.find("the area counts 3 messages, 2 could be read"), std::string::npos)
      << dump.err;
}

TEST_F(QuarixMsgSquish, ReadsABaseWrittenByOtherSoftware) {
  if (!kReferenceReaderRuns) GTEST_SKIP() << "the reference reader runs on the Linux side of the Windows job";
  if (!sharedPresent()) GTEST_SKIP() << "no " QUARIX_SHARED_DIR;
  const std::filesystem::path fixture = QUARIX_SHARED_DIR "/fixtures/squish-hpt";
  for (const char* ext : {".sqd", ".sqi", ".sql"}) {
    std::filesystem::copy_file(fixture / (std::string("ru.linux.chainik") + ext),
                               dir_ / (std::string("hpt") + ext));
  }
  const std::string area = "$" + path("hpt");
  const RunResult r = runTool({"check", area});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  compareWithMsgref(area);
}

class QuarixMsgSdm : public AreaTest {};

TEST_F(QuarixMsgSdm, CheckReportsAFileShorterThanItsHeader) {
  const std::string area = path("bad");
  ASSERT_EQ(runTool({"add", area}, kPortable + kPortable).exitCode, 0);
  // Message 2 is the second file; cut it inside its 190-byte header.
  const std::filesystem::path second = dir_ / "bad" / "3.msg";
  ASSERT_TRUE(std::filesystem::exists(second));
  std::filesystem::resize_file(second, 100);

  const RunResult r = runTool({"check", area});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("damaged: message 2 cannot be opened. MSGAPI: Invalid/corrupted file\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(area + ": 3 messages, damaged\n"), std::string::npos) << r.out;
}
