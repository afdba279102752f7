// The status line as the link sees it: the one place it tells the operator that the
// central unit cannot be reached, and the flag that says whether a message standing
// there belongs to someone else. The console hands the screen's row 25; a program
// without a screen hands one of its own.
//   ShowStatus         shows a message, or blanks the line for the empty text
//   MessageShowing     whether a message stands that a polling tick must leave alone
//   SetMessageShowing  sets that flag without touching the line
#pragma once

#include <string_view>

namespace glzp::link {

inline constexpr std::string_view kNoConnection = "Keine Verbindung zum System !";
// In code page 437, as the screen takes it: "Keine Berechtigung für Eingaben !"; the
// broker's refusal of an account that may only read (RefusalTexts.h).
inline constexpr std::string_view kNotPermitted = "Keine Berechtigung f\x81r Eingaben !";

class StatusLine {
 public:
  virtual ~StatusLine() = default;

  // A text raises the message flag, the empty text blanks the line and lowers it.
  virtual void ShowStatus(std::string_view text) = 0;
  virtual bool MessageShowing() const = 0;
  // The link lowers the flag after its own message, so the next polling tick erases it.
  virtual void SetMessageShowing(bool showing) = 0;
};

}  // namespace glzp::link
