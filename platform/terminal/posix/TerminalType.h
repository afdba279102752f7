// Whether the terminal that TERM names can show the console's screen at all, asked of
// terminfo before the screen starts, so an unfit terminal gets one clear line instead
// of a blank or garbled screen.
//   RefuseUnfitTerminal   throws std::runtime_error naming TERM when it cannot
#pragma once

namespace glzp::platform::posix {

// Refuses a terminal terminfo does not know (or TERM unset), and one without cursor
// addressing (dumb, hard-copy and generic entries); the message names TERM. With no
// descriptor left to read terminfo, says that instead. Leaves no terminfo state behind.
void RefuseUnfitTerminal(int outputFd);

}  // namespace glzp::platform::posix
