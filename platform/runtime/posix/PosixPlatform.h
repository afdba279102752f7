// The real PC: the terminal (ncursesw presenter and key reader), the serial port, the
// monotonic clock and the poll()-based waiter, wired together as the settings say.
// Constructing it takes over the terminal; destroying it gives the terminal back as it
// was found. The port, the link and the console report their line events to the sink
// handed in.
#pragma once

#include <memory>

#include "platform/runtime/Platform.h"
#include "platform/runtime/PlatformSettings.h"
#include "platform/runtime/posix/PortChoice.h"
#include "platform/serial/LineEvents.h"
#include "platform/trace/TraceWriter.h"

namespace glzp::platform::posix {

class PosixPlatform {
 public:
  // lineEvents must outlive the platform.
  // With a trace writer (which must outlive the platform too), the port is traced and
  // the line events are written to the trace before they reach lineEvents. own makes
  // the program's own port for the device names it knows (PortChoice.h).
  PosixPlatform(const PlatformSettings& settings, LineEvents& lineEvents,
                trace::TraceWriter* trace = nullptr, const OwnPorts& own = {});
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform Get();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
};

}  // namespace glzp::platform::posix
