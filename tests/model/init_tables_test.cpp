// The parameter catalogue and the controller table after InitTables.
#include <gtest/gtest.h>

#include "model/ControllerTable.h"

namespace glzp::model {
namespace {

struct InitTablesTest : ::testing::Test {
  void SetUp() override { InitTables(catalogue, table); }
  ParameterCatalogue catalogue;
  ControllerTable table;
};

TEST_F(InitTablesTest, StatusCellPositions) {
  EXPECT_EQ(table.cellPos[1][1], 633);
  EXPECT_EQ(table.cellPos[8][1], 675);
  EXPECT_EQ(table.cellPos[1][8], 1333);
  EXPECT_EQ(table.cellPos[8][8], 1375);
  EXPECT_EQ(table.cellPos[3][5], 1045);
  EXPECT_EQ(table.departurePos[1], 1430);
  EXPECT_EQ(table.departurePos[8], 1472);
  EXPECT_EQ(table.clockPos, 1530);
  EXPECT_EQ(table.turnoutPos, 1632);
  EXPECT_EQ(table.cellPos[0][0], 0);
  EXPECT_EQ(table.departurePos[0], 0);
}

TEST_F(InitTablesTest, CatalogueEntries) {
  struct Case {
    int index;
    const char* label;
    int format;
    int minimum;
    int maximum;
  };
  const Case cases[] = {
      {1, "Adresse Lok   0..80  ", 20, 0, 80}, {2, "Geschw.-\x8End.  1..99  ", 20, 1, 99},
      {3, "Max Fahrstufe 2..15  ", 20, 2, 15}, {9, "Abfahrzeit    hh:mm  ", 0, 0, 0},
      {10, "Zeit          hh:mm  ", 0, 0, 0},  {11, "Weiche       1..640  ", 30, 1, 640},
  };
  for (const Case& c : cases) {
    const CatalogueEntry& entry = catalogue[c.index];
    EXPECT_EQ(entry.label, c.label) << c.index;
    EXPECT_EQ(entry.FieldFormat(), c.format) << c.index;
    EXPECT_EQ(entry.Minimum(), c.minimum) << c.index;
    EXPECT_EQ(entry.maximum, c.maximum) << c.index;
  }
  EXPECT_EQ(catalogue[9].formatAndMinimum, 0);
  EXPECT_EQ(catalogue[10].formatAndMinimum, 0);
  for (int i = 1; i <= kCatalogueSize; ++i) {
    EXPECT_EQ(catalogue[i].label.size(), 21U) << i;
  }
}

TEST_F(InitTablesTest, EveryItemDiffersFromItsShownCopyBeforeTheFirstRepaint) {
  for (int c = 1; c <= kControllers; ++c) {
    for (int p = 1; p <= kParameters; ++p) {
      EXPECT_EQ(table.reportedValue[c][p], 0);
      EXPECT_EQ(table.shownValue[c][p], -1);
    }
    EXPECT_EQ(table.reportedDeparture[c], "  :  ");
    EXPECT_EQ(table.shownDeparture[c], "     ");
  }
  EXPECT_EQ(table.reportedClock, "  :  :  ");
  EXPECT_EQ(table.shownClock, "");
  EXPECT_EQ(table.reportedTurnout, 0);
  EXPECT_EQ(table.shownTurnout, -1);
  EXPECT_EQ(table.currentController, 0);
  EXPECT_EQ(table.shownValue[0][1], 0);  // slot 0 is real but never shown
}

}  // namespace
}  // namespace glzp::model
