// run_e2e_test.cpp: the built quarix and quarx32p scanning real BAD_MSGS areas, Squish and
// *.MSG, made with quarix-msg: console bytes, exit codes, what stays, the junk copies and
// what reaches the Output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::crlf;
using e2e::maskDate;
using e2e::Message;
using e2e::tagged;

const char* const kErrorTexts[] = {"No error", "Invalid handle", "Invalid/corrupted file",
                                   "Insufficient memory", "Insufficient disk space",
                                   "File does not exist", "Bad parameter",
                                   "Close error: msgs still open", "Lock required for operation",
                                   "Resource in use", "Permission denied", "Bad message frame",
                                   "Text too large for frame", "Message area is full"};

// Replaces the text after every " MSGAPI: " with <text> when it is one of the library's texts.
std::string maskErrorTexts(std::string console) {
  const std::string mark = " MSGAPI: ";
  for (std::size_t at = console.find(mark); at != std::string::npos;
       at = console.find(mark, at + 1)) {
    const std::size_t start = at + mark.size();
    const std::size_t end = console.find('\r', start);
    const std::string text = console.substr(start, end - start);
    for (const char* known : kErrorTexts) {
      if (text == known) console.replace(start, text.size(), "<text>");
    }
  }
  return console;
}

// The first number of a dumped address array, "[2, 5020, 52, 0]" giving "2".
std::string firstNumber(const std::string& arrayText) {
  const std::size_t start = arrayText.find_first_of("0123456789");
  const std::size_t end = arrayText.find_first_not_of("0123456789", start);
  return start == std::string::npos ? arrayText : arrayText.substr(start, end - start);
}

// The progress mark of a message: CR, 0x10, a blank and the unique id in five digits.
std::string mark(unsigned uid) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05u", uid);
  digits[5] = '\0';
  return std::string("\r\x10 ") + digits;
}

struct Program {
  const char* name;
  const char* path;
};
struct Format {
  const char* name;
  bool squish;
};
// Failure messages name the parameters instead of dumping their bytes.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class RunEndToEnd : public ::testing::TestWithParam<std::tuple<Program, Format>> {
 protected:
  const std::string& program() const { return program_; }
  bool squish() const { return std::get<1>(GetParam()).squish; }
  bool dosWidths() const { return std::string(std::get<0>(GetParam()).name) == "quarix"; }

  void SetUp() override {
    program_ = std::get<0>(GetParam()).path;
    freshDir();
  }
  // Every case of a table gets a node folder of its own.
  void freshDir() { dir_ = std::make_unique<e2e::ScratchDir>(); }
  const e2e::ScratchDir& dir() const { return *dir_; }

  // An area path of the tested format: "$dir/name" for Squish, "dir/name" for *.MSG.
  std::string area(const std::string& name) const {
    return (squish() ? "$" : "") + name + "/" + name;
  }
  // The path as the program prints it (without the "$").
  static std::string shown(const std::string& areaPath) {
    return areaPath[0] == '$' ? areaPath.substr(1) : areaPath;
  }

  // The sender of an echomail message (one with an AREA item) as the program prints it, given
  // the address in which it was added. A Squish header keeps the whole address. A *.MSG
  // header has no zone or point, and the library writes no INTL/FMPT/TOPT for echomail, so
  // the sender reads back with the library's default zone (0 in the program) and point 0.
  // uplinkZone is the zone of the matched Uplink entry's address, which fills a zone of 0
  // (0 when no entry matched or the entry gives no zone); the point is never filled.
  std::string sender(const std::string& address, unsigned uplinkZone = 0) const {
    if (squish()) return address;
    unsigned zone = 0, net = 0, node = 0, point = 0;
    const int fields = std::sscanf(address.c_str(), "%u:%u/%u.%u", &zone, &net, &node, &point);
    EXPECT_GE(fields, 3) << address;
    zone = uplinkZone;
    return (zone != 0 ? std::to_string(zone) + ":" : "") + std::to_string(net) + "/" +
           std::to_string(node);
  }

  void add(const std::string& areaPath, const std::vector<Message>& messages) {
    const e2e::ProcessResult r = e2e::addMessages(dir().path(), areaPath, messages);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::vector<e2e::JsonObject> dump(const std::string& areaPath, bool mustOpen = true) const {
    const e2e::ProcessResult r = e2e::dumpArea(dir().path(), areaPath);
    if (mustOpen) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    return r.exitCode == 0 ? e2e::parseJsonLines(r.out) : std::vector<e2e::JsonObject>{};
  }
  void check(const std::string& areaPath) const {
    const e2e::ProcessResult r = e2e::checkArea(dir().path(), areaPath);
    EXPECT_EQ(r.exitCode, 0) << areaPath << ": " << r.out << r.err;
  }
  std::vector<unsigned> uids(const std::string& areaPath) const {
    std::vector<unsigned> out;
    for (const e2e::JsonObject& m : dump(areaPath)) out.push_back(static_cast<unsigned>(std::stoul(m.at("uid"))));
    return out;
  }

  e2e::ProcessResult run(const std::vector<std::string>& args = {},
                         const std::vector<std::string>& environment = {}) const {
    return e2e::runProgram(program_, args, dir().path(), "", environment);
  }

  // The console after the banner (three lines, the second being the maker's notice).
  static std::string afterBanner(const std::string& console) {
    EXPECT_EQ(console.rfind("Quarix; Quarix Manager; Version 3.00\r\n", 0), 0u) << console;
    const std::size_t end = console.find("\r\n\r\n");
    return end == std::string::npos ? console : console.substr(end + 4);
  }

  void writeConfig(const std::string& text) const { e2e::writeConfig(dir().path(), text); }
  std::string file(const std::string& name) const { return e2e::readFile(dir() / name); }

  // Dumps without the fields a copy or a kill may change.
  static std::vector<e2e::JsonObject> withoutNumbers(std::vector<e2e::JsonObject> dumped,
                                                     bool keepUid = false) {
    for (e2e::JsonObject& m : dumped) {
      m.erase("num");
      if (!keepUid) m.erase("uid");
    }
    return dumped;
  }
  static std::vector<e2e::JsonObject> pick(const std::vector<e2e::JsonObject>& all,
                                           const std::vector<int>& indexes) {
    std::vector<e2e::JsonObject> out;
    for (int i : indexes) out.push_back(all[static_cast<std::size_t>(i)]);
    return out;
  }

#if QUARIX_FAULT_HOOKS
  // How many allocations a run of the node that make() lays out makes: the smallest N for
  // which refusing every allocation from the Nth on changes nothing (the runs are alike).
  int allocationsOfRun(const std::function<void()>& make, const std::vector<std::string>& args = {}) {
    make();
    const e2e::ProcessResult untouched = run(args);
    const auto unchangedFrom = [&](int n) {
      make();
      const e2e::ProcessResult r =
          run(args, {"QUARIX_FAIL_ALLOC=" + std::to_string(n), "QUARIX_FAIL_ALLOC_MODE=always"});
      return r.exitCode == untouched.exitCode && r.err == untouched.err && r.out == untouched.out;
    };
    int high = 64;
    while (!unchangedFrom(high)) {
      high *= 2;
      if (high > 1 << 20) {
        ADD_FAILURE() << "the run never stops allocating";
        return 0;
      }
    }
    int low = 1;  // unchangedFrom(low) is false, or low is the answer
    while (low < high) {
      const int mid = low + (high - low) / 2;
      if (unchangedFrom(mid)) high = mid;
      else low = mid + 1;
    }
    return high;
  }
#endif

  std::unique_ptr<e2e::ScratchDir> dir_;
  std::string program_;
};

