// Decimal conversion shared by the field editor, the status parser and glzpd's command
// check: a text read as a decimal number and stored as a 16-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

namespace glzp::model {

// Blanks are skipped wherever they stand; digits with at most one decimal point are
// read, up to the first other character (such as ":" or a second "."); no digits give 0.
// The result is the nearest integer, an exact half going to the even neighbour, clamped
// to -32768..32767. Exact for any length of text (no floating point).
std::int16_t DecimalToInt16(std::string_view text);

}  // namespace glzp::model
