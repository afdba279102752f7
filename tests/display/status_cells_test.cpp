// The status cells after InitStatusCells: their positions, and shown copies that differ
// from the controller table's starting values.
#include "display/StatusCells.h"

#include <gtest/gtest.h>

namespace glzp::display {
namespace {

struct StatusCellsTest : ::testing::Test {
  void SetUp() override {
    model::InitTables(catalogue, table);
    InitStatusCells(cells);
  }
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  StatusCells cells;
};

TEST_F(StatusCellsTest, StatusCellPositions) {
  // A position is row * 100 + column. Controller c's parameter p is at row 5 + p, column 27 + 6 *
  // c, so cellPos[3][5] is row 10, column 45: 1045.
  EXPECT_EQ(cells.cellPos[1][1], 633);
  EXPECT_EQ(cells.cellPos[8][1], 675);
  EXPECT_EQ(cells.cellPos[1][8], 1333);
  EXPECT_EQ(cells.cellPos[8][8], 1375);
  EXPECT_EQ(cells.cellPos[3][5], 1045);
  EXPECT_EQ(cells.departurePos[1], 1430);
  EXPECT_EQ(cells.departurePos[8], 1472);
  EXPECT_EQ(cells.clockPos, 1530);
  EXPECT_EQ(cells.turnoutPos, 1632);
  // Controllers and parameters count from 1, so slot 0 has no place on the screen.
  EXPECT_EQ(cells.cellPos[0][0], 0);
  EXPECT_EQ(cells.departurePos[0], 0);
}

TEST_F(StatusCellsTest, EveryItemDiffersFromItsShownCopyBeforeTheFirstRepaint) {
  for (int c = 1; c <= model::kControllers; ++c) {
    for (int p = 1; p <= model::kParameters; ++p) {
      EXPECT_EQ(table.reportedValue[c][p], 0);
      // A shown copy of 0 would equal the starting value, and a refresh that writes only changes
      // would leave the cell unpainted.
      EXPECT_EQ(cells.shownValue[c][p], -1);
    }
    EXPECT_EQ(table.reportedDeparture[c], "  :  ");
    // Both texts are five characters long and differ only in the colon.
    EXPECT_EQ(cells.shownDeparture[c], "     ");
  }
  EXPECT_EQ(table.reportedClock, "  :  :  ");
  EXPECT_EQ(cells.shownClock, "");
  EXPECT_EQ(table.reportedTurnout, 0);
  EXPECT_EQ(cells.shownTurnout, -1);
  EXPECT_EQ(table.currentController, 0);
  EXPECT_EQ(cells.shownValue[0][1], 0);  // slot 0 is real but never shown
}

}  // namespace
}  // namespace glzp::display