// The node of the main scenario: one of each kind of message, and the second run that reads
// the added areas back through "Squish".
TEST_P(RunEndToEnd, ClassifiesMovesReportsAndFindsAddedAreasOnTheSecondRun) {
  const std::string bad = area("bad"), junk = area("junk");
  writeConfig("Quarix " + bad + "\nJunk " + junk +
              "\nOutput Squish.Cfg\nSquish Squish.Cfg\nNewAreaPath msgs/\nBadArea *.SPAM\n"
              "Uplink 2:5020/52 !RU.TEST* RU.* FIDO* . -$ -p2:5020/52\n"
              "Uplink 2:5030/* SU.* D:\\Echo\\ -$\n");
  const std::string squishCfg = "EchoArea FIDONEWS msgs/fidonews -$\n";
  e2e::writeFile(dir() / "Squish.Cfg", squishCfg);

  std::vector<Message> messages = {
      tagged("RU.LINUX"),                                // 0 Adding
      tagged("RU.LINUX"),                                // 1 counted again, no line
      tagged("FIDONEWS"),                                // 2 Existing
      tagged("RU.SPAM"),                                 // 3 excluded
      Message{},                                         // 4 no AREA line
      tagged("SU.GENERAL", {2, 5030, 1, 0}),             // 5 Adding, uplink directory
      tagged("ALT.BINARIES", {1, 2, 3, 0}),              // 6 Unknown
      tagged("RU.TESTING"),                              // 7 the uplink's "!" pattern
      tagged("RU.X,/etc/passwd"),                        // 8 would add a config line
      tagged("RU.A\tB"),                                 // 9 a tab in the tag
      tagged("RU.LINUX", {2, 5020, 53, 0}),              // 10 another sender: Unknown
      tagged("fidonews"),                                // 11 not FIDONEWS; FIDO* folds
      tagged(std::string(40000, 'T')),                   // 12 longer than a DynString
  };
  messages[4].ctrl = "\x01" "MSGID: 2:5020/52 0e6e9304";
  messages[4].subj = "no tag";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    messages[i].dest = {2, 5020, 9999, 0};
    messages[i].attr = static_cast<std::uint32_t>(0x100 * (i % 3));
    messages[i].from = "Sender " + std::to_string(i);
  }
  messages[3].dest = {0, 5020, 9999, 0};  // a loaded header takes the origin zone
  add(bad, messages);
  const std::vector<e2e::JsonObject> before = dump(bad);
  const std::vector<unsigned> u = uids(bad);
  ASSERT_EQ(u.size(), messages.size());

  const e2e::ProcessResult first = run();
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "");
  const std::string moved = " .. moved to junk\r\n";
  EXPECT_EQ(afterBanner(first.err),
            crlf("Reading Squish.Cfg... \nReading " + shown(bad) + " ... 13 msg(s)\n") +
                mark(u[0]) + crlf(" Adding area [RU.LINUX] from " + sender("2:5020/52", 2) + "\n") +
                mark(u[1]) +
                mark(u[2]) + crlf(" Existing area [FIDONEWS] from " + sender("2:5020/52") + "\n") +
                mark(u[3]) + " Junk [RU.SPAM]" + moved +
                mark(u[4]) + " Junk [UNKNOWN]" + moved +
                mark(u[5]) + crlf(" Adding area [SU.GENERAL] from " + sender("2:5030/1", 2) + "\n") +
                mark(u[6]) + crlf(" Unknown area [ALT.BINARIES] from " + sender("1:2/3") + "\n") +
                mark(u[7]) + " Junk [RU.TESTING]" + moved +
                mark(u[8]) + " Junk [UNKNOWN]" + moved +
                mark(u[9]) + " Junk [UNKNOWN]" + moved +
                mark(u[10]) + crlf(" Unknown area [RU.LINUX] from " + sender("2:5020/53") + "\n") +
                mark(u[11]) + crlf(" Adding area [fidonews] from " + sender("2:5020/52", 2) + "\n") +
                mark(u[12]) + " Junk [UNKNOWN]" + moved);

  // What stays is untouched (its unique ids too); the junk copies are the same messages.
  const std::vector<int> staying = {0, 1, 2, 5, 6, 10, 11}, junked = {3, 4, 7, 8, 9, 12};
  EXPECT_EQ(withoutNumbers(dump(bad), true), withoutNumbers(pick(before, staying), true));
  std::vector<e2e::JsonObject> expectedJunk = withoutNumbers(pick(before, junked));
  // The loaded header's destination zone 0 takes the origin zone as read (2 in Squish; the
  // default zone 0 in *.MSG, which stores neither), and the copy carries it.
  expectedJunk[0]["dest"] = "[" + firstNumber(before[3].at("orig")) + ", 5020, 9999, 0]";
  EXPECT_EQ(withoutNumbers(dump(junk)), expectedJunk);
  check(bad);
  check(junk);

  const std::string added = maskDate(file("Squish.Cfg"));
  EXPECT_EQ(added, squishCfg +
                       "\n; Added on DD Mon YY  HH:MM:SS\n\n"
                       "EchoArea RU.LINUX msgs/rulinux -$ -p2:5020/52\n"
                       "EchoArea SU.GENERAL d:\\echo\\sugenera -$\n"
                       "EchoArea fidonews msgs/fidonews -$ -p2:5020/52\n");

  // The second run reads the lines it added and finds those areas existing; nothing is
  // added, so the Output file stays as it is.
  const std::string afterFirst = file("Squish.Cfg");
  const e2e::ProcessResult second = run();
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(afterBanner(second.err),
            crlf("Reading Squish.Cfg... \nReading " + shown(bad) + " ... 7 msg(s)\n") +
                mark(u[0]) + crlf(" Existing area [RU.LINUX] from " + sender("2:5020/52") + "\n") +
                mark(u[1]) +
                mark(u[2]) + crlf(" Existing area [FIDONEWS] from " + sender("2:5020/52") + "\n") +
                mark(u[5]) + crlf(" Existing area [SU.GENERAL] from " + sender("2:5030/1") + "\n") +
                mark(u[6]) + crlf(" Unknown area [ALT.BINARIES] from " + sender("1:2/3") + "\n") +
                mark(u[10]) + crlf(" Existing area [RU.LINUX] from " + sender("2:5020/53") + "\n") +
                mark(u[11]) + crlf(" Existing area [fidonews] from " + sender("2:5020/52") + "\n"));
  EXPECT_EQ(file("Squish.Cfg"), afterFirst);
  EXPECT_EQ(dump(junk).size(), junked.size());
}

