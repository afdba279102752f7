// The parameter edit commands on a console built on the fake platform: prompts,
// remembered defaults, the pending command and the refusal while the link is unwell.
#include "app/EditCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Console.h"
#include "protocol/EditRelay.h"
#include "tests/support/FakePlatform.h"

namespace glzp::app {
namespace {

using platform::Attribute;
using platform::fake::ScriptExhausted;

// Enter arrives as a carriage return; it accepts a field, or the offered default if nothing was
// typed.
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";
constexpr Attribute kYellowOnBlue{14, 1, false};
constexpr Attribute kWhiteOnBlack{15, 0, false};

// Edits are normally driven through DispatchEdit directly, without the menu loop, so no tick sends
// the pending command and a test can read it afterwards.
struct EditCommandsTest : ::testing::Test {
  // The fake port opens here, so the link is up and K0 has gone out before any test body runs.
  // That is why the sent texts below begin with "K0\r".
  void SetUp() override { console.StartUp(); }

  void Press(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) fake.Key(key);
  }
  // One edit with the keys given; the script must end it.
  void Edit(std::string_view menuKey, const std::vector<std::string>& keys) {
    // The keys have to be queued first, because DispatchEdit does not return until the edit has
    // read its way to an end.
    Press(keys);
    DispatchEdit(console, menuKey);
  }
  std::string At(int row, int first, int last) const { return fake.screen.Text(row, first, last); }
  const std::string& Pending() const { return console.link.pendingCommand; }

