// Screen and keyboard primitives on the fake platform.
#include "ui/Ui.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/FakePlatform.h"

namespace glzp::ui {
namespace {

using platform::Attribute;
using platform::ExtendedKey;

constexpr Attribute kWhiteOnBlue{15, 1, false};
constexpr Attribute kYellowOnBlue{14, 1, false};
constexpr Attribute kBlinkWhiteOnRed{15, 4, true};
// The link's message, a text like any other here.
constexpr std::string_view kNoConnection = "Keine Verbindung zum System !";

// The order of the members matters: loop is built from parts of fake, and ui from parts of fake
// and from loop.
struct UiTest : ::testing::Test {
  platform::fake::FakePlatform fake;
  platform::EventLoop loop{fake.waiter, fake.clock, fake.serial};
  Ui ui{fake.screen, fake.keyboard, loop};
  platform::Screen& screen = fake.screen;

  // The pair a write would use now.
  Attribute Current() const { return screen.CurrentAttribute(); }
};

// A position is row times 100 plus column: 304 is row 3, column 4 and 2178 is row 21, column 78.
// The 73 cells between the corners are columns 5 to 77, and the cursor ends just right of the last
// corner.
TEST_F(UiTest, FrameCornersSidesAndCursor) {
  ui.WhiteOnBlue(true);
  ui.DrawFrame(304, 2178);
  EXPECT_EQ(screen.Text(3, 4, 78), "\xC9" + std::string(73, '\xCD') + "\xBB");
  EXPECT_EQ(screen.Text(21, 4, 78), "\xC8" + std::string(73, '\xCD') + "\xBC");
  for (int row = 4; row <= 20; ++row) {
    EXPECT_EQ(screen.At(row, 4).character, 0xBA) << row;
    EXPECT_EQ(screen.At(row, 78).character, 0xBA) << row;
    EXPECT_EQ(screen.Text(row, 5, 77), std::string(73, ' ')) << row;  // inside untouched
  }
  EXPECT_EQ(screen.At(3, 4).attribute, kWhiteOnBlue);
  EXPECT_EQ(screen.CursorRow(), 21);
  EXPECT_EQ(screen.CursorColumn(), 79);
  EXPECT_TRUE(screen.CursorVisible());
}

// A bare row such as 25 centres the text: 29 characters start in column (80 - 29) / 2 + 1 = 26. A
// larger position names the first cell, so 215 is row 2, column 15.
TEST_F(UiTest, PrintAtCentresOnARowAndPlacesElsewhere) {
  struct Case {
    ScreenPos pos;
    std::string text;
    int row;
    int firstColumn;
  };
  const Case cases[] = {
      {25, std::string(kNoConnection), 25, 26},
      {25, std::string(kValueTooSmall), 25, 28},
      {25, std::string(kValueTooLarge), 25, 29},
      {25, std::string(78, ' '), 25, 2},
      {1934, "Zeit", 19, 34},
      {215, "Ostervalde", 2, 15},
  };
  for (const Case& c : cases) {
    screen.ClearRows(1, 25);
    ui.PrintAt(c.pos, c.text);
    const int last = c.firstColumn + static_cast<int>(c.text.size()) - 1;
    EXPECT_EQ(screen.Text(c.row, c.firstColumn, last), c.text) << c.pos;
    EXPECT_EQ(screen.At(c.row, c.firstColumn - 1).character, ' ') << c.pos;
    EXPECT_EQ(screen.CursorColumn(), last + 1) << c.pos;
  }
}

// A row out of range becomes 25 and a column out of range becomes 1, each on its own: 2699 splits
// into 26 and 99 and gives 25, 1, while 181 keeps row 1 and changes only column 81.
TEST_F(UiTest, PlaceCursorClampsOutOfRangeParts) {
  struct Case {
    ScreenPos pos;
    int row;
    int column;
  };
  for (const Case& c : {Case{2699, 25, 1}, Case{181, 1, 1}, Case{1923, 19, 23}, Case{-5, 25, 1}}) {
    ui.PlaceCursor(c.pos);
    EXPECT_EQ(screen.CursorRow(), c.row) << c.pos;
    EXPECT_EQ(screen.CursorColumn(), c.column) << c.pos;
  }
}

// From column 75 there are six cells left, so abcdef is written and ghij is dropped instead of
// running on into row 3.
TEST_F(UiTest, WritesAreClippedAtColumn80) {
  ui.PrintAt(275, "abcdefghij");
  EXPECT_EQ(screen.Text(2, 75, 80), "abcdef");
  EXPECT_EQ(screen.At(3, 1).character, ' ');
}

// Yellow on blue is remembered, white on black is only in force. The cleared line and the colour
// left behind must both be the remembered pair.
TEST_F(UiTest, ShowStatusClearsAfterAMessageAndRestoresCursorAndPair) {
  ui.YellowOnBlue(true);
  ui.WhiteOnBlack(false);
  screen.MoveCursor(17, 67);
  ui.ShowStatus(kNoConnection);
  EXPECT_TRUE(ui.messageShowing);
  EXPECT_EQ(screen.Text(25, 26, 54), kNoConnection);
  EXPECT_EQ(screen.At(25, 2).attribute, kBlinkWhiteOnRed);
  EXPECT_EQ(screen.At(25, 79).attribute, kBlinkWhiteOnRed);

  ui.ShowStatus("");
  EXPECT_FALSE(ui.messageShowing);
  EXPECT_EQ(screen.Text(25, 2, 79), std::string(78, ' '));
  for (int column = 2; column <= 79; ++column) {
    EXPECT_EQ(screen.At(25, column).attribute, kYellowOnBlue) << column;
  }
  EXPECT_EQ(screen.At(25, 1).character, ' ');
  EXPECT_EQ(screen.At(25, 1).attribute, Attribute{});  // columns 1 and 80 never written
  EXPECT_EQ(screen.CursorRow(), 17);
  EXPECT_EQ(screen.CursorColumn(), 67);
  EXPECT_EQ(Current(), kYellowOnBlue);  // the remembered pair, not the one in force before
}

// Two characters start (80 - 2) / 2 - 1 = 38 cells into the line and leave 38 behind them; a rest
// of the longer first message would show up in those blanks.
TEST_F(UiTest, SecondMessageWipesTheFirst) {
  ui.ShowStatus(kValueTooSmall);
  ui.ShowStatus("Xy");
  EXPECT_EQ(screen.Text(25, 2, 79), std::string(38, ' ') + "Xy" + std::string(38, ' '));
}

// Rows 1 to 24 take the pair in force, even one set without remembering, and the cursor goes to
// the top left corner.
TEST_F(UiTest, ClearScreenKeepsTheStatusLine) {
  ui.ShowStatus(kNoConnection);
  ui.PrintAt(1010, "text");
  ui.WhiteOnBlue(false);
  ui.ClearScreen();
  EXPECT_EQ(screen.Text(10, 10, 13), "    ");
  EXPECT_EQ(screen.At(24, 80).attribute, kWhiteOnBlue);
  EXPECT_EQ(screen.Text(25, 26, 54), kNoConnection);
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST_F(UiTest, SetColourRemembersOnlyWhenAsked) {
  ui.SetColour(14, 1, true);
  // A foreground of 31 is 16 + 15: the 16 turns blinking on and the 15 is the white.
  ui.SetColour(31, 4, false);
  EXPECT_EQ(Current(), kBlinkWhiteOnRed);
  ui.RestoreColour();
  EXPECT_EQ(Current(), kYellowOnBlue);
  EXPECT_EQ(ui.remembered, (ColourPair{14, 1}));
}

TEST_F(UiTest, WaitKeyIgnoresOtherKeysAndEchoesInUpperCase) {
  // A is in the accepted set, so if the waiting keys were kept, the wait would end on it at once
  // and lastKey would be A.
  fake.keyboard.keys = {"A", "Z"};  // type-ahead: discarded
  fake.Key("x")
      .Key("7")
      .Key(ExtendedKey(platform::scan::kF1))
      .Key(ExtendedKey(platform::scan::kUp));
  fake.Key("g");
  ui.PlaceCursor(1767);
  ui.WaitKey("AGMFHUYZW");
  EXPECT_EQ(ui.inputResult, InputResult::kNormal);
  EXPECT_EQ(ui.lastKey, "G");
  EXPECT_EQ(screen.At(17, 67).character, 'G');
  EXPECT_EQ(screen.Text(17, 68, 70), "   ");  // nothing else written
  EXPECT_EQ(screen.CursorColumn(), 68);
  EXPECT_TRUE(screen.CursorVisible());
}

// Escape ends the wait although it is not in the set.
TEST_F(UiTest, WaitKeyEscapeEchoesNothing) {
  fake.Key("\x1b");
  ui.PlaceCursor(1767);
  ui.WaitKey("JjNn");
  EXPECT_EQ(ui.inputResult, InputResult::kEscape);
  EXPECT_EQ(ui.lastKey, "\x1b");
  EXPECT_EQ(screen.At(17, 67).character, ' ');
}

TEST_F(UiTest, WaitKeyFoldsOnlyAsciiLetters) {
  fake.Key("\x84");  // CP437 a-umlaut stays as it is and is not in the set
  fake.Key("j");
  ui.WaitKey("JjNn");
  EXPECT_EQ(ui.lastKey, "J");
  // The brace follows z directly in ASCII, so it shows whether the folded range ends at z.
  EXPECT_EQ(UpperCase("a\x84z{"), "A\x84Z{");
}

// The last key a wait read, as the wait leaves it; a wait that is still going when the
// script runs out shows the last key it rejected.
TEST_F(UiTest, WaitKeyLeavesTheKeyAsRead) {
  struct Case {
    std::string key;
    std::string lastKey;
    bool endsWait;
  };
  const Case cases[] = {
      {"j", "J", true},
      {"n", "N", true},
      {"x", "X", false},
      {"\x84", "\x84", false},
      {ExtendedKey(platform::scan::kCtrlLeft), ExtendedKey(platform::scan::kCtrlLeft), false},
      {ExtendedKey(platform::scan::kCtrlRight), ExtendedKey(platform::scan::kCtrlRight), false},
      {ExtendedKey(platform::scan::kF1), ExtendedKey(platform::scan::kF1), false},
  };
  for (const Case& c : cases) {
    // Each case gets its own platform, so that neither a used-up script nor an earlier lastKey
    // carries over.
    platform::fake::FakePlatform keys;
    platform::EventLoop keyLoop{keys.waiter, keys.clock, keys.serial};
    Ui keyUi{keys.screen, keys.keyboard, keyLoop};
    keys.Key(c.key);
    if (c.endsWait) {
      keyUi.WaitKey("JjNn");
    } else {
      // A rejected key keeps the wait going, so the only way out is the exception the fake throws
      // at the end of its script.
      EXPECT_THROW(keyUi.WaitKey("JjNn"), platform::fake::ScriptExhausted);
    }
    EXPECT_EQ(keyUi.lastKey, c.lastKey);
  }
}

}  // namespace
}  // namespace glzp::ui
