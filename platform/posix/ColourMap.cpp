#include "platform/posix/ColourMap.h"

#include <array>

namespace glzp::platform::posix {

namespace {

// PC colour 0..7 -> curses colour: black, blue, green, cyan, red, magenta, brown, grey.
constexpr std::array<short, 8> kCursesColour{0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBright = 8;

}  // namespace

CursesColours ToCurses(Attribute attribute, bool sixteenColours) {
  const int foreground = attribute.foreground & 15;
  const bool bright = foreground >= kBright;
  auto colour = kCursesColour[static_cast<std::size_t>(foreground & 7)];
  if (bright && sixteenColours) colour = static_cast<short>(colour + kBright);
  return CursesColours{colour, kCursesColour[static_cast<std::size_t>(attribute.background & 7)],
                       bright && !sixteenColours, attribute.blink};
}

}  // namespace glzp::platform::posix
