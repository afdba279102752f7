/*
 * Steps a broker client from a program's poll loop. The loop polls for PollEvents until Due and
 * hands what it found to Serviced, which steps the client and reads on within the pace's bound.
 * lastService and backlog carry over from one wake-up to the next, and Due is worked out from
 * them.
 */
#include "platform/broker/posix/ClientPump.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <utility>

namespace glzp::platform::broker::posix {

ClientPump::ClientPump(BrokerClient& client, Pace pace, std::function<bool()> sessionUp,
                       std::function<void()> afterStep)
    : client(client),
      pace(pace),
      sessionUp(std::move(sessionUp)),
      afterStep(std::move(afterStep)) {}

short ClientPump::PollEvents() const {
  const short wanted = client.Poll().events;
  return pace.watchHangUp && sessionUp() ? static_cast<short>(wanted | POLLRDHUP) : wanted;
}

Millis ClientPump::Due() const {
  const Millis due = client.Due();
  if (due == BrokerClient::kNotDue || !sessionUp()) return due;
  // The last step's time has already come, so the loop wakes at once.
  if (backlog) return lastService;
  return due > lastService ? due + kHousekeepingSlack : due;
}

void ClientPump::Step(short revents, Millis now) {
  lastService = now;
  client.Service(revents, now);
  if (afterStep) afterStep();
}

void ClientPump::Serviced(short revents, Millis now) {
  backlog = false;
  short ready = static_cast<short>(revents | (sessionUp() ? Waiting() : 0));
  Step(ready, now);
  // A read takes one packet: more while more wait, the rest at the next wake-up.
  for (int reads = 1; sessionUp() && (ready & POLLIN) != 0; ++reads) {
    ready = Waiting();
    if (ready == 0) return;
    // Tested after the look at the socket, so backlog is set only when something waits. With
    // readsPerWake at 1, the step above is the only one.
    if (reads == pace.readsPerWake) {
      backlog = true;
      return;
    }
    Step(ready, now);
  }
}

short ClientPump::Waiting() const {
  pollfd p{client.Poll().fd, POLLIN, 0};
  if (p.fd < 0) return 0;
  if (poll(&p, 1, 0) > 0) return static_cast<short>(p.revents & (POLLIN | POLLHUP | POLLERR));
  // Below the socket's low-water mark poll says nothing of the bytes that wait.
  int bytes = 0;
  return pace.belowMark && ioctl(p.fd, FIONREAD, &bytes) == 0 && bytes > 0 ? POLLIN : 0;
}

}  // namespace glzp::platform::broker::posix
