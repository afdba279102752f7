// PC text attributes as curses colours: the PC palette numbers blue and red (and cyan
// and brown) the other way round from curses, and bright foregrounds need either a
// 16-colour terminal or bold. Pure; the presenter uses it.
#pragma once

#include "platform/Screen.h"

namespace glzp::platform::posix {

struct CursesColours {
  short foreground;  // a curses colour number, 0..15
  short background;  // 0..7
  bool bold;
  bool blink;
  friend bool operator==(const CursesColours&, const CursesColours&) = default;
};

// The curses colours of a PC attribute. With sixteenColours a bright foreground (8..15)
// is curses 8..15, else the base colour in bold.
CursesColours ToCurses(Attribute attribute, bool sixteenColours);

}  // namespace glzp::platform::posix
