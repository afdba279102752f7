// A broker client stepped by a program's own poll loop, as both programs step theirs.
// With a session up the socket is polled for what the broker sends (taken as it comes)
// and, when the pace says so, for the broker's end of the connection; the client's
// keep-alive housekeeping may come up to kHousekeepingSlack late, riding on the
// wake-ups the program has anyway. A wake-up reads a bounded number of packets; when
// more wait, the next wake-up is due at once, until one finds the socket empty. Without
// a session the client's own events and times rule.
//   Pace       how many packets a wake-up reads, whether the broker's end is watched,
//              and whether bytes below the socket's low-water mark are looked for
//   ClientPump the poll's descriptor and events, the next time due, and the steps
#pragma once

#include <functional>

#include "platform/base/Clock.h"
#include "platform/broker/BrokerClient.h"

namespace glzp::platform::broker::posix {

class ClientPump {
 public:
  static constexpr Millis kHousekeepingSlack = 1'000;

  struct Pace {
    int readsPerWake = 1;      // steps of the client one wake-up makes at most
    bool watchHangUp = false;  // with a session up, poll for the broker's end too
    // The client's socket has a low-water mark (ConnectSettings::quietAcknowledgements):
    // what waits below it is read at every wake-up all the same.
    bool belowMark = false;
  };

  // client must outlive the pump; sessionUp says whether the broker has the session now
  // (it changes within the steps); afterStep, when set, runs after every step.
  ClientPump(BrokerClient& client, Pace pace, std::function<bool()> sessionUp,
             std::function<void()> afterStep = {});

  int PollFd() const { return client.Poll().fd; }
  short PollEvents() const;
  // When the client wants its next step; BrokerClient::kNotDue for no time of its own.
  Millis Due() const;
  // One step with what the poll found (0: none), at now.
  void Step(short revents, Millis now);
  // A wake-up: a step with what the poll found, then more while the socket holds more.
  void Serviced(short revents, Millis now);
  // The client was stepped elsewhere (a wait of its own) until now.
  void SteppedUntil(Millis now) { lastService = now; }

 private:
  // What the socket holds now, without waiting.
  short Waiting() const;

  BrokerClient& client;
  const Pace pace;
  std::function<bool()> sessionUp;
  std::function<void()> afterStep;
  Millis lastService = 0;
  bool backlog = false;  // packets were left for the next wake-up
};

}  // namespace glzp::platform::broker::posix
