// How long to wait before the next try at the broker: 1 s after the first failure,
// doubling up to 30 s; an accepted session starts the schedule over.
//   Failed     the delay before the next try, in milliseconds; lengthens the one after
//   Succeeded  the next failure waits the first delay again
#pragma once

#include <algorithm>

#include "platform/base/Clock.h"

namespace glzp::platform::broker {

class Backoff {
 public:
  static constexpr Millis kFirst = 1'000;
  static constexpr Millis kLongest = 30'000;

  Millis Failed() {
    const Millis delay = next;
    next = std::min(next * 2, kLongest);
    return delay;
  }
  void Succeeded() { next = kFirst; }

 private:
  Millis next = kFirst;
};

}  // namespace glzp::platform::broker
