// When the key reader may skip asking the terminal library: only where the ask could
// find nothing, so no key and no window size change is ever left unread.
#include "platform/terminal/posix/KeyboardQuiet.h"

#include <gtest/gtest.h>

#include <string>

namespace glzp::platform::posix {
namespace {

// Steps: 'n' an ask that finds nothing, 'k' one that finds a key, 'w' a wake-up that
// saw nothing on the keyboard, 'K' one that saw the keyboard readable (or a signal),
// 'r' a window size change, '?' a read whose skip is checked (then an ask finding
// nothing where it was not skipped). skips holds the expected answer of each '?'.
TEST(KeyboardQuiet, SkipsOnlyWhereAnAskCouldFindNothing) {
  struct Case {
    const char* name;
    std::string steps;
    std::string skips;  // 'y' skipped, 'n' asked
  };
  const Case cases[] = {
      {"before any ask", "?", "n"},
      {"a quiet tick after nothing was found", "nw?", "y"},
      {"every quiet tick", "nw?w?w?", "yyy"},
      {"no wake-up since the ask: keys may have come during a block", "n?", "n"},
      {"a second read in the same wake-up", "nw??", "yn"},
      {"the keyboard woke the wait", "nK?", "n"},
      {"a keyboard wake-up among quiet ones", "nwKw?", "n"},
      {"the last ask found a key", "kw?", "n"},
      {"the window size changed", "nwr?", "n"},
      {"after the change was asked about", "nwr?w?", "ny"},
  };
  for (const Case& c : cases) {
    KeyboardQuiet quiet;
    WakeCounts counts;
    bool windowChanged = false;
    std::string skips;
    for (const char step : c.steps) {
      switch (step) {
        case 'n':
        case 'k':
          quiet.Asked(counts, step == 'n');
          break;
        case 'w':
          ++counts.all;
          break;
        case 'K':
          ++counts.all;
          ++counts.keyboard;
          break;
        case 'r':
          windowChanged = true;
          break;
        case '?':
          if (quiet.CanSkip(counts, windowChanged)) {
            skips += 'y';
          } else {
            skips += 'n';
            windowChanged = false;
            quiet.Asked(counts, true);
          }
          break;
        default:
          FAIL() << "unknown step " << step;
      }
    }
    EXPECT_EQ(skips, c.skips) << c.name;
  }
}

}  // namespace
}  // namespace glzp::platform::posix
