// The status cells of the main screen, the display's own state: where each item of the
// controller table is written (cellPos, departurePos, clockPos, turnoutPos) and the
// shown copy of what is there now, which only the status display writes. Comparing it
// with the reported copy is how a repaint finds the few cells to write.
//   InitStatusCells  the positions, and shown copies that differ from any first report
#pragma once

#include <cstdint>
#include <string>

#include "model/ControllerTable.h"
#include "platform/terminal/ScreenPos.h"

namespace glzp::display {

inline constexpr std::int16_t kNeverShown = -1;

struct StatusCells {
  model::PerCell<std::int16_t> shownValue{};
  model::PerCell<platform::ScreenPos> cellPos{};
  model::PerController<std::string> shownDeparture{};
  model::PerController<platform::ScreenPos> departurePos{};
  std::string shownClock;
  platform::ScreenPos clockPos = 0;
  std::int16_t shownTurnout = 0;
  platform::ScreenPos turnoutPos = 0;
};

// Run beside model::InitTables, before the first repaint.
void InitStatusCells(StatusCells& cells);

}  // namespace glzp::display
