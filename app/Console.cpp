/*
 * Sets up the screen, tables and link, turns menu keys into edits, and closes down on quit. Run
 * goes through StartUp, MainLoop and ShutDown in that order. Each wait leaves its outcome in
 * ui.inputResult, which the loop reads before it looks at ui.lastKey; kEnding there leaves the
 * loop at once. Screen positions are row times 100 plus column, so 1906 is row 19, column 6.
 */
#include "app/Console.h"

#include <array>
#include <string>

#include "app/EditCommands.h"
#include "display/StatusTable.h"
#include "platform/base/CompilerQuirks.h"

namespace glzp::app {

namespace {

constexpr const char* kTitle = "Ostervalde    Gleisbild-Zugleitpult (GLZP)   Vers. 2.5";
constexpr const char* kInitialising = "Initialisierung ............";
constexpr const char* kHeader =
    "    Regler ............     1     2     3     4     5     6     7     8";
constexpr const char* kEscapeLine = "    <ESC> Programm beenden / Eingabe abbrechen";
constexpr const char* kSelection = "Auswahl:";
constexpr const char* kQuitQuestion = "Programm wirklich beenden ? : ";
constexpr const char* kQuitKeys = "JjNn";

// Key marker of each menu line, rows 6..16; E and L have no key.
constexpr std::array<const char*, model::kCatalogueSize> kKeyMarkers{
    "<A> ", "<G> ", "<M> ", "    ", "    ", "<F> ", "<H> ", "<U> ", "<Y> ", "<Z> ", "<W> "};

constexpr ui::ScreenPos kTitlePos = 215;
constexpr ui::ScreenPos kFrameTopLeft = 304;
constexpr ui::ScreenPos kFrameBottomRight = 2178;
constexpr ui::ScreenPos kInitialisingPos = 510;
constexpr ui::ScreenPos kHeaderPos = 506;
constexpr ui::ScreenPos kFirstMenuLinePos = 606;
constexpr ui::ScreenPos kEscapeLinePos = 1706;
constexpr ui::ScreenPos kSelectionPos = 1758;
constexpr ui::ScreenPos kMarkerPos = 1767;
constexpr ui::ScreenPos kInputRow1 = 1906;
constexpr ui::ScreenPos kInputRow2 = 2006;
constexpr ui::ScreenPos kQuitQuestionPos = 1923;
// From column 6 this reaches column 74, short of the frame's right edge in column 78.
constexpr std::size_t kInputRowWidth = 69;

}  // namespace

// The link is built from statusLine and table, which the class declares before it and which
// therefore exist by then. The callback captures this, so a Console must stay at its address.
Console::Console(platform::Platform platform)
    : platform(platform),
      loop(platform.waiter, platform.clock, platform.serial),
      ui(platform.screen, platform.keyboard, loop),
      editor(ui),
      link(platform.serial, loop, statusLine, table) {
  link.refreshChanged = [this] { display::RefreshStatusTable(ui, table, cells, false); };
  link.lineEvents = &platform.events;
}

int Console::Run() {
  StartUp();
  MainLoop();
  ShutDown();
  return 0;
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
void Console::StartUp() {
  memory = EditMemory{};

  ui.WhiteOnBlue(true);
  ui.ClearScreen();
  ui.DrawFrame(kFrameTopLeft, kFrameBottomRight);
  ui.PrintAt(kTitlePos, kTitle);
  ui.PrintAt(kInitialisingPos, kInitialising);
  // The tables and cells are filled before the link starts, because its refresh callback reads
  // them, and before the menu is drawn from the catalogue.
  model::InitTables(catalogue, table);
  display::InitStatusCells(cells);
  link.Start();
  ui.PrintAt(kHeaderPos, kHeader);
  for (int i = 1; i <= model::kCatalogueSize; ++i) {
    const auto pos = static_cast<ui::ScreenPos>(kFirstMenuLinePos + (i - 1) * 100);
    ui.PrintAt(pos, std::string(kKeyMarkers[static_cast<std::size_t>(i - 1)]) + catalogue[i].label);
  }
  ui.PrintAt(kEscapeLinePos, kEscapeLine);
  ui.PrintAt(kSelectionPos, kSelection);
  display::RefreshStatusTable(ui, table, cells, true);
}
GLZP_STRING_RESTRICT_QUIET_END

void Console::MainLoop() {
  const std::string blanks(kInputRowWidth, ' ');
  for (;;) {
    // Set again on each pass, since an edit's prompts switch to yellow on blue.
    ui.WhiteOnBlue(true);
    ui.PrintAt(kMarkerPos, "_");
    ui.PrintAt(kInputRow1, blanks);
    ui.PrintAt(kInputRow2, blanks);
    ui.PlaceCursor(kMarkerPos);
    ui.WaitKey(model::kMenuKeys);
    if (ui.inputResult == ui::InputResult::kEnding) return;
    if (ui.inputResult != ui::InputResult::kEscape) {
      DispatchEdit(*this, ui.lastKey);
      if (ui.inputResult == ui::InputResult::kEnding) return;
      continue;
    }
    ui.PrintAt(kQuitQuestionPos, kQuitQuestion);
    ui.WaitKey(kQuitKeys);
    if (ui.inputResult == ui::InputResult::kEnding) return;
    // N or Escape falls through to the next pass, which blanks the question.
    if (ui.inputResult != ui::InputResult::kEscape && ui.lastKey == "J") return;
  }
}

void Console::ShutDown() {
  // Read before Farewell, so that the report tells the state in which the quit found the line.
  const bool up = link.connectionState == link::ConnectionState::kUp;
  platform.events.Report(platform::LineEvent::kQuit, up ? "K1 sent" : "K1 not sent, line down");
  link.Farewell();
  ui.SetColour(7, 0, false);
  ui.ClearScreen();
  platform.serial.Release();
}

}  // namespace glzp::app
