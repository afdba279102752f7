/*
 * Lets the operator edit a short digit field in place until Escape or a value within the limits.
 * EditField builds a session for one call; its loop reads a key, looks up the action or takes the
 * key as typed, and the action changes the working text or the index and updates the screen. The
 * working text is copied to the editor's fieldText only when a value is entered, so restoring and
 * Escape fall back on that. The field starts where the cursor stands on entry, and the limits must
 * be set in the editor before the call.
 */
#include "ui/FieldEditor.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "model/FieldCheck.h"
#include "platform/base/CompilerQuirks.h"
#include "platform/terminal/Keyboard.h"
#include "ui/FieldEditText.h"

namespace glzp::ui {

namespace {

constexpr platform::CursorShape kBlock{1, 7};
constexpr platform::CursorShape kUnderline{6, 7};

// One call of the editor: the working text, the cursor index i (1..L) and whether the
// operator has edited yet. Each key is one step: read, clear a message, act, draw.
class EditSession {
 public:
  EditSession(FieldEditor& editor, Ui& ui, std::int16_t format, bool timeCheck);

  // Edits until Escape or an accepted value; leaves the field drawn in white on black.
  // Asked to end, it leaves at once, drawing nothing more.
  void Run();

  // The key actions of the key tables.
  void Ignore() { PlaceCursor(); }
  void Escape();
  void Accept();
  void Restore();
  void SwitchInsertMode();
  void Home();
  void End();
  void MoveLeftIfRoom();
  void MoveRightIfRoom();
  void DeleteAtCursorKey();
  void DeleteLeftKey();
  void ClearToEndKey();

 private:
  void Act(const std::string& key);
  void Type(char k);
  void MoveLeft();
  void MoveRight();
  void Reject(std::string_view message);
  void Redraw(bool markEdited = true);
  void PlaceCursor();
  void Leave();
  // The cursor never rests on the separator; only a caller's odd text could put it there.
  int OffSeparator(int index) const { return index == shape.separator ? index + 1 : index; }

