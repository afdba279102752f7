#include "platform/runtime/posix/PollWaiter.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace glzp::platform::posix {

void PollWaiter::Wait(Millis deadline) {
  if (beforeBlocking) beforeBlocking();
  std::array<pollfd, 4> fds{};
  nfds_t count = 0;
  int keyboardIndex = -1;
  int screenIndex = -1;
  int serialIndex = -1;
  int terminateIndex = -1;
  if (keyboardFd >= 0) {
    keyboardIndex = static_cast<int>(count);
    fds[count++] = pollfd{keyboardFd, POLLIN, 0};
  }
  // Polled for nothing: only a hang-up or an error comes back, never a wake-up for room.
  if (screenFd >= 0) {
    screenIndex = static_cast<int>(count);
    fds[count++] = pollfd{screenFd, 0, 0};
  }
  if (terminateFd >= 0) {
    terminateIndex = static_cast<int>(count);
    fds[count++] = pollfd{terminateFd, POLLIN, 0};
  }
  if (serial != nullptr && serial->PollFd() >= 0) {
    serialIndex = static_cast<int>(count);
    fds[count++] = pollfd{serial->PollFd(), serial->PollEvents(), 0};
  }
  // The port's own time (a broker session's attempts and back-off) can come first.
  Millis wake = deadline;
  if (const Millis portWake = serial != nullptr ? serial->WakeBy() : PolledPort::kNoWake;
      portWake != PolledPort::kNoWake && (wake == kNoDeadline || portWake < wake)) {
    wake = portWake;
  }
  int timeout = -1;
  if (wake != kNoDeadline) {
    timeout = static_cast<int>(std::clamp<Millis>(wake - clock.Now(), 0, 60'000));
  }
  const int ready = poll(fds.data(), count, timeout);
  ++wakeUps;
  if (ready < 0 ||
      (keyboardIndex >= 0 && fds[static_cast<std::size_t>(keyboardIndex)].revents != 0)) {
    ++keyboardWakeUps;
  }
  if (ready < 0 && errno != EINTR) return;
  if (terminateIndex >= 0 && (fds[static_cast<std::size_t>(terminateIndex)].revents & POLLIN)) {
    throw TerminateRequest();
  }
  // A terminal that has gone away reports a hang-up on every poll; waiting on would spin.
  // The screen's terminal gone: nothing could be shown any more (ncurses does not say).
  for (const int index : {keyboardIndex, screenIndex}) {
    if (index >= 0 &&
        (fds[static_cast<std::size_t>(index)].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      throw TerminateRequest();
    }
  }
  if (serial != nullptr) {
    serial->Maintain(serialIndex >= 0 ? fds[static_cast<std::size_t>(serialIndex)].revents : 0);
  }
}

}  // namespace glzp::platform::posix
