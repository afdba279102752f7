// The status table display: writes the status cells of the main screen from the
// controller table, every cell or only those whose shown copy lags behind the report.
// Texts are written as held, but never onto the frame: what would reach its right line
// is cut there.
#pragma once

#include <cstdint>
#include <string>

#include "display/StatusCells.h"
#include "model/ControllerTable.h"
#include "ui/Ui.h"

namespace glzp::display {

// full writes every status cell, else only the changed ones; the shown copies in cells
// follow what was written. The cursor and the remembered pair are put back afterwards.
void RefreshStatusTable(ui::Ui& ui, const model::ControllerTable& table, StatusCells& cells,
                        bool full);

// A number right-aligned in a field of the given width; one that does not fit is
// written whole behind a "%".
std::string NumberForm(std::int16_t value, int width);

}  // namespace glzp::display
