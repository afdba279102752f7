#include "platform/base/posix/TerminateWatch.h"

#include <poll.h>

#include <algorithm>
#include <array>

namespace glzp::platform::posix {

WaitOutcome PollUnlessTerminated(int fd, short events, Millis ms, int terminateFd) {
  // A descriptor of -1 is passed over by poll, so both slots can always be there.
  std::array<pollfd, 2> fds{{{fd, events, 0}, {terminateFd, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), static_cast<int>(std::max<Millis>(ms, 0))) <= 0) return {};
  if ((fds[1].revents & POLLIN) != 0) return WaitOutcome{fds[0].revents, WaitEnd::kEnding};
  return WaitOutcome{fds[0].revents, WaitEnd::kWoken};
}

bool TerminateAsked(int terminateFd) {
  return PollUnlessTerminated(-1, 0, 0, terminateFd).end == WaitEnd::kEnding;
}

}  // namespace glzp::platform::posix
