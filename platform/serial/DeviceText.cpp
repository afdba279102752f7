/*
 * Turns a device text into checked settings. The text is upper-cased, cut at the colon and split
 * into fields, and each required field is tested before any settings are built. One failure yields
 * no settings, and the caller gets a refusal quoting the text as it was passed in.
 */
#include "platform/serial/DeviceText.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>

#include "platform/base/TextFields.h"

namespace glzp::platform {

namespace {

constexpr std::string_view kPrefix = "COM";
constexpr std::size_t kMaxDigits = 9;
constexpr std::string_view kParities = "NEOMS";
// Options that name a queue and its size, which must be usable; any other passes.
constexpr std::array<std::string_view, 2> kSizeOptions{"RB", "TB"};

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast matters because toupper is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> Number(std::string_view digits) {
  return DigitsValue(digits, kMaxDigits);
}

// False for a size option without a usable size.
bool OptionWellFormed(std::string_view option) {
  for (const std::string_view name : kSizeOptions) {
    if (option.substr(0, name.size()) != name) continue;
    const std::optional<int> size = Number(option.substr(name.size()));
    return size && *size != 0;
  }
  return true;
}

std::optional<DeviceSettings> Parsed(std::string_view all) {
  const std::size_t colon = all.find(':');
  // Once the prefix matches, the colon lies at index 3 or later, so the length computed below
  // cannot wrap.
  if (colon == std::string_view::npos || all.substr(0, kPrefix.size()) != kPrefix) {
    return std::nullopt;
  }
  const std::optional<int> port = Number(all.substr(kPrefix.size(), colon - kPrefix.size()));
  const std::vector<std::string_view> fields = SplitFields(all.substr(colon + 1));
  if (!port || fields.size() < 4) return std::nullopt;

  const std::optional<int> baud = Number(fields[0]);
  const std::optional<int> dataBits = Number(fields[2]);
  const std::optional<int> stopBits = Number(fields[3]);
  if (!baud || *baud == 0 || fields[1].size() != 1 ||
      kParities.find(fields[1][0]) == std::string_view::npos || !dataBits || *dataBits < 5 ||
      *dataBits > 8 || !stopBits || (*stopBits != 1 && *stopBits != 2)) {
    return std::nullopt;
  }
  // The first empty field ends the check: in "COM1:9600,N,8,1,BIN,,RB0" BIN passes and RB0 is
  // never looked at.
  for (std::size_t i = 4; i < fields.size() && !fields[i].empty(); ++i) {
    if (!OptionWellFormed(fields[i])) return std::nullopt;
  }
  return DeviceSettings{*port, *baud, fields[1][0], *dataBits, *stopBits};
}

}  // namespace

Result<DeviceSettings> ParseDeviceText(std::string_view text) {
  // The upper-cased copy lives until this statement ends, which is enough: the settings hold
  // numbers and a char, no view into it.
  std::optional<DeviceSettings> settings = Parsed(Upper(text));
  if (!settings) return Refused(std::string(text), "not a device text");
  return *settings;
}

}  // namespace glzp::platform
