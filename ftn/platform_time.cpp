// platform_time.cpp: local time from the C library (localtime_r on POSIX, localtime_s on Windows).
#include "ftn/platform_time.h"

#include <ctime>

namespace quarix {

bool currentLocalTime(LocalTime& out) {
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
