// The line waits of the ports (DSR at open, CTS and DSR per character, room to write,
// a connection and its lines over the network) sleep here, watching the terminate
// descriptor (Signals.h) beside what they wait for. A request to end cuts them short
// at once, instead of holding the console for up to 10 s; the descriptor stays
// readable, so the next wait of the loop ends the console in order.
//   PollUnlessTerminated  poll one descriptor (or only the time) and the terminate one
//   TerminateAsked        whether the process has been asked to end, without waiting
#pragma once

#include "platform/base/Clock.h"
#include "platform/base/WaitEnd.h"

namespace glzp::platform::posix {

struct WaitOutcome {
  short revents = 0;  // what poll reported for the descriptor
  // kWoken: the descriptor reported; kOutOfTime: the time ran out; kEnding: the
  // terminate descriptor turned readable.
  WaitEnd end = WaitEnd::kOutOfTime;
};

// Waits up to ms for events on fd, skipped when fd is -1; terminateFd -1 is never
// readable.
WaitOutcome PollUnlessTerminated(int fd, short events, Millis ms, int terminateFd);

bool TerminateAsked(int terminateFd);

}  // namespace glzp::platform::posix
