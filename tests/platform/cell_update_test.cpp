// The bytes of a straight update: played into a model terminal they give exactly the
// screen, after any series of changes; they change only what differs, ask the terminal
// codes once per position and look, and a rewrite with the same cells sends nothing.
#include "platform/CellUpdate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace glzp::platform {
namespace {

// Foreground, background, blink. The test codes carry the colour numbers unchanged, so this look
// appears as ESC F F and ESC B 1.
constexpr Attribute kWhiteOnBlue{15, 1, false};
constexpr Attribute kWhiteOnRed{15, 4, false};
constexpr Attribute kBlinkingWhiteOnRed{15, 4, true};

// Readable codes: ESC[r;cH moves, ESC N is normal, ESC K blinking, ESC F x and ESC B x
// set the colours (x a hex digit). A printable byte shows as itself, any other as <XX>.
const std::string kNormal = "\x1bN";
// Adds blinking to the current look and clears nothing, unlike kNormal, which also resets the
// colours.
const std::string kBlink = "\x1bK";

// Takes positions counted from 1, as the escape sequence does; callers that count from 0 add one
// first.
std::string Move(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The mask keeps the index within the sixteen digits: 15 gives 'F', 4 gives '4'.
std::string Colour(char which, unsigned value) {
  return std::string("\x1b") + which + "0123456789ABCDEF"[value & 15];
}

// Supplies the terminal codes and counts how often moves and modes are asked for. The callbacks
// from Make hold a pointer to this object, so it must stay in place and outlive whatever uses
// them.
struct Codes {
  std::map<std::pair<int, int>, int> movesAsked;
  int modesAsked = 0;

  TerminalCodes Make() {
    TerminalCodes codes;
    // Called with positions from 0: screen position 15,37 is counted under {14, 36} and answered
    // with ESC[15;37H.
    codes.moveTo = [this](int row, int column) {
      ++movesAsked[{row, column}];
      return Move(row + 1, column + 1);
    };
    // The answer starts with normal, so taking on a new mode also drops the colours and they have
    // to be sent again.
    codes.modes = [this](Attribute attribute) {
      ++modesAsked;
      return attribute.blink ? kNormal + kBlink : kNormal;
    };
    codes.foreground = [](Attribute attribute) { return Colour('F', attribute.foreground); };
    codes.background = [](Attribute attribute) { return Colour('B', attribute.background); };
    codes.normal = kNormal;
    return codes;
  }
};

// '<' is itself written as <3C> and the escape byte as <1B>. A '<' in the stream therefore opens a
// hex code and an ESC opens a terminal code, whatever bytes the screen holds.
std::array<std::string, 256> Glyphs() {
  std::array<std::string, 256> glyphs;
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    if (byte >= 0x20 && byte < 0x7F && byte != '<') {
      glyphs[byte] = std::string(1, static_cast<char>(byte));
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "<%02X>", static_cast<unsigned>(byte));
      glyphs[byte] = text;
    }
  }
  return glyphs;
}

// A terminal that understands the codes above, starting blank in the normal look.
struct ModelTerminal {
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> cells{};
  int row = 0;
  int column = 0;
  Attribute look;

