#include "platform/runtime/posix/PollWaiter.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace glzp::platform::posix {

WaitEnd PollWaiter::Wait(Millis deadline) {
  if (beforeBlocking) beforeBlocking();
  std::array<pollfd, 5> fds{};
  nfds_t count = 0;
  int keyboardIndex = -1;
  int screenIndex = -1;
  int serialIndex = -1;
  int terminateIndex = -1;
  int extraIndex = -1;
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
  if (extra != nullptr && extra->PollFd() >= 0) {
    extraIndex = static_cast<int>(count);
    fds[count++] = pollfd{extra->PollFd(), extra->PollEvents(), 0};
  }
  // The port's own time (a broker session's attempts and back-off) and the extra
  // source's can come first.
  Millis wake = deadline;
  const auto earlier = [&wake](Millis due) {
    if (due != kNoDeadline && (wake == kNoDeadline || due < wake)) wake = due;
  };
  if (serial != nullptr) {
    const Millis portWake = serial->WakeBy();
    if (portWake != PolledPort::kNoWake) earlier(portWake);
  }
  if (extra != nullptr) earlier(extra->Due());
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
  if (ready < 0 && errno != EINTR) return WaitEnd::kWoken;
  if (terminateIndex >= 0 && (fds[static_cast<std::size_t>(terminateIndex)].revents & POLLIN)) {
    return WaitEnd::kEnding;
  }
  // A terminal that has gone away reports a hang-up on every poll; waiting on would spin.
  // The screen's terminal gone: nothing could be shown any more (ncurses does not say).
  for (const int index : {keyboardIndex, screenIndex}) {
    if (index >= 0 &&
        (fds[static_cast<std::size_t>(index)].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      return WaitEnd::kEnding;
    }
  }
  if (serial != nullptr) {
    serial->Maintain(serialIndex >= 0 ? fds[static_cast<std::size_t>(serialIndex)].revents : 0);
  }
  if (extra != nullptr) {
    extra->Serviced(extraIndex >= 0 ? fds[static_cast<std::size_t>(extraIndex)].revents : 0,
                    clock.Now());
  }
  return WaitEnd::kWoken;
}

}  // namespace glzp::platform::posix
