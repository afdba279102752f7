// The working-text edits of the field editor: the empty template, putting a typed
// character, and the three deletions. Positions are 1-based as the field's characters
// are counted; separator 0 means none. Every edit keeps the text's length and leaves
// the separator where it stands.
#pragma once

#include <string>

namespace glzp::ui {

// A digit field's shape: its width and the position of its ":" (0 = none).
struct FieldShape {
  int length = 1;
  int separator = 0;
  bool HasSeparator() const { return separator > 0; }
};

// Blanks left of the separator, the ":" and zeros right of it; all blanks without one.
std::string EmptyTemplate(FieldShape shape);
// Overwrites character i, or inserts there: right of the separator (or without one) the
// tail moves right and its last character is lost; left of it the head moves left and
// the first character is lost.
void PutCharacter(std::string& text, FieldShape shape, int i, char k, bool insert);
// Del: the characters after i close up on the separator's side of i.
std::string DeleteAtCursor(const std::string& text, FieldShape shape, int i);
// Backspace at i > 1 (never with i - 1 on the separator): character i - 1 goes.
std::string DeleteLeft(const std::string& text, FieldShape shape, int i);
// Ctrl+Y: character i to the end of its part becomes blanks (left) or zeros (right).
std::string ClearToEnd(const std::string& text, FieldShape shape, int i);

}  // namespace glzp::ui
