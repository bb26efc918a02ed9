// run_sink_test.cpp: the tally, the report table and the EchoArea block of the area sinks.
// Built twice: with the 16-bit counters of quarix and the 32-bit ones of quarx32p.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/uplink_entry.h"
#include "core/file_stream.h"
#include "core/linked_list.h"
#include "core/platform_io.h"
#include "driver/area_adder.h"
#include "driver/report_sink.h"
#include "ftn/domain_table.h"
#include "tests/support/report_text.h"
#include "tests/support/scratch_dir.h"

using namespace quarix;
using test_support::maskDate;

namespace {

FtnAddress address(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                   std::uint16_t point = 0, const char* domain = nullptr) {
  FtnAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  a.domain = domain;
  return a;
}

UplinkEntry* makeUplink(const char* pattern, const char* directory, const char* tail) {
  auto* entry = new UplinkEntry;
  EXPECT_TRUE(parsePattern(pattern, false, entry->address));
  EXPECT_TRUE(entry->areaDirectory.assign(directory));
  EXPECT_TRUE(entry->echoAreaTail.assign(tail));
  return entry;
}

struct SinkRun {
  test_support::ScratchDir dir{"driver"};
  std::string path() const { return dir / "out.cfg"; }
};

// Runs the sink into a fresh Output file and answers the file's bytes.
std::string runInto(AreaSink& sink, const std::string& path) {
  EXPECT_TRUE(sink.openOutputFile(path.c_str()));
  EXPECT_TRUE(sink.run());
  (void)sink.output().flush();
  return test_support::readFile(path);
}

TEST(TallyTest, CountsPerTagAndSenderInFirstSeenOrder) {
  ReportSink sink;
  const FtnAddress a = address(2, 5020, 52), b = address(2, 5020, 53);
  EXPECT_TRUE(sink.tally("RU.LINUX", a, nullptr));
  EXPECT_FALSE(sink.tally("RU.LINUX", a, nullptr));
  EXPECT_TRUE(sink.tally("RU.LINUX", b, nullptr));   // another sender: a record of its own
  EXPECT_TRUE(sink.tally("ru.linux", a, nullptr));   // tags are compared exactly
  EXPECT_FALSE(sink.tally("RU.LINUX", address(0, 5020, 52), nullptr));  // zone 0 equals any
  EXPECT_TRUE(sink.tally("FIDONEWS", a, nullptr));

  std::vector<std::pair<std::string, int>> seen;
  for (const ListNode* n = sink.records().head(); n != nullptr; n = n->next()) {
    const AreaRecord& r = *static_cast<const OwnedNode<AreaRecord>*>(n)->pointer;
    seen.emplace_back(std::string(r.tag.text()) + "/" + std::to_string(r.from.node), r.count);
  }
  const std::vector<std::pair<std::string, int>> expected = {
      {"RU.LINUX/52", 3}, {"RU.LINUX/53", 1}, {"ru.linux/52", 1}, {"FIDONEWS/52", 1}};
  EXPECT_EQ(seen, expected);
}

// compareAddress is no equivalence (zone 0 and a missing domain equal everything), so the
// record a message is counted in must be the first match in list order. A naive walk over
// the records is the reference for the indexed tally.  A second sink is given the tags'
// numbers, as the scan gives the classifier's, for most messages (not for every third one),
// with tags that differ only in case among them: it must count exactly as the first.
TEST(TallyTest, IndexedTallyAgreesWithAWalkOverTheRecords) {
  struct Ref {
    std::string tag;
    FtnAddress from;
    int count;
  };
  std::vector<Ref> reference;
  ReportSink sink;
  ReportSink numbered;
  std::vector<std::string> numbers;  // a tag's number is its place here
  const char* fidonet = internDomain("fidonet");
  const char* othernet = internDomain("othernet");
  const char* domains[] = {nullptr, fidonet, othernet};
  std::mt19937 random(42);
  for (int i = 0; i < 5000; ++i) {
    const std::string tag = (random() % 4 == 0 ? "tag" : "TAG") + std::to_string(random() % 7);
    const FtnAddress from = address(static_cast<std::uint16_t>(random() % 3),
                                    static_cast<std::uint16_t>(random() % 2), 1,
                                    static_cast<std::uint16_t>(random() % 2), domains[random() % 3]);
    bool created = true;
    for (Ref& r : reference) {
      if (r.tag == tag && compareAddress(r.from, from) == 0) {
        ++r.count;
        created = false;
        break;
      }
    }
    if (created) reference.push_back({tag, from, 1});
    ASSERT_EQ(sink.tally(tag.c_str(), from, nullptr), created) << "message " << i;
    std::uint32_t number = 0;
    while (number < numbers.size() && numbers[number] != tag) ++number;
    if (number == numbers.size()) numbers.push_back(tag);
    ASSERT_EQ(numbered.tally(tag, from, nullptr, i % 3 == 0 ? kUnnumberedTag : number), created)
        << "message " << i;
  }
  for (const ReportSink* counted : {&sink, &numbered}) {
    ASSERT_EQ(counted->recordCount(), reference.size());
    std::size_t i = 0;
    for (const ListNode* n = counted->records().head(); n != nullptr; n = n->next(), ++i) {
      const AreaRecord& r = *static_cast<const OwnedNode<AreaRecord>*>(n)->pointer;
      EXPECT_EQ(reference[i].tag, r.tag.text());
      EXPECT_EQ(compareAddress(reference[i].from, r.from), 0);
      EXPECT_EQ(reference[i].from.domain, r.from.domain);
      EXPECT_EQ(reference[i].count, r.count);
    }
  }
}

TEST(TallyTest, CountWrapsAtTheWidthOfTheProgram) {
  ReportSink sink;
  const FtnAddress a = address(2, 5020, 52);
  for (int i = 0; i < 32769; ++i) (void)sink.tally("BIG", a, nullptr);
  const AreaRecord& r = *static_cast<const OwnedNode<AreaRecord>*>(sink.records().head())->pointer;
  SinkRun run;
  const std::string table = runInto(sink, run.path());
#if QUARIX_DOS_WIDTHS
  // 16 bits: 32,769 messages read as -32,767, and the column keeps its first four characters.
  EXPECT_EQ(r.count, -32767);
  EXPECT_NE(table.find(test_support::newFileLines(" -327 2:5020/52\n")), std::string::npos) << table;
#else
  EXPECT_EQ(r.count, 32769);
  EXPECT_NE(table.find(test_support::newFileLines(" 3276 2:5020/52\n")), std::string::npos) << table;
#endif
}

TEST(ReportSinkTest, WritesTheTableWithItsColumnsAndLineFeedsInTheFile) {
  auto* uplink = makeUplink("2:5020/52", "", "-$");
  ReportSink sink;
  const std::string longTag(60, 'L');
  (void)sink.tally("RU.LINUX", address(2, 5020, 52), uplink);
  (void)sink.tally("FIDONEWS", address(2, 5020, 52, 0, internDomain("fidonet")), nullptr);
  (void)sink.tally(longTag.c_str(), address(1, 2, 3, 4), nullptr);
  for (int i = 0; i < 12344; ++i) (void)sink.tally(longTag.c_str(), address(1, 2, 3, 4), nullptr);

  SinkRun run;
  const std::string head =
      " Area                                               Act   Msgs From\n"
      " -------------------------------------------------- ----- ---- ------------\n";
  const std::string rule =
      " -------------------------------------------------- ----- ---- ------------\n";
  const std::string expected =
      head +
      " RU.LINUX                                           Add      1 2:5020/52\n"
      " FIDONEWS                                           Unkwn    1 2:5020/52@fidonet\n"
      " " + std::string(51, 'L') + "Unkwn 1234 1:2/3.4\n" + rule;
  EXPECT_EQ(runInto(sink, run.path()), test_support::newFileLines(expected));
  delete uplink;
}

TEST(ReportSinkTest, AppendsToAnExistingFileAndLeavesItAloneWhenTheTallyIsEmpty) {
  SinkRun run;
  test_support::writeFile(run.path(), "kept\n");
  {
    ReportSink empty;
    EXPECT_EQ(runInto(empty, run.path()), "kept\n");
    EXPECT_EQ(empty.printedCount(), 0);
  }
  {
    ReportSink sink;
    (void)sink.tally("A", address(1, 1, 1), nullptr);
    const std::string once = runInto(sink, run.path());
    EXPECT_EQ(once.rfind("kept\n", 0), 0u);
    EXPECT_NE(once.find(" A      "), std::string::npos);
  }
  test_support::ScratchDir dir{"driver"};
  const std::string created = dir / "new.txt";
  ReportSink nothing;
  EXPECT_EQ(runInto(nothing, created), "");
  EXPECT_TRUE(std::filesystem::exists(created));
}

// The Output file keeps its line ends: appended lines end as its last ended line does, and a
// new or empty file gets the system's (LF on POSIX, CR LF on Windows).
TEST(ReportSinkTest, AppendedLinesTakeTheLineEndOfTheFilesLastLine) {
#if defined(_WIN32)
  const bool systemCrLf = true;
#else
  const bool systemCrLf = false;
#endif
  const struct {
    const char* name;
    std::string before;
    bool crLf;
  } cases[] = {
      {"new file", "", systemCrLf},
      {"LF", "a\nb\n", false},
      {"CR LF", "a\r\nb\r\n", true},
      {"mixed, last line LF", "a\r\nb\n", false},
      {"mixed, last line CR LF", "a\nb\r\n", true},
      {"unended last line after CR LF", "a\r\nno end", true},
      {"one unended line", "no end", systemCrLf},
      {"CR LF just before the last 512 bytes", "q\r\n" + std::string(511, 'y'), true},
      {"long last line after LF", "q\n" + std::string(2000, 'y'), false},
      {"bare LF first", "\n" + std::string(600, 'y'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SinkRun run;
    if (!c.before.empty()) test_support::writeFile(run.path(), c.before);
    ReportSink sink;
    (void)sink.tally("A", address(1, 1, 1), nullptr);
    const std::string after = runInto(sink, run.path());
    ASSERT_EQ(after.compare(0, c.before.size(), c.before), 0);
    const std::string added = after.substr(c.before.size());
    ASSERT_FALSE(added.empty());
    std::size_t lineFeeds = 0, crLfs = 0;
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (added[i] != '\n') continue;
      ++lineFeeds;
      if (i > 0 && added[i - 1] == '\r') ++crLfs;
    }
    EXPECT_GT(lineFeeds, 1u);
    EXPECT_EQ(crLfs, c.crLf ? lineFeeds : 0u) << added;
    EXPECT_EQ(added.find("\r\r"), std::string::npos);
  }
}

TEST(ReportSinkTest, OutputFileThatCannotBeOpenedIsRefused) {
  test_support::ScratchDir dir{"driver"};
  ReportSink sink;
  EXPECT_FALSE(sink.openOutputFile(dir.path().c_str()));  // a folder
  EXPECT_FALSE(sink.openOutputFile((dir / "missing/sub/file").c_str()));
}

#if QUARIX_FAULT_HOOKS
// A write of the report that fails takes the report's lines back out of the Output file, but
// never a line another program appended: before the report's first line it stays and the old
// contents count as kept; after one of the report's lines nothing of that is cut.
TEST(ReportSinkTest, AFailedReportIsTakenBackOnlyWhereNoOtherProgramWroteAfterIt) {
  const auto appendFromOutside = [](const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    ASSERT_TRUE(out.good());
    out << line;
    out.close();
    EXPECT_TRUE(out.good());
  };
  struct Case {
    bool otherBeforeFirst;  // else after the first line of the report
    AreaSink::OutputOutcome outcome;
    const char* left;
  };
  const Case cases[] = {
      {true, AreaSink::OutputOutcome::restored, "old\ntheirs\n"},
      {false, AreaSink::OutputOutcome::shared, "old\nours 1\ntheirs\n"},
  };
  for (const Case& c : cases) {
    SinkRun run;
    test_support::writeFile(run.path(), "old\n");
    ReportSink sink;
    ASSERT_TRUE(sink.openOutputFile(run.path().c_str()));
    if (c.otherBeforeFirst) appendFromOutside(run.path(), "theirs\n");
    sink.write("ours 1\n", 7);
    if (!c.otherBeforeFirst) appendFromOutside(run.path(), "theirs\n");
    core_io::setFaultPlan({1, true, 0});  // every write from now on fails
    sink.write("ours 2\n", 7);
    EXPECT_EQ(sink.finishOutput(), c.outcome);
    core_io::setFaultPlan({});
    EXPECT_EQ(test_support::readFile(run.path()), c.left);
  }
}
#endif

TEST(AreaAdderTest, WritesTheDatedBlockAndOneLinePerUplinkedRecord) {
  auto* plain = makeUplink("2:5020/52", "", "-$ -p2:5020/52");
  auto* withDir = makeUplink("2:5030/*", "D:\\Echo\\", "");
  const DynString newAreaPath("C:\\Msgs\\");
  SinkRun run;
  test_support::writeFile(run.path(), "EchoArea OLD c:\\msgs\\old\n");
  AreaAdder sink(newAreaPath, false);
  (void)sink.tally("RU.FIDONET.ONE", address(2, 5020, 52), plain);
  (void)sink.tally("FIDONEWS", address(2, 5020, 52), nullptr);  // existing or unknown: refused
  (void)sink.tally("SU.GENERAL", address(2, 5030, 1), withDir);
  (void)sink.tally("RU.FIDONET.ONE", address(2, 5020, 99), plain);  // a second sender
  EXPECT_EQ(maskDate(runInto(sink, run.path())),
            "EchoArea OLD c:\\msgs\\old\n"
            "\n; Added on DD Mon YY  HH:MM:SS\n\n"
            "EchoArea RU.FIDONET.ONE c:\\msgs\\rufidone -$ -p2:5020/52\n"
            "EchoArea SU.GENERAL d:\\echo\\sugenera \n"
            "EchoArea RU.FIDONET.ONE c:\\msgs\\rufidone -$ -p2:5020/52\n");
  EXPECT_EQ(sink.printedCount(), 3);
  delete plain;
  delete withDir;
}

TEST(AreaAdderTest, LongNamesAndNothingAtAllWithoutAnUplinkedRecord) {
  auto* uplink = makeUplink("*", "", "-0");
  const DynString newAreaPath("msgs/");
  {
    SinkRun run;
    AreaAdder sink(newAreaPath, true);
    (void)sink.tally("RU.FIDONET.ONE", address(2, 1, 1), uplink);
    EXPECT_EQ(maskDate(runInto(sink, run.path())),
              test_support::newFileLines("\n; Added on DD Mon YY  HH:MM:SS\n\nEchoArea RU.FIDONET.ONE msgs/ru.fidonet.one -0\n"));
  }
  {
    SinkRun run;
    test_support::writeFile(run.path(), "unchanged");
    AreaAdder sink(newAreaPath, true);
    (void)sink.tally("FIDONEWS", address(2, 1, 1), nullptr);
    EXPECT_EQ(runInto(sink, run.path()), "unchanged");
  }
  {
    // The scan never tallies such a tag; the adder refuses it all the same.
    SinkRun run;
    AreaAdder sink(newAreaPath, true);
    (void)sink.tally("X,/etc/y", address(2, 1, 1), uplink);
    EXPECT_EQ(runInto(sink, run.path()), "");
  }
  delete uplink;
}

class CollectingReport : public LineReport {
 public:
  void row() override {}
  bool next() override { return false; }
  void write(const char* bytes, std::size_t length) override { out.append(bytes, length); }
  std::string out;
};

TEST(LineReportTest, WriteTextEndsEveryPieceWithANewlineAndCountsLines) {
  struct Case {
    const char* text;
    const char* written;
    int lines;
  };
  const Case cases[] = {
      {"", "\n", 1},        {"abc", "abc\n", 1},       {"abc\n", "abc\n", 1},
      {"\na\n\n", "\na\n\n", 3}, {"a\nb", "a\nb\n", 2},
  };
  for (const Case& c : cases) {
    CollectingReport report;
    report.print(c.text, 1);
    EXPECT_EQ(report.out, c.written) << c.text;
    EXPECT_EQ(report.lineCount(), -1 + c.lines) << c.text;
  }
}

}  // namespace
