/*
 * Keeps the text screen in memory and counts its changes. Write and ClearRows compare cells before
 * they report a row to RowChanged, so redrawing the same content moves no count. Rows and columns
 * are 1-based for callers and shifted by one at the arrays.
 */
#include "platform/terminal/Screen.h"

#include <algorithm>

namespace glzp::platform {

Screen::Screen() = default;

void Screen::MoveCursor(int row, int column) {
  cursorRow = std::clamp(row, 1, kRows);
  cursorColumn = std::clamp(column, 1, kColumns);
}

void Screen::Write(std::string_view cp437) {
  auto& row = cells[static_cast<std::size_t>(cursorRow - 1)];
  int column = cursorColumn;
  bool changed = false;
  for (char byte : cp437) {
    if (column > kColumns) break;
    Cell& cell = row[static_cast<std::size_t>(column - 1)];
    const Cell written{static_cast<unsigned char>(byte), current};
    changed = changed || cell != written;
    cell = written;
    ++column;
  }
  if (changed) RowChanged(cursorRow);
  // "AB" written at column 79 leaves column at 81 and the cursor at 80, so the next write replaces
  // the B.
  cursorColumn = std::min(column, kColumns);
}

void Screen::ClearRows(int firstRow, int lastRow) {
  // Cut to the screen, not clamped at both ends: rows 26..30 become 26..25 and clear nothing.
  firstRow = std::max(firstRow, 1);
  lastRow = std::min(lastRow, kRows);
  const Cell blank{' ', current};
  for (int r = firstRow; r <= lastRow; ++r) {
    auto& row = cells[static_cast<std::size_t>(r - 1)];
    if (std::all_of(row.begin(), row.end(), [&](const Cell& cell) { return cell == blank; })) {
      continue;
    }
    row.fill(blank);
    RowChanged(r);
  }
}

std::uint64_t Screen::RowGeneration(int row) const {
  return rowGenerations[static_cast<std::size_t>(std::clamp(row, 1, kRows) - 1)];
}

const Cell& Screen::At(int row, int column) const {
  row = std::clamp(row, 1, kRows);
  column = std::clamp(column, 1, kColumns);
  return cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
}

std::string Screen::RowText(int row) const {
  return Text(row, 1, kColumns);
}

std::string Screen::Text(int row, int firstColumn, int lastColumn) const {
  std::string text;
  // The range is cut here because At clamps: column 81 would repeat column 80.
  for (int c = std::max(firstColumn, 1); c <= std::min(lastColumn, kColumns); ++c) {
    text.push_back(static_cast<char>(At(row, c).character));
  }
  return text;
}

}  // namespace glzp::platform
