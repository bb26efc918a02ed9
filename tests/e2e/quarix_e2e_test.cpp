// quarix_e2e_test.cpp: runs the built programs in a scratch directory and compares their
// standard error byte for byte, and their exit codes, with what the table expects.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/driver/driver_fixture.h"
#include "tests/support/process_runner.h"

using namespace quarix;

namespace {

using test_support::ProcessResult;
using test_support::runProgram;

// One row: arguments, files in the working directory, expected standard error, exit code.
struct Row {
  // Shown with each failed expectation, since all rows run inside one test.
  const char* name;
  std::vector<std::string> args;
  FileSet files;
  std::string standardError;
  int exitCode;
};

std::string lines(const std::vector<std::string>& l) { return consoleText(l); }

// Longer than the 32,766 bytes the program's string type can hold, for the rows about overlong
// arguments and values.
const std::string kHuge(40000, 'H');

// Built when the test runs, because the rows copy from the global texts, which must be initialized
// first.
std::vector<Row> table() {
  // The length is given because the text holds a zero byte, where the constructor would otherwise
  // stop: 16 characters up to the dash, the zero, CR and LF make 19. The zero stands where a lone
  // dash or slash has no switch letter to show.
  const std::string nulSwitch("invalid switch -\0\r\n", 19);
  // Each row ends before any message is read: a rejected command line gives the usage text and
  // exit code 1, a failing configuration gives exit code 2 without it. The line numbers count from
  // 1 and include blank and comment lines, so Output after two blank lines is reported as
  // bad.cfg(3). A bare Junk is itself an error, so placed last it shows which line stopped the
  // reading: if the earlier fault is named instead, the run never got that far.
  return {
      {"question mark", {"-?"}, {}, kBanner + kUsage, 1},
      {"slash question mark", {"/?"}, {}, kBanner + kUsage, 1},
      {"unknown switch stops at once", {"-x", "-b", "P"}, {}, kBanner + lines({"invalid switch -x"}) + kUsage, 1},
      {"letters are case-sensitive", {"-R"}, {}, kBanner + lines({"invalid switch -R"}) + kUsage, 1},
      {"lone dash", {"-"}, {}, kBanner + nulSwitch + kUsage, 1},
      {"lone slash", {"/"}, {}, kBanner + nulSwitch + kUsage, 1},
      {"not a switch", {"-r", "BAD_MSGS"}, {}, kBanner + lines({"invalid command line: BAD_MSGS"}) + kUsage, 1},
      {"missing response file", {"@missing.txt"}, {}, kBanner + lines({"invalid command line: @missing.txt"}) + kUsage, 1},
      {"response file lines are arguments",
       {"@args.txt"}, {{"args.txt", "-r\r\n-b X:\\Bad\r\n-q\r\n"}},
       kBanner + lines({"invalid switch -q"}) + kUsage, 1},
      {"response file names itself",
       {"@self.rsp"}, {{"self.rsp", "-r\n@self.rsp\n"}},
       kBanner + lines({"invalid command line: @self.rsp"}) + kUsage, 1},
      {"response files name each other",
       {"@a.rsp"}, {{"a.rsp", "-u\n@b.rsp\n"}, {"b.rsp", "-l\n@a.rsp\n"}},
       kBanner + lines({"invalid command line: @a.rsp"}) + kUsage, 1},
      {"response file line too long for a path",
       {"@long.rsp"}, {{"long.rsp", "-b" + kHuge + "\n"}},
       kBanner + lines({"invalid command line: -b" + kHuge}) + kUsage, 1},
      {"no configuration file", {}, {}, kBanner + lines({"unable to access access: Quarix.Cfg"}), 2},
      {"empty configuration name", {"-c", ""}, {{"Quarix.Cfg", ""}}, kBanner, 2},
      {"other configuration file",
       {"-c", "other.cfg"}, {{"Quarix.Cfg", "Bogus\n"}, {"other.cfg", "Junk\n"}},
       kBanner + lines({"other.cfg(1)  keyword missing value"}), 2},
      {"unknown keyword on line 3",
       {}, {{"Quarix.Cfg", "; Quarix.Cfg\r\nQuarix $Bad\r\nSqish Squish.Cfg\r\nJunk\r\n"}},
       kBanner + lines({"Quarix.Cfg(3)  unknown keyword: Sqish"}), 2},
      {"configuration value too long",
       {}, {{"Quarix.Cfg", "Output " + kHuge + "\nJunk\n"}},
       kBanner + lines({"Quarix.Cfg(1)  syntax error: " + kHuge}), 2},
      {"damaged configuration",
       {}, {{"Quarix.Cfg", std::string("\x01\x02zap\x7f\xff, rest\n", 12)}},
       kBanner + lines({"Quarix.Cfg(1)  unknown keyword: \x01\x02zap\x7f\xff"}), 2},
      {"squish configuration missing",
       {}, {{"Quarix.Cfg", "Squish Squish.Cfg\nJunk\n"}},
       kBanner + "Reading Squish.Cfg... " + lines({"unable to access access: Squish.Cfg"}), 2},
      {"warnings and Squish before a failing line",
       {"-r", "-l"},
       {{"Quarix.Cfg", "Squish Squish.Cfg\nBadAreas Missing.Lst Other.Lst\nBadArea *.TEST ; all tests\nJunk\n"},
        {"Squish.Cfg", "EchoArea FIDONEWS C:\\Msgs\\Fn\n"}},
       kBanner + lines({"Reading Squish.Cfg... ", "Quarix.Cfg(2)  Warning: unable to open badareas list: Missing.Lst",
                        "Quarix.Cfg(4)  keyword missing value"}),
       2},
      {"switch values and a failing configuration",
       {"-b", "X:\\Bad", "-c", "bad.cfg"}, {{"bad.cfg", "\n\n  Output\n"}},
       kBanner + lines({"bad.cfg(3)  keyword missing value"}), 2},
  };
}

// The parameter is the path of the program to run, so both programs must pass the same rows with
// the same bytes.
class QuarixEndToEnd : public ScratchDirTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuarixEndToEnd, Table) {
  const std::string program = GetParam();
  // The working directory is a fresh one below the scratch directory, so the captured
  // outputs never show up among the program's files.
  const std::string work = dir_ + "/work";
  for (const Row& row : table()) {
    // Clears what the previous row left. The folder below has the same path for every row, and
    // create_directory answers false when it already exists.
    lay({});
    ASSERT_TRUE(std::filesystem::create_directory(work));
    // Binary mode keeps CR LF and stray bytes as the row gives them. The stream is a temporary
    // that closes at the end of this statement, so the file is complete before the program starts.
    for (const auto& [name, bytes] : row.files) std::ofstream(work + "/" + name, std::ios::binary) << bytes;
    const ProcessResult r = runProgram(program, row.args, work);
    // These are expectations, not assertions, so one failing row does not hide the rows after it.
    EXPECT_EQ(r.exitCode, row.exitCode) << row.name;
    EXPECT_EQ(r.err, row.standardError) << row.name;
    EXPECT_EQ(r.out, "") << row.name;
  }
}

