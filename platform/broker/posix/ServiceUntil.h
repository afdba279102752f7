// The one wait on a broker client outside a program's own loop: an open that waits for
// its session, a check before a program starts, the last word before a program ends.
//   ServiceUntil   services the client until done, out of time, idle or asked to end
#pragma once

#include <functional>

#include "platform/base/Clock.h"
#include "platform/base/WaitEnd.h"
#include "platform/broker/BrokerClient.h"

namespace glzp::platform::broker::posix {

// Services the client (first with nothing polled), then polls what it asks for, at most
// 100 ms at a time and never past its Due, until one of these ends: kDone (done() held;
// it is asked after each Service), kOutOfTime (the budget passed first), kIdle (the
// client had nothing to poll and nothing due), kEnding (terminateFd became readable;
// -1: nothing cuts the wait short).
[[nodiscard]] WaitEnd ServiceUntil(BrokerClient& client, const Clock& clock, Millis budget,
                                   const std::function<bool()>& done, int terminateFd = -1);

}  // namespace glzp::platform::broker::posix
