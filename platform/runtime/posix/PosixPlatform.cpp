#include "platform/runtime/posix/PosixPlatform.h"

#include <unistd.h>

#include "platform/base/posix/PosixClock.h"
#include "platform/runtime/posix/PollWaiter.h"
#include "platform/runtime/posix/PortChoice.h"
#include "platform/runtime/posix/Signals.h"
#include "platform/terminal/posix/KeyReader.h"
#include "platform/terminal/posix/Terminal.h"
#include "platform/trace/posix/TracingPort.h"

namespace glzp::platform::posix {

// Declared in the order they must come up; they go down in reverse, the terminal last.
struct PosixPlatform::Parts {
  Parts(const PlatformSettings& settings, LineEvents& lineEvents, trace::TraceWriter* trace,
        const OwnPorts& own)
      : lineEvents(lineEvents),
        trace(trace),
        serial(MakeSerialPort(clock, settings.com1Device, own)) {
    serial->SetLineEvents(&lineEvents);
    serial->SetTerminateFd(signals.Fd());
    serial->SetBeforeBlocking([this] { terminal.Flush(); });
    if (trace != nullptr) {
      tracing = std::make_unique<TracingPort>(*serial, *trace, &lineEvents);
      tracing->SetBeforeBlocking([this] { terminal.Flush(); });
    }
    waiter.SetKeyboardFd(STDIN_FILENO);
    waiter.SetScreenFd(STDOUT_FILENO);
    waiter.SetSerialPort(&Port());
    waiter.SetTerminateFd(signals.Fd());
    keyboard.SetWakeCounts([this] { return WakeCounts{waiter.wakeUps, waiter.keyboardWakeUps}; });
    waiter.SetBeforeBlocking([this] {
      if (this->trace != nullptr) this->trace->Flush();
      terminal.Flush();
    });
  }

  // The port as the console sees it: traced, or as it is.
  PolledPort& Port() { return tracing ? static_cast<PolledPort&>(*tracing) : *serial; }
  LineEvents& Events() { return tracing ? static_cast<LineEvents&>(*tracing) : lineEvents; }

  LineEvents& lineEvents;
  trace::TraceWriter* trace;

  PosixClock clock;
  Screen screen;
  Terminal terminal{screen};
  TerminateSignals signals;  // after the terminal: ncurses installs handlers of its own
  KeyReader keyboard{[this] { terminal.Resized(); }};
  std::unique_ptr<PolledPort>
      serial;  // by the device name: the program's own, a network line or a tty
  std::unique_ptr<TracingPort> tracing;  // only with a trace
  PollWaiter waiter{clock};
};

PosixPlatform::PosixPlatform(const PlatformSettings& settings, LineEvents& lineEvents,
                             trace::TraceWriter* trace, const OwnPorts& own)
    : parts(std::make_unique<Parts>(settings, lineEvents, trace, own)) {}
PosixPlatform::~PosixPlatform() = default;

Platform PosixPlatform::Get() {
  return Platform{parts->screen, parts->keyboard, parts->Port(),
                  parts->clock,  parts->waiter,   parts->Events()};
}

}  // namespace glzp::platform::posix