  FieldEditor& editor;
  Ui& ui;
  platform::Screen& screen;
  bool timeCheck;
  std::string working;
  FieldShape shape;
  int i = 1;
  // While this is false, the next digit replaces the whole old text. Each redraw after a key sets
  // it, plain cursor placing does not.
  bool edited = false;
  bool done = false;
  int row = 1;
  int column = 1;
};

using Action = void (EditSession::*)();

struct KeyAction {
  unsigned char code;
  Action action;
};

// One-character keys below 32; the rest of them are ignored.
constexpr std::array kControlKeys{
    KeyAction{27, &EditSession::Escape},         KeyAction{13, &EditSession::Accept},
    KeyAction{19, &EditSession::MoveLeftIfRoom}, KeyAction{4, &EditSession::MoveRightIfRoom},
    KeyAction{21, &EditSession::Restore},        KeyAction{8, &EditSession::DeleteLeftKey},
    KeyAction{127, &EditSession::DeleteLeftKey}, KeyAction{22, &EditSession::SwitchInsertMode},
    KeyAction{25, &EditSession::ClearToEndKey},
};

// Extended keys by scan code; Up, Down, the page keys and the rest are ignored.
constexpr std::array kExtendedKeys{
    KeyAction{platform::scan::kHome, &EditSession::Home},
    KeyAction{platform::scan::kEnd, &EditSession::End},
    KeyAction{platform::scan::kLeft, &EditSession::MoveLeftIfRoom},
    KeyAction{platform::scan::kCtrlLeft, &EditSession::MoveLeftIfRoom},
    KeyAction{platform::scan::kRight, &EditSession::MoveRightIfRoom},
    KeyAction{platform::scan::kCtrlRight, &EditSession::MoveRightIfRoom},
    KeyAction{platform::scan::kInsert, &EditSession::SwitchInsertMode},
    KeyAction{platform::scan::kDelete, &EditSession::DeleteAtCursorKey},
};

template <std::size_t N>
Action Find(const std::array<KeyAction, N>& table, unsigned char code) {
  for (const KeyAction& entry : table) {
    if (entry.code == code) return entry.action;
  }
  return &EditSession::Ignore;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
EditSession::EditSession(FieldEditor& editor, Ui& ui, std::int16_t format, bool timeCheck)
    : editor(editor), ui(ui), screen(ui.Screen()), timeCheck(timeCheck) {
  if (editor.fieldText.empty()) editor.fieldText = " ";
  working = editor.fieldText;
  const int length = static_cast<int>(working.size());
  // The last digit of format counts the characters right of the separator: 22 with 5 characters
  // gives 5 - 2 = 3. A text too short for that gives 0 or less and is edited without a separator.
  const int rightDigits = format % 10;
  const int separator = rightDigits > 0 ? length - rightDigits : 0;
  shape = FieldShape{length, separator > 0 ? separator : 0};
  i = OffSeparator(1);
  row = screen.CursorRow();
  column = screen.CursorColumn();
}
GLZP_STRING_RESTRICT_QUIET_END

void EditSession::Run() {
  ui.inputResult = InputResult::kNormal;
  ui.WhiteOnGrey(true);
  Redraw(false);
  while (!done) {
    // Cleared before the wait, so that a request to end leaves no older key behind.
    ui.lastKey.clear();
    std::optional<std::string> key = ui.ReadKeyWaiting();
    if (!key) {
      // Asked to end: the field stays as it is; nothing more is drawn.
      ui.inputResult = InputResult::kEnding;
      return;
    }
    ui.lastKey = std::move(*key);
    // This has to come before the action, which may put up a new message that must stay.
    if (ui.messageShowing) ui.ShowStatus("");
    Act(ui.lastKey);
  }
}

void EditSession::Act(const std::string& key) {
  // Unsigned, so that bytes from 128 up do not count as below the blank; they go to Type, which
  // ignores them.
  const auto first = static_cast<unsigned char>(key[0]);
  if (first == 0) {
    const auto code = key.size() > 1 ? static_cast<unsigned char>(key[1]) : 0;
    (this->*Find(kExtendedKeys, code))();
  } else if (first < ' ' || first == 127) {
    (this->*Find(kControlKeys, first))();
  } else {
    Type(key[0]);
  }
}

void EditSession::Type(char k) {
  if ((k == '.' || k == ':') && shape.HasSeparator()) {
    // The jump leaves edited alone, so the next digit still clears the field: colon and 4 turn an
    // untouched 12:30 into "  :40".
    i = shape.separator + 1;
    PlaceCursor();
    return;
  }
  if (k == '/') {
    Restore();
    return;
  }
  if (!IsDigit(k)) {
    Ignore();
    return;
  }
  if (!edited) working = EmptyTemplate(shape);
  PutCharacter(working, shape, i, k, editor.insertMode);
  // A single digit fills a one-character field, so it is checked without Enter. In a longer field
  // the cursor stays on the last character, and the next digit replaces it.
  if (shape.length == 1) {
    Accept();
  } else if (i == shape.length) {
    Redraw();
  } else {
    MoveRight();
  }
}

void EditSession::Escape() {
  ui.inputResult = InputResult::kEscape;
  Leave();
}

void EditSession::Accept() {
  // Stored before the check, so a rejected value becomes the text that Restore and Escape go back
  // to: after 99 against a maximum of 80 they give 99, not the 15 before it.
  editor.fieldText = working;
  switch (model::CheckFieldValue(editor.fieldText, editor.fieldMinimum, editor.fieldMaximum,
                                 timeCheck)) {
    case model::FieldCheck::kTooSmall:
      Reject(kValueTooSmall);
      break;
    case model::FieldCheck::kTooLarge:
      Reject(kValueTooLarge);
      break;
    case model::FieldCheck::kAccepted:
      Leave();
      break;
  }
}

void EditSession::Reject(std::string_view message) {
  ui.ShowStatus(message);
  Redraw();
}

void EditSession::Restore() {
  working = editor.fieldText;
  i = OffSeparator(1);
  Redraw();
}

void EditSession::SwitchInsertMode() {
  editor.insertMode = !editor.insertMode;
  PlaceCursor();
}

void EditSession::Home() {
  i = OffSeparator(1);
  PlaceCursor();
}

void EditSession::End() {
  // Goes one past the last non-blank: "5 " finds 1 and ends on 2, while a full field stays on its
  // last character. The redraw marks the field edited, so a digit typed next keeps the old text.
  i = shape.length;
  while (i > 1 && working[static_cast<std::size_t>(i - 1)] == ' ') --i;
  if (i < shape.length) ++i;
  i = OffSeparator(i);
  Redraw();
}

void EditSession::MoveLeftIfRoom() {
  if (i > 1) {
    MoveLeft();
  } else {
    Ignore();
  }
}

void EditSession::MoveRightIfRoom() {
  if (i < shape.length) {
    MoveRight();
  } else {
    Ignore();
  }
}

void EditSession::DeleteAtCursorKey() {
  working = DeleteAtCursor(working, shape, i);
  Redraw();
}

void EditSession::DeleteLeftKey() {
  // At i = 4 in 12:30 the character to the left is the separator, which must stay in place.
  if (i <= 1 || i - 1 == shape.separator) {
    Ignore();
    return;
  }
  working = DeleteLeft(working, shape, i);
  MoveLeft();
}

void EditSession::ClearToEndKey() {
  working = ClearToEnd(working, shape, i);
  Redraw();
}

void EditSession::MoveLeft() {
  const int s = shape.separator;
  --i;
  if (s > 0 && i == s) --i;
  // Reached when the separator is character 1: from 2 the steps go to 1 and 0, and i is set back
  // to 2.
  if (i < 1) {
    i = 1;
    if (s > 0 && i == s) ++i;
  }
  Redraw();
}

void EditSession::MoveRight() {
  const int s = shape.separator;
  ++i;
  if (s > 0 && i == s) ++i;
  if (i > shape.length) {
    i = shape.length;
    if (s > 0 && i == s) --i;
  }
  Redraw();
}

void EditSession::Redraw(bool markEdited) {
  if (markEdited) edited = true;
  screen.MoveCursor(row, column);
  screen.ShowCursor(false);
  screen.Write(working);
  PlaceCursor();
}

void EditSession::PlaceCursor() {
  screen.MoveCursor(row, column + i - 1);
  screen.ShowCursor(true);
  screen.SetCursorShape(editor.insertMode ? kBlock : kUnderline);
}

void EditSession::Leave() {
  // Set without remembering, so that RestoreColour below goes back to the white on grey that Run
  // asked for.
  ui.WhiteOnBlack(false);
  screen.MoveCursor(row, column);
  screen.ShowCursor(false);
  screen.SetCursorShape(kUnderline);
  // The stored text, not the working one: after Escape this wipes what was typed but not entered.
  screen.Write(editor.fieldText);
  ui.RestoreColour();
  screen.MoveCursor(row, column);
  done = true;
}

}  // namespace

void FieldEditor::EditField(std::int16_t format, bool timeCheck) {
  EditSession session(*this, ui, format, timeCheck);
  session.Run();
}

}  // namespace glzp::ui
