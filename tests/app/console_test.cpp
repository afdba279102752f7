// Start-up, the main menu loop, the quit question and shutdown on the fake platform.
#include "app/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/CompilerQuirks.h"
#include "tests/support/FakePlatform.h"

namespace glzp::app {
namespace {

using platform::Attribute;
using platform::fake::ScriptExhausted;

constexpr Attribute kWhiteOnBlue{15, 1, false};
const std::string kEsc = "\x1b";

struct ConsoleTest : ::testing::Test {
  std::string Row(int row) const { return fake.screen.RowText(row); }
  std::string At(int row, int first, int last) const { return fake.screen.Text(row, first, last); }
  // Runs the whole program with the script given so far; the script must end it.
  int RunToEnd() { return console.Run(); }
  // Starts up and runs the menu until the script is used up.
  void RunUntilScriptEnds() {
    console.StartUp();
    EXPECT_THROW(console.MainLoop(), ScriptExhausted);
  }

  platform::fake::FakePlatform fake;
  Console console{fake.Get()};
};

TEST_F(ConsoleTest, StartUpScreen) {
  fake.serial.openSucceeds = false;
  console.StartUp();
  const platform::Screen& screen = fake.screen;
  EXPECT_EQ(At(2, 15, 68), "Ostervalde    Gleisbild-Zugleitpult (GLZP)   Vers. 2.5");
  EXPECT_EQ(At(3, 4, 4), "\xC9");
  EXPECT_EQ(At(21, 78, 78), "\xBC");
  EXPECT_EQ(At(5, 6, 76),
            "    Regler ............     1     2     3     4     5     6     7     8");
  const char* menu[] = {
      "<A> Adresse Lok   0..80  ", "<G> Geschw.-\x8End.  1..99  ", "<M> Max Fahrstufe 2..15  ",
      "    Einstell-Reg. 0..15  ", "    Lok-Fahrstufe 0..15  ",    "<F> Feste Fahrst. 0..15  ",
      "<H> Halt [Sek.]   0..99  ", "<U> Umschaltung   0..99  ",    "<Y> Abfahrzeit    hh:mm  ",
      "<Z> Zeit          hh:mm  ", "<W> Weiche       1..640  "};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(At(6 + i, 6, 30), menu[i]) << i;
  EXPECT_EQ(At(17, 6, 51), "    <ESC> Programm beenden / Eingabe abbrechen");
  EXPECT_EQ(At(17, 58, 65), "Auswahl:");
  EXPECT_EQ(At(25, 26, 54), "Keine Verbindung zum System !");
  // Everything outside the status cells and the status line in bright white on blue.
  EXPECT_EQ(screen.At(1, 1).attribute, kWhiteOnBlue);
  EXPECT_EQ(screen.At(2, 15).attribute, kWhiteOnBlue);
  EXPECT_EQ(screen.At(12, 20).attribute, kWhiteOnBlue);
  EXPECT_EQ(screen.At(24, 80).attribute, kWhiteOnBlue);
  // The status cells from the start-up repaint.
  EXPECT_EQ(At(6, 33, 34), " 0");
  EXPECT_EQ(screen.At(6, 33).attribute, (Attribute{15, 3, false}));
  EXPECT_EQ(screen.At(10, 75).attribute, (Attribute{15, 4, false}));
  EXPECT_EQ(At(14, 30, 34), "  :  ");
  EXPECT_EQ(At(15, 30, 37), "  :  :  ");
  EXPECT_EQ(At(16, 32, 34), "  0");
}

TEST_F(ConsoleTest, MenuWaitsAtTheMarker) {
  fake.Then([&] {
    EXPECT_EQ(At(17, 67, 67), "_");
    EXPECT_EQ(fake.screen.CursorRow(), 17);
    EXPECT_EQ(fake.screen.CursorColumn(), 67);
    EXPECT_TRUE(fake.screen.CursorVisible());
  });
  RunUntilScriptEnds();
}

TEST_F(ConsoleTest, KZeroAndKOneOnlyWhileTheConnectionIsUp) {
  fake.Key(kEsc).Key("j");
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.serial.SentText(), "K0\rK1\r");
  EXPECT_EQ(fake.serial.opened.at(0), (platform::DeviceSettings{1, 9600, 'N', 8, 1}));
}

TEST_F(ConsoleTest, WithoutAPortNothingIsSentAndTheConsoleRuns) {
  fake.serial.openSucceeds = false;
  for (int i = 0; i < 12; ++i) fake.Tick();
  fake.Key(kEsc).Key("J");
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.serial.SentText(), "");
  EXPECT_EQ(fake.serial.openCalls, 2);  // start-up, then the 11th tick
}

