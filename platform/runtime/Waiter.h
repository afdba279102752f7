// The one place where the console blocks: until a key, received characters or a
// deadline may be there. The real waiter flushes the screen to the terminal first.
#pragma once

#include <stdexcept>

#include "platform/base/Clock.h"

namespace glzp::platform {

// Thrown out of a wait when the process was asked to end (SIGTERM, SIGHUP).
struct TerminateRequest : std::runtime_error {
  TerminateRequest() : std::runtime_error("terminate requested") {}
};

class Waiter {
 public:
  static constexpr Millis kNoDeadline = -1;
  virtual ~Waiter() = default;
  // Returns when something may have happened, at the latest at the deadline (a time of
  // the console's clock, or kNoDeadline). Spurious returns are allowed.
  virtual void Wait(Millis deadline) = 0;
};

}  // namespace glzp::platform