// -l: the table on standard output with CR LF, "New" on the console, nothing moved.
TEST_P(RunEndToEnd, ListOnlyWritesTheTableToStandardOutput) {
  const std::string bad = area("bad");
  writeConfig("Quarix " + bad + "\nBadArea *.SPAM\nUplink 2:5020/52 RU.* . -$\n");
  add(bad, {tagged("RU.LINUX"), tagged("RU.SPAM"), tagged("RU.LINUX"),
            tagged("XX", {1, 2, 3, 4})});
  const std::vector<e2e::JsonObject> before = dump(bad);
  const std::vector<unsigned> u = uids(bad);

  const e2e::ProcessResult r = run({"-l"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(afterBanner(r.err), crlf("Reading " + shown(bad) + " ... 4 msg(s)\n") + mark(u[0]) +
                                    crlf(" New area [RU.LINUX] from " + sender("2:5020/52", 2) + "\n") +
                                    mark(u[1]) + crlf("\n") + mark(u[2]) + mark(u[3]) +
                                    crlf(" Unknown area [XX] from " + sender("1:2/3.4") + "\n"));
  const std::string rule = " -------------------------------------------------- ----- ---- ------------";
  EXPECT_EQ(r.out,
            crlf(" Area                                               Act   Msgs From\n" + rule +
                 "\n RU.LINUX                                           Add      2 " + sender("2:5020/52", 2) +
                 "\n XX                                                 Unkwn    1 " + sender("1:2/3.4") + "\n" +
                 rule + "\n"));
  EXPECT_EQ(withoutNumbers(dump(bad), true), withoutNumbers(before, true));
}

// The edge cases of the run, each with its own node. Console texts are given after the
// "Reading <BAD_MSGS> ... " text, with LF line ends; <n> stands for the n-th message's mark,
// {SHOWNBAD} for the BAD_MSGS path as printed and {address} for a sender as the tested
// format keeps it (no Uplink entry here gives a zone).
struct EdgeCase {
  const char* name;
  std::string config;  // {BAD} and {JUNK} stand for the area paths of the tested format
  std::vector<Message> messages;
  std::vector<std::string> args;
  std::string console;
  int exitCode;
  std::vector<int> staying;
  std::vector<int> junked;
  const char* outputFile = nullptr;  // expected content of out.txt (date masked), or none
  bool makeBad = true;               // false: the BAD_MSGS area does not exist
};

std::vector<EdgeCase> edgeCases() {
  const Message spam = tagged("RU.SPAM"), linux = tagged("RU.LINUX"), known = tagged("FIDONEWS");
  const std::string squishCfg = "Squish Known.Cfg\n";
  return {
      {"EmptyArea", "Quarix {BAD}\nOutput out.txt\n", {}, {}, "0 msg(s)\n", 0, {}, {}, ""},
      {"DelJunkOnlyKills", "Quarix {BAD}\nJunk {JUNK}\nDelJunk Yes\nBadArea *.SPAM\n",
       {spam, linux}, {}, "2 msg(s)\n<0> .. killed\n<1> Unknown area [RU.LINUX] from {2:5020/52}\n",
       0, {1}, {}},
      {"NoJunkAreaKeepsEverything", "Quarix {BAD}\nBadArea *.SPAM\n", {spam, spam, linux}, {},
       "3 msg(s)\n<0>\n<1>\n<2> Unknown area [RU.LINUX] from {2:5020/52}\n", 0, {0, 1, 2}, {}},
      {"JunkUnknownFeeds", squishCfg + "Quarix {BAD}\nJunk {JUNK}\n", {known, linux}, {"-u"},
       "2 msg(s)\n<0> Junk [FIDONEWS] .. moved to junk\n<1> Unknown area [RU.LINUX] from {2:5020/52}\n",
       0, {1}, {0}},
      {"ExcludedBeatsKnown", squishCfg + "Quarix {BAD}\nJunk {JUNK}\nBadArea FIDO*\n", {known}, {},
       "1 msg(s)\n<0> Junk [FIDONEWS] .. moved to junk\n", 0, {}, {0}},
      {"OutputFileDoesNotOpen",
       "Quarix {BAD}\nJunk {JUNK}\nOutput outdir\nBadArea *.SPAM\nUplink * * . -$\n",
       {spam, linux}, {},
       "2 msg(s)\n<0> Junk [RU.SPAM] .. moved to junk\n<1> Adding area [RU.LINUX] from {2:5020/52}\n"
       "can't create output file 'outdir'\n",
       0, {1}, {0}},
      {"ReportOnlyStillWritesLines", "Quarix {BAD}\nOutput out.txt\nUplink * * . -$\n", {linux},
       {"-r"}, "1 msg(s)\n<0> New area [RU.LINUX] from {2:5020/52}\n", 0, {0}, {},
       "\n; Added on DD Mon YY  HH:MM:SS\n\nEchoArea RU.LINUX c:\\msgs\\rulinux -$\n"},
      {"SwitchesBeatTheConfiguration",
       "Quarix nowhere\nOutput nothere/x\nBadArea *.SPAM\nUplink * * D:\\E\\\n",
       {spam, linux}, {"-b", "{BAD}", "-j{JUNK}", "-o", "out.txt"},
       "2 msg(s)\n<0> Junk [RU.SPAM] .. moved to junk\n<1> Adding area [RU.LINUX] from {2:5020/52}\n",
       0, {1}, {0}, "\n; Added on DD Mon YY  HH:MM:SS\n\nEchoArea RU.LINUX d:\\e\\rulinux \n"},
      {"BadAreaMissing", "Quarix {BAD}\nOutput out.txt\n", {}, {},
       "Unable to open BAD_MSGS area '{SHOWNBAD}'\n MSGAPI: <text>\n", 2, {}, {}, nullptr, false},
      {"JunkAreaCannotBeMade", "Quarix {BAD}\nJunk {BLOCKED}\nBadArea *.SPAM\n",
       {spam, spam, linux}, {},
       "3 msg(s)\n<0> Junk [RU.SPAM]\n ! error areaOpen! MSGAPI: <text>\n<1>\n"
       "<2> Unknown area [RU.LINUX] from {2:5020/52}\n", 0, {0, 1, 2}, {}},
  };
}

class RunEdgeCases : public RunEndToEnd {};

TEST_P(RunEdgeCases, TableOfCases) {
  for (const EdgeCase& c : edgeCases()) {
    SCOPED_TRACE(c.name);
    freshDir();
    const std::string bad = area("bad"), junk = area("junk");
    const std::string blocked = (squish() ? "$" : "") + std::string("blocker/junk");
    auto fill = [&](std::string text) {
      const std::pair<std::string, std::string> names[] = {
          {"{BAD}", bad}, {"{JUNK}", junk}, {"{BLOCKED}", blocked}};
      for (const auto& [from, to] : names) {
        for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
      }
      return text;
    };
    writeConfig(fill(c.config));
    e2e::writeFile(dir() / "Known.Cfg", "EchoArea FIDONEWS msgs/fidonews\n");
    e2e::writeFile(dir() / "blocker", "a file where the Junk folder would go\n");
    e2e::makeDirs(dir() / "outdir");
    if (c.makeBad) add(bad, c.messages);
    const std::vector<e2e::JsonObject> before = c.makeBad ? dump(bad) : std::vector<e2e::JsonObject>{};
    const std::vector<unsigned> u = c.makeBad ? uids(bad) : std::vector<unsigned>{};

    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill(a));
    const e2e::ProcessResult r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode);

    std::string expected = "Reading " + shown(bad) + " ... ";
    for (std::size_t i = 0; i < c.console.size(); ++i) {
      if (c.console[i] == '<' && std::isdigit(static_cast<unsigned char>(c.console[i + 1]))) {
        const std::size_t close = c.console.find('>', i);
        expected += mark(u.at(std::stoul(c.console.substr(i + 1, close - i - 1))));
        i = close;
      } else if (c.console[i] == '{') {
        const std::size_t close = c.console.find('}', i);
        const std::string name = c.console.substr(i + 1, close - i - 1);
        expected += name == "SHOWNBAD" ? shown(bad) : sender(name);
        i = close;
      } else {
        expected += c.console[i] == '\n' ? std::string("\r\n") : std::string(1, c.console[i]);
      }
    }
    const std::size_t at = r.err.find("Reading " + shown(bad));
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(maskErrorTexts(r.err.substr(at)), expected);

    if (c.makeBad) {
      EXPECT_EQ(withoutNumbers(dump(bad), true), withoutNumbers(pick(before, c.staying), true));
      check(bad);
    }
    if (c.junked.empty()) {
      EXPECT_FALSE(e2e::fileExists(dir() / "junk")) << "a Junk area was made";
    } else {
      EXPECT_EQ(withoutNumbers(dump(junk)), withoutNumbers(pick(before, c.junked)));
    }
    if (c.outputFile != nullptr) {
      EXPECT_EQ(maskDate(file("out.txt")), e2e::newFileLines(c.outputFile));
    }
    if (c.exitCode == 2) {
      EXPECT_FALSE(e2e::fileExists(dir() / "out.txt"));
    }
    EXPECT_EQ(r.out, "");
  }
}

