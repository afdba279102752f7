// Start-up, the main menu loop, the quit question and shutdown on the fake platform.
#include "app/Console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/CompilerQuirks.h"
#include "protocol/EditRelay.h"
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

// Asked to end (a signal) while it waits for a key, wherever that is: the wait gives
// none, nothing more is drawn, no edit goes out (on a line that relays edits at Enter
// neither), and the end is a confirmed quit's: K1 while the line is up, the screen
// cleared, status 0.
TEST_F(ConsoleTest, ARequestToEndWhileAKeyIsAwaitedEndsTheConsoleInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // pressed before the request, one per wait
  };
  const Case cases[] = {
      {"at the menu", {}},
      {"at the quit question", {kEsc}},
      {"at the controller prompt", {"A"}},
      {"in the value's field", {"A", "3", "7"}},
      {"with the range message showing", {"A", "3", "9", "9", "\r"}},
      {"in the departure time's field", {"Y", "2", "1"}},
      {"in the clock's field", {"Z", "1", "2"}},
  };
  for (const bool relayed : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (relayed ? ", relayed line" : ""));
      platform::fake::FakePlatform rig;
      protocol::EditRelay relay;
      Console subject(rig.Get());
      if (relayed) subject.link.SetRelay(&relay);
      for (const std::string& key : c.keys) rig.Key(key);
      std::uint64_t drawn = 0;
      int row = 0;
      int column = 0;
      rig.Then([&] {
           drawn = rig.screen.Generation();
           row = rig.screen.CursorRow();
           column = rig.screen.CursorColumn();
         })
          .End();
      subject.StartUp();
      subject.MainLoop();
      EXPECT_TRUE(rig.waiter.steps.empty());
      EXPECT_EQ(rig.screen.Generation(), drawn);
      EXPECT_EQ(rig.screen.CursorRow(), row);
      EXPECT_EQ(rig.screen.CursorColumn(), column);
      EXPECT_EQ(subject.ui.inputResult, ui::InputResult::kEnding);
      EXPECT_EQ(subject.link.pendingCommand, "");
      subject.ShutDown();
      EXPECT_EQ(rig.serial.SentText(), "K0\rK1\r");
      EXPECT_EQ(
          rig.events.reported,
          (std::vector<platform::fake::ReportedEvent>{{platform::LineEvent::kQuit, "K1 sent"}}));
      EXPECT_EQ(rig.screen.RowText(2), std::string(80, ' '));
      EXPECT_EQ(rig.screen.At(12, 40).attribute, (Attribute{7, 0, false}));
    }
  }
  fake.Key("A").End();
  EXPECT_EQ(RunToEnd(), 0);
  EXPECT_EQ(fake.serial.SentText(), "K0\rK1\r");
}

// The port's own waits in an open (DSR, a connection) are cut short by the request to
// end and the open fails; the loop's next wait says so and the console ends, with no
// open more and no K1 on a line that never came up.
TEST_F(ConsoleTest, ARequestToEndWhileThePortOpensEndsTheConsoleAtTheNextWait) {
  // Asked to end during its nth open.
  struct EndingPort final : platform::fake::FakeSerialPort {
    EndingPort(const platform::Clock& clock, platform::fake::FakeWaiter& waiter, int nth)
        : FakeSerialPort(clock), waiter(waiter), nth(nth) {}
    bool Open(const platform::DeviceSettings& settings) override {
      if (openCalls + 1 == nth) waiter.ending = true;
      return FakeSerialPort::Open(settings);
    }
    platform::fake::FakeWaiter& waiter;
    int nth;
  };
  constexpr std::size_t kTicks = 20;
  for (const int nth : {1, 2}) {  // the open at start-up, the reopen on a tick
    SCOPED_TRACE(nth);
    platform::fake::FakePlatform rig;
    EndingPort port(rig.clock, rig.waiter, nth);
    port.openSucceeds = false;
    Console subject({rig.screen, rig.keyboard, port, rig.clock, rig.waiter, rig.events});
    for (std::size_t i = 0; i < kTicks; ++i) rig.Tick();
    EXPECT_EQ(subject.Run(), 0);
    EXPECT_EQ(port.openCalls, nth);
    EXPECT_EQ(port.SentText(), "");
    // One wait after the open said to end; none came after it.
    EXPECT_EQ(static_cast<std::size_t>(rig.waiter.waits), kTicks - rig.waiter.steps.size() + 1);
    ASSERT_FALSE(rig.events.reported.empty());
    EXPECT_EQ(
        rig.events.reported.back(),
        (platform::fake::ReportedEvent{platform::LineEvent::kQuit, "K1 not sent, line down"}));
    EXPECT_EQ(rig.screen.At(12, 40).attribute, (Attribute{7, 0, false}));
  }
}

}  // namespace
}  // namespace glzp::app
