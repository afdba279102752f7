/*
 * Turns a broker address from a command line into a BrokerUrl or into a refusal that says why, and
 * a BrokerUrl back into text. Both public parsers run the same Parse and differ only in whether a
 * layout must follow the host and port. Parse cuts from the left: the scheme, the authority up to
 * the first slash, then user, host and port within it. Each part is checked before it is stored,
 * and the first one that fails ends the parse.
 */
#include "platform/broker/BrokerUrl.h"

#include <charconv>

namespace glzp::platform::broker {

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kSecure = "mqtts://";
constexpr std::size_t kMaxHost = 253;  // the longest DNS name

bool Letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool Digit(char c) {
  return c >= '0' && c <= '9';
}
bool Control(char c) {
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, and so
  // as control characters.
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// Schemes are case-insensitive, as in every URL.
bool StartsWithScheme(std::string_view text, std::string_view scheme) {
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != scheme[i]) return false;
  }
  return true;
}

Outcome Refuse(std::string_view text, std::string_view why) {
  return Refused(std::string(text), std::string(why));
}

// The user name becomes a topic level when a command is published, so '/', '+' and '#' must stay
// out. Unlike CheckTopicLevel it lets a '.' through.
Outcome CheckUser(std::string_view user) {
  if (user.empty()) return {"no user name before the @"};
  if (user.size() > kMaxTopicLevel) return {"the user name is longer than 64 characters"};
  for (const char c : user) {
    if (!Letter(c) && !Digit(c) && c != '.' && c != '-' && c != '_') {
      return {"a user name holds only letters, digits, '.', '-' and '_'"};
    }
  }
  return {};
}

// Checks length and characters, not the form of an address. In "fe80::1%eth0" the part up to the %
// takes hex digits, ':' and '.', and the zone after it takes the letters of an interface name; a
// second % is refused.
Outcome CheckHost(std::string_view host, bool bracketed) {
  if (host.empty()) return {"no host name"};
  if (host.size() > kMaxHost) return {"the host name is longer than 253 characters"};
  bool zone = false;  // after the % of a link-local address: an interface name
  for (const char c : host) {
    if (bracketed && c == '%' && !zone) {
      zone = true;
      continue;
    }
    const bool hex = Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    const bool fits = !bracketed ? (Letter(c) || Digit(c) || c == '.' || c == '-')
                      : zone     ? (Letter(c) || Digit(c) || c == '.' || c == '-' || c == '_')
                                 : (hex || c == ':' || c == '.');
    if (!fits) return {bracketed ? "not an IPv6 address in brackets" : "not a host name"};
  }
  return {};
}

// Whether the text holds "user:secret@" anywhere a password could stand (a mistyped
// scheme too): such a text is never repeated in a refusal.
bool HoldsPassword(std::string_view text) {
  if (const std::size_t scheme = text.find("://"); scheme != std::string_view::npos) {
    text.remove_prefix(scheme + 3);
  }
  const std::size_t at = text.rfind('@');
  return at != std::string_view::npos && text.substr(0, at).find(':') != std::string_view::npos;
}

