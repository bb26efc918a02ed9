// squish_foreign_files_test.cpp: files under a base's names that are no base of ours (an
// unrelated file, a link to one, an index without its data file) are never written, and a
// base that takes no more messages says so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "squish_test_util.h"

using namespace sqtest;

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted.
std::vector<std::string> entryNames(const TempDir& d) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first bytes of the header a new base starts with, as the library writes it.
std::string freshHeaderStart(std::size_t length) {
  TempDir d;
  HAREA a = MsgOpenArea((d / "fresh").c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(MsgCloseArea(a), 0);
  return fileBytes(d / "fresh.sqd").substr(0, length);
}

TEST(SquishForeignFiles, AFileThatIsNoBaseIsNeverOverwrittenOrCut) {
  ApiSession api;
  const std::string unrelated = "not a message base\r\n";  // 20 bytes
  const std::string precious(300, 'p');
  struct Case {
    const char* name;
    // Makes the entries under the base name "b" in d; answers the files that must keep
    // their bytes, with those bytes.
    std::function<std::map<std::string, std::string>(const TempDir& d)> make;
    bool opens;  // MERR_BADF otherwise
  };
  const Case cases[] = {
      {"an unrelated 20-byte .sqd",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqd", unrelated);
         return std::map<std::string, std::string>{{d / "b.sqd", unrelated}};
       },
       false},
      {"a .sqd that is a link to an unrelated 20-byte file",
       [&](const TempDir& d) {
         writeBytes(d / "other", unrelated);
         EXPECT_EQ(::symlink((d / "other").c_str(), (d / "b.sqd").c_str()), 0);
         return std::map<std::string, std::string>{{d / "other", unrelated}};
       },
       false},
      {"an unrelated 300-byte .sqd",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqd", precious);
         return std::map<std::string, std::string>{{d / "b.sqd", precious}};
       },
       false},
      {"no .sqd, and a .sqi that is a link to another file",
       [&](const TempDir& d) {
         writeBytes(d / "other", precious);
         EXPECT_EQ(::symlink((d / "other").c_str(), (d / "b.sqi").c_str()), 0);
         return std::map<std::string, std::string>{{d / "other", precious}};
       },
       false},
      {"no .sqd, and a .sqi of a base removed without it",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqi", std::string(24, '\x01'));
         return std::map<std::string, std::string>{{d / "b.sqi", std::string(24, '\x01')}};
       },
       false},
      {"no .sqd, and a .sqi that is a link to a missing file",
       [&](const TempDir& d) {
         EXPECT_EQ(::symlink((d / "missing").c_str(), (d / "b.sqi").c_str()), 0);
         return std::map<std::string, std::string>{};
       },
       false},
      // What a creator that died leaves behind is its own, and is made a base.
      {"the torn start of a new base's header beside an empty .sqi",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqd", freshHeaderStart(20));
         writeBytes(d / "b.sqi", "");
         return std::map<std::string, std::string>{};
       },
       true},
      {"an empty .sqd",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqd", "");
         return std::map<std::string, std::string>{};
       },
       true},
      {"no .sqd, and an empty .sqi",
       [&](const TempDir& d) {
         writeBytes(d / "b.sqi", "");
         return std::map<std::string, std::string>{};
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::map<std::string, std::string> kept = c.make(d);
    const std::vector<std::string> entriesBefore = entryNames(d);
    const std::string base = d / "b";
    for (word mode : {MSGAREA_NORMAL, MSGAREA_CRIFNEC}) {
      // Without a data file there is no base to open; only its creation can find the index.
      const word refusal = mode == MSGAREA_NORMAL && !exists(base + ".sqd") ? MERR_NOENT : MERR_BADF;
      HAREA a = MsgOpenArea(base.c_str(), mode, MSGTYPE_SQUISH);
      if (c.opens && mode == MSGAREA_CRIFNEC) {
        ASSERT_NE(a, nullptr) << msgapierr;
        EXPECT_EQ(a->num_msg, 0u);
        EXPECT_TRUE(append(a, sample(1)));
        EXPECT_EQ(MsgCloseArea(a), 0);
      } else if (!c.opens) {
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(msgapierr, refusal) << "mode " << mode;
      } else if (a != nullptr) {
        EXPECT_EQ(MsgCloseArea(a), 0);
      }
      for (const auto& [path, bytes] : kept) EXPECT_EQ(fileBytes(path), bytes) << path;
      // A refused open makes no file beside the ones it refused.
      if (!c.opens) {
        EXPECT_EQ(entryNames(d), entriesBefore) << "mode " << mode;
      }
    }
    EXPECT_FALSE(exists(d / "missing"));  // a link to a missing file is not followed to make it
    if (c.opens) {
      HAREA a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->num_msg, 1u);
      EXPECT_EQ(readMsg(a, 1).text, sample(1).text);
      EXPECT_EQ(MsgCloseArea(a), 0);
    }
  }
}

// A base whose unique ids are used up refuses the append as full, not as a full disk.
TEST(SquishForeignFiles, ABaseOutOfUniqueIdsIsFull) {
  ApiSession api;
  TempDir d;
  const std::string base = d / "b";
  HAREA a = MsgOpenArea(base.c_str(), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(append(a, sample(1)));
  ASSERT_EQ(MsgCloseArea(a), 0);
  std::string sqd = fileBytes(base + ".sqd");
  for (int i = 0; i < 4; ++i) sqd[20 + static_cast<std::size_t>(i)] = '\xFF';  // the next UMSGID
  writeBytes(base + ".sqd", sqd);

  a = MsgOpenArea(base.c_str(), MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(append(a, sample(2)));
  EXPECT_EQ(msgapierr, MERR_FULL);
  EXPECT_EQ(a->num_msg, 1u);
  EXPECT_EQ(readMsg(a, 1).text, sample(1).text);
  EXPECT_EQ(MsgCloseArea(a), 0);
}

}  // namespace
