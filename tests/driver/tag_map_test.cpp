// tag_map_test.cpp: the scan's tag map finds every tag it was given, exactly, across growth.
#include "driver/tag_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Many tags that are alike (common prefixes, the same letters in another case, every length
// around the eight-byte steps of the hash, the empty tag, bytes above 0x7F): each is found with
// its own value, before and after the index grows, and none that was not put in is found.
TEST(TagMap, FindsEveryTagExactlyAcrossGrowth) {
  std::vector<std::string> tags = {"", "A", "a", "RU.SPAM", "ru.spam", "RU.SPAM.", "\xff\x80"};
  for (int i = 0; i < 600; ++i) tags.push_back("RU.SPAM" + std::to_string(i));
  for (std::size_t n = 1; n <= 24; ++n) tags.push_back(std::string(n, 'X'));
  std::vector<std::string> absent = {"RU.SPAM600", "RU.SPAm1", "XXXXXXXXXXXXXXXXXXXXXXXXX", "b",
                                     std::string("RU.SPAM1\0", 9)};

  TagMap<int> map;
  EXPECT_EQ(map.find("anything"), nullptr);  // empty
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(map.find(tags[i]), nullptr) << tags[i];
    EXPECT_EQ(map.insert(tags[i], static_cast<int>(i)), static_cast<int>(i));
    // Everything put in so far is still there, whatever growth the insert caused.
    if (i % 97 == 0 || i + 1 == tags.size()) {
      for (std::size_t j = 0; j <= i; ++j) {
        const int* value = map.find(tags[j]);
        ASSERT_NE(value, nullptr) << tags[j];
        EXPECT_EQ(*value, static_cast<int>(j)) << tags[j];
      }
    }
  }
  EXPECT_EQ(map.size(), tags.size());
  for (const std::string& tag : absent) EXPECT_EQ(map.find(tag), nullptr) << tag;

  // Values are reached by reference and may be changed in place.
  *map.find("RU.SPAM7") += 1000;
  EXPECT_EQ(*map.find("RU.SPAM7"), 1007 + 7);

  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.find("RU.SPAM7"), nullptr);
  EXPECT_EQ(map.insert("RU.SPAM7", 1), 1);
  EXPECT_EQ(*map.find("RU.SPAM7"), 1);
}

}  // namespace
