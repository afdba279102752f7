// The console's picture of the central unit: for each controller the eight parameter
// values and the departure time, plus the clock and the last turnout, each as the
// reported copy (written by the status parser). What the screen shows of them, and
// where, is the display's (display/StatusCells.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "model/ParameterCatalogue.h"

namespace glzp::model {

inline constexpr int kControllers = 8;  // shown: 1..8; slot 0 is real but never shown
inline constexpr int kParameters = 8;   // A, G, M, E, L, F, H, U as 1..8

template <typename T>
using PerCell = std::array<std::array<T, kParameters + 1>, kControllers + 1>;
template <typename T>
using PerController = std::array<T, kControllers + 1>;

struct ControllerTable {
  PerCell<std::int16_t> reportedValue{};
  PerController<std::string> reportedDeparture{};
  std::string reportedClock;
  std::int16_t reportedTurnout = 0;
  std::int16_t currentController = 0;

  // True when i is a slot of the table (0..8), so a per-controller store may land.
  static bool HasController(int i) { return i >= 0 && i <= kControllers; }
};

// Fills the catalogue and gives the table its starting values.
void InitTables(ParameterCatalogue& catalogue, ControllerTable& table);

}  // namespace glzp::model
