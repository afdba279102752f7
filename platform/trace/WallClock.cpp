/*
 * Breaks the host's current time down into local calendar fields, milliseconds and the offset from
 * UTC.
 */
#include "platform/trace/WallClock.h"

#include <time.h>

namespace glzp::platform::trace {

WallTime LocalWallClock::Now() const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm counts years from 1900 and months from 0: March 2024 comes as 124 and 2.
  return WallTime{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1'000'000),
                  local.tm_gmtoff};
}

}  // namespace glzp::platform::trace