// The whole URL after its scheme is authority[/path]; path is empty when there is none.
Result<BrokerUrl> Parse(std::string_view given, bool withLayout) {
  const std::string_view text = given;
  // What a refusal repeats of it.
  const std::string_view shown = HoldsPassword(given) ? "the broker address" : given;
  if (text.size() > kMaxUrl) {
    return Refuse(HoldsPassword(given) ? shown : text.substr(0, 40), "longer than 512 characters");
  }
  for (const char c : text) {
    // The text is left out even when it holds no password, since repeating it would carry the
    // control character into the message.
    if (Control(c)) return Refuse("the broker address", "holds a control character");
  }
  BrokerUrl url;
  std::string_view rest;
  if (StartsWithScheme(text, kPlain)) {
    rest = text.substr(kPlain.size());
  } else if (StartsWithScheme(text, kSecure)) {
    url.tls = true;
    // The plain scheme keeps the struct's default of 1883; either default gives way to a port in
    // the text.
    url.port = kMqttsPort;
    rest = text.substr(kSecure.size());
  } else {
    return Refuse(shown, "a broker address begins with mqtt:// or mqtts://");
  }

  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const bool hasPath = slash != std::string_view::npos;
  const std::string_view path = hasPath ? rest.substr(slash + 1) : std::string_view{};

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // Asked before CheckUser, which would also refuse the colon but with a text about letters and
    // digits instead of where the password belongs.
    if (user.find(':') != std::string_view::npos) {
      // The address is not repeated: it holds the password.
      return Refuse("the broker address",
                    "no password in the address: the password comes from a file or the "
                    "environment, never from the command line");
    }
    if (const Outcome why = CheckUser(user); !why.Ok()) return Refuse(shown, why.refusal);
    url.user = std::string(user);
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  bool bracketed = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Refuse(shown, "an IPv6 address without its ]");
    host = authority.substr(1, close - 1);
    bracketed = true;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return Refuse(shown, "text after the ]");
    if (!after.empty()) port = after.substr(1);
    // An empty port means the default further down, so a bare colon is passed on as ":", which
    // from_chars cannot read; "[::1]:" is then refused instead of getting the default port.
    if (after == ":") port = ":";  // a colon with no number after it
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    // Cut at the first colon, so an IPv6 address without brackets is refused for its port:
    // "fe80::1" gives the host "fe80" and the port ":1".
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) port = ":";
  }
  if (const Outcome why = CheckHost(host, bracketed); !why.Ok()) return Refuse(shown, why.refusal);
  url.host = std::string(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so end must be compared as well:
    // "1883x" reads as 1883 with the x left over. 70000 fits an unsigned and is caught by the
    // range.
    if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
      return Refuse(shown, "the port is a number from 1 to 65535");
    }
    url.port = static_cast<std::uint16_t>(value);
  }

  if (!withLayout) {
    if (hasPath) return Refuse(shown, "a broker address ends after the host and port");
    return url;
  }
  // The path runs from the first slash to the end of the text, so a second slash, as in "desk/a",
  // is refused here as more than one level; a missing path is refused as empty.
  if (const Outcome why = CheckTopicLevel(path, "the layout name"); !why.Ok()) {
    return Refuse(shown, why.refusal);
  }
  url.layout = std::string(path);
  return url;
}

}  // namespace

bool IsBrokerUrl(std::string_view text) {
  return StartsWithScheme(text, kPlain) || StartsWithScheme(text, kSecure);
}

Result<BrokerUrl> ParseBrokerUrl(std::string_view text) {
  return Parse(text, false);
}

Result<BrokerUrl> ParseDeviceUrl(std::string_view text) {
  return Parse(text, true);
}

// The first character that does not fit decides the text, and the particular reasons come before
// the general one. what opens each refusal, so it should read as the start of a sentence.
Outcome CheckTopicLevel(std::string_view level, std::string_view what) {
  const std::string name(what);
  if (level.empty()) return name + " is missing";
  if (level.size() > kMaxTopicLevel) return name + " is longer than 64 characters";
  for (const char c : level) {
    if (c == '+' || c == '#') return name + " may not hold + or #, which match other topics";
    if (c == '/') return name + " is one topic level: no /";
    if (c == '\0' || Control(c)) return name + " may not hold control characters";
    if (!Letter(c) && !Digit(c) && c != '-' && c != '_') {
      return name + " holds only letters, digits, '-' and '_'";
    }
  }
  return {};
}

std::string ShownUrl(const BrokerUrl& url) {
  const bool v6 = url.host.find(':') != std::string::npos;
  return std::string(url.tls ? kSecure : kPlain) + (url.user.empty() ? "" : url.user + '@') +
         (v6 ? '[' + url.host + ']' : url.host) + ':' + std::to_string(url.port) +
         (url.layout.empty() ? "" : '/' + url.layout);
}

}  // namespace glzp::platform::broker
