// A field editor on the fake platform, with the editor's keys by name, for the editor's
// tests. The field begins at row 19, column 28, where the controller prompt ends.
#pragma once

#include <string>
#include <vector>

#include "tests/support/FakePlatform.h"
#include "ui/FieldEditor.h"
#include "ui/Ui.h"

namespace glzp::ui::rig {

namespace keys {
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kCtrlS = "\x13";
inline const std::string kCtrlD = "\x04";
inline const std::string kCtrlU = "\x15";
inline const std::string kCtrlV = "\x16";
inline const std::string kCtrlY = "\x19";
inline const std::string kCtrlE = "\x05";
inline const std::string kCtrlX = "\x18";
inline const std::string kBackspace = "\x08";
inline const std::string kCtrlBackspace = "\x7f";
inline const std::string kHome = platform::ExtendedKey(platform::scan::kHome);
inline const std::string kEnd = platform::ExtendedKey(platform::scan::kEnd);
inline const std::string kLeft = platform::ExtendedKey(platform::scan::kLeft);
inline const std::string kRight = platform::ExtendedKey(platform::scan::kRight);
inline const std::string kCtrlLeft = platform::ExtendedKey(platform::scan::kCtrlLeft);
inline const std::string kCtrlRight = platform::ExtendedKey(platform::scan::kCtrlRight);
inline const std::string kIns = platform::ExtendedKey(platform::scan::kInsert);
inline const std::string kDel = platform::ExtendedKey(platform::scan::kDelete);
inline const std::string kUp = platform::ExtendedKey(platform::scan::kUp);
inline const std::string kDown = platform::ExtendedKey(platform::scan::kDown);
inline const std::string kPageUp = platform::ExtendedKey(platform::scan::kPageUp);
inline const std::string kCtrlEnd = platform::ExtendedKey(platform::scan::kCtrlEnd);
}  // namespace keys

// Every key the editor acts on, a few it ignores, then the ten digits.
inline std::vector<std::string> EditorKeys() {
  using namespace keys;
  std::vector<std::string> all = {kEnter, kEsc,   kCtrlS, kCtrlD,     kCtrlU,         kCtrlV,
                                  kCtrlY, kCtrlE, kCtrlX, kBackspace, kCtrlBackspace, kHome,
                                  kEnd,   kLeft,  kRight, kCtrlLeft,  kCtrlRight,     kIns,
                                  kDel,   kUp,    kDown,  kPageUp,    kCtrlEnd,       ".",
                                  ":",    "/",    "a",    " "};
  for (char digit = '0'; digit <= '9'; ++digit) all.emplace_back(1, digit);
  return all;
}

inline constexpr int kFieldRow = 19;
inline constexpr int kFieldColumn = 28;

struct EditorRig {
  platform::fake::FakePlatform fake;
  platform::EventLoop loop{fake.waiter, fake.clock, fake.serial};
  Ui ui{fake.screen, fake.keyboard, loop};
  FieldEditor editor{ui};
  platform::Screen& screen = fake.screen;

  EditorRig() { ui.WhiteOnBlue(true); }

  // Scripts one key per wait.
  void Press(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) fake.Key(key);
  }

  // Opens the field at the prompt's end and edits until it is left (true) or the
  // script runs out while the editor still waits (false).
  bool Edit(const std::string& text, std::int16_t format, std::int16_t minimum,
            std::int16_t maximum, bool timeCheck) {
    editor.fieldText = text;
    editor.fieldMinimum = minimum;
    editor.fieldMaximum = maximum;
    ui.YellowOnBlue(true);
    ui.PlaceCursor(static_cast<ScreenPos>(kFieldRow * 100 + kFieldColumn));
    try {
      editor.EditField(format, timeCheck);
    } catch (const platform::fake::ScriptExhausted&) {
      return false;
    }
    return true;
  }

  // The field's cells as drawn.
  std::string FieldOnScreen(std::size_t width) const {
    return screen.Text(kFieldRow, kFieldColumn, kFieldColumn + static_cast<int>(width) - 1);
  }
  // The 1-based character of the field under the cursor.
  int CursorIndex() const { return screen.CursorColumn() - kFieldColumn + 1; }
};

}  // namespace glzp::ui::rig