// Tags off the network that would break a line of the Output file: each is taken as no tag
// (named UNKNOWN, moved to Junk, never tallied nor written out). A blank or a carriage return
// ends the tag by the AREA rule, so what stands before it is the tag. In *.MSG the library
// writes the AREA item as a plain "AREA:" first line, which a line feed ends as well: the tag
// read back is the part before it, and the rest of the line starts the text. Real BAD areas
// carry either form of that line, plain (crashmail) or with SOH, and both read the same.
struct TagCase {
  const char* name;
  std::string tag;       // as the tosser put it in the AREA item
  std::string squish;    // the tag the program uses in a Squish area; empty: no tag
  std::string msg;       // the same in a *.MSG area
  const char* areaPath;  // its EchoArea path when it is added
};

std::vector<TagCase> tagCases() {
  return {
      {"Usable", "RU.GOOD", "RU.GOOD", "RU.GOOD", "rugood"},
      {"Blank", "RU.BLANK EchoArea X /etc", "RU.BLANK", "RU.BLANK", "rublank"},
      {"LeadingBlank", " RU.LEAD", "RU.LEAD", "RU.LEAD", "rulead"},
      {"Tab", "RU.A\tB", "", "", nullptr},
      {"Comma", "RU.X,/etc/passwd", "", "", nullptr},
      {"Equals", "RU.X=/etc/passwd", "", "", nullptr},
      {"Semicolon", "RU.X;comment", "", "", nullptr},
      {"CarriageReturn", "RU.CR\rEchoArea X /etc", "RU.CR", "RU.CR", "rucr"},
      {"LineFeed", "RU.LF\nEchoArea X /etc", "", "RU.LF", "rulf"},
      {"CrLf", "RU.X\r\nEchoArea X /etc", "RU.X", "RU.X", "rux"},
      {"ControlByte", "RU.X\x02Y", "", "", nullptr},
      {"Escape", "RU.X\x1B[2J", "", "", nullptr},
      {"Delete", "RU.X\x7FY", "", "", nullptr},
      {"LongerThanADynString", std::string(32767, 'L'), "", "", nullptr},
      {"LongestThatFits", std::string(32766, 'K'), std::string(32766, 'K'),
       std::string(32766, 'K'), nullptr},  // no Uplink pattern takes it: Unknown, not written
  };
}

