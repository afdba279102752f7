/*
 * Reads the text in one pass, keeping the whole part and just enough of the fraction to round
 * without floating point: its first digit and whether anything non-zero follows.
 */
#include "model/DecimalConversion.h"

#include <cstdint>
#include <limits>

namespace glzp::model {

namespace {

constexpr std::int32_t kSaturated = 1'000'000;  // far above the 16-bit range

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::int16_t DecimalToInt16(std::string_view text) {
  std::int32_t whole = 0;
  bool point = false;
  int fractionDigits = 0;
  char firstFraction = '0';
  bool restNonZero = false;  // any non-zero fraction digit after the first
  for (char c : text) {
    if (c == ' ') continue;
    if (c == '.') {
      if (point) break;
      point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    if (!point) {
      // Holding at the cap keeps whole below 10,000,000, so the multiplication cannot overflow
      // however many digits come, and the result still clamps to 32767.
      whole = whole >= kSaturated ? kSaturated : whole * 10 + (c - '0');
    } else if (fractionDigits++ == 0) {
      firstFraction = c;
    } else if (c != '0') {
      restNonZero = true;
    }
  }
  bool up = false;
  if (firstFraction > '5') {
    up = true;
  } else if (firstFraction == '5') {
    // 12.5 stays 12, 13.5 gives 14, and 12.501 gives 13 through restNonZero.
    up = restNonZero || (whole % 2 == 1);
  }
  if (up) ++whole;
  if (whole > std::numeric_limits<std::int16_t>::max()) {
    return std::numeric_limits<std::int16_t>::max();
  }
  return static_cast<std::int16_t>(whole);
}

}  // namespace glzp::model
