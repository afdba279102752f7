// The link's status line for tests: the text last shown (empty once blanked) and the
// message flag, kept as the screen's status line keeps them.
#pragma once

#include <string>
#include <string_view>

#include "link/StatusLine.h"

namespace glzp::link {

struct FakeStatusLine final : StatusLine {
  void ShowStatus(std::string_view shown) override {
    text = shown;
    messageShowing = !shown.empty();
  }
  bool MessageShowing() const override { return messageShowing; }
  void SetMessageShowing(bool showing) override { messageShowing = showing; }

  std::string text;
  bool messageShowing = false;
};

}  // namespace glzp::link
