// Device names for a line over the network: "tcp://HOST:PORT" (the bytes as on the
// line) and "rfc2217://HOST:PORT" (telnet with the com-port option). HOST is a name,
// an IPv4 address or an IPv6 address in brackets. Pure parsing; the platform wiring
// picks the port implementation from the result.
//   IsNetworkName     whether a device name is meant for the network (has "scheme://")
//   ParseNetworkName  the scheme, host and port, or why the name is malformed
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Outcome.h"

namespace glzp::platform {

enum class NetworkScheme { kRawTcp, kRfc2217 };

struct NetworkName {
  NetworkScheme scheme = NetworkScheme::kRawTcp;
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

// True for any "scheme://..." text, known scheme or not; a path never is.
bool IsNetworkName(std::string_view device);

// Refused with the device named and one line for the user.
Result<NetworkName> ParseNetworkName(std::string_view device);

}  // namespace glzp::platform
