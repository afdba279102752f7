// The link's status line on the screen: row 25 and the messageShowing flag of the
// screen primitives, which the field editor shares with the link.
#pragma once

#include <string_view>

#include "link/StatusLine.h"
#include "ui/Ui.h"

namespace glzp::app {

class ScreenStatusLine final : public link::StatusLine {
 public:
  explicit ScreenStatusLine(ui::Ui& ui) : ui(ui) {}

  void ShowStatus(std::string_view text) override { ui.ShowStatus(text); }
  bool MessageShowing() const override { return ui.messageShowing; }
  void SetMessageShowing(bool showing) override { ui.messageShowing = showing; }

 private:
  ui::Ui& ui;
};

}  // namespace glzp::app