TEST_P(RunEndToEnd, UnusableTagsAreNeitherTalliedNorWritten) {
  const std::vector<TagCase> cases = tagCases();
  std::vector<Message> messages;
  for (const TagCase& c : cases) {
    Message m = tagged(c.tag);
    m.from = c.name;
    messages.push_back(m);
  }
  // The areas as quarix-msg writes them; for *.MSG also with "\x01AREA:" as GoldED writes it.
  const std::vector<bool> withSoh = squish() ? std::vector<bool>{false} : std::vector<bool>{false, true};
  std::vector<e2e::JsonObject> plainDump;
  for (const bool soh : withSoh) {
    SCOPED_TRACE(soh ? "AREA line with SOH" : "AREA line as written");
    freshDir();
    const std::string bad = area("bad"), junk = area("junk");
    writeConfig("Quarix " + bad + "\nJunk " + junk + "\nOutput out.txt\nUplink * RU.* . -$\n");
    add(bad, messages);
    if (!squish()) {
      std::size_t files = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir() / shown(bad))) {
        if (entry.path().extension() != ".msg") continue;
        ++files;
        std::string bytes = e2e::readFile(entry.path().string());
        ASSERT_GT(bytes.size(), 195u);
        EXPECT_EQ(bytes.substr(190, 5), "AREA:") << entry.path() << ": not a plain AREA line";
        if (soh) bytes.insert(190, "\x01");
        e2e::writeFile(entry.path().string(), bytes);
      }
      EXPECT_EQ(files, cases.size());
    }
    const std::vector<e2e::JsonObject> before = dump(bad);
    const std::vector<unsigned> u = uids(bad);
    ASSERT_EQ(u.size(), cases.size());
    if (soh) {
      EXPECT_EQ(before, plainDump) << "the SOH form reads otherwise than the plain one";
    }
    plainDump = before;

    std::string console, added = "\n; Added on DD Mon YY  HH:MM:SS\n\n";
    std::vector<int> staying, junked;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const TagCase& c = cases[i];
      const std::string& tag = squish() ? c.squish : c.msg;
      // What was stored: the control information read back starts with the used tag's item.
      if (!tag.empty()) {
        EXPECT_EQ(before[i].at("ctrl").rfind("\"\\u0001AREA:" + std::string(c.tag[0] == ' ' ? " " : "") +
                                                 tag.substr(0, 64), 0), 0u) << c.name;
      }
      console += mark(u[i]);
      if (tag.empty()) {
        console += " Junk [UNKNOWN] .. moved to junk\r\n";
        junked.push_back(static_cast<int>(i));
        continue;
      }
      staying.push_back(static_cast<int>(i));
      console += std::string(" ") + (c.areaPath ? "Adding" : "Unknown") + " area [" + tag +
                 "] from " + sender("2:5020/52") + "\r\n";
      if (c.areaPath) added += "EchoArea " + tag + " c:\\msgs\\" + c.areaPath + " -$\n";
    }

    const e2e::ProcessResult r = run();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::size_t at = r.err.find(" msg(s)\r\n");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(at + 9), console);
    EXPECT_EQ(maskDate(file("out.txt")), e2e::newFileLines(added));
    EXPECT_EQ(withoutNumbers(dump(bad), true), withoutNumbers(pick(before, staying), true));
    EXPECT_EQ(withoutNumbers(dump(junk)), withoutNumbers(pick(before, junked)));
    check(bad);
    check(junk);
  }
}

