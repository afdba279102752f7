/*
 * Splits a text at its commas and reads decimal fields, refusing signs and spaces.
 */
#include "platform/base/TextFields.h"

#include <algorithm>

namespace glzp::platform {

namespace {

// 999999999 fits a 32-bit int, while ten digits may not.
constexpr std::size_t kMostDigits = 9;

}  // namespace

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Without a comma this takes the rest, so "a," gives "a" and an empty field, and an empty text
    // gives one empty field.
    fields.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    text.remove_prefix(comma + 1);
  }
}

std::optional<int> DigitsValue(std::string_view digits, std::size_t maxDigits) {
  if (digits.empty() || digits.size() > std::min(maxDigits, kMostDigits)) return std::nullopt;
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace glzp::platform
