// The table from what ncurses hands over (a function-key code or a typed character) to
// the PC key texts of platform/terminal/Keyboard.h. Pure data and lookups: the key reader uses
// it, tests read it without a terminal.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace glzp::platform::posix {

// A key that the terminal's entry may not name: the Ctrl keys, which terminfo has only
// as extended capabilities (kLFT5 and so on; capability nullptr: none), and the common
// sequences of the cursor keys (as a terminal sends them before or without keypad
// mode), Home and End. Bound at start-up through the capability where the entry
// has it, and to the sequence in any case.
struct SequenceKey {
  const char* capability;
  const char* sequence;
  unsigned char scanCode;
};

// Ctrl+Left/Right/Home/End/PgUp/PgDn as xterm sends them, then the cursor keys, Home
// and End.
std::span<const SequenceKey> SequenceKeys();

class KeyMap {
 public:
  // Knows the fixed ncurses key codes (KEY_HOME, KEY_F(1), ...).
  KeyMap();

  // Adds a key code found at start-up (for an extended capability) as a PC scan code.
  void Bind(int keyCode, unsigned char scanCode);

  // The PC key text of a function-key code; empty for keys the console does not know.
  std::string FromKeyCode(int keyCode) const;

  // The PC key text of a typed character: control bytes as themselves except the two
  // Backspaces (0x7F -> 8, 0x08 -> 127) and NUL (Ctrl+@, an extended key); other
  // characters as their CP437 byte, or empty where CP437 has none.
  static std::string FromCharacter(char32_t character);

 private:
  struct Binding {
    int keyCode;
    unsigned char scanCode;
  };
  std::vector<Binding> extra;
};

}  // namespace glzp::platform::posix
