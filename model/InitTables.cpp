/*
 * Puts the controller table into its blank state and copies the constant rows into the catalogue's
 * entries.
 */
#include "model/ControllerTable.h"

namespace glzp::model {

void InitTables(ParameterCatalogue& catalogue, ControllerTable& table) {
  // Slot 0 is skipped, so a repeated call leaves whatever was stored there.
  for (int c = 1; c <= kControllers; ++c) {
    for (int p = 1; p <= kParameters; ++p) table.reportedValue[c][p] = 0;
    table.reportedDeparture[c] = "  :  ";
  }
  table.currentController = 0;
  table.reportedClock = "  :  :  ";
  table.reportedTurnout = 0;
  for (int i = 1; i <= kCatalogueSize; ++i) {
    const CatalogueRow& row = RowOf(i);
    catalogue.entries[static_cast<std::size_t>(i)] =
        CatalogueEntry{row.label, row.formatAndMinimum, row.maximum};
  }
}

}  // namespace glzp::model
