// path_names_test.cpp: paths as the configuration gives them.  The folder separators and the
// root of a path are the platform's (on Windows "\" and "/" both separate, and a drive letter
// begins a path); on Windows the bytes are text of the ANSI code page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform_file.h"
#include "sdm_test_util.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

using namespace sdmtest;

namespace {

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(PathNames, TheRootOfAPathIsThePlatforms) {
  const struct {
    const char* path;
    std::size_t windows, posix;
  } rows[] = {
      {"/srv/fido", 1, 1}, {"C:\\Fido", 3, 0}, {"c:/fido", 3, 0}, {"C:fido", 2, 0},
      {"\\Fido", 1, 0},    {"fido/bad", 0, 0}, {"", 0, 0},        {"1:fido", 0, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(mapi_os::rootLength(row.path), kWindows ? row.windows : row.posix) << row.path;
  }
  EXPECT_TRUE(mapi_os::isPathSeparator('/'));
  EXPECT_EQ(mapi_os::isPathSeparator('\\'), kWindows);
}

// A new Squish base in folders that do not exist yet: they are made, whichever separators the
// platform knows name them.
TEST(PathNames, ANewSquishBaseMakesItsFolders) {
  startApi(0);
  std::vector<std::string> tails = {"spool/junk/trash"};
  if (kWindows) tails.insert(tails.end(), {"spool\\junk\\trash", "spool/junk\\trash"});
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    TempDir d;
    HAREA a = MsgOpenArea((d / tail).c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    Msg m;
    ASSERT_EQ(create(a, m), 0);
    EXPECT_EQ(MsgCloseArea(a), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(d.path()) / "spool" / "junk" / "trash.sqd"));
  }
}

// A *.MSG folder named with separators at its end: they are trimmed, and the messages go into
// the folder itself.
TEST(PathNames, AMessageFolderWithSeparatorsAtItsEnd) {
  startApi(0);
  std::vector<std::string> tails = {"area/", "area//"};
  if (kWindows) tails.insert(tails.end(), {"area\\", "area\\/\\"});
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    TempDir d;
    HAREA a = MsgOpenArea((d / tail).c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
    ASSERT_NE(a, nullptr) << "error " << msgapierr;
    Msg m;
    ASSERT_EQ(create(a, m), 0);
    EXPECT_EQ(MsgCloseArea(a), 0);
    EXPECT_EQ(listNames(d / "area"), std::vector<std::string>{"2.msg"});
    HAREA again = MsgOpenArea((d / tail).c_str(), MSGAREA_NORMAL, MSGTYPE_SDM);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->num_msg, 1u);
    EXPECT_EQ(MsgCloseArea(again), 0);
  }
}

#if defined(_WIN32)
// The configuration's bytes are ANSI code page text: a name with bytes above 127 is the file
// the code page spells, found again by the same bytes.
TEST(PathNames, NamesAreTextOfTheAnsiCodePage) {
  const std::string name = "caf\xE9-\xC4rger";
  wchar_t wide[64] = {};
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, wide, 64);
  if (n <= 0) GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no characters for these bytes";
  if (GetACP() == 1252) {
    EXPECT_EQ(std::wstring(wide), L"caf\u00e9-\u00c4rger");
  }
  startApi(0);
  TempDir d;
  HAREA squish = MsgOpenArea((d / name).c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(squish, nullptr) << "error " << msgapierr;
  Msg m;
  ASSERT_EQ(create(squish, m), 0);
  EXPECT_EQ(MsgCloseArea(squish), 0);
  const std::filesystem::path folder(d.path());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / (std::wstring(wide) + L".sqd")));

  HAREA sdm = MsgOpenArea((d / (name + "\\")).c_str(), MSGAREA_CRIFNEC, MSGTYPE_SDM);
  ASSERT_NE(sdm, nullptr) << "error " << msgapierr;
  ASSERT_EQ(create(sdm, m), 0);
  EXPECT_EQ(MsgCloseArea(sdm), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / std::wstring(wide) / L"2.msg"));

  // The bytes open both again; the folder's listing spells the names back in the same bytes.
  squish = MsgOpenArea((d / name).c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(squish, nullptr);
  EXPECT_EQ(squish->num_msg, 1u);
  EXPECT_EQ(MsgCloseArea(squish), 0);
  std::vector<std::string> listed;
  ASSERT_TRUE(mapi_os::listDirectory(
      d.path().c_str(),
      [](void* into, const char* entry, std::size_t length) {
        static_cast<std::vector<std::string>*>(into)->emplace_back(entry, length);
        return true;
      },
      &listed));
  EXPECT_NE(std::find(listed.begin(), listed.end(), name + ".sqd"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
}
#endif

}  // namespace
