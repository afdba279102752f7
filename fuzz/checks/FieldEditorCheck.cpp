// The field editor under any key sequence, on fields of every width (none to six) and
// separator position: whenever it waits for a key the field keeps its width, its ":"
// and its cells either side, holds only digits and blanks besides, and the cursor
// stands inside it, off the separator, in the shape of the mode; whenever it leaves,
// the field is hidden-cursor, written back as the text it returns, and an accepted
// value lies within the field's range (and an accepted time within its maximum).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/checks/Checks.h"
#include "model/DecimalConversion.h"
#include "platform/base/CompilerQuirks.h"
#include "tests/support/EditorRig.h"

namespace glzp::fuzz {

namespace {

using ui::rig::EditorRig;
using ui::rig::kFieldColumn;
using ui::rig::kFieldRow;

constexpr platform::CursorShape kBlock{1, 7};
constexpr platform::CursorShape kUnderline{6, 7};

struct Field {
  std::string text;
  std::int16_t format = 10;
  std::int16_t minimum = 0;
  std::int16_t maximum = 0;
  bool timeCheck = false;
  int width = 1;      // of the text the editor works on (an empty text becomes one blank)
  int separator = 0;  // 1-based, 0 = none
};

// The console's own fields, then any other shape the input describes.
const Field kConsoleFields[] = {
    {"1", 10, 1, 8, false, 1, 0},
    {"15", 20, 0, 80, false, 2, 0},
    {"00:00", 22, 0, 2359, true, 5, 3},
    {"  1", 30, 1, 640, false, 3, 0},
};

// Reads the input a byte at a time; zero once it is used up.
class Bytes {
 public:
  explicit Bytes(Input input) : input(input) {}
  bool Empty() const { return at >= input.size(); }
  std::uint8_t Next() { return Empty() ? 0 : input[at++]; }

 private:
  Input input;
  std::size_t at = 0;
};

Field ReadField(Bytes& bytes) {
  const std::uint8_t kind = bytes.Next();
  if (kind < 0x80) return kConsoleFields[kind % std::size(kConsoleFields)];
  Field field;
  const int length = kind % 7;  // 0..6
  const int units = (kind >> 3) % 4;
  field.width = std::max(length, 1);
  field.separator = units > 0 && field.width - units > 0 ? field.width - units : 0;
  field.format = static_cast<std::int16_t>(10 * std::max(field.width - units, 1) + units);
  field.minimum = static_cast<std::int16_t>(bytes.Next() % 100);
  field.maximum = static_cast<std::int16_t>(bytes.Next() * 10);
  field.timeCheck = ((kind >> 5) & 1) != 0;
  for (int i = 1; i <= length; ++i) {
    const std::uint8_t b = bytes.Next();
    field.text += i == field.separator ? ':' : b % 11 == 10 ? ' ' : static_cast<char>('0' + b % 11);
  }
  return field;
}

// One key from the input: a byte below 0x80 is that key (NUL and a scan code for an
// extended key), 0x80..0xBF a key of the editor's table, and above a CP437 character.
std::string ReadKey(Bytes& bytes, const std::vector<std::string>& known) {
  const std::uint8_t b = bytes.Next();
  if (b == 0) return platform::ExtendedKey(bytes.Next());
  if (b < 0x80 || b >= 0xC0) return std::string(1, static_cast<char>(b));
  return known[b % known.size()];
}

bool DigitsAndBlanks(const std::string& text, const Field& field) {
  for (int i = 1; i <= static_cast<int>(text.size()); ++i) {
    const char c = text[static_cast<std::size_t>(i - 1)];
    if (i == field.separator ? c != ':' : c != ' ' && (c < '0' || c > '9')) return false;
  }
  return true;
}

std::string CheckWaiting(const EditorRig& r, const Field& field) {
  const platform::Screen& screen = r.screen;
  if (r.editor.fieldText.size() != static_cast<std::size_t>(field.width)) return "width changed";
  const std::string shown = r.FieldOnScreen(static_cast<std::size_t>(field.width));
  if (!DigitsAndBlanks(shown, field)) return "field shows \"" + shown + "\"";
  if (screen.At(kFieldRow, kFieldColumn - 1).character != '[' ||
      screen.At(kFieldRow, kFieldColumn + field.width).character != ']') {
    return "a cell beside the field was written";
  }
  const int index = r.CursorIndex();
  if (screen.CursorRow() != kFieldRow || index < 1 || index > field.width) {
    return "cursor outside the field";
  }
  if (index == field.separator) return "cursor on the separator";
  if (!screen.CursorVisible()) return "cursor hidden while waiting";
  if (screen.Shape() != (r.editor.insertMode ? kBlock : kUnderline)) {
    return "cursor shape is not the mode's";
  }
  return {};
}

std::string CheckLeft(const EditorRig& r, const Field& field) {
  const std::string& text = r.editor.fieldText;
  if (text.size() != static_cast<std::size_t>(field.width)) return "width changed on leaving";
  if (!DigitsAndBlanks(text, field)) return "returned \"" + text + "\"";
  if (r.FieldOnScreen(text.size()) != text) return "the field shows another text";
  if (r.screen.CursorVisible() || r.screen.Shape() != kUnderline) return "cursor left showing";
  if (r.ui.inputResult == ui::InputResult::kEscape) return {};
  if (r.ui.inputResult != ui::InputResult::kNormal) return "input result out of range";
  const int value = model::DecimalToInt16(text);
  if (value < field.minimum || value > field.maximum) {
    return "accepted " + text + " outside " + std::to_string(field.minimum) + ".." +
           std::to_string(field.maximum);
  }
  if (field.timeCheck && text.size() >= 4 &&
      model::DecimalToInt16(text.substr(0, 2) + text.substr(text.size() - 2)) > field.maximum) {
    return "accepted time " + text + " above " + std::to_string(field.maximum);
  }
  return {};
}

}  // namespace

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
std::string CheckFieldEditor(Input input) {
  Bytes bytes(input);
  const Field field = ReadField(bytes);
  const bool typeAheadAllowed = (bytes.Next() & 1) != 0;
  const std::vector<std::string> known = ui::rig::EditorKeys();
  EditorRig r;
  r.editor.insertMode = (bytes.Next() & 1) != 0;
  r.ui.PrintAt(static_cast<ui::ScreenPos>(kFieldRow * 100 + kFieldColumn - 1),
               "[" + std::string(static_cast<std::size_t>(field.width), ' ') + "]");

  std::string broken;
  std::function<void()> step = [&] {
    if (!broken.empty()) return;
    broken = CheckWaiting(r, field);
    if (!broken.empty() || bytes.Empty()) return;
    r.fake.keyboard.keys.push_back(ReadKey(bytes, known));
    if (typeAheadAllowed && !bytes.Empty() && bytes.Next() % 8 == 0) {
      r.fake.keyboard.keys.push_back(ReadKey(bytes, known));
    }
    r.fake.Then(step);
  };
  r.fake.Then(step);

  std::string text = field.text;
  while (r.Edit(text, field.format, field.minimum, field.maximum, field.timeCheck)) {
    if (broken.empty()) broken = CheckLeft(r, field);
    if (!broken.empty()) break;
    text = r.editor.fieldText;  // the step still queued serves the next call's waits
  }
  return broken;
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace glzp::fuzz
