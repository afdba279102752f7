// The one place where the console blocks: until a key, received characters or a
// deadline may be there. The real waiter flushes the screen to the terminal first.
#pragma once

#include "platform/base/Clock.h"
#include "platform/base/WaitEnd.h"

namespace glzp::platform {

class Waiter {
 public:
  static constexpr Millis kNoDeadline = -1;
  virtual ~Waiter() = default;
  // Returns when something may have happened, at the latest at the deadline (a time of
  // the console's clock, or kNoDeadline): kWoken, spuriously too; kEnding when the
  // process was asked to end (SIGTERM, SIGHUP) or its terminal is gone.
  [[nodiscard]] virtual WaitEnd Wait(Millis deadline) = 0;
};

}  // namespace glzp::platform
