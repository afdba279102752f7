// The part of the key decoding that is ours: ncurses assembles escape sequences and
// UTF-8 and times the lone Escape; the key map turns what it hands over (a function-key
// code, or a character) into PC keys. Whatever comes, a key is one byte or NUL and a
// scan code of the PC key table; a typed character is its own control byte, its ASCII
// byte, or a CP437 byte above ASCII that shows as that very character, so no typed
// glyph turns into a control key; and the two Backspaces swap.
#include <array>
#include <string>

#include <curses.h>

#include "fuzz/checks/Checks.h"
#include "platform/base/Cp437.h"
#include "platform/terminal/Keyboard.h"
#include "platform/terminal/posix/KeyMap.h"

namespace glzp::fuzz {

namespace {

namespace scan = platform::scan;

constexpr unsigned char kCtrlAt = 3;  // Ctrl+@ on the PC

// Every extended key the console may be handed.
constexpr std::array<unsigned char, 27> kPcScanCodes{
    kCtrlAt,         scan::kF1,         scan::kF1 + 1,    scan::kF1 + 2,   scan::kF1 + 3,
    scan::kF1 + 4,   scan::kF1 + 5,     scan::kF1 + 6,    scan::kF1 + 7,   scan::kF1 + 8,
    scan::kF10,      scan::kHome,       scan::kUp,        scan::kPageUp,   scan::kLeft,
    scan::kRight,    scan::kEnd,        scan::kDown,      scan::kPageDown, scan::kInsert,
    scan::kDelete,   scan::kCtrlLeft,   scan::kCtrlRight, scan::kCtrlEnd,  scan::kCtrlPageDown,
    scan::kCtrlHome, scan::kCtrlPageUp,
};

bool IsPcKey(const std::string& key) {
  if (key.size() == 1) return true;
  if (key.size() != 2 || key[0] != '\0') return false;
  for (const unsigned char code : kPcScanCodes) {
    if (static_cast<unsigned char>(key[1]) == code) return true;
  }
  return false;
}

std::string CheckCharacter(char32_t character) {
  const std::string key = platform::posix::KeyMap::FromCharacter(character);
  if (!key.empty() && !IsPcKey(key)) return "not a PC key";
  std::string expected;
  if (character == 0) {
    expected = platform::ExtendedKey(kCtrlAt);
  } else if (character == 0x7F) {
    expected = "\b";
  } else if (character == '\b') {
    expected = "\x7f";
  } else if (character < 0x7F) {
    expected = std::string(1, static_cast<char>(character));
  } else if (key.empty()) {
    return {};  // no CP437 byte for it: dropped
  } else {
    const auto byte = static_cast<unsigned char>(key[0]);
    if (byte < 0x80) return "a character above ASCII became an ASCII key";
    if (platform::Cp437ToUnicode(byte) != character) return "the byte shows another character";
    return {};
  }
  return key == expected ? std::string() : "control or ASCII character changed";
}

std::string CheckKeyCode(const platform::posix::KeyMap& map, int code) {
  const std::string key = map.FromKeyCode(code);
  if (key.empty()) return {};
  if (!IsPcKey(key)) return "not a PC key";
  if (key.size() == 1 && key != "\r" && key != "\b") return "a function key became a character";
  return {};
}

}  // namespace

std::string CheckKeyMap(Input input) {
  // Bound as the key reader binds them, to codes past the fixed ones.
  platform::posix::KeyMap map;
  int next = KEY_MAX + 1;
  for (const platform::posix::SequenceKey& key : platform::posix::SequenceKeys()) {
    map.Bind(next++, key.scanCode);
  }
  // Records: a kind byte, then a 16-bit key code or a character of one or three bytes.
  for (std::size_t at = 0; at < input.size();) {
    const std::uint8_t kind = input[at++];
    const std::size_t width = (kind & 1) != 0 ? 2 : (kind & 2) != 0 ? 1 : 3;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width && at < input.size(); ++i) value = value << 8 | input[at++];
    const std::string broken = (kind & 1) != 0 ? CheckKeyCode(map, static_cast<int>(value))
                                               : CheckCharacter(static_cast<char32_t>(value));
    if (!broken.empty()) return broken + " for input " + std::to_string(value);
  }
  return {};
}

}  // namespace glzp::fuzz
