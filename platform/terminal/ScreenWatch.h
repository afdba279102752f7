// What a viewer of the screen (the presenter) has to show anew since it last looked:
// the rows whose cells changed, and whether the cursor's position, visibility or shape
// differs from what it saw. Nothing at all when a round only rewrote cells with what
// they held and put the cursor back where it was.
//   Take      the changes since the last Take; from then on they count as seen
//   ShowAll   the next Take reports every row and the cursor (a full repaint)
#pragma once

#include <bitset>
#include <cstdint>

#include "platform/terminal/Screen.h"

namespace glzp::platform {

struct ScreenChanges {
  std::bitset<Screen::kRows> rows;  // bit r - 1 stands for row r
  bool cursor = false;
  bool Any() const { return rows.any() || cursor; }
  bool Row(int row) const { return rows.test(static_cast<std::size_t>(row - 1)); }
};

class ScreenWatch {
 public:
  // The first Take reports everything.
  explicit ScreenWatch(const Screen& screen) : screen(screen) {}

  ScreenChanges Take();
  void ShowAll() { all = true; }

 private:
  struct Cursor {
    int row = 0;
    int column = 0;
    bool visible = false;
    CursorShape shape;
    friend bool operator==(const Cursor&, const Cursor&) = default;
  };

  const Screen& screen;
  std::uint64_t seenGeneration = 0;
  Cursor seenCursor;
  bool all = true;
};

}  // namespace glzp::platform
