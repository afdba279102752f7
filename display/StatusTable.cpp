/*
 * Repaints the status cells by comparing the table's reported copy with the shown copy. A cell
 * that differs, or every cell on a full repaint, has its shown copy updated and is then written at
 * its stored position, cut to the frame. Writing moves the cursor, so its place is taken first and
 * put back last.
 */
#include "display/StatusTable.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace glzp::display {

namespace {

constexpr int kAddress = 1;    // parameter A: cyan while 0
constexpr int kSpeedStep = 5;  // parameter L: red while 0, else green
constexpr int kValueWidth = 2;
constexpr int kTurnoutWidth = 3;
constexpr const char* kZeroTime = "00:00";
// The last column inside the frame, whose right line is column 78: a text from the
// line never reaches that line, however long it is.
constexpr int kLastInnerColumn = 77;

// Writes text at the cursor, cut where it would reach the frame.
void WriteInFrame(platform::Screen& screen, std::string_view text) {
  // At column 75 there is room for 3 characters; past column 77 the room is 0 and nothing is
  // written.
  const int room = std::max(0, kLastInnerColumn + 1 - screen.CursorColumn());
  screen.Write(text.substr(0, static_cast<std::size_t>(room)));
}

}  // namespace

std::string NumberForm(std::int16_t value, int width) {
  std::string digits = std::to_string(value);
  const auto w = static_cast<std::size_t>(width);
  // In width 2, 128 becomes "%128" and 5 becomes " 5"; a minus sign counts as a digit, so -1 just
  // fits.
  if (digits.size() > w) return "%" + digits;
  return std::string(w - digits.size(), ' ') + digits;
}

void RefreshStatusTable(ui::Ui& ui, const model::ControllerTable& table, StatusCells& cells,
                        bool full) {
  platform::Screen& screen = ui.Screen();
  const int row = screen.CursorRow();
  const int column = screen.CursorColumn();
  ui.WhiteOnBlack(false);
  for (int c = 1; c <= model::kControllers; ++c) {
    for (int p = 1; p <= model::kParameters; ++p) {
      if (full || cells.shownValue[c][p] != table.reportedValue[c][p]) {
        const std::int16_t value = table.reportedValue[c][p];
        cells.shownValue[c][p] = value;
        ui.PlaceCursor(cells.cellPos[c][p]);
        if (p == kAddress && value == 0) {
          ui.WhiteOnCyan(false);
        } else if (p == kSpeedStep) {
          if (value == 0) {
            ui.WhiteOnRed(false);
          } else {
            ui.WhiteOnGreen(false);
          }
        }
        WriteInFrame(screen, NumberForm(value, kValueWidth));
      }
      // Back to the plain pair after each cell, written or not; otherwise the cyan, red or green
      // of one cell would carry over into the next.
      ui.WhiteOnBlack(false);
    }
  }
  for (int c = 1; c <= model::kControllers; ++c) {
    if (full || cells.shownDeparture[c] != table.reportedDeparture[c]) {
      cells.shownDeparture[c] = table.reportedDeparture[c];
      // Only a departure other than 00:00 stands on green; the zero time keeps the plain pair.
      if (cells.shownDeparture[c] != kZeroTime) ui.WhiteOnGreen(false);
      ui.PlaceCursor(cells.departurePos[c]);
      WriteInFrame(screen, cells.shownDeparture[c]);
    }
    ui.WhiteOnBlack(false);
  }
  // Clock and turnout set no colour of their own: they rely on the white on black that the loop
  // above leaves behind.
  if (full || cells.shownClock != table.reportedClock) {
    cells.shownClock = table.reportedClock;
    ui.PlaceCursor(cells.clockPos);
    WriteInFrame(screen, cells.shownClock);
  }
  if (full || cells.shownTurnout != table.reportedTurnout) {
    cells.shownTurnout = table.reportedTurnout;
    ui.PlaceCursor(cells.turnoutPos);
    WriteInFrame(screen, NumberForm(cells.shownTurnout, kTurnoutWidth));
  }
  screen.MoveCursor(row, column);
  ui.RestoreColour();
}

}  // namespace glzp::display
