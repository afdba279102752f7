/*
 * Turns changed screen rows into terminal output. Append has TakeSpans compare each named row with
 * the cells held as shown, and for each differing span writes a cursor move, then the glyphs, with
 * look codes wherever the attribute changes. Moves and looks are built by the TerminalCodes
 * functions on first use and kept, while the glyphs are laid out once in the constructor.
 * ShownCells is updated as the spans are taken, so output that is appended but never written
 * leaves it out of step with the terminal.
 */
#include "platform/CellUpdate.h"

#include <algorithm>
#include <utility>

namespace glzp::platform {

std::string WithoutPadding(std::string_view sequence) {
  std::string out;
  out.reserve(sequence.size());
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] == '$' && i + 1 < sequence.size() && sequence[i + 1] == '<') {
      const std::size_t end = sequence.find('>', i + 2);
      // An unclosed "$<" leaves this empty, as "$<>" does, and both are then copied as they stand.
      const std::string_view inside =
          end == std::string_view::npos ? std::string_view{} : sequence.substr(i + 2, end - i - 2);
      // Only a delay is padding: digits, a point, and the * and / flags.
      const bool delay =
          !inside.empty() && inside.find_first_not_of("0123456789.*/") == std::string_view::npos;
      if (delay) {
        // Lands on the '>', and the loop's own step passes it: in "$<5>x" i goes from 0 to 3, then
        // to the x at 4.
        i = end;
        continue;
      }
    }
    out.push_back(sequence[i]);
  }
  return out;
}

void ShownCells::TakeSpans(const Screen& screen, const ScreenChanges& changes, bool all,
                           const std::function<void(int row, int first, int last)>& span) {
  for (int r = 1; r <= Screen::kRows; ++r) {
    if (!changes.Row(r)) continue;
    auto& held = cells[static_cast<std::size_t>(r - 1)];
    const auto heldAt = [&](int c) -> Cell& { return held[static_cast<std::size_t>(c - 1)]; };
    int first = 1;
    int last = Screen::kColumns;
    if (!all) {
      while (first <= last && screen.At(r, first) == heldAt(first)) ++first;
      while (last >= first && screen.At(r, last) == heldAt(last)) --last;
    }
    // In a row without differences first runs to kColumns + 1 and ends past last.
    if (first > last) continue;
    // Marked as shown before span is called, so the callback has to take the cells from the
    // screen; a second call with the same screen finds nothing to do.
    for (int c = first; c <= last; ++c) heldAt(c) = screen.At(r, c);
    span(r, first, last);
  }
}

CellUpdate::CellUpdate(TerminalCodes codes, const std::array<std::string, 256>& glyphTexts)
    : codes(std::move(codes)) {
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    // A glyph is one character, at most four bytes of UTF-8; anything else is a fault
    // of the caller's table, and a question mark keeps the columns right.
    const std::string& text = glyphTexts[byte];
    const bool fits = !text.empty() && text.size() <= glyphs[byte].bytes.size();
    const std::string shownText = fits ? text : "?";
    glyphs[byte].size = static_cast<std::uint8_t>(shownText.size());
    std::copy(shownText.begin(), shownText.end(), glyphs[byte].bytes.begin());
  }
}

unsigned CellUpdate::LookIndex(Attribute attribute) {
  // Four bits of foreground, three of background and one of blink give 0 to 255: foreground 7 on
  // background 1, blinking, is (7 * 8 + 1) * 2 + 1 = 115.
  return ((attribute.foreground & 15U) * 8U + (attribute.background & 7U)) * 2U +
         (attribute.blink ? 1U : 0U);
}

void CellUpdate::AppendMove(int row, int column, std::string& out) {
  // Row and column count from 0, and column must stay below kColumns or it would share the key of
  // a cell in the next row.
  Short& move = moves[static_cast<unsigned>(row * Screen::kColumns + column)];
  if (move.size == 0) {
    const std::string text = codes.moveTo(row, column);
    // One too long to keep is asked for again every time.
    if (text.empty() || text.size() > move.bytes.size()) {
      out += text;
      return;
    }
    move.size = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), move.bytes.begin());
  }
  out.append(move.bytes.data(), move.size);
}

const CellUpdate::Look& CellUpdate::LookOf(Attribute attribute) {
  Look& look = looks[LookIndex(attribute)];
  if (!look.known) {
    look.modes = codes.modes(attribute);
    look.foreground = codes.foreground(attribute);
    look.background = codes.background(attribute);
    look.known = true;
  }
  return look;
}

void CellUpdate::AppendLook(const Look* from, const Look& to, std::string& out) {
  // Modes are only ever switched off by going back to normal, which takes the colours
  // with it.
  if (from == nullptr || from->modes != to.modes) {
    out += to.modes;
    out += to.foreground;
    out += to.background;
    return;
  }
  if (from->foreground != to.foreground) out += to.foreground;
  if (from->background != to.background) out += to.background;
}

void CellUpdate::Append(const Screen& screen, const ScreenChanges& changes, ShownCells& shown,
                        std::string& out) {
  // Points into looks, which may grow while the spans are written; an unordered_map keeps its
  // elements in place, so the pointer stays good. It carries over from span to span, so a row that
  // begins in the look the last one ended in gets no new codes.
  const Look* current = nullptr;
  Attribute currentAttribute;
  shown.TakeSpans(screen, changes, false, [&](int row, int first, int last) {
    AppendMove(row - 1, first - 1, out);
    for (int c = first; c <= last; ++c) {
      const Cell& cell = screen.At(row, c);
      if (current == nullptr || !(cell.attribute == currentAttribute)) {
        const Look& look = LookOf(cell.attribute);
        // Attributes that differ only in bits LookIndex masks off share one Look and need no codes
        // between them.
        if (&look != current) AppendLook(current, look, out);
        current = &look;
        currentAttribute = cell.attribute;
      }
      const Short& glyph = glyphs[cell.character];
      out.append(glyph.bytes.data(), glyph.size);
    }
  });
  // Without a span no look was set, and out stays as it was.
  if (current != nullptr) out += codes.normal;
}

}  // namespace glzp::platform
