// area_path_test.cpp: file names and paths of new areas, short and long, and unsafe tags.
#include "areas/area_path.h"

#include <gtest/gtest.h>

#include <string>

#include "config/uplink_entry.h"

using namespace quarix;

namespace {

constexpr const char* kMsgs = "C:\\Msgs\\";

std::string pathOf(const char* tag, bool longNames, const UplinkEntry* uplink = nullptr,
                   const char* newAreaPath = kMsgs) {
  const DynString path = areaPath(tag, uplink, newAreaPath, longNames);
  EXPECT_TRUE(path.ok());
  return path.text();
}

TEST(AreaPath, ShortAndLongNamesUnderTheDefaultDirectory) {
  const struct {
    const char* tag;
    const char* shortPath;
    const char* longPath;
  } rows[] = {
      {"FIDONEWS", "c:\\msgs\\fidonews", "c:\\msgs\\fidonews"},
      {"RU.FIDONET.ONE", "c:\\msgs\\rufidone", "c:\\msgs\\ru.fidonet.one"},
      {"RU.FIDONET.TWO", "c:\\msgs\\rufidone", "c:\\msgs\\ru.fidonet.two"},  // no uniqueness
      {"NODE42.SYSOP", "c:\\msgs\\node42sy", "c:\\msgs\\node42.sysop"},
      {"A-B_C", "c:\\msgs\\abc", "c:\\msgs\\a-b_c"},
      {"---", "c:\\msgs\\", "c:\\msgs\\---"},
      {"fidonews", "c:\\msgs\\fidonews", "c:\\msgs\\fidonews"},
      {"\xC4\xD6X.\xE9Y", "c:\\msgs\\xy", "c:\\msgs\\\xC4\xD6x.\xE9y"},  // only A-Z is lowered
  };
  UplinkEntry noDirectory;
  for (const auto& row : rows) {
    EXPECT_EQ(pathOf(row.tag, false), row.shortPath) << row.tag;
    EXPECT_EQ(pathOf(row.tag, true), row.longPath) << row.tag;
    EXPECT_EQ(pathOf(row.tag, true, &noDirectory), row.longPath) << row.tag;
  }
}

TEST(AreaPath, TheUplinkDirectoryWinsAndIsJoinedAsWritten) {
  UplinkEntry uplink;
  ASSERT_TRUE(uplink.areaDirectory.assign("D:\\Echo\\Fido\\"));
  EXPECT_EQ(pathOf("FIDONEWS", false, &uplink), "d:\\echo\\fido\\fidonews");
  EXPECT_EQ(pathOf("FIDONEWS", false, nullptr, "C:\\Msgs"), "c:\\msgsfidonews");
}

TEST(AreaFileName, LongNamesAreCutTo80AndShortNamesTo8) {
  std::string tag;
  for (int i = 0; i < 100; ++i) tag += static_cast<char>('A' + i % 26);
  EXPECT_EQ(std::string(areaFileName(tag.c_str(), true).text()), tag.substr(0, 80));
  EXPECT_EQ(std::string(areaFileName(tag.c_str(), false).text()), "ABCDEFGH");
  EXPECT_STREQ(areaFileName("R.5.0-S.Y.S.O.P", false).text(), "R50SYSOP");
}

TEST(AreaFileName, ALongNameNeverLeavesTheMessageDirectory) {
  const struct {
    const char* tag;
    const char* name;
  } rows[] = {
      {"../../etc", "....etc"},
      {"..\\..\\X", "....X"},
      {"C:\\WINDOWS", "CWINDOWS"},
      {"D:EVIL", "DEVIL"},
      {"/abs/path", "abspath"},
      {"..", ""},
      {".", ""},
      {"...", ""},
      {"./..", ""},  // only dots once the separator is gone
      {"A\tB\nC\rD\x7F" "E\x1B", "ABCDE"},
      {".hidden", ".hidden"},  // not only dots: a plain name
      {"RU.FIDONET.ONE", "RU.FIDONET.ONE"},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(areaFileName(row.tag, true).text(), row.name) << row.tag;
  }
  EXPECT_EQ(pathOf("../../etc", true), "c:\\msgs\\....etc");
  EXPECT_EQ(pathOf("..", true), "c:\\msgs\\");
}

// Names Windows cannot create: the Windows build drops < > " | ? * from a long name and puts an
// underscore after a device word; the POSIX build keeps both.
TEST(AreaFileName, NamesWindowsCannotCreate) {
#if defined(_WIN32)
  const bool windows = true;
#else
  const bool windows = false;
#endif
  const struct {
    const char* tag;
    bool longName;
    const char* windowsName;
    const char* posixName;
  } rows[] = {
      {"A<B>C\"D|E?F*G", true, "ABCDEFG", "A<B>C\"D|E?F*G"},
      {"CON", true, "CON_", "CON"},
      {"con", false, "con_", "con"},
      {"NUL.AREA", true, "NUL_.AREA", "NUL.AREA"},
      {"Com1", true, "Com1_", "Com1"},
      {"LPT9.X.Y", true, "LPT9_.X.Y", "LPT9.X.Y"},
      {"AUX", false, "AUX_", "AUX"},
      {"PRN", true, "PRN_", "PRN"},
      {"COM0", true, "COM0", "COM0"},    // no such device
      {"LPT10", true, "LPT10", "LPT10"},  // nor this
      {"CONSOLE", true, "CONSOLE", "CONSOLE"},
      {"CON*", true, "CON_", "CON*"},     // the device word shows once the * is gone
      {"RU.CON", true, "RU.CON", "RU.CON"},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(areaFileName(row.tag, row.longName).text(), windows ? row.windowsName : row.posixName) << row.tag;
  }
  // At the limit of a long name the underscore still fits.
  const std::string longTag = "CON." + std::string(90, 'X');
  EXPECT_EQ(std::string(areaFileName(longTag.c_str(), true).text()),
            windows ? "CON_." + std::string(76, 'X') : longTag.substr(0, 80));
}

}  // namespace
