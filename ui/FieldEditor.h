// The field editor: a one-line, fixed-width digit field edited in place at the cursor,
// with cursor keys, insert and overwrite, deletion and restore keys, the ":" separator
// of time fields jumped over, and a range check on Enter (model::CheckFieldValue). The
// field text comes back exactly as shown: never trimmed, padded or converted.
#pragma once

#include <cstdint>
#include <string>

#include "ui/Ui.h"

namespace glzp::ui {

class FieldEditor {
 public:
  explicit FieldEditor(Ui& ui) : ui(ui) {}

  // format: tens digit = digits left of the separator, units digit = digits right of it
  // (0 = none); timeCheck bounds an "hh:mm" field's four digits by fieldMaximum.
  // Edits fieldText; leaves ui.inputResult (normal: accepted, Escape, or ending: asked
  // to end, the field left as it was drawn) and ui.lastKey.
  void EditField(std::int16_t format, bool timeCheck);

  std::string fieldText;
  std::int16_t fieldMinimum = 0;
  std::int16_t fieldMaximum = 0;
  bool insertMode = false;  // outlives a call: the operator's choice stays

 private:
  Ui& ui;
};

}  // namespace glzp::ui
