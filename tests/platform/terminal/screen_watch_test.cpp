// What the presenter is handed: rows whose cells changed and a changed cursor, nothing
// for a rewrite with the same content, everything after a full repaint request.
#include "platform/terminal/ScreenWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace glzp::platform {
namespace {

// The two attributes differ in the foreground alone, so a rewrite of the same letter in the other
// one tests a pure colour change.
constexpr Attribute kWhiteOnBlue{15, 1, false};
constexpr Attribute kYellowOnBlue{14, 1, false};

// A screen as a tick finds it: text on rows 3 and 25, the cursor at the prompt.
struct Shown {
  // Draws the starting picture and then takes it, so that a test sees just what it changes
  // afterwards.
  Shown() {
    screen.SetAttribute(kWhiteOnBlue);
    screen.ClearRows(1, 24);
    screen.MoveCursor(3, 5);
    screen.Write("R1  3");
    screen.SetAttribute(kYellowOnBlue);
    screen.MoveCursor(25, 2);
    // 78 blanks from column 2 end at column 79, so the row's first and last cells keep what
    // ClearRows or the fresh screen gave them.
    screen.Write(std::string(78, ' '));
    // The cases start in white on blue; left in yellow, clearing rows 10 to 20 again would no
    // longer be a rewrite with the same content.
    screen.SetAttribute(kWhiteOnBlue);
    screen.MoveCursor(22, 10);
    watch.Take();
  }
  // Must stay declared before watch, whose initialiser uses it: members are built in declaration
  // order.
  Screen screen;
  ScreenWatch watch{screen};
};

TEST(ScreenWatch, FirstLookShowsEverything) {
  Screen screen;
  ScreenWatch watch(screen);
  const ScreenChanges first = watch.Take();
  EXPECT_TRUE(first.rows.all());
  EXPECT_TRUE(first.cursor);
  EXPECT_FALSE(watch.Take().Any());
}

TEST(ScreenWatch, ReportsTheRowsAndTheCursorThatChanged) {
  struct Case {
    const char* name;
    std::function<void(Screen&)> round;
    std::vector<int> rows;
    bool cursor;
  };
  // Writing moves the cursor, so a case about cells alone has to return it to where Shown left it,
  // or the cursor would be reported too.
  const auto putBack = [](Screen& s) { s.MoveCursor(22, 10); };
  const Case cases[] = {
      {"nothing", [](Screen&) {}, {}, false},
      {"the status line blanked again, cursor put back",
       [&](Screen& s) {
         s.SetAttribute(kYellowOnBlue);
         s.MoveCursor(25, 2);
         s.Write(std::string(78, ' '));
         s.SetAttribute(kWhiteOnBlue);
         putBack(s);
       },
       {},
       false},
      {"a cell rewritten with its own text",
       [&](Screen& s) {
         // "R1  3" starts at column 5, so columns 7 to 9 already hold two blanks and the 3.
         s.MoveCursor(3, 7);
         s.Write("  3");
         putBack(s);
       },
       {},
       false},
      {"blank rows cleared again", [](Screen& s) { s.ClearRows(10, 20); }, {}, false},
      {"one cell changed",
       [&](Screen& s) {
         // Column 9 holds the 3 of "R1  3", the single cell that differs afterwards.
         s.MoveCursor(3, 9);
         s.Write("4");
         putBack(s);
       },
       {3},
       false},
      {"same character, other colours",
       [&](Screen& s) {
         s.SetAttribute(kYellowOnBlue);
         s.MoveCursor(3, 5);
         s.Write("R");
         putBack(s);
       },
       {3},
       false},
      {"a write beyond column 80 only",
       [&](Screen& s) {
         s.MoveCursor(3, 80);
         s.Write("  ");  // column 80 was blank; the second blank is dropped
         putBack(s);
       },
       {},
       false},
      {"two rows cleared", [](Screen& s) { s.ClearRows(2, 4); }, {3}, false},
      {"the cursor moved", [](Screen& s) { s.MoveCursor(22, 11); }, {}, true},
      {"the cursor hidden", [](Screen& s) { s.ShowCursor(false); }, {}, true},
      {"the cursor hidden and shown again",
       [](Screen& s) {
         // Both calls fall between two looks, so what counts is the state at Take, not the number
         // of calls.
         s.ShowCursor(false);
         s.ShowCursor(true);
       },
       {},
       false},
      {"the cursor turned into a block",
       [](Screen& s) {
         s.SetCursorShape(CursorShape{1, 7});
       },
       {},
       true},
      {"the same shape set again", [](Screen& s) { s.SetCursorShape(CursorShape{}); }, {}, false},
  };
  for (const Case& c : cases) {
    // A fresh screen and watch for each case keep one round's changes out of the next.
    Shown shown;
    c.round(shown.screen);
    // The result is kept because Take also marks the changes as seen; a second call would find
    // nothing.
    const ScreenChanges changes = shown.watch.Take();
    std::vector<int> rows;
    // Rows count from 1 to kRows inclusive, and are collected in ascending order to match the
    // expected lists.
    for (int r = 1; r <= Screen::kRows; ++r) {
      if (changes.Row(r)) rows.push_back(r);
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(changes.cursor, c.cursor) << c.name;
    EXPECT_EQ(changes.Any(), !c.rows.empty() || c.cursor) << c.name;
    EXPECT_FALSE(shown.watch.Take().Any()) << c.name << ": seen once is seen";
  }
}

TEST(ScreenWatch, ShowAllReportsEverythingOnce) {
  Shown shown;
  // Nothing was drawn since the constructor's Take, so the full report below can come from this
  // request alone.
  shown.watch.ShowAll();
  const ScreenChanges all = shown.watch.Take();
  EXPECT_TRUE(all.rows.all());
  EXPECT_TRUE(all.cursor);
  EXPECT_FALSE(shown.watch.Take().Any());
}

}  // namespace
}  // namespace glzp::platform
