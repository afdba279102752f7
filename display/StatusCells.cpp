/*
 * Gives each status cell its screen position, held as row times 100 plus column, and sets the
 * shown numbers to kNeverShown.
 */
#include "display/StatusCells.h"

namespace glzp::display {

namespace {

constexpr platform::ScreenPos kTurnoutPos = 1632;
constexpr platform::ScreenPos kClockPos = 1530;

}  // namespace

void InitStatusCells(StatusCells& cells) {
  int column = 27;
  for (int c = 1; c <= model::kControllers; ++c) {
    column += 6;
    int row = 5;
    for (int p = 1; p <= model::kParameters; ++p) {
      ++row;
      // Controller 1, parameter 1 gets 633: row 6, column 33.
      cells.cellPos[c][p] = static_cast<platform::ScreenPos>(row * 100 + column);
    }
    for (int p = 1; p <= model::kParameters; ++p) cells.shownValue[c][p] = kNeverShown;
  }
  column = 24;
  for (int c = 1; c <= model::kControllers; ++c) {
    column += 6;
    // Three columns left of the values, so five characters end where two-digit values do:
    // controller 1 fills columns 30 to 34.
    cells.departurePos[c] = static_cast<platform::ScreenPos>(1400 + column);
    cells.shownDeparture[c] = "     ";
  }
  cells.turnoutPos = kTurnoutPos;
  cells.clockPos = kClockPos;
  cells.shownClock.clear();
  cells.shownTurnout = kNeverShown;
}

}  // namespace glzp::display
