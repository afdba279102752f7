// The real monotonic clock (CLOCK_MONOTONIC) in milliseconds.
#pragma once

#include <ctime>

#include "platform/base/Clock.h"

namespace glzp::platform::posix {

class PosixClock : public Clock {
 public:
  Millis Now() const override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  }
};

}  // namespace glzp::platform::posix
