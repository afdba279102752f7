// glzpd put together: the listeners its line session tells, in the order they hear.
// Another listener is one class and one line in AddListeners.
#pragma once

namespace glzp::daemon {

class Daemon;

void AddListeners(Daemon& daemon);

}  // namespace glzp::daemon
