// The parameter catalogue and the controller table after InitTables (the status
// cells' positions and shown copies: tests/display/status_cells_test.cpp).
#include <gtest/gtest.h>

#include "model/ControllerTable.h"

namespace glzp::model {
namespace {

struct InitTablesTest : ::testing::Test {
  void SetUp() override { InitTables(catalogue, table); }
  ParameterCatalogue catalogue;
  ControllerTable table;
};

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

}  // namespace
}  // namespace glzp::model
