// read_config_test.cpp: the program's keyword table, exclusions and the Squish configuration.
#include "config/read_config.h"

#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/squish_config.h"
#include "config_fixture.h"
#include "core/allocation.h"

using namespace quarix;

namespace {

// Runs whole configurations through readConfig. The result and the console text are kept apart, so
// a test can tell a silent success from one with a warning.
class ReadConfigTest : public ConfigDirTest {
 protected:
  // Reads text as Quarix.Cfg; answers readConfig's result and keeps the console output.
  bool readText(const std::string& text, ConfigOptions& options) {
    write("Quarix.Cfg", text);
    // The capture spans readConfig alone, so console_ holds the messages of this one read and
    // replaces those of the read before.
    startCapture();
    bool ok = readConfig("Quarix.Cfg", options.targets());
    console_ = endCapture();
    return ok;
  }
  std::string console_;
};

TEST_F(ReadConfigTest, StringKeywordsAndTheExampleConfiguration) {
  ConfigOptions o;
  // Single-value keywords take the first word, so the blank in "C:\My Files" ends the output path.
  // BadArea takes every word, with comma and blank both separating. A leading "$" is kept as part
  // of the path.
  ASSERT_TRUE(readText("; Quarix.Cfg\n"
                       "Quarix $C:\\Squish\\Bad_Msgs\n"
                       "Junk=$C:\\Squish\\Junk\n"
                       "Output C:\\My Files\\Squish.Cfg\n"
                       "NewAreaPath D:\\Echo\\\n"
                       "HPFS yes\n"
                       "BadArea *.TEST, LOCAL.*\n"
                       "Uplink 1:234/5 RU.* SU.* . -$\n"
                       "DelJunk\n"
                       "junk $C:\\Squish\\Junk2\n",
                       o));
  EXPECT_EQ(console_, "");
  EXPECT_STREQ(o.badMessagesPath.text(), "$C:\\Squish\\Bad_Msgs");
  EXPECT_STREQ(o.junkPath.text(), "$C:\\Squish\\Junk2");  // the later line wins
  EXPECT_STREQ(o.outputPath.text(), "C:\\My");            // one word only
  EXPECT_STREQ(o.newAreaPath.text(), "D:\\Echo\\");
  EXPECT_TRUE(o.longNames);
  EXPECT_TRUE(o.delJunk);
  EXPECT_EQ(strings(o.exclusions), (std::vector<std::string>{"*.TEST", "LOCAL.*"}));
}

TEST_F(ReadConfigTest, FlagWordsAndFatBeatsHpfs) {
  struct Case {
    const char* text;
    bool initial;
    bool expected;
  };
  // A flag without a value is on. Of the words tried here Yes, y, on, ENABLE, true and 1 mean on;
  // anything else, such as 2 or Yess, means off. Only the first word counts, so "on, off" is on.
  // FAT that is on forces short names in either order, while "FAT No" leaves HPFS its say.
  const Case cases[] = {
      {"HPFS\n", false, true},          {"HPFS No\n", true, false},
      {"HPFS ENABLE\n", false, true},   {"HPFS 2\n", true, false},
      {"HPFS Yess\n", true, false},     {"HPFS y\n", false, true},
      {"HPFS on, off\n", false, true},  {"HPFS true\n", false, true},
      {"HPFS 1\n", false, true},        {"HPFS 0\n", true, false},
      {"FAT\nHPFS Yes\n", false, false}, {"HPFS Yes\nFAT\n", false, false},
      {"FAT No\nHPFS Yes\n", false, true}, {"FAT\n", true, false},
      {"\n", true, true},  // the switches' value stays without a keyword
  };
  for (const Case& c : cases) {
    ConfigOptions o;
    // Stands in for a value set before the configuration is read. The rows with HPFS alone start
    // from the opposite of what they expect, so a keyword that did nothing would be noticed.
    o.longNames = c.initial;
    ASSERT_TRUE(readText(c.text, o)) << c.text;
    EXPECT_EQ(o.longNames, c.expected) << c.text;
  }
}

TEST_F(ReadConfigTest, ErrorsStopTheReadWithTheirLine) {
  struct Case {
    const char* text;
    const char* console;
  };
  const Case cases[] = {
      {"Quarix X\n\nJunk\nOutput Y\n", "Quarix.Cfg(3)  keyword missing value\r\n"},
      {"Junk   ; nothing but a comment\n", "Quarix.Cfg(1)  keyword missing value\r\n"},
      {"Output , ,\n", "Quarix.Cfg(1)  keyword missing value\r\n"},
      {"Quarix X\nOutput Y\nSqish C:\\Squish\\Squish.Cfg\nJunk Z\n", "Quarix.Cfg(3)  unknown keyword: Sqish\r\n"},
  };
  for (const Case& c : cases) {
    // Fresh options for each row; a junk path left by an earlier row would spoil the length check
    // below.
    ConfigOptions o;
    EXPECT_FALSE(readText(c.text, o)) << c.text;
    EXPECT_EQ(console_, c.console) << c.text;
    EXPECT_EQ(o.junkPath.length(), 0) << c.text;  // nothing after the failing line is read
  }
  ConfigOptions o;
  // A name that is empty or null is a failure and not a read without settings.
  EXPECT_FALSE(readConfig("", o.targets()));
  EXPECT_FALSE(readConfig(nullptr, o.targets()));
}

TEST_F(ReadConfigTest, ValueTooLongForAStringIsASyntaxError) {
  // 40000 characters exceed DynString::kMaxLength. One keyword stores its value in a string and
  // the other in a list, and both must refuse it.
  const std::string huge(40000, 'P');
  for (const char* keyword : {"Quarix", "BadArea"}) {
    ConfigOptions o;
    ASSERT_TRUE(o.badMessagesPath.assign("kept"));
    EXPECT_FALSE(readText(std::string(keyword) + " " + huge + "\nJunk J\n", o)) << keyword;
    EXPECT_EQ(console_, "Quarix.Cfg(1)  syntax error: " + huge + "\r\n");
    // A value that does not fit leaves the old one in place instead of clearing or cutting it.
    EXPECT_STREQ(o.badMessagesPath.text(), "kept");
    EXPECT_TRUE(o.exclusions.empty());
    EXPECT_EQ(o.junkPath.length(), 0);
  }
  // At the limit a value still fits.
  const std::string limit(DynString::kMaxLength, 'Q');
  // The limit is inclusive: exactly kMaxLength characters are accepted.
  ConfigOptions o;
  ASSERT_TRUE(readText("Output " + limit + "\n", o));
  EXPECT_EQ(o.outputPath.length(), DynString::kMaxLength);
}

TEST_F(ReadConfigTest, ExclusionsFromLinesAndListFiles) {
  // In a list file each line is one pattern. Blanks at its ends are trimmed and empty lines
  // skipped, but it is not split into words and ";" starts no comment, so "A B" and ";X" are taken
  // as they stand.
  write("Bad.Lst", "  RU.SPAM\n\n*.JUNK\t");
  write("Two.Lst", "A B\n;X\n\r\n");
  write("Y.Lst", "Y\n");
  write("Empty.Lst", "");
  ConfigOptions o;
  ASSERT_TRUE(readText("BadArea X\n"
                       "BadAreas Bad.Lst, Two.Lst\n"
                       "BadArea\n"
                       "BadAreas Missing.Lst Y.Lst\n"
                       "BadAreas Empty.Lst Y.Lst\n"
                       "badarea A,B C ; D\n"
                       "BadArea !FOO\n",
                       o));
  EXPECT_EQ(console_, "Quarix.Cfg(4)  Warning: unable to open badareas list: Missing.Lst\r\n");
  EXPECT_EQ(strings(o.exclusions),
            (std::vector<std::string>{"X", "RU.SPAM", "*.JUNK", "A B", ";X", "Y", "A", "B", "C", "!FOO"}));
}

TEST_F(ReadConfigTest, ListFileLineTooLongIsSkippedWithAMessage) {
  const std::string huge(40000, 'Z');
  write("Bad.Lst", "ONE\n" + huge + "\nTWO\n");
  ConfigOptions o;
  ASSERT_TRUE(readText("BadAreas Bad.Lst\nJunk J\n", o));
  // The message carries the line of the BadAreas keyword, 1, and not the line inside the list, 2.
  // Unlike an overlong BadArea value, this does not stop the read: TWO and the Junk line still
  // arrive.
  EXPECT_EQ(console_, "Quarix.Cfg(1)  syntax error: " + huge + "\r\n");
  EXPECT_EQ(strings(o.exclusions), (std::vector<std::string>{"ONE", "TWO"}));
  EXPECT_STREQ(o.junkPath.text(), "J");
}

TEST_F(ReadConfigTest, SquishConfigurationTags) {
  // NetArea and the misspelt keyword are passed over, as a Squish configuration holds many words
  // that mean nothing here. The last line has no line feed and must still be read.
  write("Squish.Cfg",
        "; Squish configuration\n"
        "EchoArea FIDONEWS C:\\Msgs\\Fidonews 1:234/5\r\n"
        "NetArea NETMAIL C:\\Msgs\\Net\n"
        "Sqish nonsense\n"
        "echoarea RU.SPAM $C:\\Msgs\\Spam ; comment\n"
        "EchoArea\n"
        "EchoArea FidoNews x");
  write("Second.Cfg", "EchoArea SECOND x\nEchoArea FIDONEWS y\n");
  ConfigOptions o;
  ASSERT_TRUE(readText("Squish Squish.Cfg extra words\nSquish=Second.Cfg\n", o));
  EXPECT_EQ(console_, "Reading Squish.Cfg... \r\nReading Second.Cfg... \r\n");
  // Both files add to one list. Repeated tags stay, whatever their case, and the bare EchoArea
  // leaves an empty tag.
  EXPECT_EQ(strings(o.knownAreas),
            (std::vector<std::string>{"FIDONEWS", "RU.SPAM", "", "FidoNews", "SECOND", "FIDONEWS"}));
}

TEST_F(ReadConfigTest, SquishConfigurationMissingFailsWithTwo) {
  ConfigOptions o;
  EXPECT_FALSE(readText("Squish C:\\Squish\\Squish.Cfg\nJunk J\n", o));
  // The "Reading" text is written without a line end, so the error of the nested read continues on
  // the same line.
  EXPECT_EQ(console_, "Reading C:\\Squish\\Squish.Cfg... unable to access access: C:\\Squish\\Squish.Cfg\r\n");
  EXPECT_EQ(o.junkPath.length(), 0);

  ConfigOptions p;
  // Without a value the keyword tries an empty file name, so the failure is one of access and not
  // a missing value.
  EXPECT_FALSE(readText("Squish\n", p));
  EXPECT_EQ(console_, "Reading ... unable to access access\r\n");

  // The nested status is passed on unchanged.
  write("Quarix.Cfg", "Squish none.cfg\n");
  // Read through ConfigFile directly, because readConfig answers only true or false and would hide
  // the 2.
  ConfigFile outer("Quarix.Cfg", true);
  ConfigOptions q;
  ASSERT_NE(new SquishConfigKeyword(outer, "Squish", q.knownAreas), nullptr);
  startCapture();
  EXPECT_EQ(outer.read(), 2);
  EXPECT_EQ(endCapture(), "Reading none.cfg... unable to access access: none.cfg\r\n");
}

#if QUARIX_FAULT_HOOKS
TEST_F(ReadConfigTest, MissingMemoryNeverPassesForSuccess) {
  write("Squish.Cfg", "EchoArea A\nEchoArea B\n");
  const std::string text = "Quarix Q\nBadArea X Y\nSquish Squish.Cfg\nHPFS\n";
  // Fail each allocation of the read in turn: the read either succeeds whole or says so.
  for (std::uint64_t n = 1; n < 200; ++n) {
    // Options and files are made before the plan is set, so that the count covers the read and not
    // the setup.
    ConfigOptions o;
    write("Quarix.Cfg", text);
    startCapture();
    setAllocationFaultPlan({n, false});
    bool ok = readConfig("Quarix.Cfg", o.targets());
    // Fetched before the plan is replaced, while the count still belongs to this read.
    std::uint64_t calls = allocationsSoFar();
    setAllocationFaultPlan({});
    std::string console = endCapture();
    // The failure was due at a later call than the read ever made, so nothing failed. The result
    // must be complete, and every allocation has had its turn.
    if (n > calls) {
      EXPECT_TRUE(ok);
      EXPECT_STREQ(o.badMessagesPath.text(), "Q");
      EXPECT_EQ(strings(o.knownAreas), (std::vector<std::string>{"A", "B"}));
      EXPECT_EQ(strings(o.exclusions), (std::vector<std::string>{"X", "Y"}));
      EXPECT_TRUE(o.longNames);
      break;
    }
    if (ok) {
      // Only the console's own buffer may go missing without harm to the result.
      EXPECT_STREQ(o.badMessagesPath.text(), "Q") << n << console;
      EXPECT_EQ(strings(o.knownAreas), (std::vector<std::string>{"A", "B"})) << n;
      EXPECT_EQ(strings(o.exclusions), (std::vector<std::string>{"X", "Y"})) << n;
      // HPFS is on the last line of the text, so this also shows that the read got to the end.
      EXPECT_TRUE(o.longNames) << n;
    } else {
      EXPECT_NE(console.find("out of memory"), std::string::npos) << n << ": " << console;
    }
  }
}
#endif

}  // namespace