  // The console is built from the fake's parts, so the fake must be declared before it: it is then
  // constructed first and destroyed last.
  platform::fake::FakePlatform fake;
  Console console{fake.Get()};
};

// Values are padded to their field's width: 5 becomes "G5 " with a trailing blank, and the turnout
// 1 becomes "W  1".
TEST_F(EditCommandsTest, CommandTextsByteForByte) {
  struct Case {
    const char* key;
    std::vector<std::string> keys;
    std::string command;
  };
  // The controller prompt takes one digit without Enter. In the H row 9 and 0 are refused, 4 picks
  // the controller, and 9, 9, Enter give "R4, H99".
  const Case cases[] = {
      {"A", {"3", "1", "2", kEnter}, "R3, A12"},
      {"G", {kEnter, "5", kEnter}, "R1, G5 "},
      {"M", {"2", kEnter}, "R2, M15"},
      {"F", {"8", "0", kEnter}, "R8, F0 "},
      {"H", {"9", "0", "4", "9", "9", kEnter}, "R4, H99"},  // 9 and 0 refused first
      {"U", {"5", kEnter}, "R5, U15"},
      {"Y", {"2", "0", "6", "4", "5", kEnter}, "R2, Y06:45"},
      {"Y", {kEnter, kEnter}, "R1, Y  :  "},  // nothing reported yet
      {"Z", {"1", "4", "3", "0", kEnter}, "Z14:30:00"},
      {"Z", {kEnter}, "Z00:00:00"},
      {"W", {"6", "4", "0", kEnter}, "W640"},
      {"W", {kEnter}, "W  1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fake.waiter.steps.clear();
    // A new start-up puts the remembered defaults back, so rows do not affect each other: the U
    // row's bare Enter gives 15 although the H row before it entered 99.
    console.StartUp();
    Edit(c.key, c.keys);
    EXPECT_EQ(Pending(), c.command);
    EXPECT_TRUE(fake.waiter.steps.empty());  // every key was used, no more were asked for
  }
}

TEST_F(EditCommandsTest, PromptsOnRow19) {
  Edit("A", {"3", "1", "2", kEnter});
  EXPECT_EQ(At(19, 14, 27), "  Regler Nr.: ");
  EXPECT_EQ(fake.screen.At(19, 14).attribute, kYellowOnBlue);
  EXPECT_EQ(At(19, 28, 28), "3");
  EXPECT_EQ(fake.screen.At(19, 28).attribute, kWhiteOnBlack);
  EXPECT_EQ(At(19, 34, 54), "Adresse Lok   0..80  ");
  EXPECT_EQ(fake.screen.At(19, 34).attribute, kYellowOnBlue);
  EXPECT_EQ(At(19, 55, 56), "12");
  EXPECT_EQ(fake.screen.At(19, 56).attribute, kWhiteOnBlack);

  // A turnout has no controller, so this edit goes straight to the value prompt; its field is
  // three columns wide, 55 to 57.
  Edit("W", {kEnter});
  EXPECT_EQ(At(19, 34, 54), "Weiche       1..640  ");
  EXPECT_EQ(At(19, 55, 57), "  1");
}

TEST_F(EditCommandsTest, RefusedSilentlyWhileTheConnectionIsDown) {
  fake.serial.openSucceeds = false;
  // SetUp already started with an open port, so the start is repeated with a failing one. The rows
  // are copied after it, so that its own drawing does not count as a change.
  console.StartUp();
  std::vector<std::string> before;
  for (int row = 1; row <= 25; ++row) before.push_back(fake.screen.RowText(row));
  for (const char* key : {"A", "Y", "Z", "W"}) {
    Edit(key, {"3", kEnter});
    // A refused edit leaves its keys in the script; without this they would be there for the next
    // one.
    fake.waiter.steps.clear();
  }
  EXPECT_EQ(fake.waiter.waits, 0);  // not a single key was waited for
  EXPECT_EQ(Pending(), "");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(fake.screen.RowText(row), before[row - 1]) << row;
}

// Two silent ticks still allow an edit and the third blocks it. The ticks run before the keys, so
// an accepted command is still pending at the end.
TEST_F(EditCommandsTest, RefusedAfterThreeSilentTicks) {
  for (const int silentTicks : {2, 3}) {
    SCOPED_TRACE(silentTicks);
    fake.waiter.steps.clear();
    console.StartUp();
    // The count starts at zero in both passes, so the first pass's two silent ticks cannot add to
    // the second's.
    console.link.noAnswerCount = 0;
    for (int i = 0; i < silentTicks; ++i) fake.Tick();
    Press({"A", "3", "1", "2", kEnter});
    EXPECT_THROW(console.MainLoop(), ScriptExhausted);
    EXPECT_EQ(console.link.noAnswerCount, silentTicks);
    EXPECT_EQ(Pending(), silentTicks < 3 ? "R3, A12" : "");
  }
}

// The 30 entered as a halt time is offered next as a locomotive address, since these parameters
// share one remembered value.
TEST_F(EditCommandsTest, ControllerParametersShareOneDefault) {
  Edit("H", {"1", "3", "0", kEnter});
  Edit("A", {kEnter, kEnter});
  EXPECT_EQ(Pending(), "R1, A30");
  EXPECT_EQ(console.memory.rememberedValue, "30");
}

// The departure time is remembered as hh:mm, and the clock command adds the seconds: 06:45 becomes
// "Z06:45:00".
TEST_F(EditCommandsTest, ClockOffersTheLastDepartureTime) {
  Edit("Y", {"2", "0", "6", "4", "5", kEnter});
  EXPECT_EQ(console.memory.rememberedTime, "06:45");
  Edit("Z", {kEnter});
  EXPECT_EQ(Pending(), "Z06:45:00");
}

TEST_F(EditCommandsTest, DepartureDefaultIsTheChosenControllersShownTime) {
  // The array is indexed by the controller's number itself, so entry 4 belongs to controller 4.
  console.cells.shownDeparture[4] = "07:15";
  Edit("Y", {"4", kEnter});
  EXPECT_EQ(Pending(), "R4, Y07:15");
}

// The bare Enter after G 4 accepts the 12 left by the first edit. Only "R4, G12" is sent at the
// tick, followed by the poll S.
TEST_F(EditCommandsTest, ANewerCommandReplacesOneNotYetSent) {
  Press({"A", "3", "1", "2", kEnter, "G", "4", kEnter});
  fake.Tick();
  EXPECT_THROW(console.MainLoop(), ScriptExhausted);
  EXPECT_EQ(fake.serial.SentText(), "K0\rR4, G12\rS\r");
  EXPECT_EQ(Pending(), "");
}

// A line to glzpd takes each edit at Enter: none replaces another, the poll stays the
// tick's.
TEST_F(EditCommandsTest, OnARelayedLineEachEditGoesAtEnter) {
  protocol::EditRelay relay;
  console.link.SetRelay(&relay);
  Press({"A", "3", "1", "2", kEnter, "G", "4", kEnter});
  fake.Tick();
  EXPECT_THROW(console.MainLoop(), ScriptExhausted);
  // With the same keys as in the test before, "R3, A12" now goes out too, ahead of "R4, G12".
  EXPECT_EQ(fake.serial.SentText(), "K0\rR3, A12\rR4, G12\rS\r");
  EXPECT_EQ(Pending(), "");
}

TEST_F(EditCommandsTest, EscapeAtTheControllerPromptEndsTheEdit) {
  // This leaves a command pending, so the check below can tell an untouched command from a cleared
  // one.
  Edit("W", {kEnter});
  for (const char* key : {"A", "Y"}) {
    // Positions are row times 100 plus column, so 1906 is row 19, column 6. Without the wipe the
    // turnout prompt would still stand in columns 34 to 54.
    console.ui.PrintAt(1906, std::string(69, ' '));  // as the menu wipes the input rows
    Edit(key, {kEsc});
    EXPECT_EQ(At(19, 34, 54), std::string(21, ' ')) << key;  // no value prompt
  }
  EXPECT_EQ(Pending(), "W  1");  // the waiting command stays as it was
  EXPECT_EQ(console.memory.rememberedController, "1");
  EXPECT_EQ(console.memory.commandPrefix, "");
}

// The controller is stored as soon as its digit is accepted, the value only at Enter. So 3 and
// "R3" survive the Escape, while the typed 12 is dropped and 15 remains.
TEST_F(EditCommandsTest, EscapeAtTheValuePromptKeepsTheController) {
  Edit("A", {"3", "1", "2", kEsc});
  EXPECT_EQ(Pending(), "");
  EXPECT_EQ(console.memory.rememberedController, "3");
  EXPECT_EQ(console.memory.commandPrefix, "R3");
  EXPECT_EQ(console.memory.rememberedValue, "15");
  Edit("Z", {"1", kEsc});
  Edit("W", {"7", kEsc});
  EXPECT_EQ(Pending(), "");
  EXPECT_EQ(console.memory.rememberedTime, "00:00");
  EXPECT_EQ(console.memory.rememberedTurnout, "  1");
  // Two bare Enters show the kept state in use: controller 3 and value 15.
  Edit("M", {kEnter, kEnter});
  EXPECT_EQ(Pending(), "R3, M15");
}

// The key must match a menu letter exactly: lower case, an empty key and two letters together all
// fall through without a wait or a prompt.
TEST_F(EditCommandsTest, KeysWithoutAnEditReturnAtOnce) {
  for (const char* key : {"E", "L", "e", "X", "", "AG"}) {
    DispatchEdit(console, key);
  }
  EXPECT_EQ(fake.waiter.waits, 0);
  EXPECT_EQ(At(19, 14, 27), std::string(14, ' '));
}

}  // namespace
}  // namespace glzp::app
