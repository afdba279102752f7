// The checks of a digit field's text, written once for the field editor's Enter,
// glzpd's command check and the pages that send commands. Pure.
//   CheckFieldValue  the range check of Enter, for any text
//   CheckFieldForm   what a field editor can leave: digits, blanks, the ":" in its place
//   FieldWidth       the characters of a field of a format
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace glzp::model {

// format as the field editor takes it: tens digit = digits left of the ":", units
// digit = digits right of it (0 = none).
constexpr std::size_t FieldWidth(std::int16_t format) {
  const auto right = static_cast<std::size_t>(format % 10);
  return static_cast<std::size_t>(format / 10) + right + (right > 0 ? 1 : 0);
}

enum class FieldCheck { kAccepted, kTooSmall, kTooLarge };

// An "hh:mm" field (timeCheck) has its four digits read as one number and bounded by
// maximum; then the text read as a decimal number lies in minimum..maximum.
FieldCheck CheckFieldValue(std::string_view text, std::int16_t minimum, std::int16_t maximum,
                           bool timeCheck);

enum class FieldForm { kWellFormed, kMalformed, kTooWide };

// Digits and blanks with at least one digit, the ":" where the separator stands; a
// time field exactly its width. A number field may be narrower (the blanks of an
// unfilled field are not needed), and a wider one is kTooWide.
FieldForm CheckFieldForm(std::string_view text, std::int16_t format);

}  // namespace glzp::model
