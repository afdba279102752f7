// The keyboard as the console sees it: a read that never waits and hands back PC key
// codes. An ordinary key is one byte (Enter 13, Escape 27, Backspace 8, Ctrl+S 19, ...);
// an extended key is NUL followed by its PC scan code.
#pragma once

#include <string>

namespace glzp::platform {

// PC scan codes of the extended keys the console knows.
namespace scan {
inline constexpr unsigned char kF1 = 59;
inline constexpr unsigned char kF10 = 68;
inline constexpr unsigned char kHome = 71;
inline constexpr unsigned char kUp = 72;
inline constexpr unsigned char kPageUp = 73;
inline constexpr unsigned char kLeft = 75;
inline constexpr unsigned char kRight = 77;
inline constexpr unsigned char kEnd = 79;
inline constexpr unsigned char kDown = 80;
inline constexpr unsigned char kPageDown = 81;
inline constexpr unsigned char kInsert = 82;
inline constexpr unsigned char kDelete = 83;
inline constexpr unsigned char kCtrlLeft = 115;
inline constexpr unsigned char kCtrlRight = 116;
inline constexpr unsigned char kCtrlEnd = 117;
inline constexpr unsigned char kCtrlPageDown = 118;
inline constexpr unsigned char kCtrlHome = 119;
inline constexpr unsigned char kCtrlPageUp = 132;
}  // namespace scan

// The two-character key text of an extended key.
inline std::string ExtendedKey(unsigned char scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // An empty text when no key waits, else one key as above. Never blocks.
  virtual std::string ReadKey() = 0;
};

}  // namespace glzp::platform
