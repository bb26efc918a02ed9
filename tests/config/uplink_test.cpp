// uplink_test.cpp: "Uplink" lines read through readConfig into UplinkEntry records.
#include <string>
#include <vector>

#include "config/read_config.h"
#include "config/uplink_entry.h"
#include "config_fixture.h"
#include "core/allocation.h"
#include "ftn/domain_table.h"

using namespace quarix;

namespace {

// What one entry holds, in a form that compares and prints.
struct Expected {
  std::uint16_t zone, net, node, point, flags;
  std::vector<std::string> patterns;
  // Empty when the patterns were ended by a "." and not by a directory.
  std::string directory;
  // What follows the terminator, kept as one text: blanks inside it stay, those at its ends go.
  std::string tail;
};

// Reads configuration text through readConfig and lays the uplink list open as plain pointers, so
// that each entry can be compared field by field.
class UplinkTest : public ConfigDirTest {
 protected:
  bool readText(const std::string& text, ConfigOptions& options) {
    write("Quarix.Cfg", text);
    startCapture();
    const bool ok = readConfig("Quarix.Cfg", options.targets());
    console_ = endCapture();
    return ok;
  }
  // The pointers are borrowed from the list, so options must outlive the result.
  static std::vector<const UplinkEntry*> entries(const ConfigOptions& options) {
    std::vector<const UplinkEntry*> out;
    for (ListNode* n = options.uplinks.head(); n; n = n->next()) {
      // The cast holds only as long as each node of this list is an OwnedNode of UplinkEntry; the
      // list itself knows its nodes just as ListNode.
      out.push_back(static_cast<OwnedNode<UplinkEntry>*>(n)->pointer);
    }
    return out;
  }
  // The line is only a label that tells which row failed.
  static void expectEntry(const UplinkEntry& e, const Expected& x, const std::string& line) {
    EXPECT_EQ(e.address.zone, x.zone) << line;
    EXPECT_EQ(e.address.net, x.net) << line;
    EXPECT_EQ(e.address.node, x.node) << line;
    EXPECT_EQ(e.address.point, x.point) << line;
    EXPECT_EQ(e.address.flags, x.flags) << line;
    EXPECT_EQ(strings(e.areaPatterns), x.patterns) << line;
    EXPECT_EQ(std::string(e.areaDirectory.text()), x.directory) << line;
    EXPECT_EQ(std::string(e.echoAreaTail.text()), x.tail) << line;
  }
  std::string console_;
};

TEST_F(UplinkTest, LinesMakeTheirEntries) {
  // After the address, words are patterns until one starts with "." or holds ":" or a backslash.
  // The first kind ends the list without a directory, even as ".x"; the second is itself the
  // directory. In "A B:C D" this gives the pattern A, the directory B:C and the tail D. A "!"
  // stays part of its pattern.
  const struct {
    std::string line;
    Expected entry;
  } rows[] = {
      {"Uplink 1:234/5 !SU.TEST RU.* SU.* . -$", {1, 234, 5, 0, 1, {"!SU.TEST", "RU.*", "SU.*"}, "", "-$"}},
      {"Uplink *, D:\\Echo\\ -$ -0", {0, 0, 0, 0, 0x0F, {}, "D:\\Echo\\", "-$ -0"}},
      {"Uplink 1:234/5 RU.* .", {1, 234, 5, 0, 1, {"RU.*"}, "", ""}},
      {"Uplink 1:234/5 RU.* C:\\Echo\\ -$ -p1:234/5.1", {1, 234, 5, 0, 1, {"RU.*"}, "C:\\Echo\\", "-$ -p1:234/5.1"}},
      {"Uplink 1:234/5 RU.*,SU.* .x -$", {1, 234, 5, 0, 1, {"RU.*", "SU.*"}, "", "-$"}},
      {"Uplink 1:234/5 * .  -$   -0   ", {1, 234, 5, 0, 1, {"*"}, "", "-$   -0"}},
      {"Uplink 1:234/5 D:\\X\\", {1, 234, 5, 0, 1, {}, "D:\\X\\", ""}},
      {"Uplink 2:5020/* RU.* .,-$,\t-0\r", {2, 5020, 0, 0, 3, {"RU.*"}, "", "-$,\t-0"}},
      {"Uplink MYBOSS FIDO.* .", {0, 0, 0, 0, 0x0101, {"FIDO.*"}, "", ""}},
      {"Uplink 1:234/5 A B:C D", {1, 234, 5, 0, 1, {"A"}, "B:C", "D"}},  // a colon ends the list
  };
  for (const auto& row : rows) {
    ConfigOptions o;
    ASSERT_TRUE(readText(row.line + "\n", o)) << row.line << console_;
    EXPECT_EQ(console_, "") << row.line;
    const auto found = entries(o);
    // Fatal, because the entry is taken by index next.
    ASSERT_EQ(found.size(), 1u) << row.line;
    expectEntry(*found[0], row.entry, row.line);
  }
}

// On POSIX a word holding "/" is a directory and ends the patterns, as ":" and "\" do.
TEST_F(UplinkTest, APosixFolderEndsThePatterns) {
#if defined(_WIN32)
  GTEST_SKIP() << "a slash makes no folder word on Windows, where \\ and : do";
#else
  // The slash may stand anywhere in the word, as "echo/ru" shows. The address holds one too, but
  // it is taken off as the first word before the search for a folder begins. A folder right behind
  // it leaves the pattern list empty.
  const struct {
    std::string line;
    Expected entry;
  } rows[] = {
      {"Uplink 2:5020/* RU.* /srv/fido/echo/ -$", {2, 5020, 0, 0, 3, {"RU.*"}, "/srv/fido/echo/", "-$"}},
      {"Uplink 1:234/5 RU.* SU.* echo/ru -0", {1, 234, 5, 0, 1, {"RU.*", "SU.*"}, "echo/ru", "-0"}},
      {"Uplink 1:234/5 /srv/echo/", {1, 234, 5, 0, 1, {}, "/srv/echo/", ""}},
  };
  for (const auto& row : rows) {
    ConfigOptions o;
    ASSERT_TRUE(readText(row.line + "\n", o)) << row.line << console_;
    EXPECT_EQ(console_, "") << row.line;
    const auto found = entries(o);
    ASSERT_EQ(found.size(), 1u) << row.line;
    expectEntry(*found[0], row.entry, row.line);
  }
#endif
}

TEST_F(UplinkTest, TheDomainOfTheAddressIsInterned) {
  ConfigOptions o;
  ASSERT_TRUE(readText("Uplink 2:5020/1@FidoNet RU.* .\n", o));
  ASSERT_EQ(entries(o).size(), 1u);
  // Equal interned values mean that "FidoNet" from the line and "fidonet" from the program name
  // one domain, whatever their case.
  EXPECT_EQ(entries(o)[0]->address.domain, internDomain("fidonet"));
}

TEST_F(UplinkTest, ALineWithoutTerminatorAddsNothingAndSaysNothing) {
  ConfigOptions o;
  // None of the three lines has a "." or a directory to end its patterns, not even the one without
  // patterns. Each is dropped whole, and the read still succeeds.
  ASSERT_TRUE(readText("Uplink 1:234/5 RU.*\n"
                       "Uplink 1:234/5\n"
                       "Uplink 1:234/5 RU.* SU.*  \n",
                       o));
  EXPECT_EQ(console_, "");
  EXPECT_TRUE(entries(o).empty());
}

TEST_F(UplinkTest, EntriesKeepFileOrderAndDuplicates) {
  ConfigOptions o;
  // Four Uplink lines give three entries: the third has no terminator and is dropped. The two
  // remaining lines for 1:234/5 are not merged, so each keeps its own patterns and directory.
  ASSERT_TRUE(readText("Uplink 1:234/5 RU.* .\n"
                       "; a comment\n"
                       "Uplink 1:234/5 SU.* D:\\Su\\\n"
                       "Uplink 1:234/5 RU.*\n"
                       "Uplink 1:234/6 * . -0\n",
                       o));
  const auto found = entries(o);
  ASSERT_EQ(found.size(), 3u);
  expectEntry(*found[0], {1, 234, 5, 0, 1, {"RU.*"}, "", ""}, "first");
  expectEntry(*found[1], {1, 234, 5, 0, 1, {"SU.*"}, "D:\\Su\\", ""}, "second");
  expectEntry(*found[2], {1, 234, 6, 0, 1, {"*"}, "", "-0"}, "third");
}

TEST_F(UplinkTest, AnInvalidAddressFailsTheConfiguration) {
  // The console is a text stream: each line ends in CR LF, as on the DOS console.
  const struct {
    std::string text;
    std::string console;
  } rows[] = {
      {"Uplink fido * .\n", "Quarix.Cfg(1)  invalid uplink address: fido\r\n"},
      {"; uplinks\n\nUplink 2:250:1 * .\nUplink 1:2/3 * .\n",
       "Quarix.Cfg(3)  invalid uplink address: 2:250:1\r\n"},
      {"Uplink\n", "Quarix.Cfg(1)  invalid uplink address\r\n"},
      {"Uplink  ,  \n", "Quarix.Cfg(1)  invalid uplink address\r\n"},
      {"Uplink 2:-1/0 * .\n", "Quarix.Cfg(1)  invalid uplink address: 2:-1/0\r\n"},
  };
  for (const auto& row : rows) {
    ConfigOptions o;
    EXPECT_FALSE(readText(row.text, o)) << row.text;
    EXPECT_EQ(console_, row.console) << row.text;
    EXPECT_TRUE(entries(o).empty()) << row.text;  // the read stopped at the bad line
  }
}

#if QUARIX_FAULT_HOOKS
TEST_F(UplinkTest, OutOfMemoryIsReportedAndLeavesNoHalfEntry) {
  // Fail each allocation in turn that reading one Uplink line makes, until one read passes.
  bool passed = false;
  // The first read that succeeds ends the loop. The bound of 200 only keeps a read that never
  // succeeds from looping for ever; the check of passed after the loop then fails the test.
  for (std::uint64_t n = 1; n < 200 && !passed; ++n) {
    ConfigOptions o;
    write("Quarix.Cfg", "Uplink 1:234/5 RU.* SU.* D:\\Echo\\ -$ -0\n");
    startCapture();
    // Set after the file is written, so that the count starts with the work of the read.
    setAllocationFaultPlan({n, false});
    const bool ok = readConfig("Quarix.Cfg", o.targets());
    // Cleared before the console text is fetched and the entries are checked.
    setAllocationFaultPlan(AllocationFaultPlan{});
    console_ = endCapture();
    if (ok) {
      passed = true;
      ASSERT_EQ(entries(o).size(), 1u);
      // Success requires the whole entry, whether the planned failure hit something harmless or
      // was never reached.
      expectEntry(*entries(o)[0], {1, 234, 5, 0, 1, {"RU.*", "SU.*"}, "D:\\Echo\\", "-$ -0"}, "full");
    } else {
      // Whoever ran out (reader or uplink) said so; no half-made entry is left behind.
      EXPECT_NE(console_, "") << n;
      // Lack of memory while the address is parsed must not be blamed on the address, which is
      // valid.
      EXPECT_EQ(console_.find("invalid uplink address"), std::string::npos) << n << ": " << console_;
      EXPECT_TRUE(entries(o).empty()) << n;
    }
  }
  EXPECT_TRUE(passed);
}
#endif

}  // namespace
