// config_file_test.cpp: the line loop, comments, separators, messages and damaged files.
#include "config/config_file.h"

#include <string>
#include <vector>

#include "config/config_keyword.h"
#include "config/word_splitter.h"
#include "config_fixture.h"
#include "core/allocation.h"
#include "core/ascii_case.h"

using namespace quarix;

namespace {

// Records (line, value) of every line it is handed, and can answer a chosen status.
class RecordingKeyword : public ConfigKeyword {
 public:
  // Constructing the keyword is what adds it to the reader: the tests pass only the reader and
  // never use the object again, yet reader.keywords counts it. A nonzero status makes parse answer
  // like a keyword that failed.
  RecordingKeyword(KeywordParser& owner, const char* name, std::vector<std::string>* seen, int status = 0)
      : ConfigKeyword(owner, name), seen_(seen), status_(status) {}
  int parse(std::int32_t line, char* value) override {
    // A null value and an empty one must stay apart: a bare "Output" is recorded as "1:none",
    // while "Output" followed by blanks gives "1:[]".
    seen_->push_back(std::to_string(line) + ":" + (value ? "[" + std::string(value) + "]" : "none"));
    return status_;
  }

 private:
  // Borrowed, so the vector has to outlive the reader's use of the keyword. The tests declare it
  // before the reader for that reason.
  std::vector<std::string>* seen_;
  int status_;
};

using ConfigFileTest = ConfigDirTest;

TEST_F(ConfigFileTest, ValueTextAfterTheKeyword) {
  struct Case {
    const char* line;
    const char* seen;
  };
  // The character that ends the keyword is consumed, then blanks and "=" are skipped, but no
  // further comma. So "OUTPUT,C:" loses its comma, while in "Output , X" the blank ends the
  // keyword and the value is ", X". A comment is cut off before the split, which is why "Output;x"
  // reads like a bare "Output".
  const Case cases[] = {
      {"Output = C:\\Squish\\Squish.Cfg\n", "1:[C:\\Squish\\Squish.Cfg]"},
      {"Output=C:\\Squish\\Squish.Cfg\n", "1:[C:\\Squish\\Squish.Cfg]"},
      {"output C:\\Squish\\Squish.Cfg\n", "1:[C:\\Squish\\Squish.Cfg]"},
      {"OUTPUT,C:\\Squish\\Squish.Cfg\r\n", "1:[C:\\Squish\\Squish.Cfg]"},
      {"  = Output x\n", "1:[x]"},
      {"Output , X\n", "1:[, X]"},       // a comma is not stripped from the value
      {"Output\n", "1:none"},
      {"Output\r\n", "1:none"},
      {"Output", "1:none"},
      {"Output   \n", "1:[]"},           // blanks only: a value without words
      {"Output a b  \n", "1:[a b  ]"},   // trailing blanks stay
      {"Output x ; comment\n", "1:[x ]"},
      {"Output;x\n", "1:none"},
      {"Output x\ry\n", "1:[x]"},         // the value ends at the first CR
  };
  for (const Case& c : cases) {
    write("Quarix.Cfg", c.line);
    std::vector<std::string> seen;
    ConfigFile reader("Quarix.Cfg", true);
    ASSERT_NE(new RecordingKeyword(reader, "Output", &seen), nullptr);
    EXPECT_EQ(reader.read(), 0) << c.line;
    // Fatal, because the next check indexes seen[0].
    ASSERT_EQ(seen.size(), 1u) << c.line;
    EXPECT_EQ(seen[0], c.seen) << c.line;
  }
}

TEST_F(ConfigFileTest, SkippedLinesStillCountAndUnknownKeywordStops) {
  write("Quarix.Cfg", "; comment\n\n  , ,\t\nJunk a\nJuk b\nJunk c\n");
  std::vector<std::string> seen;
  ConfigFile reader("Quarix.Cfg", true);
  ASSERT_NE(new RecordingKeyword(reader, "Junk", &seen), nullptr);
  startCapture();
  EXPECT_EQ(reader.read(), 1);
  EXPECT_EQ(endCapture(), "Quarix.Cfg(5)  unknown keyword: Juk\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"4:[a]"}));
}

TEST_F(ConfigFileTest, UnknownKeywordsIgnoredWhenNotReported) {
  write("Squish.Cfg", "Sqish x\nEchoArea A\n");
  std::vector<std::string> seen;
  ConfigFile reader("Squish.Cfg", false);
  ASSERT_NE(new RecordingKeyword(reader, "EchoArea", &seen), nullptr);
  startCapture();
  EXPECT_EQ(reader.read(), 0);
  EXPECT_EQ(endCapture(), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"2:[A]"}));
}

TEST_F(ConfigFileTest, KeywordStatusPassesThroughAndStopsTheRead) {
  write("Quarix.Cfg", "A 1\nB 2\nA 3\n");
  std::vector<std::string> seen;
  ConfigFile reader("Quarix.Cfg", true);
  ASSERT_NE(new RecordingKeyword(reader, "A", &seen), nullptr);
  ASSERT_NE(new RecordingKeyword(reader, "B", &seen, 7), nullptr);
  ASSERT_NE(new RecordingKeyword(reader, "a", &seen, 9), nullptr);  // found second: never used
  EXPECT_EQ(reader.read(), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"1:[1]", "2:[2]"}));
  // A repeated name is still registered; it is just not reached by the lookup.
  EXPECT_EQ(reader.keywords.count(), 3u);
}

