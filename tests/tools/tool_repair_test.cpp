// tool_repair_test.cpp: quarix-msg check --repair on Squish bases left the way a crash leaves
// them, on damage the library does not mend, and on *.MSG areas.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

using tool_test::readFile;
using tool_test::RunResult;
using tool_test::writeFile;

namespace {

std::string messageLine(int n) {
  return std::string(R"({"from": "Sender )") + std::to_string(n) +
         R"(", "to": "All", "subj": "Note", "ctrl": "\u0001AREA:RU.TEST\u0001MSGID: 2:5020/52 )" +
         std::to_string(n) + R"(", "text": "Line one\rLine )" + std::to_string(n) + R"(\r"})" +
         "\n";
}

std::string messages(int from, int to) {
  std::string all;
  for (int n = from; n <= to; ++n) all += messageLine(n);
  return all;
}

void putLe32(std::string& bytes, std::size_t at, unsigned value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

unsigned le32(const std::string& bytes, std::size_t at) {
  unsigned v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

class QuarixMsgRepair : public tool_test::ScratchTest {
 public:
  std::string area() const { return "$" + path("base"); }
  std::string sqd() const { return path("base.sqd"); }
  std::string sqi() const { return path("base.sqi"); }
  std::string upperSqd() const { return path("base.SQD"); }

 protected:

  // A base of messages 1..count and its dump as written.
  std::string makeBase(int count) const {
    EXPECT_EQ(runTool({"add", area()}, messages(1, count)).exitCode, 0);
    const RunResult dump = runTool({"dump", area()});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    return dump.out;
  }
};

// States a crash leaves and the repair mends: afterwards every message is there again, byte
// for byte as it was written, and the report names what changed.
TEST_F(QuarixMsgRepair, MendsWhatACrashLeaves) {
  struct Case {
    const char* name;
    void (*damage)(const QuarixMsgRepair&);
    std::vector<std::string> reported;
  };
  const Case cases[] = {
      {"index truncated to zero",
       [](const QuarixMsgRepair& t) { writeFile(t.sqi(), ""); },
       {"before: $BASE: 3 messages, sound\n", "changed: index rebuilt (.sqi 0 bytes -> 36 bytes)\n"}},
      {"index cut inside its second entry",
       [](const QuarixMsgRepair& t) {
         std::filesystem::resize_file(t.sqi(), 20);
       },
       {"changed: index rebuilt (.sqi 20 bytes -> 36 bytes)\n"}},
      {"header counts one message",
       [](const QuarixMsgRepair& t) {
         std::string data = readFile(t.sqd());
         putLe32(data, 4, 1);  // num_msg
         putLe32(data, 8, 1);  // high_msg
         writeFile(t.sqd(), data);
       },
       {"before: $BASE: 1 messages, sound\n", "changed: messages counted 1 -> 3\n",
        "changed: highest message number 1 -> 3\n", "changed: messages readable 1 -> 3\n",
        "changed: message 2 (UID 2) became readable\n",
        "changed: message 3 (UID 3) became readable\n"}},
      // The library makes base.SQI beside an upper-case data file; that is the index to watch.
      {"upper-case data file without its index",
       [](const QuarixMsgRepair& t) {
         std::filesystem::rename(t.sqd(), t.upperSqd());
         std::filesystem::remove(t.sqi());
       },
       {"changed: index rebuilt (.sqi missing -> 36 bytes)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"base.sqd", "base.sqi", "base.SQD", "base.SQI"}) {
      std::filesystem::remove(path(name));
    }
    const std::string written = makeBase(3);
    c.damage(*this);

    const RunResult r = runTool({"check", "--repair", area()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (std::string want : c.reported) {
      const std::size_t at = want.find("$BASE");
      if (at != std::string::npos) want.replace(at, 5, area());
      EXPECT_TRUE(contains(r.out, want)) << "missing: " << want << "in:\n" << r.out;
    }
    EXPECT_FALSE(contains(r.out, "changed: nothing")) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n" + area() + ": 3 messages, sound\n")) << r.out;
    EXPECT_EQ(runTool({"dump", area()}).out, written);

    // Mended once: a second repair finds nothing to change.
    const RunResult again = runTool({"check", "--repair", area()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "before: " + area() + ": 3 messages, sound\n"
                         "repair: the area was locked and let go, so the library mended what "
                         "it could\n"
                         "changed: nothing\n" +
                             area() + ": 3 messages, sound\n");
  }
}

// A writer that died after linking its new frame into the chain and before the index and the
// header: the frame is in the chain but not counted.  The repair counts and indexes it.
TEST_F(QuarixMsgRepair, IndexesAFrameLinkedButNotCounted) {
  const std::string two = makeBase(2);
  const std::string headerOfTwo = readFile(sqd()).substr(0, 256);
  const std::string indexOfTwo = readFile(sqi());
  ASSERT_EQ(runTool({"add", area()}, messageLine(3)).exitCode, 0);
  const std::string written = runTool({"dump", area()}).out;
  std::string data = readFile(sqd());
  data.replace(0, 256, headerOfTwo);
  writeFile(sqd(), data);
  writeFile(sqi(), indexOfTwo);

  const RunResult r = runTool({"check", "--repair", area()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "before: " + area() + ": 2 messages, sound\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "changed: messages counted 2 -> 3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "changed: message 3 (UID 3) became readable\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "changed: index rebuilt (.sqi 24 bytes -> 36 bytes)\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(area() + ": 3 messages, sound\n")) << r.out;
  EXPECT_EQ(runTool({"dump", area()}).out, written);
  // The two messages readable before are the first two, unchanged.
  EXPECT_EQ(written.substr(0, two.size()), two);
}

// A frame overwritten in the middle of the base is damage, not an interrupted update: the
// library leaves it for an operator.  Nothing changes, nothing readable is lost, exit 1.
TEST_F(QuarixMsgRepair, LeavesDamageItCannotMend) {
  makeBase(3);
  const std::string index = readFile(sqi());
  std::string data = readFile(sqd());
  const unsigned second = le32(index, 12);
  ASSERT_LT(second + 4, data.size());
  data.replace(second, 4, "XXXX");
  writeFile(sqd(), data);
  const RunResult dumpBefore = runTool({"dump", area()});
  ASSERT_EQ(dumpBefore.exitCode, 1);
  ASSERT_EQ(std::count(dumpBefore.out.begin(), dumpBefore.out.end(), '\n'), 2) << dumpBefore.out;

  const RunResult r = runTool({"check", "--repair", area()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "before: damaged: message 2 cannot be opened.")) << r.out;
  EXPECT_TRUE(contains(r.out, "changed: nothing\nrepair: the library did not mend the damage below; the area is "
                               "as it was found\ndamaged: message 2 cannot be opened.")) << r.out;
  EXPECT_TRUE(r.out.ends_with(area() + ": 2 messages, damaged\n")) << r.out;
  EXPECT_EQ(readFile(sqd()), data);
  EXPECT_EQ(readFile(sqi()), index);
  const RunResult dumpAfter = runTool({"dump", area()});
  EXPECT_EQ(dumpAfter.out, dumpBefore.out);
}

TEST_F(QuarixMsgRepair, MissingBaseAndMsgAreas) {
  RunResult r = runTool({"check", "--repair", area()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.out, "before: damaged: cannot open the area. MSGAPI: File does not exist"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(area() + ": 0 messages, damaged\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(sqd()));

  const std::string msgs = path("msgs");
  ASSERT_EQ(runTool({"add", msgs}, messages(1, 2)).exitCode, 0);
  r = runTool({"check", "--repair", msgs});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "repair: a *.MSG area has nothing to repair (each message is its own file); "
                   "checking it\n" + msgs + ": 2 messages, sound\n");
  std::filesystem::resize_file(dir_ / "msgs" / "3.msg", 100);  // message 2, inside its header
  r = runTool({"check", "--repair", msgs});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.ends_with(msgs + ": 1 messages, damaged\n")) << r.out;
  EXPECT_EQ(std::filesystem::file_size(dir_ / "msgs" / "3.msg"), 100u);
  EXPECT_EQ(runTool({"check", "--repair", "--repair", msgs}).exitCode, 2);
}

// A chain cut behind message 2 with the index gone: only the frames tell that messages 3 and
// 4 exist.  The library rebuilds the base from them when check opens it, and check says so
// before it lists what it found: every message, as written.
TEST_F(QuarixMsgRepair, CheckSaysWhatTheLibraryRebuiltFromTheFrames) {
  const std::string written = makeBase(4);
  std::string data = readFile(sqd());
  const unsigned second = le32(readFile(sqi()), 12);
  putLe32(data, second + 4, 0);  // message 2's next link
  writeFile(sqd(), data);
  std::filesystem::remove(sqi());

  const RunResult r = runTool({"check", area()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("mended: the library mended the area when it opened it: the message "
                                "file changed (.sqd ")) << r.out;
  EXPECT_TRUE(contains(r.out, "the index was rebuilt (.sqi missing -> 48 bytes)\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with(area() + ": 4 messages, sound\n")) << r.out;
  EXPECT_EQ(runTool({"dump", area()}).out, written);
  // Mended once: the next check changes nothing and says nothing of it.
  EXPECT_EQ(runTool({"check", area()}).out, area() + ": 4 messages, sound\n");
}
