#include "platform/serial/DeviceText.h"

#include <array>
#include <cctype>

#include "platform/base/TextFields.h"

namespace glzp::platform {

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::size_t kMaxDigits = 9;
constexpr std::string_view kParities = "NEOMS";

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> Number(std::string_view digits) {
  return DigitsValue(digits, kMaxDigits);
}

// Options that stand alone, and options that are a name followed by a queue size.
struct ModeOption {
  std::string_view name;
  bool binary;
};
constexpr std::array<ModeOption, 2> kModeOptions{{{"BIN", true}, {"ASC", false}}};

struct SizeOption {
  std::string_view name;
  std::size_t DeviceSettings::*size;
};
constexpr std::array<SizeOption, 2> kSizeOptions{{
    {"RB", &DeviceSettings::receiveQueueSize},
    {"TB", &DeviceSettings::transmitQueueSize},
}};

// Applies a known option; others are kept in the list but change nothing. False for
// a size option without a usable size.
bool ApplyOption(DeviceSettings& settings, std::string_view option) {
  for (const ModeOption& mode : kModeOptions) {
    if (option == mode.name) {
      settings.binary = mode.binary;
      return true;
    }
  }
  for (const SizeOption& rule : kSizeOptions) {
    if (option.substr(0, rule.name.size()) != rule.name) continue;
    const std::optional<int> size = Number(option.substr(rule.name.size()));
    if (!size || *size == 0) return false;
    settings.*rule.size = static_cast<std::size_t>(*size);
    return true;
  }
  return true;
}

}  // namespace

std::optional<DeviceSettings> ParseDeviceText(std::string_view text) {
  const std::string upper = Upper(text);
  const std::string_view all = upper;
  const std::size_t colon = all.find(':');
  if (colon == std::string_view::npos || all.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  DeviceSettings settings;
  const std::optional<int> port = Number(all.substr(kPrefix.size(), colon - kPrefix.size()));
  const std::vector<std::string_view> fields = SplitFields(all.substr(colon + 1));
  if (!port || fields.size() < 4) return std::nullopt;
  settings.port = *port;

  const std::optional<int> baud = Number(fields[0]);
  const std::optional<int> dataBits = Number(fields[2]);
  const std::optional<int> stopBits = Number(fields[3]);
  if (!baud || *baud == 0 || fields[1].size() != 1 ||
      kParities.find(fields[1][0]) == std::string_view::npos || !dataBits || *dataBits < 5 ||
      *dataBits > 8 || !stopBits || (*stopBits != 1 && *stopBits != 2)) {
    return std::nullopt;
  }
  settings.baud = *baud;
  settings.parity = fields[1][0];
  settings.dataBits = *dataBits;
  settings.stopBits = *stopBits;

  for (std::size_t i = 4; i < fields.size() && !fields[i].empty(); ++i) {
    settings.options.emplace_back(fields[i]);
    if (!ApplyOption(settings, fields[i])) return std::nullopt;
  }
  return settings;
}

}  // namespace glzp::platform
