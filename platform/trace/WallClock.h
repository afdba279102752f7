// The local wall clock, for the first field of every trace line.
//   LocalWallClock  the host's, from CLOCK_REALTIME and the local time zone
#pragma once

#include "platform/trace/TraceFormat.h"

namespace glzp::platform::trace {

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime Now() const = 0;
};

class LocalWallClock final : public WallClock {
 public:
  WallTime Now() const override;
};

}  // namespace glzp::platform::trace
