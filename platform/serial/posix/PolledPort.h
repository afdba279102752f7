// A serial port that the poll()-based waiter watches: a local tty, or a line over the
// network. The waiter asks which descriptor to poll and for which events, and hands
// back what poll reported after every wake-up, so the port can notice a vanished line
// and bring it back.
//   PollFd             the descriptor to poll, or -1 while there is none
//   PollEvents         the events to poll it for (0: hang-up and error only); with
//                      POLLIN the port wakes the program for its input
//   Maintain           after every wake-up, with the events poll reported (0 if none)
//   WakeBy             a time by which the port wants Maintain even on a quiet descriptor
//   SetBeforeBlocking  run before the port blocks (the DSR wait), so the screen is shown
//   SetLineEvents      where the port reports its opens, waits, drops, vanishes, returns
//   SetTerminateFd     the descriptor that cuts the port's own waits short (Signals.h)
#pragma once

#include <poll.h>

#include <functional>

#include "platform/base/Clock.h"

#include "platform/serial/LineEvents.h"
#include "platform/serial/SerialPort.h"

namespace glzp::platform::posix {

class PolledPort : public SerialPort {
 public:
  virtual int PollFd() const = 0;
  virtual short PollEvents() const { return POLLIN; }
  bool WakesForInput() const override { return (PollEvents() & POLLIN) != 0; }
  virtual void Maintain(short pollEvents) = 0;
  // A time of the port's clock, or kNoWake: the port's own housekeeping (a connection
  // attempt, a back-off) that its descriptor would not wake the waiter for.
  static constexpr Millis kNoWake = -1;
  virtual Millis WakeBy() const { return kNoWake; }
  virtual void SetBeforeBlocking(std::function<void()> hook) = 0;
  // The sink must outlive the port; nullptr reports nowhere.
  virtual void SetLineEvents(LineEvents* sink) = 0;
  // Readable once the process is asked to end: from then on the port waits for no line
  // (DSR, CTS, room, a connection) and gives up what it waited for. -1: never.
  virtual void SetTerminateFd(int /*fd*/) {}
};

}  // namespace glzp::platform::posix
