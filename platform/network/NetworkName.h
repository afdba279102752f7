// Device names for a line over the network: "tcp://HOST:PORT" (the bytes as on the
// line) and "rfc2217://HOST:PORT" (telnet with the com-port option). HOST is a name,
// an IPv4 address or an IPv6 address in brackets. Pure parsing; the platform wiring
// picks the port implementation from the result.
//   IsNetworkName     whether a device name is meant for the network (has "scheme://")
//   ParseNetworkName  the scheme, host and port, or why the name is malformed
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glzp::platform {

enum class NetworkScheme { kRawTcp, kRfc2217 };

struct NetworkName {
  NetworkScheme scheme = NetworkScheme::kRawTcp;
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;
};

struct ParsedNetworkName {
  std::optional<NetworkName> name;
  std::string error;  // one line for the user when name is empty
};

// True for any "scheme://..." text, known scheme or not; a path never is.
bool IsNetworkName(std::string_view device);

ParsedNetworkName ParseNetworkName(std::string_view device);

}  // namespace glzp::platform
