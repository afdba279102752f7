// Small readers of comma-separated settings texts, shared by the device text parser
// and the simulator's command reader.
//   SplitFields   the fields between commas, empty ones included
//   DigitsValue   the value of a text of decimal digits only
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace glzp::platform {

std::vector<std::string_view> SplitFields(std::string_view text);

// Nothing for an empty text, another character than a digit, or more digits than
// maxDigits (at most 9, so the value fits an int).
std::optional<int> DigitsValue(std::string_view digits, std::size_t maxDigits);

}  // namespace glzp::platform
