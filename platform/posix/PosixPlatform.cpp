#include "platform/posix/PosixPlatform.h"

#include <poll.h>
#include <time.h>

#include "platform/fake/FakePlatform.h"

namespace glzp::platform::posix {

// Placeholder until the terminal and the serial port land: a screen nobody sees.
struct PosixPlatform::Parts {
  fake::FakePlatform fake;
};

PosixPlatform::PosixPlatform() : parts(std::make_unique<Parts>()) {}
PosixPlatform::~PosixPlatform() = default;

Platform PosixPlatform::Get() { return parts->fake.Get(); }

}  // namespace glzp::platform::posix