#if QUARIX_FAULT_HOOKS
// Fails every write of the message-base library from the Nth on, for every N until a run
// no longer reaches it: whatever fails, every message is still in BAD_MSGS or in Junk.
TEST_P(RunEndToEnd, NoMessageIsLostWhenTheLibraryFailsToWrite) {
  std::vector<Message> messages;
  for (int i = 0; i < 6; ++i) {
    Message m = tagged(i % 2 ? "RU.SPAM" : "RU.LINUX");
    m.from = "Sender " + std::to_string(i);
    m.dest = {2, 5020, 9999, 0};
    messages.push_back(m);
  }
  bool reachedTheEnd = false;
  for (int n = 1; n <= 200 && !reachedTheEnd; ++n) {
    SCOPED_TRACE("failing writes from number " + std::to_string(n));
    freshDir();
    const std::string bad = area("bad"), junk = area("junk");
    writeConfig("Quarix " + bad + "\nJunk " + junk + "\nBadArea *.SPAM\n");
    add(bad, messages);
    std::multiset<e2e::JsonObject> all;
    for (const e2e::JsonObject& m : withoutNumbers(dump(bad))) all.insert(m);

    const e2e::ProcessResult r =
        run({}, {"QUARIX_MSGAPI_FAIL_WRITE=" + std::to_string(n), "QUARIX_MSGAPI_FAIL_MODE=always"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    reachedTheEnd = r.err.find(" MSGAPI: ") == std::string::npos;

    std::multiset<e2e::JsonObject> found;
    for (const e2e::JsonObject& m : withoutNumbers(dump(bad))) found.insert(m);
    // A Junk area whose making failed half way may not open; what it holds then is nothing.
    for (const e2e::JsonObject& m : withoutNumbers(dump(junk, false))) found.insert(m);
    for (const e2e::JsonObject& m : all) {
      EXPECT_GE(found.count(m), all.count(m)) << "lost: " << m.at("from") << "\n" << r.err;
    }
  }
  EXPECT_TRUE(reachedTheEnd);
}
#endif

#if QUARIX_FAULT_HOOKS
// With DelJunk a message is killed without a copy, but only when it was read: one whose header
// did not load (here: one failed allocation of the program) is not known to be junk and stays.
TEST_P(RunEndToEnd, DelJunkKeepsAMessageThatDidNotRead) {
  std::vector<Message> messages;
  for (int i = 0; i < 4; ++i) {
    Message m = tagged("RU.SPAM");
    m.from = "Sender " + std::to_string(i);
    messages.push_back(m);
  }
  const auto node = [&] {
    freshDir();
    writeConfig("Quarix " + area("bad") + "\nDelJunk Yes\nBadArea *.SPAM\n");
    add(area("bad"), messages);
  };
  const int allocations = allocationsOfRun(node);
  int unreadSeen = 0;
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("failing allocation number " + std::to_string(n));
    node();
    const std::string bad = area("bad");
    const e2e::ProcessResult r = run({}, {"QUARIX_FAIL_ALLOC=" + std::to_string(n)});
    // Memory running out before the walk ends the run with exit code 2 and touches nothing;
    // during the scan it gives exit code 3, and the console says so.
    if (r.exitCode == 2) continue;
    if (r.exitCode == 3) {
      EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    const std::vector<unsigned> left = uids(bad);
    // Every console line of a message starts with its progress mark.
    for (std::size_t at = r.err.find("\r\x10 "); at != std::string::npos;
         at = r.err.find("\r\x10 ", at + 1)) {
      const unsigned uid = static_cast<unsigned>(std::stoul(r.err.substr(at + 3, 5)));
      const std::size_t end = r.err.find("\r\x10 ", at + 1);
      const std::string line = r.err.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.find("msgRead!") == std::string::npos) continue;
      ++unreadSeen;
      EXPECT_NE(std::find(left.begin(), left.end(), uid), left.end())
          << "message " << uid << " was killed unread\n" << r.err;
      EXPECT_EQ(line.find(" .. killed"), std::string::npos) << line;
    }
  }
  EXPECT_GT(unreadSeen, 0) << "no failed read hit a message header";
}
#endif

#if QUARIX_FAULT_HOOKS
// Every allocation of a run of the main scenario fails in turn (once), with a Junk area, with
// DelJunk, and with a Junk area and the report table (-l): the run always ends by itself (no abort, no signal) with 0, 2 or 3; a run
// whose console, standard output or Output file differs from the run without a failure says
// "out of memory" on the console (exit code 3, or 2 when it stopped before the walk); and no
// message is lost.
TEST_P(RunEndToEnd, EveryAllocationFailingInTurnIsSaidAndLosesNothing) {
#if defined(_WIN32)
  // Some hundred runs of the program: under wine those on *.MSG outlast the test's time limit.
  if (!squish()) GTEST_SKIP() << "too slow under wine for *.MSG; the Squish runs cover the same code";
#endif
  struct Variant {
    bool delJunk;
    std::vector<std::string> args;
  };
  for (const Variant& variant : {Variant{false, {}}, Variant{true, {}}, Variant{false, {"-l"}}}) {
    const bool delJunk = variant.delJunk;
    SCOPED_TRACE(delJunk ? "DelJunk" : variant.args.empty() ? "Junk area" : "Junk area, -l");
    std::vector<Message> messages = {tagged("RU.LINUX"), tagged("RU.LINUX"), tagged("FIDONEWS"),
                                     tagged("RU.SPAM"),  Message{},          tagged("SU.GENERAL", {2, 5030, 1, 0}),
                                     tagged("ALT.BINARIES", {1, 2, 3, 0}),   tagged("RU.TESTING")};
    for (std::size_t i = 0; i < messages.size(); ++i) messages[i].from = "Sender " + std::to_string(i);
    const std::string squishCfg = "EchoArea FIDONEWS msgs/fidonews -$\n";
    // The node is made once and copied for every run.
    freshDir();
    const std::string bad = area("bad"), junk = area("junk");
    writeConfig("Quarix " + bad + (delJunk ? "\nDelJunk Yes" : "\nJunk " + junk) +
                "\nOutput Squish.Cfg\nSquish Squish.Cfg\nNewAreaPath msgs/\nBadArea *.SPAM\n"
                "Uplink 2:5020/52 !RU.TEST* RU.* FIDO* . -$ -p2:5020/52\nUplink 2:5030/* SU.* D:\\Echo\\ -$\n");
    e2e::writeFile(dir() / "Squish.Cfg", squishCfg);
    add(bad, messages);
    std::multiset<e2e::JsonObject> all;
    for (const e2e::JsonObject& m : withoutNumbers(dump(bad))) all.insert(m);
    const e2e::ScratchDir templateDir;
    // Entry by entry: the C++ library of the Windows build refuses to copy into a folder that
    // exists, even an empty one.
    const auto copyInto = [](const std::string& from, const std::string& to) {
      for (const auto& entry : std::filesystem::directory_iterator(from)) {
        std::filesystem::copy(entry.path(), std::filesystem::path(to) / entry.path().filename(),
                              std::filesystem::copy_options::recursive);
      }
    };
    copyInto(dir().path(), templateDir.path());
    const auto node = [&] {
      freshDir();
      copyInto(templateDir.path(), dir().path());
    };
    node();
    const e2e::ProcessResult full = run(variant.args);
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const std::string fullOutput = file("Squish.Cfg");
    const int allocations = allocationsOfRun(node, variant.args);
    ASSERT_GT(allocations, 20);

    int said = 0;
    for (int n = 1; n <= allocations; ++n) {
      SCOPED_TRACE("failing allocation number " + std::to_string(n));
      node();
      const e2e::ProcessResult r = run(variant.args, {"QUARIX_FAIL_ALLOC=" + std::to_string(n)});
      ASSERT_GE(r.exitCode, 0) << "the run did not end by itself\n" << r.err;
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2 || r.exitCode == 3) << r.exitCode << "\n" << r.err;
      const bool saysSo = r.err.find("out of memory") != std::string::npos;
      if (r.err != full.err || r.out != full.out || maskDate(file("Squish.Cfg")) != maskDate(fullOutput)) {
        EXPECT_TRUE(saysSo) << "a run that differs without saying why\n" << r.err << "\n" << file("Squish.Cfg");
      }
      if (r.exitCode == 3) {
        EXPECT_TRUE(saysSo) << r.err;
      }
      if (saysSo && r.exitCode == 0) ADD_FAILURE() << "out of memory with exit code 0\n" << r.err;
      said += saysSo ? 1 : 0;

      std::multiset<e2e::JsonObject> found;
      for (const e2e::JsonObject& m : withoutNumbers(dump(bad))) found.insert(m);
      for (const e2e::JsonObject& m : withoutNumbers(dump(junk, false))) found.insert(m);
      if (!delJunk) {
        for (const e2e::JsonObject& m : all) {
          EXPECT_GE(found.count(m), all.count(m)) << "lost: " << m.at("from") << "\n" << r.err;
        }
      } else {
        // DelJunk kills disposable mail by design; every counted message must stay.
        // The counted messages (not excluded, tagged) stay in BAD_MSGS whatever failed.
        for (const char* from : {"Sender 0", "Sender 1", "Sender 2", "Sender 5", "Sender 6"}) {
          bool there = false;
          for (const e2e::JsonObject& m : found) there = there || m.at("from") == std::string("\"") + from + "\"";
          EXPECT_TRUE(there) << from << " was killed\n" << r.err;
        }
      }
    }
    EXPECT_GT(said, 0);
  }
}
#endif