#if QUARIX_FAULT_HOOKS
// Every allocation of a run that ends at its configuration fails in turn: the program never
// crashes and never reports success; the console shows the banner whenever its buffer exists.
TEST_P(QuarixEndToEnd, FailingAllocationsNeverCrash) {
  const std::string program = GetParam();
  const std::string work = dir_ + "/work";
  // Together these files take the run through a response file, an area list, a Squish
  // configuration and an Uplink entry. The sixth line of Quarix.Cfg then fails for want of a
  // value, which ends the run before it opens any area.
  const FileSet files = {
      {"args.rsp", "-r\n-c\nQuarix.Cfg\n"},
      {"Quarix.Cfg", "Quarix Bad\nBadArea A B\nBadAreas Bad.Lst\nSquish Squish.Cfg\nUplink 1:2/3 RU.* . -$\nJunk\n"},
      {"Bad.Lst", "X\nY\n"},
      {"Squish.Cfg", "EchoArea ONE p\nEchoArea TWO p\n"},
  };
  // What the console shows when no allocation failure disturbs the run; the exit code is then 2.
  const std::string normal = kBanner + "Reading Squish.Cfg... \r\nQuarix.Cfg(6)  keyword missing value\r\n";
  bool reachedTheEnd = false;
  // Each round refuses a later allocation than the one before. The bound of 400 only keeps the
  // loop finite.
  for (int n = 1; n <= 400 && !reachedTheEnd; ++n) {
    lay({});
    ASSERT_TRUE(std::filesystem::create_directory(work));
    for (const auto& [name, bytes] : files) std::ofstream(work + "/" + name, std::ios::binary) << bytes;
    // The setting goes into the environment of the started program, not of the test itself.
    const ProcessResult r = runProgram(program, {"@args.rsp"}, work, "", {"QUARIX_FAIL_ALLOC=" + std::to_string(n)});
    // The loop ends only when the normal console text comes with exit code 2; the same text with
    // another code lets it go on.
    if (r.err == normal) reachedTheEnd = r.exitCode == 2;
    // 1 when the response file could not be expanded (its argument is then rejected).
    EXPECT_TRUE(r.exitCode == 1 || r.exitCode == 2) << "allocation " << n << " exit " << r.exitCode << "\n"
                                                    << r.err;
  }
  // Fails when 400 rounds were too few to get a normal run, so the bound has to grow if the
  // program comes to allocate more.
  EXPECT_TRUE(reachedTheEnd);
}
#endif

INSTANTIATE_TEST_SUITE_P(BothPrograms, QuarixEndToEnd, ::testing::Values(QUARIX_BIN, QUARX32P_BIN),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           // The index follows the order of the paths in Values, so the two must
                           // change together. A path cannot serve as the name, because GoogleTest
                           // allows only letters, digits and underscores there.
                           return std::string(param.index == 0 ? "quarix" : "quarx32p");
                         });

}  // namespace
