// platform_time.cpp: local time from the C library (localtime_r on POSIX, localtime_s on Windows).
#include "ftn/platform_time.h"

#include <ctime>
#if QUARIX_FAULT_HOOKS
#include <cstdio>
#include <cstdlib>
#endif

namespace quarix {

#if QUARIX_FAULT_HOOKS
namespace {

// Test builds: QUARIX_TEST_LOCAL_TIME="YYYY-MM-DD HH:MM:SS" stands for the clock, so that runs
// on two systems (the Linux and the Windows build) can be compared byte for byte, dated lines
// included.  A value that is not such a time answers "no time", as a failed clock does.
bool fixedTestTime(LocalTime& out, bool& given) {
  const char* text = std::getenv("QUARIX_TEST_LOCAL_TIME");
  given = text != nullptr;
  if (!given) return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char extra = 0;
  if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                  &extra) != 6 ||
      year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  out.second = second;
  out.minute = minute;
  out.hour = hour;
  out.day = day;
  out.month = month - 1;
  out.year = year - 1900;
  return true;
}

}  // namespace
#endif

bool currentLocalTime(LocalTime& out) {
#if QUARIX_FAULT_HOOKS
  bool given = false;
  const bool fixed = fixedTestTime(out, given);
  if (given) return fixed;
#endif
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return false;
  std::tm broken{};
#if defined(_WIN32)
  if (localtime_s(&broken, &now) != 0) return false;
#else
  if (!localtime_r(&now, &broken)) return false;
#endif
  out.second = broken.tm_sec;
  out.minute = broken.tm_min;
  out.hour = broken.tm_hour;
  out.day = broken.tm_mday;
  out.month = broken.tm_mon;
  out.year = broken.tm_year;
  return true;
}

}  // namespace quarix