// *.MSG entries the library cannot read are stepped over by the walk: each gets a console
// line with its number, its id and the reason; the walk goes on and the file stays as it is.
TEST_P(RunEndToEnd, EveryUnreadableEntryIsNamedAndTheWalkGoesOn) {
  if (squish()) GTEST_SKIP() << "entries of a *.MSG folder";
#if defined(_WIN32)
  GTEST_SKIP() << "made with a symbolic link and a file without read permission (POSIX only)";
#else
  const std::string bad = area("bad"), junk = area("junk");
  writeConfig("Quarix " + bad + "\nJunk " + junk + "\nBadArea *.SPAM\n");
  add(bad, {tagged("RU.A"), tagged("RU.SPAM")});
  const std::vector<unsigned> u = uids(bad);
  ASSERT_EQ(u.size(), 2u);
  const std::string folder = dir() / bad;
  const auto name = [&](unsigned uid) { return folder + "/" + std::to_string(uid) + ".msg"; };
  std::filesystem::create_directory(folder + "/20.msg");                   // a folder
  e2e::writeFile(folder + "/21.msg", std::string(100, 'x'));               // shorter than a header
  std::filesystem::create_symlink("nowhere.msg", folder + "/22.msg");      // a link to nothing
  const bool root = ::geteuid() == 0;
  if (!root) {
    std::filesystem::copy_file(name(u[0]), name(23));                        // not readable
    std::filesystem::permissions(folder + "/23.msg", std::filesystem::perms::none);
  }
  std::filesystem::copy_file(name(u[1]), name(30));                          // RU.SPAM again
  const e2e::ProcessResult r = run();
  if (!root) std::filesystem::permissions(name(23), std::filesystem::perms::owner_all);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string unread = root ? "" : " ! error msgOpen! message 5 (id 23) not read MSGAPI: Permission denied\r\n";
  // The kill of the second message makes the entries after it one number lower.
  EXPECT_EQ(afterBanner(r.err),
            "Reading " + shown(bad) + " ... " + (root ? "6" : "7") + " msg(s)\r\n" + mark(u[0]) +
                " Unknown area [RU.A] from 5020/52\r\n" + mark(u[1]) + " Junk [RU.SPAM] .. moved to junk\r\n" +
                " ! error msgOpen! message 2 (id 20) not read MSGAPI: Invalid/corrupted file\r\n"
                " ! error msgOpen! message 3 (id 21) not read MSGAPI: Invalid/corrupted file\r\n"
                " ! error msgOpen! message 4 (id 22) not read MSGAPI: File does not exist\r\n" +
                unread + mark(30) + " Junk [RU.SPAM] .. moved to junk\r\n");
  if (root) std::printf("[   NOTE   ] running as root: the unreadable-file case cannot be made, left out\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/20.msg"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/22.msg"));
  EXPECT_EQ(e2e::readFile(folder + "/21.msg"), std::string(100, 'x'));
  EXPECT_EQ(dump(junk).size(), 2u);
#endif
}

// A Junk area in the BAD_MSGS area's own files, however the path spells it: the Junk area
// counts as not opened, at once, and nothing is moved or killed.
TEST_P(RunEndToEnd, AJunkAreaThatIsTheBadMessagesAreaIsRefusedAtOnce) {
  std::vector<std::string> spellings = {area("bad"), (squish() ? "$./" : "./") + area("bad").substr(squish() ? 1 : 0),
                                              (squish() ? "$alias/bad" : "alias/bad")};
#if defined(_WIN32)
  spellings.pop_back();  // alias/ would be a symbolic link to the folder (POSIX only)
#endif
  for (const std::string& junk : spellings) {
    SCOPED_TRACE("Junk " + junk);
    freshDir();
    const std::string bad = area("bad");
    writeConfig("Quarix " + bad + "\nJunk " + junk + "\nBadArea *.SPAM\n");
    add(bad, {tagged("RU.SPAM"), tagged("RU.A"), tagged("RU.SPAM")});
#if !defined(_WIN32)
    std::filesystem::create_directory_symlink("bad", dir() / "alias");
#endif
    const std::vector<e2e::JsonObject> before = dump(bad);
    const auto start = std::chrono::steady_clock::now();
    const e2e::ProcessResult r = run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(took, std::chrono::seconds(3)) << "the run waited on its own lock";
    const std::vector<unsigned> u = uids(bad);
    ASSERT_EQ(u.size(), 3u);
    EXPECT_EQ(afterBanner(r.err),
              "Reading " + shown(bad) + " ... 3 msg(s)\r\n" + mark(u[0]) +
                  " Junk [RU.SPAM]\r\n ! error areaOpen! MSGAPI: the Junk area is the BAD_MSGS area\r\n" +
                  mark(u[1]) + " Unknown area [RU.A] from " + sender("2:5020/52") + "\r\n" + mark(u[2]) + "\r\n");
    EXPECT_EQ(dump(bad), before);
  }
}

// Console lines reach a log file as they are completed: while the run waits for the Junk
// area's lock, which another process holds, its Reading line and its area lines are already
// in the file standard error goes to.
TEST_P(RunEndToEnd, CompletedConsoleLinesAreInTheLogWhileTheRunWaits) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs fork: the lock is held by another process (POSIX only)";
#else
  if (!squish()) GTEST_SKIP() << "only a Squish base has a lock another process can hold";
  const std::string bad = area("bad"), junk = area("junk");
  writeConfig("Quarix " + bad + "\nJunk " + junk + "\nBadArea *.SPAM\n");
  add(bad, {tagged("RU.A"), tagged("RU.B", {1, 2, 3, 0}), tagged("RU.SPAM")});
  add(junk, {tagged("OLD")});  // the Junk area exists, so its lock can be taken before the run
  const std::vector<unsigned> u = uids(bad);

  // The other program: one holding the Junk area's lock through the library.
  e2e::AreaLockHolder holder;
  ASSERT_TRUE(holder.hold(dir() / "junk/junk")) << "the lock holder did not start";

  test_support::ProcessSpec spec;
  spec.program = program();
  spec.cwd = dir().path();
  test_support::RunningProgram quarix;
  ASSERT_TRUE(quarix.start(spec)) << quarix.result().err;
  const std::string expected = "Reading " + shown(bad) + " ... 3 msg(s)\r\n" + mark(u[0]) +
                               " Unknown area [RU.A] from 2:5020/52\r\n" + mark(u[1]) +
                               " Unknown area [RU.B] from 1:2/3\r\n";
  std::string seen;
  for (int i = 0; i < 100 && seen.find(expected) == std::string::npos; ++i) {
    ::usleep(50 * 1000);
    if (!quarix.poll()) break;
    seen = quarix.result().err;
  }
  EXPECT_TRUE(quarix.poll()) << "the run did not wait for the lock";
  EXPECT_NE(seen.find(expected), std::string::npos) << seen;

  EXPECT_TRUE(holder.release());
  const e2e::ProcessResult r = quarix.wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(mark(u[2]) + " Junk [RU.SPAM] .. moved to junk\r\n"), std::string::npos) << r.err;
