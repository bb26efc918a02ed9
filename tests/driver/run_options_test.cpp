// run_options_test.cpp: switches, configuration, defaults, overrides and their precedence.
#include "driver/run_options.h"

#include <string>
#include <vector>

#include "driver_fixture.h"

using namespace quarix;

namespace {

// Builds RunOptions from a command line and a laid configuration file, then checks the settings,
// the console text and the outcome. Construction parses the switches and reads the configuration;
// run() is called afterwards only in the failure test, for its exit code and usage text. build()
// keeps the argument strings in the fixture and hands over a heap object that the test deletes.
class RunOptionsTest : public ScratchDirTest {
 protected:
  // Builds RunOptions from the arguments (after the program name) and keeps the console text.
  std::string build(std::vector<std::string> args, RunOptions*& out) {
    args.insert(args.begin(), "quarix");
    argv_.clear();
    for (std::string& a : args) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    // Moving the vector hands over its buffer, so the strings stay where they are and the pointers
    // already in argv_ remain good. A copy would leave them pointing into args, which ends with
    // this call.
    args_ = std::move(args);
    startCapture();
    out = new RunOptions(static_cast<int>(args_.size()), argv_.data());
    return endCapture();
  }
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(RunOptionsTest, DefaultsWithAConfigurationThatSetsNothing) {
  // The file must exist even when it sets nothing: without it the outcome is configFailed, not
  // ready.
  lay({{"Quarix.Cfg", ""}});
  RunOptions* o = nullptr;
  EXPECT_EQ(build({}, o), kBanner);
  ASSERT_EQ(o->outcome, RunOptions::Outcome::ready);
  EXPECT_STREQ(o->badMessagesPath.text(), "QUARIX");
  EXPECT_STREQ(o->newAreaPath.text(), "C:\\Msgs\\");
  EXPECT_STREQ(o->junkPath.text(), "");
  EXPECT_STREQ(o->outputPath.text(), "");
  EXPECT_STREQ(o->configPath.text(), "Quarix.Cfg");
  EXPECT_FALSE(o->longNames || o->delJunk || o->junkUnknownFeeds || o->reportOnly || o->listOnly);
  EXPECT_TRUE(o->uplinks.empty() && o->exclusions.empty() && o->knownAreas.empty());
  delete o;
}

TEST_F(RunOptionsTest, SwitchesAndTheirPrecedenceOverTheConfiguration) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::string bad, junk, output, newArea;
    bool longNames, reportOnly, listOnly, junkUnknown;
  };
  const std::string cfg = "Quarix CfgBad\nJunk CfgJunk\nOutput CfgOut\nNewAreaPath D:\\Echo\\\n";
  // For the paths a switch beats the configuration, and the later of two equal switches wins. For
  // long names it is the reverse: "HPFS Yes" holds against -f and "HPFS No" against -h. A last
  // "-b" without a value changes nothing, while "-b", "-r" takes "-r" as the path and leaves
  // reportOnly false.
  const std::vector<Case> cases = {
      {{}, cfg, "CfgBad", "CfgJunk", "CfgOut", "D:\\Echo\\", false, false, false, false},
      {{"-bX:\\Bad", "-jJ", "-oO"}, cfg, "X:\\Bad", "J", "O", "D:\\Echo\\", false, false, false, false},
      {{"-b", "X:\\Bad", "-j", "J", "-o", "O"}, cfg, "X:\\Bad", "J", "O", "D:\\Echo\\", false, false, false, false},
      {{"-bFirst", "/bSecond"}, cfg, "Second", "CfgJunk", "CfgOut", "D:\\Echo\\", false, false, false, false},
      {{"-b"}, cfg, "CfgBad", "CfgJunk", "CfgOut", "D:\\Echo\\", false, false, false, false},
      {{"-b"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, false},
      {{"-b", "-r"}, "", "-r", "", "", "C:\\Msgs\\", false, false, false, false},  // the value is taken as it is
      {{"/r"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, true, false, false},
      {{"-rx"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, true, false, false},
      {{"-l"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, true, true, false},
      {{"-u"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, true},
      {{"-h"}, "", "QUARIX", "", "", "C:\\Msgs\\", true, false, false, false},
      {{"-h", "-f"}, "", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, false},
      {{"-f"}, "HPFS Yes\n", "QUARIX", "", "", "C:\\Msgs\\", true, false, false, false},
      {{"-h"}, "HPFS No\n", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, false},
      {{"-h"}, "FAT\n", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, false},
      {{}, "FAT\nHPFS\n", "QUARIX", "", "", "C:\\Msgs\\", false, false, false, false},
  };
  for (const Case& c : cases) {
    lay({{"Quarix.Cfg", c.config}});
    RunOptions* o = nullptr;
    std::string console = build(c.args, o);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(console, kBanner) << what;
    ASSERT_EQ(o->outcome, RunOptions::Outcome::ready) << what;
    EXPECT_STREQ(o->badMessagesPath.text(), c.bad.c_str()) << what;
    EXPECT_STREQ(o->junkPath.text(), c.junk.c_str()) << what;
    EXPECT_STREQ(o->outputPath.text(), c.output.c_str()) << what;
    EXPECT_STREQ(o->newAreaPath.text(), c.newArea.c_str()) << what;
    EXPECT_EQ(o->longNames, c.longNames) << what;
    EXPECT_EQ(o->reportOnly, c.reportOnly) << what;
    EXPECT_EQ(o->listOnly, c.listOnly) << what;
    EXPECT_EQ(o->junkUnknownFeeds, c.junkUnknown) << what;
    delete o;
  }
}

TEST_F(RunOptionsTest, OtherConfigurationFile) {
  // The default file holds a bad keyword, so reading it as well as other.cfg would show. The known
  // area TAG comes from Sq.Cfg, reached through the Squish line.
  lay({{"Quarix.Cfg", "Bogus\n"}, {"other.cfg", "Quarix Other\nDelJunk\nBadArea A B\nSquish Sq.Cfg\nUplink 1:2/3 RU.* . -$\n"},
       {"Sq.Cfg", "EchoArea TAG x\n"}});
  RunOptions* o = nullptr;
  EXPECT_EQ(build({"-c", "other.cfg"}, o), kBanner + "Reading Sq.Cfg... \r\n");
  ASSERT_EQ(o->outcome, RunOptions::Outcome::ready);
  EXPECT_STREQ(o->badMessagesPath.text(), "Other");
  EXPECT_TRUE(o->delJunk);
  EXPECT_EQ(strings(o->exclusions), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(strings(o->knownAreas), (std::vector<std::string>{"TAG"}));
  EXPECT_EQ(o->uplinks.count(), 1u);  // destroyed with the options
  delete o;
}

TEST_F(RunOptionsTest, FailuresAndTheirOutcomes) {
  struct Case {
    std::vector<std::string> args;
    FileSet files;
    RunOptions::Outcome outcome;
    std::string console;  // after the banner
  };
  const std::string huge(40000, 'h');
  // The first bad argument ends the parsing: "-r", "x", "-?" complains about x and never gets to
  // "-?". A lone "-" has NUL as its switch character and that byte is printed, hence the explicit
  // length: 16 characters, the NUL and CR LF make 19. An empty name after -c is a failure, not a
  // return to Quarix.Cfg, whereas a last "-c" without a value does read that file.
  const std::vector<Case> cases = {
      {{"-?"}, {}, RunOptions::Outcome::usageRequested, ""},
      {{"-x", "-b", "P"}, {}, RunOptions::Outcome::usageRequested, "invalid switch -x\r\n"},
      {{"-R"}, {}, RunOptions::Outcome::usageRequested, "invalid switch -R\r\n"},
      {{"-"}, {}, RunOptions::Outcome::usageRequested, std::string("invalid switch -\0\r\n", 19)},
      {{"/"}, {}, RunOptions::Outcome::usageRequested, std::string("invalid switch -\0\r\n", 19)},
      {{"file"}, {}, RunOptions::Outcome::usageRequested, "invalid command line: file\r\n"},
      {{""}, {}, RunOptions::Outcome::usageRequested, "invalid command line: \r\n"},
      {{"-r", "x", "-?"}, {}, RunOptions::Outcome::usageRequested, "invalid command line: x\r\n"},
      {{"-b" + huge}, {}, RunOptions::Outcome::usageRequested, "invalid command line: -b" + huge + "\r\n"},
      {{"-c", huge}, {}, RunOptions::Outcome::usageRequested, "invalid command line: " + huge + "\r\n"},
      {{}, {}, RunOptions::Outcome::configFailed, "unable to access access: Quarix.Cfg\r\n"},
      {{"-c", ""}, {{"Quarix.Cfg", ""}}, RunOptions::Outcome::configFailed, ""},
      {{"-c"}, {{"Quarix.Cfg", "Junk\n"}}, RunOptions::Outcome::configFailed, "Quarix.Cfg(1)  keyword missing value\r\n"},
  };
  for (const Case& c : cases) {
    lay(c.files);
    RunOptions* o = nullptr;
    std::string console = build(c.args, o);
    std::string what = c.args.empty() ? "(none)" : c.args[0].substr(0, 10);
    // The complaint is printed during construction, right after the banner; "-?" adds nothing at
    // this stage.
    EXPECT_EQ(console, kBanner + c.console) << what;
    EXPECT_EQ(o->outcome, c.outcome) << what;
    // A second capture keeps what run() prints apart from the constructor's text. A usage outcome
    // prints the switch list and returns 1; a failed configuration has had its say already, so
    // run() prints nothing and returns 2.
    startCapture();
    int code = o->run();
    std::string after = endCapture();
    if (c.outcome == RunOptions::Outcome::usageRequested) {
      EXPECT_EQ(code, 1) << what;
      EXPECT_EQ(after, kUsage) << what;
    } else {
      EXPECT_EQ(code, 2) << what;
      EXPECT_EQ(after, "") << what;
    }
    delete o;
  }
}

}  // namespace
