// Terminfo look-ups shared by the presenter and the key reader (both talk to ncurses).
#pragma once

#include <curses.h>

#include <cstdint>

namespace glzp::platform::posix {

// A string capability of the terminal's entry, or nullptr where the entry lacks it.
inline const char* TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  // ncurses answers (char*)-1 for a name that is no string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

}  // namespace glzp::platform::posix
