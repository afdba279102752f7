// The real wait: flushes the screen, then poll()s the keyboard, the serial port, the
// signal pipe, one more source (the daemon's broker session) and the next deadline of
// the monotonic clock, or the port's own wake-up time (PolledPort::WakeBy) when that
// comes first. Nothing busy-waits: an idle console sleeps here between its
// once-a-second wake-ups.
//   PolledSource  a descriptor with a deadline of its own, serviced after every wake-up
//   PollWaiter    the wait
#pragma once

#include <functional>

#include "platform/base/Clock.h"
#include "platform/runtime/Waiter.h"
#include "platform/serial/posix/PolledPort.h"

namespace glzp::platform::posix {

class PolledSource {
 public:
  virtual ~PolledSource() = default;
  // The descriptor to poll (-1: none now) and the events wanted.
  virtual int PollFd() const = 0;
  virtual short PollEvents() const = 0;
  // A clock time by which the wait must return even when the descriptor is quiet, or
  // Waiter::kNoDeadline.
  virtual Millis Due() const = 0;
  // After every wake-up, with what poll reported for the descriptor (0 if none) and the time.
  virtual void Serviced(short revents, Millis now) = 0;
};

class PollWaiter : public Waiter {
 public:
  explicit PollWaiter(const Clock& clock) : clock(clock) {}

  void SetKeyboardFd(int fd) { keyboardFd = fd; }
  // The screen's terminal, watched for a hang-up or an error only.
  void SetScreenFd(int fd) { screenFd = fd; }
  void SetSerialPort(PolledPort* port) { serial = port; }
  // A descriptor that turns readable when the process is asked to end.
  void SetTerminateFd(int fd) { terminateFd = fd; }
  // Polled and serviced beside the rest; must outlive the waiter, nullptr for none.
  void SetExtraSource(PolledSource* source) { extra = source; }
  // Runs before every block: the presenter's flush.
  void SetBeforeBlocking(std::function<void()> hook) { beforeBlocking = std::move(hook); }

  // kEnding when the terminate descriptor is readable or the keyboard's or the screen's
  // terminal has hung up or failed; nothing is serviced then.
  WaitEnd Wait(Millis deadline) override;

  int wakeUps = 0;  // for measurements, and for the key reader
  // Wake-ups after which the keyboard may have something: it was readable or failed, or
  // a signal (perhaps a window size change) cut the wait short.
  int keyboardWakeUps = 0;

 private:
  const Clock& clock;
  int keyboardFd = -1;
  int screenFd = -1;
  int terminateFd = -1;
  PolledPort* serial = nullptr;
  PolledSource* extra = nullptr;
  std::function<void()> beforeBlocking;
};

}  // namespace glzp::platform::posix
