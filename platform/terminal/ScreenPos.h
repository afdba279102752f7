// A position on the 80 x 25 text screen as one number, row x 100 + column (1-based).
// The screen primitives and the controller table's cell positions share it.
#pragma once

#include <cstdint>

namespace glzp::platform {

// Row x 100 + column; a value 1..25 asks the centred output to centre on that row.
using ScreenPos = std::int16_t;

}  // namespace glzp::platform