TEST_F(ConsoleTest, RefusedEditsAndTheQuitAreReportedAsLineEvents) {
  using platform::LineEvent;
  using platform::fake::ReportedEvent;
  struct Case {
    const char* name;
    bool portOpens;
    int silentTicks;
    std::vector<ReportedEvent> events;
  };
  const Case cases[] = {
      {"line up", true, 0, {{LineEvent::kQuit, "K1 sent"}}},
      {"line down",
       false,
       0,
       {{LineEvent::kEditRefused, "A line down"}, {LineEvent::kQuit, "K1 not sent, line down"}}},
      {"no answer",
       true,
       3,
       {{LineEvent::kEditRefused, "A no answer"}, {LineEvent::kQuit, "K1 sent"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakePlatform rig;
    Console subject(rig.Get());
    rig.serial.openSucceeds = c.portOpens;
    for (int i = 0; i < c.silentTicks; ++i) rig.Tick();
    rig.Key("A");
    if (c.portOpens && c.silentTicks == 0) rig.Key(kEsc);  // the edit opens: leave it
    rig.Key(kEsc).Key("J");
    EXPECT_EQ(subject.Run(), 0);
    EXPECT_EQ(rig.events.reported, c.events);
  }
}

TEST_F(ConsoleTest, QuitClearsTheScreenInGreyOnBlack) {
  fake.serial.openSucceeds = false;
  fake.Key(kEsc).Key("J");
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.screen.RowText(2), std::string(80, ' '));
  EXPECT_EQ(fake.screen.At(12, 40).attribute, (Attribute{7, 0, false}));
  EXPECT_EQ(fake.screen.CursorRow(), 1);
  EXPECT_EQ(fake.screen.CursorColumn(), 1);
  EXPECT_EQ(fake.serial.releaseCalls, 2);  // the failed open, then the end
}

TEST_F(ConsoleTest, QuitQuestionDeclinedReturnsToTheMenu) {
  for (const std::string& answer : {std::string("n"), std::string("N"), kEsc}) {
    platform::fake::FakePlatform local;
    Console c{local.Get()};
    local.Key(kEsc).Then([&] {
      EXPECT_EQ(local.screen.Text(19, 23, 52), "Programm wirklich beenden ? : ");
      EXPECT_EQ(local.screen.CursorColumn(), 53);
    });
    local.Key("x").Key("q");  // other keys: the question stays
    local.Then(
        [&] { EXPECT_EQ(local.screen.Text(19, 23, 53), "Programm wirklich beenden ? :  "); });
    local.Key(answer).Then([&] {
      EXPECT_EQ(local.screen.Text(19, 6, 74), std::string(69, ' ')) << answer;
      EXPECT_EQ(local.screen.Text(17, 67, 67), "_");
      EXPECT_EQ(local.screen.CursorColumn(), 67);
    });
    c.StartUp();
    EXPECT_THROW(c.MainLoop(), ScriptExhausted);
  }
}

TEST_F(ConsoleTest, MenuIgnoresKeysOutsideItsSetAndEchoesLowerCaseAsUpper) {
  fake.serial.openSucceeds = false;  // the edit is refused, so the menu comes back
  fake.Key("E").Key("l").Key("5").Key(platform::ExtendedKey(platform::scan::kF1));
  fake.Then([&] { EXPECT_EQ(At(17, 67, 67), "_"); });
  fake.Key("a").Then([&] { EXPECT_EQ(At(17, 67, 67), "_"); });  // refused edit: menu again
  RunUntilScriptEnds();
}

TEST_F(ConsoleTest, AcceptedMenuKeyIsEchoedInUpperCase) {
  fake.serial.openSucceeds = false;
  console.StartUp();
  fake.Key("g");
  console.ui.PlaceCursor(1767);
  console.ui.WaitKey("AGMFHUYZW");
  EXPECT_EQ(At(17, 67, 67), "G");
  EXPECT_EQ(console.ui.lastKey, "G");
}

TEST_F(ConsoleTest, TypeAheadIsDiscardedWhenTheMenuWaits) {
  fake.serial.openSucceeds = false;
  console.StartUp();
  fake.keyboard.keys = {kEsc, "J"};  // typed before the menu waits
  EXPECT_THROW(console.MainLoop(), ScriptExhausted);
  EXPECT_EQ(At(19, 23, 52), std::string(30, ' '));
  EXPECT_EQ(At(17, 67, 67), "_");
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
TEST_F(ConsoleTest, KeyIsEchoedInTheWakeUpThatReadItWhileTheLinkIsBusy) {
  std::string report;
  for (int c = 1; c <= 8; ++c) report += "R" + std::to_string(c) + ",A1" + std::to_string(c) + ",";
  report += "Z10:00:00,W5\r";
  // One wake-up brings a long report, the tick and the menu key together.
  fake.Then([&] {
    fake.serial.incoming = report + report + report;
    fake.clock.now = fake.waiter.lastDeadline;
    fake.keyboard.keys.push_back("a");
  });
  fake.Then([&] {
    // The next wait: the report is parsed, the tick has polled, and the key is on screen
    // with the controller prompt open.
    EXPECT_EQ(console.table.reportedValue[8][1], 18);
    EXPECT_EQ(At(6, 75, 76), "18");  // parsed before the tick repainted
    EXPECT_EQ(fake.serial.SentText(), "K0\rS\r");
    EXPECT_EQ(At(17, 67, 67), "A");
    EXPECT_EQ(At(19, 14, 27), "  Regler Nr.: ");
  });
  RunUntilScriptEnds();
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace
}  // namespace glzp::app
