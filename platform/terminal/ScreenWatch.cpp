/*
 * Compares the screen's change counts and cursor with those remembered from the last Take.
 */
#include "platform/terminal/ScreenWatch.h"

namespace glzp::platform {

ScreenChanges ScreenWatch::Take() {
  ScreenChanges changes;
  for (int row = 1; row <= Screen::kRows; ++row) {
    // A row's count is the total at its last change, so a larger one means changed since.
    if (all || screen.RowGeneration(row) > seenGeneration) {
      changes.rows.set(static_cast<std::size_t>(row - 1));
    }
  }
  const Cursor cursor{screen.CursorRow(), screen.CursorColumn(), screen.CursorVisible(),
                      screen.Shape()};
  changes.cursor = all || cursor != seenCursor;
  seenGeneration = screen.Generation();
  seenCursor = cursor;
  all = false;
  return changes;
}

}  // namespace glzp::platform