  // Position and look carry over from one call to the next, as on a real terminal, so an update
  // that relies on a wrong idea of either shows up in later cells.
  void Play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        const char kind = bytes.at(i + 1);
        if (kind == '[') {
          const std::size_t end = bytes.find('H', i);
          ASSERT_NE(end, std::string::npos);
          // The text between '[' and 'H': for ESC[3;11H at i = 0, H is at 6 and the four
          // characters "3;11" are parsed.
          ASSERT_EQ(std::sscanf(bytes.substr(i + 2, end - i - 2).c_str(), "%d;%d", &row, &column),
                    2);
          --row;
          --column;
          i = end + 1;
          continue;
        }
        // Normal resets the colours along with blinking, so a stream that fails to send them again
        // paints the wrong look.
        if (kind == 'N') look = Attribute{};
        if (kind == 'K') look.blink = true;
        if (kind == 'F' || kind == 'B') {
          const auto value =
              static_cast<std::uint8_t>(std::stoi(bytes.substr(i + 2, 1), nullptr, 16));
          (kind == 'F' ? look.foreground : look.background) = value;
          i += 3;
          continue;
        }
        i += 2;
        continue;
      }
      unsigned byte = static_cast<unsigned char>(bytes[i]);
      if (bytes[i] == '<') {
        // Four characters of the stream, such as <3C>, fill one cell.
        byte = static_cast<unsigned>(std::stoi(bytes.substr(i + 1, 2), nullptr, 16));
        i += 4;
      } else {
        ++i;
      }
      ASSERT_LT(row, Screen::kRows);
      ASSERT_LT(column, Screen::kColumns) << "a span ran past the last column";
      cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
          Cell{static_cast<unsigned char>(byte), look};
      // No wrap to the next row: after the last column the position may rest outside the screen
      // until a move, but a further glyph there fails.
      ++column;
    }
  }
};

// Joins a screen with the update under test and a model terminal. Members are built in the order
// written: the watch needs the screen, and the update takes callbacks that point into codes. A
// copy would still count in the codes of the original.
struct Update {
  Screen screen;
  ScreenWatch watch{screen};
  ShownCells shown;
  Codes codes;
  CellUpdate update{codes.Make(), Glyphs()};
  ModelTerminal terminal;

  Update() { watch.Take(); }  // the blank screen is what the terminal shows at first

  void WriteAt(int row, int column, Attribute attribute, const std::string& text) {
    screen.SetAttribute(attribute);
    screen.MoveCursor(row, column);
    screen.Write(text);
  }
  // Returns the bytes without playing them, for tests that compare the exact text; the model
  // terminal doesn't see them.
  std::string Flush() {
    std::string out;
    update.Append(screen, watch.Take(), shown, out);
    return out;
  }
  // The move comes last because painting a span leaves the terminal's cursor behind it. The screen
  // counts from 1 and AppendMove from 0.
  void FlushWithCursor() {
    std::string out = Flush();
    update.AppendMove(screen.CursorRow() - 1, screen.CursorColumn() - 1, out);
    terminal.Play(out);
  }
  // A fatal assertion leaves only this helper, so the caller wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop at the first bad round.
  void ExpectTerminalShowsTheScreen() {
    for (int r = 1; r <= Screen::kRows; ++r) {
      for (int c = 1; c <= Screen::kColumns; ++c) {
        ASSERT_EQ(terminal.cells[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)],
                  screen.At(r, c))
            << "row " << r << " column " << c;
      }
    }
    EXPECT_EQ(terminal.row, screen.CursorRow() - 1);
    EXPECT_EQ(terminal.column, screen.CursorColumn() - 1);
    EXPECT_EQ(terminal.look, Attribute{}) << "left in the normal look";
  }
};

TEST(CellUpdate, AnySeriesOfChangesPlaysBackToTheScreen) {
  Update u;
  // A fixed seed, so that a failing round can be run again.
  std::mt19937 random(8);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int round = 0; round < 300; ++round) {
    // Zero writes are possible too, which leaves a round where only the cursor moves.
    for (int write = pick(0, 6); write > 0; --write) {
      u.screen.SetAttribute(Attribute{static_cast<std::uint8_t>(pick(0, 15)),
                                      static_cast<std::uint8_t>(pick(0, 7)), pick(0, 5) == 0});
      u.screen.MoveCursor(pick(1, Screen::kRows), pick(1, Screen::kColumns));
      std::string text;
      // Covers all 256 byte values, among them ESC, '<' and NUL.
      for (int n = pick(1, 12); n > 0; --n) text.push_back(static_cast<char>(pick(0, 255)));
      u.screen.Write(text);
    }
    if (pick(0, 20) == 0) {
      u.screen.SetAttribute(Attribute{static_cast<std::uint8_t>(pick(0, 15)), 1, false});
      // The first row is at most 12 and the last at least 13, so the range is never reversed.
      u.screen.ClearRows(pick(1, 12), pick(13, Screen::kRows));
    }
    u.screen.MoveCursor(pick(1, Screen::kRows), pick(1, Screen::kColumns));
    u.FlushWithCursor();
    ASSERT_NO_FATAL_FAILURE(u.ExpectTerminalShowsTheScreen()) << "round " << round;
  }
}

