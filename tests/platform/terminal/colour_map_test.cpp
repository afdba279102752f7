#include "platform/terminal/ColourMap.h"

#include <gtest/gtest.h>

namespace glzp::platform::posix {
namespace {

TEST(ColourMap, PcColoursBecomeCursesColours) {
  struct Case {
    Attribute pc;
    CursesColours sixteen;  // terminal with 16 colours or more
    CursesColours eight;    // 8-colour terminal: bright foregrounds in bold
  };
  const Case cases[] = {
      {{15, 1, false}, {15, 4, false, false}, {7, 4, true, false}},  // white on blue
      {{15, 4, true}, {15, 1, false, true}, {7, 1, true, true}},     // blinking, on red
      {{15, 3, false}, {15, 6, false, false}, {7, 6, true, false}},  // on cyan
      {{15, 2, false}, {15, 2, false, false}, {7, 2, true, false}},  // on green
      {{14, 1, false}, {11, 4, false, false}, {3, 4, true, false}},  // yellow on blue
      {{7, 0, false}, {7, 0, false, false}, {7, 0, false, false}},   // grey on black
      {{6, 5, false}, {3, 5, false, false}, {3, 5, false, false}},   // brown on magenta
      {{8, 7, false}, {8, 7, false, false}, {0, 7, true, false}},    // dark grey on grey
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCurses(c.pc, true), c.sixteen)
        << int{c.pc.foreground} << "/" << int{c.pc.background};
    EXPECT_EQ(ToCurses(c.pc, false), c.eight)
        << int{c.pc.foreground} << "/" << int{c.pc.background};
  }
}

// NO_COLOR counts when set to anything but the empty text, whatever the value says.
TEST(ColourMap, ColourOnlyWhereTheTerminalHasItAndNoColourIsUnsetOrEmpty) {
  struct Case {
    bool terminalHasColours;
    const char* noColour;
    bool colour;
  };
  const Case cases[] = {
      {true, nullptr, true}, {true, "", true},        {true, "1", false},
      {true, "0", false},    {false, nullptr, false}, {false, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DrawInColour(c.terminalHasColours, c.noColour), c.colour)
        << c.terminalHasColours << " " << (c.noColour == nullptr ? "unset" : c.noColour);
  }
}

// Without colours every pair the console uses stays told apart from the screen's ground.
TEST(ColourMap, PcPairsWithoutColoursShowAsAMonochromeScreenShowsThem) {
  struct Case {
    Attribute pc;
    MonochromeLook look;
  };
  const Case cases[] = {
      {{15, 1, false}, {true, false, false, false}},  // the screen, bright white on blue
      {{14, 1, false}, {true, false, false, false}},  // a prompt, yellow on blue
      {{15, 0, false}, {true, false, false, false}},  // a status cell, on black
      {{7, 0, false}, {false, false, false, false}},  // grey on black, as the console leaves
      {{15, 2, false}, {true, false, false, true}},   // on green: underlined
      {{15, 3, false}, {true, false, true, false}},   // on cyan: reversed
      {{15, 4, false}, {true, false, true, false}},   // on red
      {{15, 4, true}, {true, true, true, false}},     // the message, blinking on red
      {{15, 7, false}, {true, false, true, false}},   // the field being edited, on grey
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToMonochrome(c.pc), c.look) << int{c.pc.foreground} << "/" << int{c.pc.background};
  }
}

}  // namespace
}  // namespace glzp::platform::posix
