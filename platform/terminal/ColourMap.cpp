#include "platform/terminal/ColourMap.h"

#include <array>

namespace glzp::platform::posix {

namespace {

// PC colour 0..7 -> curses colour: black, blue, green, cyan, red, magenta, brown, grey.
constexpr std::array<short, 8> kCursesColour{0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBright = 8;

enum class Ground { kPlain, kUnderline, kReverse };
// PC background 0..7 on a monochrome screen.
constexpr std::array<Ground, 8> kMonochromeGround{
    Ground::kPlain,      // black
    Ground::kPlain,      // blue, the screen's own ground
    Ground::kUnderline,  // green
    Ground::kReverse,    // cyan
    Ground::kReverse,    // red
    Ground::kReverse,    // magenta
    Ground::kReverse,    // brown
    Ground::kReverse,    // light grey
};

}  // namespace

CursesColours ToCurses(Attribute attribute, bool sixteenColours) {
  const int foreground = attribute.foreground & 15;
  const bool bright = foreground >= kBright;
  auto colour = kCursesColour[static_cast<std::size_t>(foreground & 7)];
  if (bright && sixteenColours) colour = static_cast<short>(colour + kBright);
  return CursesColours{colour, kCursesColour[static_cast<std::size_t>(attribute.background & 7)],
                       bright && !sixteenColours, attribute.blink};
}

bool DrawInColour(bool terminalHasColours, const char* noColour) {
  return terminalHasColours && (noColour == nullptr || *noColour == '\0');
}

MonochromeLook ToMonochrome(Attribute attribute) {
  const Ground ground = kMonochromeGround[static_cast<std::size_t>(attribute.background & 7)];
  return MonochromeLook{(attribute.foreground & 15) >= kBright, attribute.blink,
                        ground == Ground::kReverse, ground == Ground::kUnderline};
}

}  // namespace glzp::platform::posix
