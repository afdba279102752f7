// Which serial port implementation stands behind COM1, chosen once from the device
// name: one the program makes itself for the names it knows (the console's broker
// line), else a network name (tcp://, rfc2217://) gets the network port, anything else
// the tty port on that path.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/serial/posix/PolledPort.h"

namespace glzp::platform::posix {

// The program's own port for a device name, or none for a name it does not know.
using OwnPorts =
    std::function<std::unique_ptr<PolledPort>(const Clock& clock, const std::string& device)>;

std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const std::string& device,
                                           const OwnPorts& own = {});

}  // namespace glzp::platform::posix
