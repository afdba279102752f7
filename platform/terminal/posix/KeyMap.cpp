/*
 * Turns ncurses key codes and typed characters into PC key texts by table lookup. FromKeyCode
 * takes function-key codes, including those added through Bind; FromCharacter takes typed
 * characters and needs no bindings. Both return an empty text for input that has no PC
 * counterpart.
 */
#include "platform/terminal/posix/KeyMap.h"

#include <curses.h>

#include <array>
#include <optional>

#include "platform/base/Cp437.h"
#include "platform/terminal/Keyboard.h"

namespace glzp::platform::posix {

namespace {

struct FixedKey {
  int keyCode;
  unsigned char scanCode;
};

// Keypad and shifted forms give the same PC key as the plain one, as on the PC.
constexpr std::array<FixedKey, 32> kFixedKeys{{
    {KEY_HOME, scan::kHome},   {KEY_A1, scan::kHome},        {KEY_FIND, scan::kHome},
    {KEY_SHOME, scan::kHome},  {KEY_END, scan::kEnd},        {KEY_C1, scan::kEnd},
    {KEY_SELECT, scan::kEnd},  {KEY_SEND, scan::kEnd},       {KEY_UP, scan::kUp},
    {KEY_DOWN, scan::kDown},   {KEY_LEFT, scan::kLeft},      {KEY_SLEFT, scan::kLeft},
    {KEY_RIGHT, scan::kRight}, {KEY_SRIGHT, scan::kRight},   {KEY_PPAGE, scan::kPageUp},
    {KEY_A3, scan::kPageUp},   {KEY_NPAGE, scan::kPageDown}, {KEY_C3, scan::kPageDown},
    {KEY_IC, scan::kInsert},   {KEY_SIC, scan::kInsert},     {KEY_DC, scan::kDelete},
    {KEY_SDC, scan::kDelete},  {KEY_F(1), scan::kF1},        {KEY_F(2), scan::kF1 + 1},
    {KEY_F(3), scan::kF1 + 2}, {KEY_F(4), scan::kF1 + 3},    {KEY_F(5), scan::kF1 + 4},
    {KEY_F(6), scan::kF1 + 5}, {KEY_F(7), scan::kF1 + 6},    {KEY_F(8), scan::kF1 + 7},
    {KEY_F(9), scan::kF1 + 8}, {KEY_F(10), scan::kF10},
}};

// Function keys that arrive as an ordinary byte on the PC.
struct ByteKey {
  int keyCode;
  char byte;
};
constexpr std::array<ByteKey, 2> kByteKeys{{{KEY_ENTER, '\r'}, {KEY_BACKSPACE, '\b'}}};

// In the Ctrl sequences the 5 is xterm's modifier parameter, 1 plus 4 for Ctrl. One key may have
// several rows, as Home does, since terminals differ in what they send.
constexpr std::array<SequenceKey, 16> kSequenceKeys{{
    {"kLFT5", "\x1b[1;5D", scan::kCtrlLeft},
    {"kRIT5", "\x1b[1;5C", scan::kCtrlRight},
    {"kHOM5", "\x1b[1;5H", scan::kCtrlHome},
    {"kEND5", "\x1b[1;5F", scan::kCtrlEnd},
    {"kPRV5", "\x1b[5;5~", scan::kCtrlPageUp},
    {"kNXT5", "\x1b[6;5~", scan::kCtrlPageDown},
    {nullptr, "\x1b[A", scan::kUp},
    {nullptr, "\x1b[B", scan::kDown},
    {nullptr, "\x1b[C", scan::kRight},
    {nullptr, "\x1b[D", scan::kLeft},
    {nullptr, "\x1b[1~", scan::kHome},
    {nullptr, "\x1b[H", scan::kHome},
    {nullptr, "\x1bOH", scan::kHome},
    {nullptr, "\x1b[4~", scan::kEnd},
    {nullptr, "\x1b[F", scan::kEnd},
    {nullptr, "\x1bOF", scan::kEnd},
}};

constexpr char32_t kDeleteByte = 0x7F;
constexpr char32_t kBackspaceByte = 0x08;
constexpr unsigned char kCtrlAtScanCode = 3;  // Ctrl+@ (Ctrl+2) on the PC

}  // namespace

std::span<const SequenceKey> SequenceKeys() {
  // The span refers to a constant table that lasts as long as the program, so callers may keep it.
  return kSequenceKeys;
}

KeyMap::KeyMap() = default;

void KeyMap::Bind(int keyCode, unsigned char scanCode) {
  extra.push_back(Binding{keyCode, scanCode});
}

// The fixed table is searched first, so a bound code cannot override it, and of two bindings for
// one code the earlier wins. KEY_F(5) gives NUL and 59 + 4 = 63.
std::string KeyMap::FromKeyCode(int keyCode) const {
  for (const auto& key : kFixedKeys) {
    if (key.keyCode == keyCode) return ExtendedKey(key.scanCode);
  }
  for (const auto& key : extra) {
    if (key.keyCode == keyCode) return ExtendedKey(key.scanCode);
  }
  for (const auto& key : kByteKeys) {
    if (key.keyCode == keyCode) return std::string(1, key.byte);
  }
  return {};
}

std::string KeyMap::FromCharacter(char32_t character) {
  // Terminals send 0x7F for the Backspace key and 0x08 for Ctrl+Backspace; the PC
  // has them the other way round.
  if (character == kDeleteByte) return "\b";
  // Both Backspace cases and NUL must be tested before the range below U' ', which would pass 0x08
  // and 0 through unchanged.
  if (character == kBackspaceByte) return std::string(1, '\x7f');
  if (character == 0) return ExtendedKey(kCtrlAtScanCode);
  // Control bytes skip the CP437 lookup and keep their value: Ctrl+S stays 19.
  if (character < U' ') return std::string(1, static_cast<char>(character));
  const std::optional<unsigned char> byte = UnicodeToCp437(character);
  if (!byte) return {};
  return std::string(1, static_cast<char>(*byte));
}

}  // namespace glzp::platform::posix
