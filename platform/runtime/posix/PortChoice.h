// Which serial port implementation stands behind COM1, chosen once from the device
// name: a network name (tcp://, rfc2217://) gets the network port, a broker address
// (mqtt://, mqtts://) the broker line, anything else the tty port on that path.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/runtime/PlatformSettings.h"
#include "platform/serial/posix/PolledPort.h"

namespace glzp::platform::posix {

std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const PlatformSettings& settings);
// The device alone: a broker line then has no password and the system's certificates.
std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const std::string& device);

}  // namespace glzp::platform::posix
