// The broker's address as the command lines give it: the daemon's --broker
// mqtt://[USER@]HOST[:PORT] (or mqtts://) and the console's --device
// mqtt://[USER@]HOST[:PORT]/LAYOUT. Pure; every refusal says why.
//   IsBrokerUrl       whether a device name is meant for the broker (mqtt:// or mqtts://)
//   ParseBrokerUrl    the address without a layout
//   ParseDeviceUrl    the address with its layout
//   CheckTopicLevel   done, or refused with why a name may not stand as one topic level
//   ShownUrl          the address as texts name it: mqtt://[USER@]HOST:PORT[/LAYOUT]
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Outcome.h"

namespace glzp::platform::broker {

inline constexpr std::uint16_t kMqttPort = 1883;
inline constexpr std::uint16_t kMqttsPort = 8883;
inline constexpr std::size_t kMaxUrl = 512;
inline constexpr std::size_t kMaxTopicLevel = 64;  // a layout or a user name

struct BrokerUrl {
  bool tls = false;
  std::string user;  // empty: anonymous
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = kMqttPort;
  std::string layout;  // only from ParseDeviceUrl
};

bool IsBrokerUrl(std::string_view text);
// Refused with the address named (or "the broker address" where it holds what must not
// be repeated) and why.
Result<BrokerUrl> ParseBrokerUrl(std::string_view text);
Result<BrokerUrl> ParseDeviceUrl(std::string_view text);
// Letters, digits, '-' and '_', 1 to kMaxTopicLevel of them: nothing that would change
// what a topic matches ('+', '#'), add a level ('/'), or end it (NUL, control characters).
Outcome CheckTopicLevel(std::string_view level, std::string_view what);
// With the port always, an IPv6 address in brackets, the layout when there is one.
std::string ShownUrl(const BrokerUrl& url);

}  // namespace glzp::platform::broker
