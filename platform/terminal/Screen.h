// The text screen: an 80 x 25 buffer of CP437 cells with a cursor, the video memory
// of the console. Everything the console draws goes here; the presenter shows it and
// tests read it. Output is clipped at column 80 and never wraps or scrolls. The buffer
// knows what changed: a write that leaves a cell as it was is no change.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace glzp::platform {

// Foreground 0..15 and background 0..7 of the PC text palette, plus blinking.
struct Attribute {
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool blink = false;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

struct Cell {
  unsigned char character = ' ';
  Attribute attribute;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Scan lines of an 8-line character cell: 1..7 is a block, 6..7 an underline.
struct CursorShape {
  int firstLine = 6;
  int lastLine = 7;
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  Screen();

  // The attribute of all following writes and clears.
  void SetAttribute(Attribute attribute) { current = attribute; }
  Attribute CurrentAttribute() const { return current; }

  // Rows 1..25, columns 1..80; out-of-range values are clamped into the screen.
  void MoveCursor(int row, int column);
  int CursorRow() const { return cursorRow; }
  int CursorColumn() const { return cursorColumn; }
  void ShowCursor(bool visible) { cursorVisible = visible; }
  bool CursorVisible() const { return cursorVisible; }
  void SetCursorShape(CursorShape shape) { cursorShape = shape; }
  CursorShape Shape() const { return cursorShape; }

  // Puts the bytes at the cursor in the current attribute and moves the cursor right.
  // Bytes that would fall beyond column 80 are dropped; the cursor stops at column 80.
  void Write(std::string_view cp437);
  // Fills rows first..last with blanks in the current attribute; the cursor stays.
  void ClearRows(int firstRow, int lastRow);

  const Cell& At(int row, int column) const;
  // The CP437 bytes of one row (80 characters), for tests and dumps.
  std::string RowText(int row) const;
  // Columns first..last of a row as CP437 bytes.
  std::string Text(int row, int firstColumn, int lastColumn) const;

  // Counts the changes of cells; a viewer that remembers the count it last saw knows
  // which rows changed since.
  std::uint64_t Generation() const { return generation; }
  // The count at the last change of a row's cells (0: never changed).
  std::uint64_t RowGeneration(int row) const;

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells{};
  Attribute current;
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorVisible = true;
  CursorShape cursorShape;
  std::uint64_t generation = 0;
  std::array<std::uint64_t, kRows> rowGenerations{};

  void RowChanged(int row) { rowGenerations[static_cast<std::size_t>(row - 1)] = ++generation; }
};

}  // namespace glzp::platform
