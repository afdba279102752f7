// Why a device cannot be the console's line, asked of an open descriptor at start and
// at every reattach: it must be a terminal device, and nobody else's terminal. A
// pseudo-terminal number is reused by the next shell or terminal window, and a link can
// be left pointing at one; taking it over would set it raw, write polls into it and
// compete for its keystrokes.
//   RefusalOf     the reason, or kNone when the device may serve as the line
//   OwnerRefusal  the same for a device number, before anything is opened: whose
//                 terminal it is, if anyone's
//   RefusalText   the reason in a few words for the user
#pragma once

#include <sys/types.h>

namespace glzp::platform::posix {

enum class DeviceRefusal { kNone, kNotATerminal, kSessionTerminal, kOwnTerminal };

// A terminal is some session's when any process has it as its controlling terminal
// (the kernel answers TIOCGSID on it only to that session, so its process table is
// asked as well); the console's own is the one behind its standard descriptors.
DeviceRefusal RefusalOf(int fd);

// kOwnTerminal, kSessionTerminal or kNone for the character device numbered device.
DeviceRefusal OwnerRefusal(dev_t device);

// "not a terminal device", "the terminal of another session", ...
const char* RefusalText(DeviceRefusal refusal);

}  // namespace glzp::platform::posix
