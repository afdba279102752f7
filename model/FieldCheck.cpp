/*
 * Judges a field's text in two independent ways: its value against a range, through
 * DecimalToInt16, and its form, character by character against the field's format.
 */
#include "model/FieldCheck.h"

#include <cstddef>
#include <string>

#include "model/DecimalConversion.h"

namespace glzp::model {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// "hh" and "mm" of "hh:mm" read as one number.
std::int16_t TimeValue(std::string_view text) {
  // A text under two characters is taken whole for both parts, so the second substr never starts
  // before the text.
  const std::size_t part = text.size() < 2 ? text.size() : 2;
  return DecimalToInt16(std::string(text.substr(0, part)) +
                        std::string(text.substr(text.size() - part)));
}

}  // namespace

FieldCheck CheckFieldValue(std::string_view text, std::int16_t minimum, std::int16_t maximum,
                           bool timeCheck) {
  if (timeCheck && TimeValue(text) > maximum) return FieldCheck::kTooLarge;
  // For a time this is the hours alone, as the conversion stops at the ":": "23:59" gives 2359
  // above and 23 here.
  const std::int16_t value = DecimalToInt16(text);
  if (value < minimum) return FieldCheck::kTooSmall;
  if (value > maximum) return FieldCheck::kTooLarge;
  return FieldCheck::kAccepted;
}

FieldForm CheckFieldForm(std::string_view text, std::int16_t format) {
  const auto left = static_cast<std::size_t>(format / 10);
  const auto right = static_cast<std::size_t>(format % 10);
  const std::size_t width = FieldWidth(format);
  bool digit = false;
  bool numeric = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool separator = right > 0 && i == left;
    if (separator ? c != ':' : !(IsDigit(c) || c == ' ')) numeric = false;
    digit = digit || IsDigit(c);
  }
  // Form is settled before width: for format 20, "123" is too wide but "12x" malformed, as is an
  // empty or all-blank text.
  if (!numeric || !digit) return FieldForm::kMalformed;
  if (right > 0) return text.size() == width ? FieldForm::kWellFormed : FieldForm::kMalformed;
  return text.size() > width ? FieldForm::kTooWide : FieldForm::kWellFormed;
}

}  // namespace glzp::model
