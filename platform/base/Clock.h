// A monotonic clock in milliseconds; the tick deadlines are taken from it.
#pragma once

#include <cstdint>

namespace glzp::platform {

using Millis = std::int64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis Now() const = 0;
};

}  // namespace glzp::platform
