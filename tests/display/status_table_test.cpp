// The status table repaint: every cell at start-up, changed cells on each tick.
#include "display/StatusTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/CompilerQuirks.h"
#include "tests/support/FakePlatform.h"

namespace glzp::display {
namespace {

using platform::Attribute;

// Here cyan marks a zero in row 6 and red a zero in row 10. Green marks a nonzero value in row 10
// and departures other than "00:00"; the remaining cells are on black.
constexpr Attribute kOnBlack{15, 0, false};
constexpr Attribute kOnCyan{15, 3, false};
constexpr Attribute kOnRed{15, 4, false};
constexpr Attribute kOnGreen{15, 2, false};

// Refreshes go through ui to the fake screen, and the tests read the result back through At and
// AttrAt. fake must stay the first member, since screen, loop and ui refer to its parts, and loop
// must come before ui.
struct StatusTableTest : ::testing::Test {
  void SetUp() override {
    model::InitTables(catalogue, table);
    InitStatusCells(cells);
  }

  // Both columns are included: At(7, 33, 34) gives two characters.
  std::string At(int row, int first, int last) const { return screen.Text(row, first, last); }
  Attribute AttrAt(int row, int column) const { return screen.At(row, column).attribute; }

  platform::fake::FakePlatform fake;
  platform::Screen& screen = fake.screen;
  platform::EventLoop loop{fake.waiter, fake.clock, fake.serial};
  ui::Ui ui{fake.screen, fake.keyboard, loop};
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  StatusCells cells;
};

TEST_F(StatusTableTest, StartUpRepaintWithNothingReported) {
  RefreshStatusTable(ui, table, cells, true);
  for (int c = 1; c <= 8; ++c) {
    // Controllers 1 to 8 start at columns 33 to 75, six apart; rows 6 to 13 hold parameters 1 to
    // 8.
    const int column = 27 + 6 * c;
    for (int row = 6; row <= 13; ++row) {
      EXPECT_EQ(At(row, column, column + 1), " 0") << row << "/" << c;
      const Attribute expected = row == 6 ? kOnCyan : row == 10 ? kOnRed : kOnBlack;
      EXPECT_EQ(AttrAt(row, column), expected) << row << "/" << c;
      EXPECT_EQ(AttrAt(row, column + 1), expected) << row << "/" << c;
    }
    // Departures start three columns left of the numbers and are five wide, so controller 1 has
    // columns 30 to 34 and controller 2 starts at 36.
    EXPECT_EQ(At(14, 24 + 6 * c, 28 + 6 * c), "  :  ") << c;
    EXPECT_EQ(AttrAt(14, 24 + 6 * c), kOnGreen) << c;
  }
  EXPECT_EQ(At(15, 30, 37), "  :  :  ");
  EXPECT_EQ(AttrAt(15, 30), kOnBlack);
  EXPECT_EQ(At(16, 32, 34), "  0");
  EXPECT_EQ(AttrAt(16, 32), kOnBlack);
}

TEST_F(StatusTableTest, IncrementalRefreshWritesOnlyChangedCells) {
  RefreshStatusTable(ui, table, cells, true);
  // Marks in cells that do not change must survive the next refresh.
  screen.MoveCursor(7, 33);
  screen.Write("##");
  screen.MoveCursor(15, 30);
  screen.Write("#");

  // Parameter 2 is row 7 and controller 3 starts at column 45, so this value is looked for at (7,
  // 45) below.
  table.reportedValue[3][2] = -5;
  // Too wide for two columns, so "%100" runs on to column 54, still short of controller 5's cell
  // at 57.
  table.reportedValue[4][2] = 100;
  table.reportedValue[5][2] = -10;
  table.reportedValue[3][5] = 7;
  table.reportedValue[2][1] = 12;
  table.reportedTurnout = 640;
  RefreshStatusTable(ui, table, cells, false);

  EXPECT_EQ(At(7, 33, 34), "##");
  EXPECT_EQ(At(15, 30, 30), "#");
  EXPECT_EQ(At(7, 45, 46), "-5");
  EXPECT_EQ(At(7, 51, 54), "%100");
  EXPECT_EQ(At(7, 57, 60), "%-10");
  EXPECT_EQ(At(10, 45, 46), " 7");
  EXPECT_EQ(AttrAt(10, 45), kOnGreen);
  EXPECT_EQ(At(6, 39, 40), "12");
  EXPECT_EQ(AttrAt(6, 39), kOnBlack);
  EXPECT_EQ(At(16, 32, 34), "640");
  // The refresh must update the shown copy, or the next one would write the cell again.
  EXPECT_EQ(cells.shownValue[3][2], -5);

  table.reportedValue[3][5] = 0;
  table.reportedValue[2][1] = 0;
  // Padding to three columns makes "  7" cover the old "640" completely.
  table.reportedTurnout = 7;
  RefreshStatusTable(ui, table, cells, false);
  EXPECT_EQ(At(10, 45, 46), " 0");
  EXPECT_EQ(AttrAt(10, 45), kOnRed);
  EXPECT_EQ(AttrAt(6, 39), kOnCyan);
  EXPECT_EQ(At(16, 32, 34), "  7");

  // Nothing reported since: nothing is written again.
  screen.MoveCursor(10, 45);
  screen.Write("##");
  RefreshStatusTable(ui, table, cells, false);
  EXPECT_EQ(At(10, 45, 46), "##");
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
TEST_F(StatusTableTest, DepartureTimesAndClockAreWrittenAsHeld) {
  // With everything painted once, the refreshes below write only what the test changes.
  RefreshStatusTable(ui, table, cells, true);
  table.reportedDeparture[1] = "00:00";
  table.reportedDeparture[2] = "06:30";
  table.reportedClock = "12:34:56";
  RefreshStatusTable(ui, table, cells, false);
  EXPECT_EQ(At(14, 30, 34), "00:00");
  EXPECT_EQ(AttrAt(14, 30), kOnBlack);
  EXPECT_EQ(At(14, 36, 40), "06:30");
  EXPECT_EQ(AttrAt(14, 36), kOnGreen);
  EXPECT_EQ(At(15, 30, 37), "12:34:56");

  // A shorter text overwrites only its own length.
  table.reportedDeparture[2] = "7";
  // An empty text writes nothing, so the old time stays on the screen although the shown copy
  // becomes empty.
  table.reportedClock = "";
  RefreshStatusTable(ui, table, cells, false);
  // "7" replaces only the leading 0 of "06:30".
  EXPECT_EQ(At(14, 36, 40), "76:30");
  EXPECT_EQ(At(15, 30, 37), "12:34:56");
  EXPECT_EQ(cells.shownClock, "");
}
GLZP_STRING_RESTRICT_QUIET_END

// Values from the line too long for their cells: inside the table they are written as
// held, over their neighbours, but the frame's right line (column 78) stays, after a
// full repaint too, and a good value after a long one leaves it as well.
TEST_F(StatusTableTest, NoValueRunsOverTheFrame) {
  // Corners use the same row * 100 + column form: row 3, column 4 to row 21, column 78.
  ui.DrawFrame(304, 2178);
  RefreshStatusTable(ui, table, cells, 1);
  std::vector<std::string> frame;
  // Keeps the frame line and the two columns right of it, so that text running past the line shows
  // up as well.
  for (int row = 3; row <= 21; ++row) frame.push_back(At(row, 78, 80));
  const auto frameKept = [&] {
    for (int row = 3; row <= 21; ++row) EXPECT_EQ(At(row, 78, 80), frame[row - 3]) << row;
  };
  // From column 30 these 52 digits would end at column 81; only 48 fit up to column 77.
  const std::string digits52 = "1234567890123456789012345678901234567890123456789012";
  for (int c = 1; c <= 8; ++c) {
    for (int p = 1; p <= 8; ++p) table.reportedValue[c][p] = -32768;
    table.reportedDeparture[c] = digits52.substr(0, 40);
  }
  table.reportedClock = digits52;
  table.reportedTurnout = -32768;
  RefreshStatusTable(ui, table, cells, 0);
  frameKept();
  // "%-32768" has seven characters, but only columns 75 to 77 are left before the frame.
  EXPECT_EQ(At(6, 75, 77), "%-3");                   // controller 8's A
  EXPECT_EQ(At(14, 72, 77), digits52.substr(0, 6));  // controller 8's departure
  // Controller 7's text runs on from column 66 until controller 8's, written later, covers it from
  // column 72.
  EXPECT_EQ(At(14, 66, 71), digits52.substr(0, 6));  // controller 7's, cut by 8's
  EXPECT_EQ(At(15, 30, 77), digits52.substr(0, 48));
  EXPECT_EQ(At(16, 32, 38), "%-32768");
  RefreshStatusTable(ui, table, cells, 1);
  frameKept();

  table.reportedValue[8][1] = 5;
  table.reportedDeparture[8] = "06:30";
  table.reportedClock = "12:34:56";
  RefreshStatusTable(ui, table, cells, 0);
  frameKept();
  // " 5" covers the first two characters of "%-3" and leaves its 3. In the same way the departure
  // keeps the sixth digit and the clock the ninth onwards.
  EXPECT_EQ(At(6, 75, 77), " 53");  // nothing cleared behind a shorter text
  EXPECT_EQ(At(14, 72, 77), "06:306");
  EXPECT_EQ(At(15, 30, 40), "12:34:56901");
}

TEST_F(StatusTableTest, CursorAndRememberedPairArePutBack) {
  ui.WhiteOnGrey(true);
  // The pair expected at the end is still 15 on 7, from WhiteOnGrey(true), so this later call with
  // false must not become the pair that is put back.
  ui.WhiteOnBlack(false);
  screen.MoveCursor(19, 55);
  screen.ShowCursor(true);
  screen.SetCursorShape({1, 7});
  // No repaint has run yet, so the cells still differ from their shown copies and the refresh
  // really has to move the cursor.
  table.reportedValue[8][8] = 9;
  RefreshStatusTable(ui, table, cells, false);
  EXPECT_EQ(screen.CursorRow(), 19);
  EXPECT_EQ(screen.CursorColumn(), 55);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_EQ(screen.Shape(), (platform::CursorShape{1, 7}));
  EXPECT_EQ(screen.CurrentAttribute(), (Attribute{15, 7, false}));
  EXPECT_EQ(At(13, 75, 76), " 9");
}

TEST(NumberFormTest, RightAlignedOrWholeBehindPercent) {
  struct Case {
    std::int16_t value;
    int width;
    const char* text;
  };
  // The sign counts towards the width: -5 just fills two columns, while -10 needs three and is
  // written whole behind a percent sign, four characters in all.
  for (const Case& c :
       {Case{0, 2, " 0"}, Case{-5, 2, "-5"}, Case{99, 2, "99"}, Case{100, 2, "%100"},
        Case{-10, 2, "%-10"}, Case{7, 3, "  7"}, Case{640, 3, "640"}, Case{-32768, 3, "%-32768"}}) {
    EXPECT_EQ(NumberForm(c.value, c.width), c.text) << c.value;
  }
}

}  // namespace
}  // namespace glzp::display
