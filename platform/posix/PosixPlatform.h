// The real PC: the terminal (ncursesw presenter and key reader), the serial port, the
// monotonic clock and the poll()-based waiter, wired together as the settings say.
// Constructing it takes over the terminal; destroying it gives the terminal back as it
// was found.
#pragma once

#include <memory>

#include "platform/Platform.h"
#include "platform/posix/PlatformSettings.h"

namespace glzp::platform::posix {

class PosixPlatform {
 public:
  explicit PosixPlatform(const PlatformSettings& settings);
  ~PosixPlatform();
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform Get();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
};

}  // namespace glzp::platform::posix
