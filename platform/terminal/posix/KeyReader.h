// The keyboard on ncurses: reads what the terminal has sent without ever waiting and
// hands it over as PC key codes (platform/terminal/Keyboard.h). Needs the Terminal to exist
// first. A window size change is passed to onResize and gives no key. Told the waiter's
// wake-ups, it asks ncurses only when a key or a window size change may have come.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/terminal/Keyboard.h"
#include "platform/terminal/posix/KeyboardQuiet.h"

namespace glzp::platform::posix {

class KeyReader : public Keyboard {
 public:
  explicit KeyReader(std::function<void()> onResize);
  ~KeyReader() override;
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // One key, or an empty text once ncurses' buffer and the terminal are empty. Input
  // that is no PC key (an unknown function key, a character outside CP437) is skipped,
  // so an empty text always means nothing is left to read.
  std::string ReadKey() override;
  // Where the waiter's wake-ups are counted; without it every call asks ncurses.
  void SetWakeCounts(std::function<WakeCounts()> counts);

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace glzp::platform::posix
