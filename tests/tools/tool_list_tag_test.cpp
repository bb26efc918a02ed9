// tool_list_tag_test.cpp: quarix-msg list --tag over both formats: the program's wildcard
// patterns with letters folded, escapes, the empty pattern for untagged messages, and the
// AREA tag taken by the program's rule.
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

using tool_test::RunResult;

namespace {

// Control information of messages 1..8 (kept alike by both formats) and 9..10 (Squish keeps
// them as written; a *.MSG area turns them into other kludge lines), with the tag each gives.
const char* const kControls[] = {
    R"(\u0001AREA:RU.LINUX\u0001MSGID: 2:5020/52 1)",  // 1 RU.LINUX
    R"(\u0001AREA:ru.linux.chainik)",                   // 2 ru.linux.chainik
    "",                                                 // 3 none
    R"(\u0001MSGID: 1:2/3 1)",                          // 4 none
    R"(\u0001AREA:A*B)",                                // 5 A*B
    R"(\u0001AREAFIX:R50.SYSOP)",                       // 6 R50.SYSOP: the name is a prefix
    R"(\u0001AREA:)",                                   // 7 none: no second token
    R"(\u0001AREA R50.X\u0001AREA:TWO)",                // 8 R50.X: the first item wins
    "xAREA:X",                                          // 9 X: byte 0 counts as a SOH
    R"(\u0001\u0001AREA:Y)",                            // 10 none: an empty item ends the walk
};
constexpr int kPortable = 8;

std::string messagesInput(int count) {
  std::string input;
  for (int i = 0; i < count; ++i) {
    input += std::string(R"({"from": "m)") + std::to_string(i + 1) + R"(", "ctrl": ")" +
             kControls[i] + "\"}\n";
  }
  return input;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

}  // namespace

class QuarixMsgListTag : public tool_test::ScratchTest,
                         public ::testing::WithParamInterface<bool> {
 protected:
  bool squish() const { return GetParam(); }
  std::string area() const { return (squish() ? "$" : "") + path("area"); }
};

TEST_P(QuarixMsgListTag, SelectsByPattern) {
  const int count = squish() ? 10 : kPortable;
  ASSERT_EQ(runTool({"add", area()}, messagesInput(count)).exitCode, 0);
  const RunResult all = runTool({"list", area()});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const std::vector<std::string> lines = splitLines(all.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count)) << all.out;
  // The tags as listed, so that the selection is checked against the tag the rule took.
  ASSERT_EQ(lines[7].substr(lines[7].rfind('\t')), "\tR50.X\n");

  struct Case {
    const char* pattern;
    std::vector<int> portable;  // messages 1..8 selected
    std::vector<int> squishOnly;  // of 9..10
  };
  const Case cases[] = {
      {"RU.*", {1, 2}, {}},                  // letter case ignored both ways
      {"ru.linux", {1}, {}},                 // the whole tag must match
      {"RU.LINUX.*", {2}, {}},
      {"*", {1, 2, 5, 6, 8}, {9}},           // every tag; untagged messages are not selected
      {"", {3, 4, 7}, {10}},                 // only the untagged messages
      {"A\\*B", {5}, {}},                    // an escaped star is a star
      {"A\\*", {}, {}},
      {"a?b", {5}, {}},
      {"r50.*", {6, 8}, {}},
      {"[rx]*", {1, 2, 6, 8}, {9}},          // a set, folded
      {"[^r]*", {5}, {9}},
      {"[a-f]\\*[A-B]", {5}, {}},
      {"\\x", {}, {9}},                      // a backslash before a plain letter is the letter
      {"RU.LINU", {}, {}},
      {"ru.[", {}, {}},                      // an unterminated set accepts nothing
  };
  for (const Case& c : cases) {
    std::string want;
    for (int n : c.portable) want += lines[static_cast<std::size_t>(n - 1)];
    if (squish()) {
      for (int n : c.squishOnly) want += lines[static_cast<std::size_t>(n - 1)];
    }
    const RunResult r = runTool({"list", "--tag", c.pattern, area()});
    EXPECT_EQ(r.exitCode, 0) << c.pattern << "\n" << r.err;
    EXPECT_EQ(r.out, want) << "pattern \"" << c.pattern << "\"";
  }
}

TEST_P(QuarixMsgListTag, CommandLine) {
  ASSERT_EQ(runTool({"add", area()}, messagesInput(2)).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    const char* inStderr;
  };
  const Case cases[] = {
      {{"list", "--tag"}, "--tag needs a PATTERN"},
      {{"list", "--tag", "RU.*"}, "needs an AREA"},
      {{"list", "--tag", "a", "--tag", "b", area()}, "does not take the option \"--tag\""},
      {{"list", "--tags", "a", area()}, "does not take the option \"--tags\""},
      {{"dump", "--tag", "a", area()}, "dump does not take the option \"--tag\""},
      {{"list", "--repair", area()}, "list does not take the option \"--repair\""},
      {{"list", "--tag", "a", area(), "extra"}, "too many arguments"},
  };
  for (const Case& c : cases) {
    const RunResult r = runTool(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
    EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << shown << r.err;
  }
  // A missing area fails as the plain list does.
  const RunResult missing = runTool({"list", "--tag", "*", area() + "x"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open the area"), std::string::npos) << missing.err;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, QuarixMsgListTag, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Squish" : "Msg"; });
