// The device text parser: whatever the text, a text it takes names a COM port with
// usable settings (a speed, a parity of the five, 5..8 data bits, 1 or 2 stop bits);
// letters count in either case; a text it refuses is named in the refusal; and the
// settings written back as a device text read back the same. The network
// name parser, on the same text: a name it takes is a network name with a host and a
// port of 1..65535 that reads back the same when written out again, whatever the case
// of its scheme; a name it refuses comes with a reason that names the device.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/checks/Checks.h"
#include "platform/network/NetworkName.h"
#include "platform/serial/DeviceText.h"

namespace glzp::fuzz {

namespace {

using platform::DeviceSettings;

bool Same(const platform::Result<DeviceSettings>& a, const platform::Result<DeviceSettings>& b) {
  return a.Ok() == b.Ok() && (!a || *a == *b);
}

std::string WithCase(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Written(const DeviceSettings& s) {
  return "COM" + std::to_string(s.port) + ":" + std::to_string(s.baud) + "," + s.parity + "," +
         std::to_string(s.dataBits) + "," + std::to_string(s.stopBits);
}

std::string CheckSettings(const DeviceSettings& s) {
  if (s.port < 0 || s.baud <= 0) return "port or speed out of range";
  if (std::string_view("NEOMS").find(s.parity) == std::string_view::npos) return "bad parity";
  if (s.dataBits < 5 || s.dataBits > 8) return "bad data bits";
  if (s.stopBits != 1 && s.stopBits != 2) return "bad stop bits";
  return {};
}

std::string SchemeText(platform::NetworkScheme scheme) {
  return scheme == platform::NetworkScheme::kRfc2217 ? "rfc2217" : "tcp";
}

std::string CheckNetworkName(std::string_view text) {
  const platform::Result<platform::NetworkName> parsed = platform::ParseNetworkName(text);
  if (!parsed) {
    const std::string error = parsed.Failure().Text();
    if (error.empty() || error.substr(0, text.size()) != text) {
      return "refused without naming the device and a reason";
    }
    return {};
  }
  const platform::NetworkName& name = *parsed;
  if (!platform::IsNetworkName(text)) return "took a name that is no network name";
  if (name.host.empty() || name.port == 0) return "took a name without host or port";
  const bool bracketed = name.host.find(':') != std::string::npos;
  const std::string host = bracketed ? "[" + name.host + "]" : name.host;
  for (const bool upper : {false, true}) {
    const std::string written =
        WithCase(SchemeText(name.scheme), upper) + "://" + host + ":" + std::to_string(name.port);
    const platform::Result<platform::NetworkName> again = platform::ParseNetworkName(written);
    if (!again || again->scheme != name.scheme || again->host != name.host ||
        again->port != name.port) {
      return "network name written as \"" + written + "\" read back differently";
    }
  }
  return {};
}

}  // namespace

std::string CheckDeviceText(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  if (std::string broken = CheckNetworkName(text); !broken.empty()) return broken;
  const platform::Result<DeviceSettings> settings = platform::ParseDeviceText(text);
  if (!Same(settings, platform::ParseDeviceText(WithCase(text, true))) ||
      !Same(settings, platform::ParseDeviceText(WithCase(text, false)))) {
    return "the letters' case changes the result";
  }
  if (!settings) {
    if (settings.Failure().what != text) return "refused without naming the text";
    return {};
  }
  if (WithCase(text.substr(0, 3), true) != "COM" || text.find(':') == std::string_view::npos) {
    return "took a text that names no COM port";
  }
  if (std::string broken = CheckSettings(*settings); !broken.empty()) return broken;
  const std::string written = Written(*settings);
  if (!Same(settings, platform::ParseDeviceText(written))) {
    return "settings written as \"" + written + "\" read back differently";
  }
  return {};
}

}  // namespace glzp::fuzz