TEST(CellUpdate, ACellChangedAndSetBackBeforeTheFlushSendsNothing) {
  Update u;
  u.screen.SetAttribute(kWhiteOnBlue);
  u.screen.MoveCursor(25, 2);
  u.screen.Write("Keine Verbindung");
  EXPECT_FALSE(u.Flush().empty());
  u.screen.MoveCursor(25, 2);
  u.screen.Write("X");
  u.screen.MoveCursor(25, 2);
  // The attribute is still white on blue, so the cell equals the sent one in look as well as in
  // byte.
  u.screen.Write("K");
  EXPECT_EQ(u.Flush(), "");
}

TEST(CellUpdate, OnlyTheSpanThatDiffersAndOnlyTheColoursThatChange) {
  Update u;
  u.WriteAt(3, 10, kWhiteOnBlue, "12 45");
  u.Flush();
  // "12 45" -> "13 46": the span runs from the first to the last differing cell.
  u.WriteAt(3, 10, kWhiteOnBlue, "13 4");
  // The text starts in column 10, so the first difference is the '3' in column 11 and the last
  // this cell in column 14. The unchanged " 4" between them is sent again. Foreground 15 is
  // already set, so only the background code precedes the "6".
  u.WriteAt(3, 14, kWhiteOnRed, "6");
  EXPECT_EQ(u.Flush(), Move(3, 11) + kNormal + Colour('F', 15) + Colour('B', 1) + "3 4" +
                           Colour('B', 4) + "6" + kNormal);
  // A mode that goes away takes the look back to normal, colours and all.
  u.WriteAt(3, 20, kBlinkingWhiteOnRed, "x");
  u.WriteAt(3, 21, kWhiteOnRed, "y");
  const std::string red = Colour('F', 15) + Colour('B', 4);
  EXPECT_EQ(u.Flush(), Move(3, 20) + kNormal + kBlink + red + "x" + kNormal + red + "y" + kNormal);
}

TEST(CellUpdate, TheTerminalIsAskedOncePerPositionAndLook) {
  Update u;
  // Ticks 0 to 4 write a new digit and alternate two looks, so each flush has something to send.
  // Five flushes then need one move request for the cell and two mode requests, one per look.
  for (int tick = 0; tick < 5; ++tick) {
    u.screen.SetAttribute(tick % 2 == 0 ? kWhiteOnBlue : kWhiteOnRed);
    u.screen.MoveCursor(15, 37);
    u.screen.Write(std::to_string(tick));
    u.FlushWithCursor();
  }
  EXPECT_EQ(u.codes.movesAsked.at({14, 36}), 1);
  EXPECT_EQ(u.codes.modesAsked, 2);
}

// Terminfo writes a delay as $<5>, with an optional decimal, '*' or '/'. Only a complete one is
// removed; text without the closing '>', without a number or with a letter instead stays as it is.
TEST(WithoutPadding, TakesOutDelaysAndNothingElse) {
  const struct {
    const char* sequence;
    const char* expected;
  } cases[] = {
      {"\x1b[H$<5>", "\x1b[H"}, {"$<2*/>\x1b[m$<1.5>", "\x1b[m"},
      {"a$b", "a$b"},           {"$<", "$<"},
      {"$<5", "$<5"},           {"$<x>", "$<x>"},
      {"$<>", "$<>"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPadding(c.sequence), c.expected) << c.sequence;
}

}  // namespace
}  // namespace glzp::platform
