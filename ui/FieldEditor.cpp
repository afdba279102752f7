#include "ui/FieldEditor.h"

namespace glzp::ui {

void FieldEditor::EditField(std::int16_t format, std::int16_t timeCheck) {
  (void)format;
  (void)timeCheck;
  ui.inputResult = kInputEscape;  // the editing itself comes with the editor's own change
}

}  // namespace glzp::ui
