// The parameter edit commands: one menu key becomes one command for the central unit,
// asked for on row 19 through the field editor and left as the pending command.
#pragma once

#include <string_view>

namespace glzp::app {

class Console;

// Takes the upper-case menu key; refuses silently while the link is not healthy. An
// edit cut short by a request to end leaves ui.inputResult at kEnding and sends nothing.
void DispatchEdit(Console& console, std::string_view key);

}  // namespace glzp::app
