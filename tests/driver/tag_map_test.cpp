// tag_map_test.cpp: the scan's tag map finds every tag it was given, exactly, across growth.
#include "driver/tag_map.h"

#include <gtest/gtest.h>

#include "core/allocation.h"

#include <string>
#include <vector>

using namespace quarix;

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
    const int* put = map.insert(tags[i], static_cast<int>(i));
    ASSERT_NE(put, nullptr) << tags[i];
    EXPECT_EQ(*put, static_cast<int>(i));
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
  ASSERT_NE(map.insert("RU.SPAM7", 1), nullptr);
  EXPECT_EQ(*map.find("RU.SPAM7"), 1);
}

#if QUARIX_FAULT_HOOKS
// An insert whose memory is refused (the index, the entries or the key bytes, whichever it
// needed) answers null and leaves every earlier entry findable; the next insert works again.
TEST(TagMap, AnInsertWithoutMemoryChangesNothing) {
  for (std::uint64_t failAt = 1; failAt <= 12; ++failAt) {
    SCOPED_TRACE("failing allocation " + std::to_string(failAt));
    TagMap<int> map;
    std::vector<std::string> kept;
    const std::uint64_t refusedBefore = allocationFailures();
    setAllocationFaultPlan({failAt, false});
    for (int i = 0; i < 40; ++i) {
      const std::string tag = "AREA." + std::string(static_cast<std::size_t>(i), 'x');
      if (map.insert(tag, i) != nullptr) kept.push_back(tag);
      else EXPECT_EQ(map.find(tag), nullptr);
    }
    setAllocationFaultPlan({});
    // One refused allocation costs exactly the one insert that asked for it.
    EXPECT_EQ(40 - kept.size(), allocationFailures() - refusedBefore);
    if (failAt <= 8) {
      EXPECT_EQ(kept.size(), 39u);
    }
    for (const std::string& tag : kept) {
      ASSERT_NE(map.find(tag), nullptr) << tag;
      EXPECT_EQ(*map.find(tag), static_cast<int>(tag.size() - 5));
    }
  }
}
#endif

}  // namespace