TEST_F(ConfigFileTest, MissingFileAndMessagePrefixes) {
  {
    ConfigFile reader("C:\\Fido\\Quarix.Cfg", true);
    startCapture();
    // 2 means that the file could not be opened; errors found inside a file give 1.
    EXPECT_EQ(reader.read(), 2);
    EXPECT_EQ(endCapture(), "unable to access access: C:\\Fido\\Quarix.Cfg\r\n");
    startCapture();
    // report answers 1, so a keyword can return its result directly as the failing status. The
    // prefix is the name after the last backslash, and a null detail drops the colon as well.
    EXPECT_EQ(reader.report(7, "unknown keyword", "Juk"), 1);
    EXPECT_EQ(reader.report(12, "keyword missing value", nullptr), 1);
    EXPECT_EQ(endCapture(), "Quarix.Cfg(7)  unknown keyword: Juk\r\nQuarix.Cfg(12)  keyword missing value\r\n");
  }
  {
    // Forward slashes do not shorten the prefix: the whole path is printed.
    ConfigFile reader("C:/Fido/Quarix.Cfg", true);
    startCapture();
    EXPECT_EQ(reader.report(3, "syntax error", "x"), 1);
    EXPECT_EQ(endCapture(), "C:/Fido/Quarix.Cfg(3)  syntax error: x\r\n");
  }
  {
    ConfigFile reader("", true);
    startCapture();
    EXPECT_EQ(reader.read(), 2);
    EXPECT_EQ(endCapture(), "unable to access access\r\n");
  }
  {
    ConfigFile reader(dir_.c_str(), true);  // a directory does not open as a file
    startCapture();
    EXPECT_EQ(reader.read(), 2);
    EXPECT_EQ(endCapture(), "unable to access access: " + dir_ + "\r\n");
  }
}

TEST_F(ConfigFileTest, DamagedFilesReadWithoutHarm) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  struct Case {
    std::string bytes;
    std::vector<std::string> seen;
  };
  // More than a DynString can hold, yet the line loop must hand over the value whole; a limit is
  // up to the keyword that stores it.
  const std::string huge(40000, 'x');
  const std::vector<Case> cases = {
      {"", {}},
      {"K a\r\nK b\r\n", {"1:[a]", "2:[b]"}},
      {"K a\nK b", {"1:[a]", "2:[b]"}},
      {std::string("K a\0b\n\0K c\nK d\n", 15), {"1:[a]", "3:[d]"}},  // a NUL ends the line's text
      {";" + binary + "\nK e\n", {"3:[e]"}},  // the bytes hold a line feed too
      {"K " + huge + "\nK f\n", {"1:[" + huge + "]", "2:[f]"}},
      {"; " + huge + "\nK g", {"2:[g]"}},
      {"\r\r\r\n\n\rK\r", {"3:none"}},
  };
  for (const Case& c : cases) {
    write("damaged.cfg", c.bytes);
    std::vector<std::string> seen;
    // Unknown keywords are not reported here, since the stray bytes of a damaged line would
    // otherwise stop the read.
    ConfigFile reader("damaged.cfg", false);
    ASSERT_NE(new RecordingKeyword(reader, "K", &seen), nullptr);
    EXPECT_EQ(reader.read(), 0);
    EXPECT_EQ(seen, c.seen);
  }
}

#if QUARIX_FAULT_HOOKS
TEST_F(ConfigFileTest, LineLostForWantOfMemoryFailsTheRead) {
  write("Quarix.Cfg", "K a\nK b\n");
  std::vector<std::string> seen;
  ConfigFile reader("Quarix.Cfg", true);
  ASSERT_NE(new RecordingKeyword(reader, "K", &seen), nullptr);
  // Set only after the reader and its keyword exist, so that the failing allocation belongs to the
  // read and not to the setup.
  setAllocationFaultPlan({1, false});  // the stream's buffer
  startCapture();
  EXPECT_EQ(reader.read(), 1);
  // Cleared before the checks, which should run without a planned failure.
  setAllocationFaultPlan({});
  EXPECT_EQ(endCapture(), "out of memory: Quarix.Cfg\r\n");
  EXPECT_TRUE(seen.empty());
}
#endif

TEST(WordSplitter, SplitsInPlaceAndKeepsTheRest) {
  // An array and not a literal, because the splitter writes into the text.
  char text[] = " ,1:234/5 RU.*,SU.* .  -$   -0 ";
  WordSplitter words(text);
  EXPECT_STREQ(words.next(), "1:234/5");
  EXPECT_STREQ(words.next(), "RU.*");
  EXPECT_STREQ(words.next(), "SU.*");
  EXPECT_STREQ(words.next(), ".");
  // Taking a word also uses up the one separator behind it. Two blanks follow the ".", so one of
  // them is left in front of "-$".
  EXPECT_STREQ(words.rest(), " -$   -0 ");
  EXPECT_STREQ(words.next(), "-$");
  EXPECT_STREQ(words.next(), "-0");
  EXPECT_EQ(words.next(), nullptr);
  // At the end next answers null, but rest still answers an empty string.
  EXPECT_STREQ(words.rest(), "");
  // A null text acts like a text without words, which lets a keyword pass on a missing value
  // unchecked.
  WordSplitter none(nullptr);
  EXPECT_EQ(none.next(), nullptr);

  EXPECT_TRUE(equalsIgnoringCase("BadArea", "badarea"));
  EXPECT_FALSE(equalsIgnoringCase("BadArea", "BadAreas"));
  EXPECT_FALSE(equalsIgnoringCase("\xc4", "\xe4"));  // only A to Z fold
}

}  // namespace
