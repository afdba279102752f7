/*
 * Checks how curses key codes and typed characters become the byte strings of PC keys. Fixed codes
 * and codes added through Bind are looked up on a KeyMap object, while FromCharacter needs none.
 * In both directions an empty string means that the input gives no key. The last test reads the
 * SequenceKeys table, which ties a terminal capability and an escape sequence to a scan code.
 */
#include "platform/terminal/posix/KeyMap.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/Keyboard.h"

namespace glzp::platform::posix {
namespace {

TEST(KeyMap, FunctionKeyCodesGivePcKeys) {
  struct Case {
    int keyCode;
    std::string key;
  };
  // F1 to F10 follow 58 + n, so F5 gives 63 and F10 gives 68; F11 gives nothing. Keypad corners
  // and Shift+Left share the plain keys' results.
  const Case cases[] = {
      {KEY_HOME, ExtendedKey(scan::kHome)},
      {KEY_END, ExtendedKey(scan::kEnd)},
      {KEY_UP, ExtendedKey(scan::kUp)},
      {KEY_DOWN, ExtendedKey(scan::kDown)},
      {KEY_LEFT, ExtendedKey(scan::kLeft)},
      {KEY_RIGHT, ExtendedKey(scan::kRight)},
      {KEY_PPAGE, ExtendedKey(scan::kPageUp)},
      {KEY_NPAGE, ExtendedKey(scan::kPageDown)},
      {KEY_IC, ExtendedKey(scan::kInsert)},
      {KEY_DC, ExtendedKey(scan::kDelete)},
      {KEY_F(1), ExtendedKey(59)},
      {KEY_F(5), ExtendedKey(63)},
      {KEY_F(10), ExtendedKey(68)},
      {KEY_A1, ExtendedKey(scan::kHome)},
      {KEY_C3, ExtendedKey(scan::kPageDown)},
      {KEY_SLEFT, ExtendedKey(scan::kLeft)},
      {KEY_ENTER, "\r"},
      {KEY_BACKSPACE, "\b"},
      {KEY_F(11), ""},
      {KEY_MOUSE, ""},
      {KEY_RESIZE, ""},
  };
  const KeyMap map;
  for (const auto& c : cases) EXPECT_EQ(map.FromKeyCode(c.keyCode), c.key) << c.keyCode;
}

TEST(KeyMap, TypedCharactersGivePcBytes) {
  struct Case {
    char32_t character;
    std::string key;
  };
  // Umlauts come out as code page 437 bytes, so U+00E4 becomes 0x84. The euro sign has no byte
  // there and gives no key.
  const Case cases[] = {
      {U'\r', "\r"},       {U'\x1b', "\x1b"},
      {U'\x7f', "\b"},  // the Backspace key
      {U'\b', "\x7f"},  // Ctrl+Backspace
      {U'\x13', "\x13"},   {U'\x15', "\x15"},
      {U'\x19', "\x19"},   {U'\x03', "\x03"},
      {U'a', "a"},         {U'J', "J"},
      {U'7', "7"},         {U':', ":"},
      {U'\u00E4', "\x84"}, {U'\u00DF', "\xE1"},
      {U'\u00C4', "\x8E"}, {U'\u20AC', ""},
      {U'\u263A', ""},     {U'\0', ExtendedKey(3)},  // Ctrl+@, never a lone NUL
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyMap::FromCharacter(c.character), c.key) << static_cast<int>(c.character);
  }
}

TEST(KeyMap, CodesBoundAtStartUpGiveTheirKeys) {
  // A code above KEY_MAX cannot clash with a predefined one, so the empty answer before Bind shows
  // that the binding alone supplies the key.
  constexpr int kFound = KEY_MAX + 7;
  KeyMap map;
  EXPECT_EQ(map.FromKeyCode(kFound), "");
  map.Bind(kFound, scan::kCtrlPageUp);
  EXPECT_EQ(map.FromKeyCode(kFound), ExtendedKey(scan::kCtrlPageUp));
}

TEST(KeyMap, CtrlKeysAreNamedByTheirCapabilitiesAndXtermSequences) {
  struct Case {
    std::string capability;
    std::string sequence;
    unsigned char scanCode;
  };
  const Case expected[] = {
      {"kLFT5", "\x1b[1;5D", scan::kCtrlLeft},   {"kRIT5", "\x1b[1;5C", scan::kCtrlRight},
      {"kHOM5", "\x1b[1;5H", scan::kCtrlHome},   {"kEND5", "\x1b[1;5F", scan::kCtrlEnd},
      {"kPRV5", "\x1b[5;5~", scan::kCtrlPageUp}, {"kNXT5", "\x1b[6;5~", scan::kCtrlPageDown},
  };
  for (const auto& e : expected) {
    // Without this flag a capability absent from the table would pass, as no comparison would run.
    bool found = false;
    for (const SequenceKey& key : SequenceKeys()) {
      // The null test must come first, because comparing a std::string with a null pointer is
      // undefined.
      if (key.capability == nullptr || e.capability != key.capability) continue;
      found = true;
      EXPECT_EQ(key.sequence, e.sequence) << e.capability;
      EXPECT_EQ(key.scanCode, e.scanCode) << e.capability;
    }
    EXPECT_TRUE(found) << e.capability;
  }
}

}  // namespace
}  // namespace glzp::platform::posix
