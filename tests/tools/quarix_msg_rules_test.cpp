// quarix_msg_rules_test.cpp: quarix-msg reads "$" paths, AREA tags and Squish file names by
// the same rules as the program and the library, including where its own copies differed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msg_area.h"
#include "msgbase/msg_system.h"
#include "tests/tools/tool_runner.h"
#include "tools/quarix_msg/area_access.h"
#include "tools/quarix_msg/text_view.h"

using namespace quarix;

namespace {

using quarix::msg_tool::AreaPath;
using quarix::msg_tool::parseAreaPath;

// The tool's path and type are those MsgArea takes; its former rule dropped the upper type
// bits (a "$" path opened as plain MSGTYPE_SQUISH whatever type it was given).
TEST(QuarixMsgRules, DollarPathKeepsTheTypeBitsAsTheProgramDoes) {
  struct Case {
    const char* arg;
    word baseType;
    const char* path;
    word type;
  };
  const Case cases[] = {
      {"$C:\\Msgs\\Junk", MSGTYPE_SDM, "C:\\Msgs\\Junk", MSGTYPE_SQUISH},
      {"C:\\Msgs\\Junk", MSGTYPE_SDM, "C:\\Msgs\\Junk", MSGTYPE_SDM},
      {"base$", MSGTYPE_SDM, "base$", MSGTYPE_SDM},
      {"$$x", MSGTYPE_SDM, "$x", MSGTYPE_SQUISH},
      {"$echo", MSGTYPE_SDM | MSGTYPE_ECHO, "echo", MSGTYPE_SQUISH | MSGTYPE_ECHO},
      {"$x", 0x1F5, "x", 0xF2},
      {"plain", 0x1F5, "plain", 0x1F5},
  };
  MsgSystem system(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    const AreaPath where = parseAreaPath(c.arg, c.baseType);
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.type, c.type);
    MsgArea area(system, c.arg, c.baseType);
    ASSERT_NE(area.path(), nullptr);
    EXPECT_EQ(where.path, area.path());
    EXPECT_EQ(where.type, area.type());
  }
  EXPECT_TRUE(parseAreaPath("$echo", MSGTYPE_SDM | MSGTYPE_ECHO).isSquish());
  EXPECT_FALSE(parseAreaPath("echo", MSGTYPE_SDM | MSGTYPE_ECHO).isSquish());
  EXPECT_EQ(parseAreaPath("$base").type, MSGTYPE_SQUISH);  // what every command opens with
}

TEST(QuarixMsgRules, AreaTagIsTheProgramsTag) {
  struct Case {
    const char* name;
    std::string ctrl;
    const char* tag;
  };
  const Case cases[] = {
      {"plain", "\x01" "AREA:RU.TEST\x01MSGID: 2:5020/1 1", "RU.TEST"},
      {"case kept", "\x01" "AREA:Ru.Test", "Ru.Test"},
      {"blanks and colons", "\x01" "AREA : :  TAG: rest", "TAG"},
      {"tab and LF belong to the tag", "\x01" "AREA:a\tb\nc d", "a\tb\nc"},
      {"first item from byte 0", "XAREA:FIRST\x01" "AREA:SECOND", "FIRST"},
      {"a longer name that begins with AREA", "\x01" "AREAFIX: help", "help"},
      {"first AREA item wins", "\x01PID: x\x01" "AREA:ONE\x01" "AREA:TWO", "ONE"},
      {"an empty item ends the walk", "\x01PID: x\x01\x01" "AREA:LATE", ""},
      {"no second token", "\x01" "AREA:", ""},
      {"case of the name matters", "\x01" "area:lower", ""},
      {"no control information", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tag = "stale";
    ASSERT_TRUE(quarix::msg_tool::areaTagFromControl(c.ctrl, tag));
    EXPECT_EQ(tag, c.tag);
  }
}

class QuarixMsgSquishNames : public tool_test::ScratchTest {};

// The names measured around a repair are the ones the library opens.  Only an upper-case data
// file without an index differed: the tool looked at a lower-case index that the library never
// makes, and a rebuilt index went unreported.
TEST_F(QuarixMsgSquishNames, AreTheLibrarysChoice) {
#if defined(_WIN32)
  GTEST_SKIP() << "b.sqd and b.SQD are one file where names ignore case";
#else
  struct Case {
    std::vector<const char*> present;
    const char* data;
    const char* index;
  };
  const Case cases[] = {
      {{}, "b.sqd", "b.sqi"},
      {{".sqd", ".sqi"}, "b.sqd", "b.sqi"},
      {{".SQD"}, "b.SQD", "b.SQI"},
      {{".SQD", ".SQI"}, "b.SQD", "b.SQI"},
      {{".SQD", ".sqi"}, "b.SQD", "b.sqi"},
      {{".sqd", ".SQI"}, "b.sqd", "b.SQI"},
      {{".sqd", ".SQD", ".sqi", ".SQI"}, "b.sqd", "b.sqi"},
      {{".SQI"}, "b.sqd", "b.SQI"},
  };
  for (const Case& c : cases) {
    std::string names;
    for (const char* suffix : c.present) names += suffix;
    SCOPED_TRACE("present: " + names);
    for (const char* suffix : {".sqd", ".SQD", ".sqi", ".SQI"}) {
      std::filesystem::remove(path(std::string("b") + suffix));
    }
    for (const char* suffix : c.present) tool_test::writeFile(path(std::string("b") + suffix), "");
    const quarix::msg_tool::SquishFiles files = quarix::msg_tool::squishFilesOf(path("b"));
    EXPECT_EQ(files.data, path(c.data));
    EXPECT_EQ(files.index, path(c.index));
  }
#endif
}

// The library itself, given an upper-case data file alone, makes the index the tool names.
TEST_F(QuarixMsgSquishNames, TheLibraryMakesTheIndexTheToolNames) {
#if defined(_WIN32)
  GTEST_SKIP() << "b.sqd and b.SQD are one file where names ignore case";
#else
  const AreaPath base = parseAreaPath(std::string("$").append(path("b")));
  {
    quarix::msg_tool::ApiSession session;
    quarix::msg_tool::OpenArea made;
    ASSERT_TRUE(made.open(base, MSGAREA_CRIFNEC));
    ASSERT_TRUE(made.close());
  }
  std::filesystem::rename(path("b.sqd"), path("b.SQD"));
  std::filesystem::remove(path("b.sqi"));
  const quarix::msg_tool::SquishFiles files = quarix::msg_tool::squishFilesOf(path("b"));
  ASSERT_EQ(files.index, path("b.SQI"));

  quarix::msg_tool::ApiSession session;
  quarix::msg_tool::OpenArea reopened;
  ASSERT_TRUE(reopened.open(base, MSGAREA_NORMAL));
  ASSERT_TRUE(reopened.close());
  EXPECT_TRUE(std::filesystem::exists(files.index));
  EXPECT_FALSE(std::filesystem::exists(path("b.sqi")));
#endif
}

}  // namespace
