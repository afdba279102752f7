// The check on COM1's device before the screen starts, so a wrong path ends the program
// with a plain message instead of a console that can never open its line.
//   CheckDevicePath   done, or refused with why the path cannot be a serial device
#pragma once

#include <string>
#include <string_view>

#include "platform/base/Outcome.h"

namespace glzp::platform::posix {

// A network name (tcp://HOST:PORT, rfc2217://HOST:PORT) is only parsed, never looked
// up here: a malformed one gives one line saying why. A program that opens other names
// itself checks them before it asks here.
// A path that exists but is no character device (a regular file, a directory, a FIFO,
// a socket, a block device) gives one line saying so, and so does a terminal that is the
// console's own or another session's (LineRefusal.h), and a character device that
// sysfs files under another class than tty (/dev/null is "mem"). A path that does not
// exist is no problem: the console waits for it as for an unplugged adapter. A device
// this user has no permission to open gives one line naming its group and how to join
// it (DevicePermission.h). A device that sysfs does not know (a pseudo-terminal) is
// otherwise left to the port's open.
Outcome CheckDevicePath(const std::string& device);

}  // namespace glzp::platform::posix
