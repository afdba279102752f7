#include "platform/runtime/posix/PortChoice.h"

#include "platform/broker/BrokerUrl.h"
#include "platform/broker/posix/BrokerPort.h"
#include "platform/network/NetworkName.h"
#include "platform/network/posix/NetworkPort.h"
#include "platform/serial/posix/PosixSerialPort.h"

namespace glzp::platform::posix {

std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const PlatformSettings& settings) {
  const std::string& device = settings.com1Device;
  if (broker::IsBrokerUrl(device)) {
    // As for a network name: refused before the screen, else a path that never opens.
    Result<broker::BrokerUrl> parsed = broker::ParseDeviceUrl(device);
    if (parsed) {
      return std::make_unique<broker::posix::BrokerPort>(
          clock, broker::posix::BrokerLine{std::move(*parsed), settings.brokerPassword,
                                           settings.caFile, broker::posix::ConsoleClientId()});
    }
  }
  if (IsNetworkName(device)) {
    // A malformed name was refused before the screen; should one get here, it is a
    // path no tty has, and the port never opens.
    Result<NetworkName> parsed = ParseNetworkName(device);
    if (parsed) return std::make_unique<NetworkPort>(clock, std::move(*parsed));
  }
  return std::make_unique<PosixSerialPort>(clock, device);
}

std::unique_ptr<PolledPort> MakeSerialPort(const Clock& clock, const std::string& device) {
  PlatformSettings settings;
  settings.com1Device = device;
  return MakeSerialPort(clock, settings);
}

}  // namespace glzp::platform::posix
