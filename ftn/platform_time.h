// platform_time.h: the one place where the FidoNet library asks the system for the local time.
#ifndef QUARIX_FTN_PLATFORM_TIME_H
#define QUARIX_FTN_PLATFORM_TIME_H

namespace quarix {

// A broken-down local time as the C library gives it.
struct LocalTime {
  int second = 0;
  int minute = 0;
  int hour = 0;
  int day = 1;    // 1-31
  int month = 0;  // 0-11
  int year = 80;  // years since 1900 (a library may also give the full year)
};

// The current calendar time in the platform's local time zone; false when it cannot be had.
[[nodiscard]] bool currentLocalTime(LocalTime& out);

}  // namespace quarix

#endif
