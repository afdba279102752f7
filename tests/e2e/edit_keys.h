// An operator's edit on a console in a tmux pane, and what its status line says of it:
//   TypeAddress     controller 3's address up to the Enter that sends it, at "Auswahl:"
//   SaysNotSent     the status line says an edit did not go (refused or given up)
//   StatusText      row 25
//   TakeMessageAway the next key of an edit and Escape, as an operator clears a message
#pragma once

#include <string>

#include "tests/support/tmux_pane.h"

namespace glzp::e2e {

// As the screen shows them (UTF-8).
inline constexpr const char* kRefused = "Eingabe abgewiesen";
inline constexpr const char* kGivenUp = "Eingabe nicht gesendet: keine Antwort von glzpd !";
inline constexpr int kStatusRow = 25;

inline bool TypeAddress(TmuxPane& pane, const std::string& value) {
  pane.SendKeys({"A"});
  if (!pane.WaitForText("Regler Nr.:")) return false;
  pane.Type("3");  // a one-digit field takes its digit without Enter
  if (!pane.WaitForText("Adresse Lok")) return false;
  pane.Type(value);  // tmux hands on the keys in order: nothing goes before the Enter
  return true;
}

inline std::string StatusText(TmuxPane& pane) {
  return pane.Cells().Text(kStatusRow, 1, 80);
}

inline bool SaysNotSent(TmuxPane& pane) {
  const std::string status = StatusText(pane);
  return status.find(kRefused) != std::string::npos || status.find(kGivenUp) != std::string::npos;
}

inline bool TakeMessageAway(TmuxPane& pane) {
  pane.SendKeys({"A"});
  if (!pane.WaitForText("Regler Nr.:")) return false;
  pane.SendKeys({"Escape"});
  return TmuxPane::WaitFor([&] { return !SaysNotSent(pane); });
}

}  // namespace glzp::e2e
