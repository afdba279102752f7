/*
 * Alternates servicing the client with a poll whose length is worked out afresh each round, and
 * hands the events of one poll to the next Service.
 */
#include "platform/broker/posix/ServiceUntil.h"

#include <algorithm>

#include "platform/base/posix/TerminateWatch.h"

namespace glzp::platform::broker::posix {

namespace {

constexpr Millis kWaitStep = 100;

}  // namespace

WaitEnd ServiceUntil(BrokerClient& client, const Clock& clock, Millis budget,
                     const std::function<bool()>& done, int terminateFd) {
  const Millis deadline = clock.Now() + budget;
  short revents = 0;
  for (;;) {
    client.Service(revents, clock.Now());
    // Asked before the deadline is, so success in the last round counts, and even a zero budget
    // gets one Service.
    if (done()) return WaitEnd::kDone;
    const Millis now = clock.Now();
    if (now >= deadline) return WaitEnd::kOutOfTime;
    const PollRequest wanted = client.Poll();
    const Millis due = client.Due();
    if (wanted.fd < 0 && due == BrokerClient::kNotDue) return WaitEnd::kIdle;
    Millis step = std::min(kWaitStep, deadline - now);
    // With 30 ms left and work due in 12, the step is 12; overdue work makes it 0, a poll that
    // does not wait.
    if (due != BrokerClient::kNotDue) step = std::min(step, std::max<Millis>(due - now, 0));
    const platform::posix::WaitOutcome waited =
        platform::posix::PollUnlessTerminated(wanted.fd, wanted.events, step, terminateFd);
    if (waited.end == WaitEnd::kEnding) return WaitEnd::kEnding;
    revents = waited.revents;
  }
}

}  // namespace glzp::platform::broker::posix
