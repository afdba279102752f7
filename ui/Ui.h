// Screen and keyboard primitives: colour pairs with the remembered pair, positioned and
// centred output, the double-line frame, the status line on row 25 and the wait for a
// key out of a set. Everything the console draws goes through here; the handlers draw
// through the same operations and put the cursor and the remembered pair back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/runtime/EventLoop.h"
#include "platform/terminal/Keyboard.h"
#include "platform/terminal/Screen.h"
#include "platform/terminal/ScreenPos.h"

namespace glzp::ui {

using platform::ScreenPos;

// Foreground 0..31 (16 and above blink) and background 0..7.
struct ColourPair {
  std::int16_t foreground = 15;
  std::int16_t background = 1;
  friend bool operator==(const ColourPair&, const ColourPair&) = default;
};

// How a key wait or a field edit ended: normally, with Escape, or cut short because the
// program is asked to end (nothing more is drawn then; the caller leaves).
enum class InputResult { kNormal, kEscape, kEnding };
inline constexpr char kEscape = 27;

// Status line messages.
inline constexpr std::string_view kValueTooLarge = "Eingabe-Wert ist zu gro\xE1";
inline constexpr std::string_view kValueTooSmall = "Eingabe-Wert ist zu klein";

class Ui {
 public:
  Ui(platform::Screen& screen, platform::Keyboard& keyboard, platform::EventLoop& loop);

  // Remembers the pair first when remember is set, then selects it.
  void SetColour(std::int16_t foreground, std::int16_t background, bool remember);
  void WhiteOnBlue(bool remember) { SetColour(15, 1, remember); }
  void YellowOnBlue(bool remember) { SetColour(14, 1, remember); }
  void WhiteOnGrey(bool remember) { SetColour(15, 7, remember); }
  void BlinkWhiteOnRed(bool remember) { SetColour(31, 4, remember); }
  void WhiteOnBlack(bool remember) { SetColour(15, 0, remember); }
  void WhiteOnRed(bool remember) { SetColour(15, 4, remember); }
  void WhiteOnCyan(bool remember) { SetColour(15, 3, remember); }
  void WhiteOnGreen(bool remember) { SetColour(15, 2, remember); }
  // Selects the remembered pair.
  void RestoreColour();

  // Moves the cursor; rows outside 1..25 become 25, columns outside 1..80 become 1.
  void PlaceCursor(ScreenPos pos);
  // Places the cursor (centring when pos is 1..25) and writes the text.
  void PrintAt(ScreenPos pos, std::string_view text);
  // A double-line rectangle; the cursor is left visible just right of its last corner.
  void DrawFrame(ScreenPos topLeft, ScreenPos bottomRight);
  // A message centred on row 25 in blinking white on red, or for an empty text a blank
  // status line in yellow on blue; the cursor and the remembered pair are put back.
  void ShowStatus(std::string_view text);
  // Blanks rows 1..24 in the pair in force and puts the cursor at row 1, column 1.
  void ClearScreen();
  // Waits for a key of the set (compared in upper case) or Escape; leaves the result in
  // lastKey and inputResult. Type-ahead is discarded first; an accepted key is echoed.
  void WaitKey(std::string_view set);

  // Reads one key, letting the handlers run while none is there; none when the program
  // is asked to end meanwhile.
  std::optional<std::string> ReadKeyWaiting();
  // Throws away every key already waiting.
  void DiscardTypeAhead();

  platform::Screen& Screen() { return screen; }

  ColourPair remembered;
  bool messageShowing = false;
  std::string lastKey;
  InputResult inputResult = InputResult::kNormal;

 private:
  platform::Screen& screen;
  platform::Keyboard& keyboard;
  platform::EventLoop& loop;
};

// Letters a..z turned into A..Z; every other byte stays.
std::string UpperCase(std::string_view text);

}  // namespace glzp::ui
