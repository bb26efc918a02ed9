// fuzz_replay_test.cpp: every fuzz target run over its seed corpus and its committed crash cases
// with the ordinary build (and so under the asan preset's sanitizers too).
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      files.push_back(dir + "/" + e->d_name);
    }
    ::closedir(d);
  }
  return files;
}

std::vector<std::string> subfolders(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.' && e->d_type == DT_DIR) names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  return names;
}

}  // namespace

TEST(FuzzReplay, EveryFolderBelongsToATarget) {
  std::set<std::string> names;
  for (auto* t = quarix_fuzz::registeredTargets(); t; t = t->next) names.insert(t->name);
  for (const char* kind : {"corpus", "regressions"}) {
    for (const std::string& folder : subfolders(std::string(QUARIX_FUZZ_DIR) + "/" + kind)) {
      EXPECT_TRUE(names.count(folder)) << "fuzz/" << kind << "/" << folder << " has no target in this build";
    }
  }
}

TEST(FuzzReplay, SeedsAndRegressionsRunClean) {
  int replayed = 0;
  for (auto* t = quarix_fuzz::registeredTargets(); t; t = t->next) {
    for (const char* kind : {"corpus", "regressions"}) {
      for (const std::string& file : filesIn(std::string(QUARIX_FUZZ_DIR) + "/" + kind + "/" + t->name)) {
        SCOPED_TRACE(file);
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A crash or a failed target check aborts the test program, which fails the test.
        EXPECT_EQ(0, t->body(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0) << "no seed corpus found under " << QUARIX_FUZZ_DIR;
}
