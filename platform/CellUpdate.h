// The bytes that bring a terminal from the cells it shows to the screen's cells: for
// each changed row the span from its first to its last differing cell, addressed,
// coloured and in UTF-8, and the cursor where the screen has it. The terminal's own
// sequences come in as TerminalCodes and are asked once per position and per look, so
// an update of a few cells costs a few table look-ups. Pure; the presenter writes the
// result in one go.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Screen.h"
#include "platform/ScreenWatch.h"

namespace glzp::platform {

struct TerminalCodes {
  // The cursor to a row and column counted from 0.
  std::function<std::string(int row, int column)> moveTo;
  // From whatever look the terminal has to normal plus an attribute's modes (bold,
  // blinking), its colours not yet set.
  std::function<std::string(Attribute attribute)> modes;
  // The attribute's foreground and background colours; empty without colours.
  std::function<std::string(Attribute attribute)> foreground;
  std::function<std::string(Attribute attribute)> background;
  // Back to the look the terminal had before the update.
  std::string normal;
};

// A terminfo string without its padding ("$<5>", "$<2*/>"): delays that only a real
// slow terminal needs, which output written straight to the terminal must not carry.
std::string WithoutPadding(std::string_view sequence);

// What the terminal shows, cell by cell, and the spans of a change against it.
class ShownCells {
 public:
  // For every row the changes name: the span of cells that differ from what is shown
  // (the whole row when all), marked as shown, handed to span(row, first, last).
  // Rows whose cells all match give no span.
  void TakeSpans(const Screen& screen, const ScreenChanges& changes, bool all,
                 const std::function<void(int row, int first, int last)>& span);

 private:
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> cells{};
};

class CellUpdate {
 public:
  // glyphs: the UTF-8 text each screen byte is shown as.
  CellUpdate(TerminalCodes codes, const std::array<std::string, 256>& glyphs);

  // Appends to out what takes the terminal from what it shows to the screen in the
  // changed rows, and leaves it in its normal look; from then on it counts as showing
  // those cells.
  void Append(const Screen& screen, const ScreenChanges& changes, ShownCells& shown,
              std::string& out);
  // Appends the move of the cursor to a row and column counted from 0.
  void AppendMove(int row, int column, std::string& out);

 private:
  // A short sequence kept in place, so a cached one costs no allocation.
  struct Short {
    std::uint8_t size = 0;  // 0: not asked yet
    std::array<char, 15> bytes{};
  };
  static unsigned LookIndex(Attribute attribute);
  // The parts of an attribute's look, asked for once.
  struct Look {
    bool known = false;
    std::string modes;
    std::string foreground;
    std::string background;
  };
  const Look& LookOf(Attribute attribute);
  // From the look of one attribute (none: unknown) to another's, changing only what
  // differs.
  void AppendLook(const Look* from, const Look& to, std::string& out);

  TerminalCodes codes;
  std::array<Short, 256> glyphs{};
  // Asked on first use and kept, by position and by LookIndex: a console uses a few
  // dozen of each, so only those take memory.
  std::unordered_map<unsigned, Short> moves;
  std::unordered_map<unsigned, Look> looks;
};

}  // namespace glzp::platform
