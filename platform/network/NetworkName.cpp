/*
 * Splits a network device name into scheme, host and port by plain text work, opening no socket
 * and looking up no name. ParseNetworkName first applies IsNetworkName, so its own search for the
 * separator cannot fail, then matches the scheme against a small table. The rest takes one of two
 * paths, bracketed or plain, each setting the host and leaving the port text for one shared check
 * at the end. Each refusal goes through Malformed, which pairs the whole device text with a
 * reason.
 */
#include "platform/network/NetworkName.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "platform/base/TextFields.h"

namespace glzp::platform {

namespace {

constexpr std::string_view kSeparator = "://";
constexpr std::size_t kPortDigits = 5;
constexpr int kMaxPort = 65535;

struct SchemeName {
  std::string_view text;
  NetworkScheme scheme;
};
constexpr std::array kSchemes = {SchemeName{"tcp", NetworkScheme::kRawTcp},
                                 SchemeName{"rfc2217", NetworkScheme::kRfc2217}};

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char, which a byte above 127
           // can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool HostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

Outcome Malformed(std::string_view device, std::string_view why) {
  return Refused(std::string(device), std::string(why));
}

}  // namespace

bool IsNetworkName(std::string_view device) {
  const std::size_t at = device.find(kSeparator);
  // Position 0 needs its own test, because all_of is true for an empty scheme and "://host" would
  // pass.
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view scheme = device.substr(0, at);
  return std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  });
}

Result<NetworkName> ParseNetworkName(std::string_view device) {
  if (!IsNetworkName(device)) return Malformed(device, "not a network device name");
  const std::size_t at = device.find(kSeparator);
  const std::string_view schemeText = device.substr(0, at);
  const auto known = std::find_if(kSchemes.begin(), kSchemes.end(), [&](const SchemeName& s) {
    return SameLetters(s.text, schemeText);
  });
  if (known == kSchemes.end()) {
    return Malformed(device, "unknown scheme (use tcp://HOST:PORT or rfc2217://HOST:PORT)");
  }
  std::string_view rest = device.substr(at + kSeparator.size());
  NetworkName name;
  name.scheme = known->scheme;
  std::string_view portText;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return Malformed(device, "unclosed [ in the address");
    // With "[::1]:23" close is 4, so the three characters from index 1 give "::1".
    name.host = std::string(rest.substr(1, close - 1));
    // A zone (fe80::1%eth0) is the interface's business; the address must still parse.
    const std::string address = name.host.substr(0, name.host.find('%'));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
      return Malformed(device, "not an IPv6 address in the brackets");
    }
    rest.remove_prefix(close + 1);
    if (rest.empty() || rest.front() != ':') return Malformed(device, "no port (HOST:PORT)");
    portText = rest.substr(1);
  } else {
    // Splitting at the last colon leaves any earlier one in the host: "fe80::1:4000" gives host
    // "fe80::1", which is refused below because its last group could as well belong to the
    // address.
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return Malformed(device, "no port (HOST:PORT)");
    const std::string_view host = rest.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
      return Malformed(device, "an IPv6 address needs brackets ([ADDRESS]:PORT)");
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), HostCharacter)) {
      return Malformed(device, "no usable host name");
    }
    name.host = std::string(host);
    portText = rest.substr(colon + 1);
  }
  const std::optional<int> port = DigitsValue(portText, kPortDigits);
  if (!port) return Malformed(device, "the port is not a number");
  // Five digits can spell up to 99999, so the range is tested before the cast to 16 bits, which
  // would otherwise wrap.
  if (*port < 1 || *port > kMaxPort) return Malformed(device, "the port must be 1..65535");
  name.port = static_cast<std::uint16_t>(*port);
  return name;
}

}  // namespace glzp::platform
