#include "platform/posix/PosixPlatform.h"

#include <poll.h>
#include <unistd.h>

#include "platform/posix/KeyReader.h"
#include "platform/posix/PollWaiter.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixSerialPort.h"
#include "platform/posix/Signals.h"
#include "platform/posix/Terminal.h"

namespace glzp::platform::posix {

namespace {

// Whether the terminal the screen goes to has hung up or fails: a write to it would
// fail, and ncurses does not say so. Polling with no events still reports both.
bool TerminalGone() {
  pollfd output{STDOUT_FILENO, 0, 0};
  return poll(&output, 1, 0) > 0 && (output.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// Declared in the order they must come up; they go down in reverse, the terminal last.
struct PosixPlatform::Parts {
  Parts(const PlatformSettings& settings, LineEvents& lineEvents)
      : lineEvents(lineEvents), serial(clock, settings.com1Device) {
    waiter.SetKeyboardFd(STDIN_FILENO);
    waiter.SetSerialPort(&serial);
    waiter.SetTerminateFd(signals.Fd());
    waiter.SetBeforeBlocking([this] {
      terminal.Flush();
      // Nothing could be shown any more: end in order, as on a hang-up.
      if (TerminalGone()) throw TerminateRequest();
    });
    serial.SetBeforeBlocking([this] { terminal.Flush(); });
    serial.SetLineEvents(&lineEvents);
  }

  LineEvents& lineEvents;

  PosixClock clock;
  Screen screen;
  Terminal terminal{screen};
  TerminateSignals signals;  // after the terminal: ncurses installs handlers of its own
  KeyReader keyboard{[this] { terminal.Resized(); }};
  PosixSerialPort serial;
  PollWaiter waiter{clock};
};

PosixPlatform::PosixPlatform(const PlatformSettings& settings, LineEvents& lineEvents)
    : parts(std::make_unique<Parts>(settings, lineEvents)) {}
PosixPlatform::~PosixPlatform() = default;

Platform PosixPlatform::Get() {
  return Platform{parts->screen, parts->keyboard, parts->serial,
                  parts->clock,  parts->waiter,   parts->lineEvents};
}

}  // namespace glzp::platform::posix
