#include "platform/posix/ColourMap.h"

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

}  // namespace
}  // namespace glzp::platform::posix
