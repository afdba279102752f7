#include "model/ControllerTable.h"

namespace glzp::model {

namespace {

struct CatalogueRow {
  const char* label;
  std::int16_t formatAndMinimum;
  std::int16_t maximum;
};

// Index 1..11 in the order of "AGMelFHUYZW"; Y and Z bring their own field data.
constexpr std::array<CatalogueRow, kCatalogueSize> kCatalogue{{
    {"Adresse Lok   0..80  ", 2000, 80},
    {"Geschw.-\x8E"
     "nd.  1..99  ",
     2001, 99},
    {"Max Fahrstufe 2..15  ", 2002, 15},
    {"Einstell-Reg. 0..15  ", 2000, 15},
    {"Lok-Fahrstufe 0..15  ", 2000, 15},
    {"Feste Fahrst. 0..15  ", 2000, 15},
    {"Halt [Sek.]   0..99  ", 2000, 99},
    {"Umschaltung   0..99  ", 2000, 99},
    {"Abfahrzeit    hh:mm  ", 0, 0},
    {"Zeit          hh:mm  ", 0, 0},
    {"Weiche       1..640  ", 3001, 640},
}};

constexpr platform::ScreenPos kTurnoutPos = 1632;
constexpr platform::ScreenPos kClockPos = 1530;

}  // namespace

void InitTables(ParameterCatalogue& catalogue, ControllerTable& table) {
  int column = 27;
  for (int c = 1; c <= kControllers; ++c) {
    column += 6;
    int row = 5;
    for (int p = 1; p <= kParameters; ++p) {
      ++row;
      table.cellPos[c][p] = static_cast<platform::ScreenPos>(row * 100 + column);
    }
    for (int p = 1; p <= kParameters; ++p) {
      table.shownValue[c][p] = kNeverShown;
      table.reportedValue[c][p] = 0;
    }
  }
  column = 24;
  for (int c = 1; c <= kControllers; ++c) {
    column += 6;
    table.departurePos[c] = static_cast<platform::ScreenPos>(1400 + column);
    table.shownDeparture[c] = "     ";
    table.reportedDeparture[c] = "  :  ";
  }
  table.turnoutPos = kTurnoutPos;
  table.clockPos = kClockPos;
  table.currentController = 0;
  table.shownClock.clear();
  table.reportedClock = "  :  :  ";
  table.shownTurnout = kNeverShown;
  table.reportedTurnout = 0;
  for (int i = 1; i <= kCatalogueSize; ++i) {
    const CatalogueRow& row = kCatalogue[static_cast<std::size_t>(i - 1)];
    catalogue.entries[static_cast<std::size_t>(i)] =
        CatalogueEntry{row.label, row.formatAndMinimum, row.maximum};
  }
}

}  // namespace glzp::model
