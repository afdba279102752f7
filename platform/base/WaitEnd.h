// How a wait came back, one shape for every wait of the programs: the loop's own wait
// (Waiter), a broker client's wait outside a loop (ServiceUntil). A request to end (a
// signal, the terminal gone) is a value each loop passes up and leaves on in order.
//   WaitEnd  woken, done, out of time, idle, or ending
#pragma once

namespace glzp::platform {

enum class WaitEnd {
  kWoken,      // something may have happened, or nothing (a spurious return): look, go on
  kDone,       // what the wait was for came about
  kOutOfTime,  // its time ran out first
  kIdle,       // nothing was left to wait for
  kEnding,     // the process is asked to end, or its terminal is gone: leave in order
};

}  // namespace glzp::platform
