// date_stamp_test.cpp: packing local time into a DateStamp and its 19-character text.
#include "ftn/date_stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace quarix;

namespace {

// Checks how local time is packed into a stamp and written back as text: at() builds the time,
// stampFromLocalTime packs it, and text() formats the stamp for comparison. at() takes months from
// 1 and stores them from 0, the way the C library counts them. The last test covers rightJustify,
// which pads or cuts a string in place.
LocalTime at(int year, int month, int day, int hour, int minute, int second) {
  LocalTime t;
  t.year = year;
  t.month = month - 1;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

// The buffer starts out full of 'x', so the terminator at index 19 has to come from formatStamp;
// the returned 20 counts it.
std::string text(DateStamp stamp) {
  char buffer[kStampTextSize];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(formatStamp(buffer, stamp), 20u);
  EXPECT_EQ(buffer[19], 0);
  return buffer;
}

TEST(DateStamp, PacksAndFormatsLocalTime) {
  const struct {
    LocalTime time;
    // The low half is the date, the high half the time: 0x2065 is 16 years after 1980, month 3,
    // day 5, and 0x70F3 is 14 h, 7 min and 19 two-second steps. An odd second is therefore rounded
    // down.
    DateStamp stamp;
    const char* text;
  } rows[] = {
      // Years as years since 1900, the way the C library gives them.
      {at(96, 3, 5, 14, 7, 38), 0x70F3'2065, "05 Mar 96  14:07:38"},
      {at(100, 1, 1, 0, 0, 0), 0x0000'2821, "01 Jan 00  00:00:00"},
      {at(99, 12, 31, 23, 59, 59), 0xBF7D'279F, "31 Dec 99  23:59:58"},
      {at(126, 7, 9, 8, 5, 3), 0x40A1'5CE9, "09 Jul 26  08:05:02"},
      {at(80, 1, 1, 0, 0, 0), 0x0000'0021, "01 Jan 80  00:00:00"},
      // A full year is taken as such.
      {at(2026, 7, 9, 8, 5, 3), 0x40A1'5CE9, "09 Jul 26  08:05:02"},
      {at(2001, 10, 2, 1, 2, 4), 0x0842'2B42, "02 Oct 01  01:02:04"},
  };
  for (const auto& row : rows) {
    const DateStamp stamp = stampFromLocalTime(row.time);
    EXPECT_EQ(stamp, row.stamp) << row.text;
    EXPECT_EQ(text(stamp), row.text);
  }
}

TEST(DateStamp, AStampOfZeroIsTheCurrentTime) {
  // Retried when a second boundary falls between the two readings.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const DateStamp before = currentStamp();
    const std::string now = text(0);
    if (currentStamp() != before) continue;
    // Zero would itself ask for the current time, and the next comparison would prove nothing.
    ASSERT_NE(before, 0u);
    EXPECT_EQ(now, text(before));
    EXPECT_EQ(now.size(), 19u);
    return;
  }
  FAIL() << "the clock kept moving";
}

TEST(DateStamp, MonthsWithoutANameDoNotReadOutsideTheTable) {
  const DateStamp monthZero = 0x0000'2801;    // 1 Jan 2000 with the month field cleared
  const DateStamp monthFifteen = 0x0000'29E1;  // month field 15
  EXPECT_EQ(text(monthZero), "01 ??? 00  00:00:00");
  EXPECT_EQ(text(monthFifteen), "01 ??? 00  00:00:00");
}

TEST(RightJustify, PadsOrCuts) {
  const struct {
    const char* in;
    std::size_t width;
    char fill;
    // A cut keeps the left end: "123" at width 2 gives "12".
    const char* out;
  } rows[] = {{"7", 2, '0', "07"}, {"123", 2, '0', "12"}, {"", 2, '0', "00"},
              {"42", 5, ' ', "   42"}, {"ab", 2, '0', "ab"}};
  for (const auto& row : rows) {
    char buffer[16];
    std::strcpy(buffer, row.in);
    rightJustify(buffer, row.width, row.fill);
    EXPECT_STREQ(buffer, row.out) << row.in;
  }
}

}  // namespace
