// item_text_test.cpp: normalising control information, the kludge walk and the AREA tag rule.
#include "ftn/item_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/allocation.h"
#include "ftn/area_tag.h"

using namespace quarix;

namespace {

// Loads raw bytes the way the message loader does: one region, one write, one commit.
template <class Kind>
void load(Kind& text, const std::string& bytes) {
  if (bytes.empty()) return;
  char* room = text.openRegion(text.length(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_NE(room, nullptr);
  std::memcpy(room, bytes.data(), bytes.size());
  text.commitRegion(text.length(), static_cast<std::uint32_t>(bytes.size()));
}

std::string textOf(const TextBuffer& b) {
  std::string s;
  for (std::uint32_t i = 0; i < b.length(); ++i) s.push_back(static_cast<char>(b.charAt(i)));
  return s;
}

TEST(ItemText, NormaliseEndsTheTextWithOneNulAndDropsWhatFollowsAnEmbeddedOne) {
  BodyText body(0);
  load(body, std::string("Hello\0world", 11));
  ASSERT_TRUE(body.normalise());
  EXPECT_EQ(textOf(body), std::string("Hello\0", 6));
  EXPECT_EQ(body.gapPosition(), 6u);
  EXPECT_EQ(body.gapLength(), body.capacity() - 6);
  EXPECT_TRUE(body.modified());

  // A block loaded to the last byte of its capacity grows for the NUL.
  BodyText full(0);
  load(full, std::string(1024, 'x'));
  ASSERT_TRUE(full.normalise());
  EXPECT_EQ(full.length(), 1025u);
  EXPECT_EQ(full.capacity(), 2048u);
  EXPECT_EQ(full.charAt(1024), 0u);
}

TEST(KludgeList, PrepareMakesOneSohOfEmptyTextAndDropsATrailingSoh) {
  const struct {
    std::string raw, prepared;
  } rows[] = {
      {"", "\x01"},
      {"\x01", "\x01"},
      {"\x01MSGID: 1:2/3 4\x01", "\x01MSGID: 1:2/3 4"},
      {"\x01PID: X", "\x01PID: X"},
  };
  for (const auto& row : rows) {
    KludgeList k(512);
    load(k, row.raw);
    ASSERT_TRUE(k.prepare());
    EXPECT_EQ(textOf(k), row.prepared + '\0') << row.raw;
  }
  KludgeList fresh(512);
  ASSERT_TRUE(fresh.prepare());
  std::uint32_t position = 0, itemLength = 0;
  for (const char* name : {"AREA", "MSGID", "", "\x01"}) {
    EXPECT_FALSE(fresh.findItem(name, position, itemLength)) << name;
  }
}

TEST(KludgeList, NextItemWalksSohSeparatedItems) {
  KludgeList k(0);
  load(k, "\x01MSGID: 1:2/3 1234abcd\x01" "AREA:FOO.BAR\x01PID: X");
  ASSERT_TRUE(k.normalise());
  ASSERT_EQ(k.length(), 43u);
  const struct {
    std::uint32_t before, after, result;
  } calls[] = {{0, 22, 22}, {22, 35, 13}, {35, 42, 7}, {42, 42, 0}};
  std::uint32_t cursor = 0;
  for (const auto& call : calls) {
    ASSERT_EQ(cursor, call.before);
    EXPECT_EQ(k.nextItem(cursor), call.result);
    EXPECT_EQ(cursor, call.after);
  }
  // The walk reads both sides of the gap without moving it.
  ASSERT_TRUE(k.moveGap(30));
  cursor = 22;
  EXPECT_EQ(k.nextItem(cursor), 13u);
  EXPECT_EQ(k.gapPosition(), 30u);

  std::uint32_t position = 0, itemLength = 0;
  ASSERT_TRUE(k.findItem("\x01PID", position, itemLength));
  EXPECT_EQ(position, 35u);
  EXPECT_EQ(itemLength, 7u);
  char* item = k.getItem("AREA");
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item, "\x01" "AREA:FOO.BAR");
  EXPECT_EQ(k.getItem("ORIGIN"), nullptr);
}

// The search for the next SOH looks at the storage before and after the gap separately: the
// walk and the lookups must come out the same for every place of the gap, an item that
// straddles it, a SOH right at it and an empty item among them included.
TEST(KludgeList, TheWalkIsTheSameWhereverTheGapStands) {
  const std::string raw = "\x01MSGID: 1:2/3 1\x01" "AREA:FOO.BAR\x01PID: X\x01\x01" "AREA:LATE";
  KludgeList k(0);
  load(k, raw);
  ASSERT_TRUE(k.normalise());
  const std::uint32_t length = k.length();
  const struct {
    std::uint32_t after, result;
  } walk[] = {{15, 15}, {28, 13}, {35, 7}, {36, 0}};
  for (std::uint32_t gap = 0; gap <= length; ++gap) {
    SCOPED_TRACE("gap at " + std::to_string(gap));
    // The gap's own bytes are no text: filled with SOHs here, a search that strays into them
    // finds items that are not there.
    const std::uint32_t room = k.gapLength();
    char* gapBytes = k.openRegion(gap, room);
    ASSERT_NE(gapBytes, nullptr);
    std::memset(gapBytes, 0x01, room);
    std::uint32_t cursor = 0;
    for (const auto& step : walk) {
      EXPECT_EQ(k.nextItem(cursor), step.result);
      EXPECT_EQ(cursor, step.after);
    }
    // Past the empty item the last one runs to the terminating NUL; from there on, nothing.
    EXPECT_EQ(k.nextItem(cursor), 10u);
    EXPECT_EQ(cursor, length - 1);
    EXPECT_EQ(k.nextItem(cursor), 0u);
    EXPECT_EQ(cursor, length - 1);
    EXPECT_EQ(k.gapPosition(), gap);  // the walk never moves the gap

    std::uint32_t position = 0, itemLength = 0;
    ASSERT_TRUE(k.findItem("AREA", position, itemLength));
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(itemLength, 13u);
    EXPECT_FALSE(k.findItem("AREA:LATE", position, itemLength));  // behind the empty item
    EXPECT_STREQ(areaTagOf(k), "FOO.BAR");
  }
}

#if QUARIX_FAULT_HOOKS
TEST(KludgeList, GetItemAnswersNoneWhenItsCopyCannotBeAllocated) {
  KludgeList k(0);
  load(k, "\x01" "AREA:X");
  ASSERT_TRUE(k.normalise());
  setAllocationFaultPlan({1, false});
  EXPECT_EQ(k.getItem("AREA"), nullptr);
  setAllocationFaultPlan(AllocationFaultPlan{});
  EXPECT_STREQ(k.getItem("AREA"), "\x01" "AREA:X");
}
#endif

TEST(AreaTag, TheSecondTokenOfTheFirstAreaItem) {
  const struct {
    const char* kludges;
    const char* tag;  // null: none
  } rows[] = {
      {"\x01" "AREA:R50.SYSOP", "R50.SYSOP"},
      {"\x01" "AREA: R50.SYSOP", "R50.SYSOP"},
      {"\x01" "AREA:R50.SYSOP extra words", "R50.SYSOP"},
      {"\x01" "AREA:R50.SYSOP\r", "R50.SYSOP"},
      {"\x01" "AREA R50.SYSOP", "R50.SYSOP"},
      {"\x01" "AREA:", nullptr},
      {"\x01" "AREA", nullptr},
      {"\x01" "AREA\x01" "R50.SYSOP", nullptr},  // the tag is never taken from the next item
      {"\x01" "AREA:\x01" "PID: X", nullptr},
      {"\x01PID: X\x01" "AREA:R50", "R50"},
      {"\x01" "ARE", nullptr},
      {"\x01" "area:r50.sysop", nullptr},
      {"\x01" "AREAFIX:ABC", "ABC"},
      {"\x01" "AREAFIX:ABC\x01" "AREA:R50", "ABC"},
      {"\x01" "AREA:ONE\x01" "AREA:TWO", "ONE"},
      {"\x01\x01" "AREA:X", nullptr},
      {"\x01MSGID: 1:2/3 1\x01\x01" "AREA:X", nullptr},
      {"", nullptr},
      {"\x01MSGID: 1:2/3 1\x01PID: X", nullptr},
      {"AREA:X\x01PID: Y", nullptr},
      {"xAREA:X", "X"},
      {"\x01MSGID: 1:2/3 1\x01" "AREA:\tTAB\nLF", "\tTAB\nLF"},  // tab and LF are no delimiters
  };
  for (const auto& row : rows) {
    KludgeList k(0);
    load(k, row.kludges);
    ASSERT_TRUE(k.normalise());
    // The walk over the text in place finds the item the general item search finds.
    std::uint32_t position = 0, itemLength = 0, inPlaceLength = 0;
    const bool found = k.findItem("AREA", position, itemLength);
    const char* inPlace = k.itemInPlace("AREA", inPlaceLength);
    ASSERT_EQ(inPlace != nullptr, found) << row.kludges;
    if (found) {
      EXPECT_EQ(inPlaceLength, itemLength) << row.kludges;
      EXPECT_EQ(std::string(inPlace, inPlaceLength), textOf(k).substr(position, itemLength)) << row.kludges;
    }
    const AreaTag tag = areaTagOf(k);
    if (row.tag) {
      ASSERT_NE(tag, nullptr) << row.kludges;
      EXPECT_STREQ(tag, row.tag) << row.kludges;
    } else {
      EXPECT_EQ(tag, nullptr) << row.kludges << " gave " << tag;
    }
  }
}

TEST(AreaTag, ALongTagIsKeptWhole) {
  const std::string tag(3000, 'T');
  KludgeList k(0);
  load(k, "\x01" "AREA:" + tag);
  ASSERT_TRUE(k.normalise());
  const AreaTag found = areaTagOf(k);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), tag);
}

}  // namespace