#endif
}

// A tag the scan can hold but whose EchoArea line does not fit the string type: no cut line
// reaches the Output file, and the console says the line was not written.
TEST_P(RunEndToEnd, AnEchoAreaLineTooLongToBuildIsReportedNotCut) {
  const std::string tag = "RU." + std::string(32757, 'T');  // 32,760 bytes: fits, the line not
  const std::string bad = area("bad");
  writeConfig("Quarix " + bad + "\nOutput out.txt\nUplink * RU.* . -$\n");
  add(bad, {tagged(tag), tagged("RU.SHORT")});
  const e2e::ProcessResult r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" ! error EchoArea line for [" + tag.substr(0, 60) + "...] not written\r\n"),
            std::string::npos) << r.err.substr(0, 400);
  const std::string out = file("out.txt");
  EXPECT_EQ(out.find("TTTT"), std::string::npos) << "a cut line reached the Output file";
  EXPECT_NE(out.find(e2e::newFileLines("EchoArea RU.SHORT c:\\msgs\\rushort -$\n")), std::string::npos) << out;
}

// A 16-bit count in quarix, a 32-bit one in quarx32p: 32,769 messages of one area and sender.
TEST_P(RunEndToEnd, TallyCountHasTheWidthOfTheProgram) {
  if (!squish()) GTEST_SKIP() << "32,769 messages are made as a Squish area only";
  const std::string bad = area("bad");
  writeConfig("Quarix " + bad + "\n");
  std::vector<Message> messages(32769, tagged("BIG"));
  for (Message& m : messages) m.text = "x\r";
  add(bad, messages);
  const e2e::ProcessResult r = run({"-l"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string row = dosWidths() ? " -327 2:5020/52\r\n" : " 3276 2:5020/52\r\n";
  EXPECT_NE(r.out.find(" BIG" + std::string(48, ' ') + "Unkwn" + row), std::string::npos) << r.out;
}

// The progress mark shows a unique id in five digits: zero-padded when shorter, its first five
// digits when longer (up to ten). *.MSG takes the unique id from the file name, so renamed
// files give the long ones.
TEST_P(RunEndToEnd, TheProgressMarkShowsFiveDigitsOfAnyUniqueId) {
  if (squish()) GTEST_SKIP() << "Squish numbers its messages itself; *.MSG file names give any id";
  const std::string bad = area("bad");
  writeConfig("Quarix " + bad + "\n");
  add(bad, std::vector<Message>(4, tagged("RU.MARKS")));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir() / bad)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 4u);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::stoul(a.stem().string()) < std::stoul(b.stem().string());
  });
  const char* names[] = {"7.msg", "99999.msg", "123456.msg", "4000000000.msg"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::filesystem::rename(files[i], files[i].parent_path() / names[i]);
  }
  const e2e::ProcessResult r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(afterBanner(r.err), "Reading bad/bad ... 4 msg(s)\r\n" + mark(7) +
                                    " Unknown area [RU.MARKS] from 5020/52\r\n" + mark(99999) +
                                    mark(123456) + mark(4000000000u));
}

const Program kPrograms[] = {{"quarix", QUARIX_BIN}, {"quarx32p", QUARX32P_BIN}};
const Format kFormats[] = {{"Squish", true}, {"Msg", false}};

std::string caseName(const ::testing::TestParamInfo<std::tuple<Program, Format>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothProgramsBothFormats, RunEndToEnd,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kFormats)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(BothProgramsBothFormats, RunEdgeCases,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kFormats)),
                         caseName);

}  // namespace
