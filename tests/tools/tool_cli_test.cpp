// tool_cli_test.cpp: quarix-msg's command line, its exit codes and its input checking.
#include <filesystem>

#include "tests/tools/tool_runner.h"

using tool_test::RunResult;

// Runs the quarix-msg program on scratch paths and judges it by exit code, stdout and stderr. A
// malformed command line must end with 2 and an empty stdout, while an area that cannot be opened,
// bad input or a failed write ends with 1. Tests that cover both formats pass a plain path for
// *.MSG and a "$" path for Squish, then look at the disk to see that a failed command created
// nothing.
class QuarixMsgCli : public tool_test::ScratchTest {};

TEST_F(QuarixMsgCli, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* inStdout;
    const char* inStderr;
  };
  const std::string area = path("area");
  // An empty expected string matches any output, because find("") returns 0, so the help rows do
  // not check that stderr is empty. 4294967296 is 2^32, one more than 32 bits hold.
  const Case cases[] = {
      {{"--help"}, 0, "usage: quarix-msg", ""},
      {{"-h"}, 0, "check [--repair] AREA", ""},
      {{"--help"}, 0, "list [--tag PATTERN] AREA", ""},
      {{}, 2, "", "no command given"},
      {{"frobnicate", area}, 2, "", "unknown command \"frobnicate\""},
      {{"list"}, 2, "", "needs an AREA"},
      {{"dump", area, "extra"}, 2, "", "too many arguments"},
      {{"show", area}, 2, "", "show needs an AREA and a message number"},
      {{"show", area, "0"}, 2, "", "message number"},
      {{"show", area, "12x"}, 2, "", "message number"},
      {{"show", area, "4294967296"}, 2, "", "message number"},
      {{"check", "$"}, 2, "", "AREA path is empty"},
      {{"add", ""}, 2, "", "AREA path is empty"},
  };
  for (const Case& c : cases) {
    const RunResult r = runTool(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
    EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << shown << r.out;
    EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << shown << r.err;
    if (c.exitCode == 2) {
      EXPECT_TRUE(r.out.empty()) << shown;
    }
  }
}

TEST_F(QuarixMsgCli, MissingAreaFailsInEveryReadingCommand) {
  for (const std::string& area : {path("none"), "$" + path("none")}) {
    for (const char* command : {"list", "dump"}) {
      const RunResult r = runTool({command, area});
      EXPECT_EQ(r.exitCode, 1) << command << " " << area;
      EXPECT_NE(r.err.find("cannot open the area. MSGAPI: File does not exist"),
                std::string::npos)
          << r.err;
    }
    const RunResult show = runTool({"show", area, "1"});
    EXPECT_EQ(show.exitCode, 1);
    const RunResult check = runTool({"check", area});
    EXPECT_EQ(check.exitCode, 1);
    // Unlike list and dump, check gives the open failure as a finding on stdout.
    EXPECT_NE(check.out.find("damaged: cannot open the area"), std::string::npos) << check.out;
    // Reading must not create the area: a *.MSG area would appear as a directory, a Squish base as
    // none.sqd.
    EXPECT_FALSE(std::filesystem::exists(path("none")));
    EXPECT_FALSE(std::filesystem::exists(path("none.sqd")));
  }
}

TEST_F(QuarixMsgCli, AddChecksAllInputBeforeTouchingTheArea) {
  const std::string input =
      "{\"from\": \"Good\", \"text\": \"fine\\r\"}\n"
      "\n"
      "{\"from\": \"Bad\", \"attr\": \"x\"}\n"
      "{\"from\": \"Good again\"}\n"
      "not json at all\n";
  for (const std::string& area : {path("msgs"), "$" + path("sq")}) {
    const RunResult r = runTool({"add", area}, input);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("standard input, line 3, column 25: field \"attr\" must be a whole "
                         "number"),
              std::string::npos)
        << r.err;
    // A second complaint shows that reading goes on after the first bad line.
    EXPECT_NE(r.err.find("line 5, column 1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing added"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(path("msgs")));
  EXPECT_FALSE(std::filesystem::exists(path("sq.sqd")));
}

#if !defined(_WIN32)
// A file-size limit (ulimit -f) that add reaches in a Squish base's data file: the write that
// meets it fails and add says so, instead of SIGXFSZ ending the tool in the middle of the base.
TEST_F(QuarixMsgCli, AddPastTheFileSizeLimitReportsTheFailedWrite) {
  std::string input;
  // 200 texts of 2001 bytes make about 400,000 bytes, well past the limit of 102,400, so the
  // failure comes after some messages have been written.
  for (int i = 0; i < 200; ++i) input += "{\"from\": \"A\", \"text\": \"" + std::string(2000, 'x') + "\\r\"}\n";
  const test_support::ProcessResult r =
      test_support::runProgram(QUARIX_MSG_BIN, {"add", "$" + path("sq")}, dir_.string(), input, {}, 100 * 1024);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("write failed"), std::string::npos) << r.err;
}
#endif
