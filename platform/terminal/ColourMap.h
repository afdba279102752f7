// PC text attributes as curses colours: the PC palette numbers blue and red (and cyan
// and brown) the other way round from curses, and bright foregrounds need either a
// 16-colour terminal or bold. Without colours (the terminal has none, or NO_COLOR asks
// for none) the attributes show as a monochrome screen shows them. Pure; the presenter
// uses it.
#pragma once

#include "platform/terminal/Screen.h"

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

// Whether to draw in colour: only where the terminal has colours and NO_COLOR (its
// value, null when unset) is unset or empty.
bool DrawInColour(bool terminalHasColours, const char* noColour);

struct MonochromeLook {
  bool bold;  // a bright foreground
  bool blink;
  bool reverse;
  bool underline;
  friend bool operator==(const MonochromeLook&, const MonochromeLook&) = default;
};

// A PC attribute without colours: the screen's grounds (black, blue) plain, a green one
// underlined, any other one (the warnings on red and cyan, the field on grey) in reverse
// video, so every highlight still stands out.
MonochromeLook ToMonochrome(Attribute attribute);

}  // namespace glzp::platform::posix
