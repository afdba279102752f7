// Whether the key reader can skip asking the terminal library for a key: only when that
// could find nothing, which spares a poll() and the library's own work at every
// wake-up. The reader's last ask found nothing, a wake-up has come since, no wake-up
// since saw the keyboard readable or failed or was cut short by a signal, and the window
// size has not changed (the library hands that over as a key).
//   CanSkip   before an ask; true when the ask can only find nothing (it counts as made)
//   Asked     after an ask: whether it found nothing
#pragma once

namespace glzp::platform::posix {

// The waiter's wake-ups so far, and those after which the keyboard may have something.
struct WakeCounts {
  int all = 0;
  int keyboard = 0;
};

class KeyboardQuiet {
 public:
  bool CanSkip(WakeCounts now, bool windowChanged) {
    if (!drained || windowChanged || now.all == drainedAt.all ||
        now.keyboard != drainedAt.keyboard) {
      return false;
    }
    drainedAt = now;
    return true;
  }
  void Asked(WakeCounts now, bool foundNothing) {
    drained = foundNothing;
    drainedAt = now;
  }

 private:
  bool drained = false;
  WakeCounts drainedAt;
};

}  // namespace glzp::platform::posix
