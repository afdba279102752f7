#include "platform/runtime/posix/PortChoice.h"

#include "platform/network/NetworkName.h"
#include "platform/network/posix/NetworkPort.h"
#include "platform/serial/posix/PosixSerialPort.h"

namespace glzp::platform::posix {

std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const std::string& device,
                                           const OwnPorts& own) {
  if (own) {
    if (std::unique_ptr<PolledPort> port = own(clock, device)) return port;
  }
  if (IsNetworkName(device)) {
    // A malformed name was refused before the screen; should one get here, it is a
    // path no tty has, and the port never opens.
    Result<NetworkName> parsed = ParseNetworkName(device);
    if (parsed) return std::make_unique<NetworkPort>(clock, std::move(*parsed));
  }
  return std::make_unique<PosixSerialPort>(clock, device);
}

}  // namespace glzp::platform::posix
