// The real terminal through ncursesw: takes it over (locale, raw keys, colours), shows
// the 80 x 25 Screen on it at flush points, and gives it back exactly as it was found.
// Only this file and the key reader talk to ncurses, and curses alone writes the
// screen, so its picture of the terminal is always right (a return from a stop repaints
// from it).
//   Terminal(screen)  takes over stdin/stdout; throws std::runtime_error if they are
//                     not a usable terminal
//   Flush()           makes the terminal show the screen: the changed cells and the
//                     cursor; nothing at all when nothing changed
//   Resized()         the window size changed: the next flush repaints everything
//   ~Terminal()       last flush, cursor style reset, colours and modes back, endwin
#pragma once

#include <memory>

#include "platform/terminal/Screen.h"

namespace glzp::platform::posix {

class Terminal {
 public:
  explicit Terminal(const Screen& screen);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Hands curses the cells that changed since the last flush (all of them after a
  // resize or the notice) and the cursor, and lets it write them; does nothing when
  // nothing changed. A window smaller than 80 x 25 shows a one-line notice instead.
  void Flush();
  void Resized();

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace glzp::platform::posix
