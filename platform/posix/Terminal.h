// The real terminal through ncursesw: takes it over (locale, raw keys, colours), shows
// the 80 x 25 Screen on it at flush points, and gives it back exactly as it was found.
// Only this file and the key reader talk to ncurses; updates of a few cells may go
// out without it (platform/CellUpdate.h).
//   Terminal(screen)  takes over stdin/stdout; throws std::runtime_error if they are
//                     not a usable terminal
//   Flush()           makes the terminal show the screen: the changed cells and the
//                     cursor; nothing at all when nothing changed
//   Resized()         the window size changed: the next flush repaints everything
//   ~Terminal()       last flush, cursor style reset, colours and modes back, endwin
#pragma once

#include <memory>

#include "platform/Screen.h"

namespace glzp::platform::posix {

class Terminal {
 public:
  explicit Terminal(const Screen& screen);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Shows the cells that changed since the last flush and the cursor: written straight
  // out where the terminal allows it, else through curses, and repainted in full by
  // curses after a resize. Does nothing when nothing changed. A window smaller than
  // 80 x 25 shows a one-line notice instead.
  void Flush();
  void Resized();

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace glzp::platform::posix
