// The real PC: the terminal (ncursesw presenter and key reader), the serial port, the
// monotonic clock and the poll()-based waiter, wired together as the settings say.
// Constructing it takes over the terminal; destroying it gives the terminal back as it
// was found. The port, the link and the console report their line events to the sink
// handed in.
#pragma once

#include <memory>

#include "platform/LineEvents.h"
#include "platform/Platform.h"
#include "platform/posix/PlatformSettings.h"

namespace glzp::platform::posix {

class PosixPlatform {
 public:
  // lineEvents must outlive the platform.
  PosixPlatform(const PlatformSettings& settings, LineEvents& lineEvents);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform Get();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
};

}  // namespace glzp::platform::posix
