// glzpd's program-wide state and its one loop: the line session (the console's link on
// the line, the queue of accepted commands, the listeners that publish what happens
// there), the broker session beside it through the publisher the listeners share, and
// the broker's side: the commands taken from their topics, the history's requests
// answered, the owner probe, the own topics watched and put back. main builds the real port, waiter
// and broker client and calls Run; tests step it on the fake platform. What the broker sends is
// taken as it comes; what glzpd publishes is bounded (Publisher).
//   Start     subscribes and starts the session, then opens the line (K0 when it is up)
//   Step      one wait of the loop, then what the round calls for on the broker; kEnding
//             (nothing done) when the wait says glzpd is asked to end
//   ShutDown  K1 when the line is up, the waiting commands refused, "offline" delivered
//             (as long as awaitBroker waits for it), a clean disconnect, the port released
//   Run       Start, Step until asked to end (or the broker refused the settings before
//             any session: exit status 2), ShutDown; the exit status
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/AnsweredIds.h"
#include "daemon/CommandQueue.h"
#include "daemon/DaemonLog.h"
#include "daemon/HistoryRequests.h"
#include "daemon/HomeAssistantDiscovery.h"
#include "daemon/LineSession.h"
#include "daemon/OutsideTopics.h"
#include "daemon/Publisher.h"
#include "daemon/StateDocument.h"
#include "history/HistoryWriter.h"
#include "platform/broker/BrokerClient.h"
#include "platform/serial/LineEvents.h"
#include "protocol/AnswerWords.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

inline constexpr std::size_t kQueueCapacity = CommandQueue::kCapacity;
// A command that is not on its way to the line this long after it came is refused.
inline constexpr platform::Millis kCommandLifetime = 10'000;

// Refusals that are not about the command's text.
using protocol::kEnding;
using protocol::kExpired;
using protocol::kLineDown;
using protocol::kNotAnswering;
using protocol::kQueueFull;
using protocol::kRetained;
using protocol::kShareUsedUp;

struct DaemonParts {
  platform::SerialPort& serial;
  platform::Waiter& waiter;
  platform::Clock& clock;
  const UtcClock& utc;
  Log& log;
  std::string layout;
  // The retained owner document: who serves the layout from where (OwnerJson).
  std::string owner;
  // Services the broker until done says so or a short time has passed; empty: no wait.
  std::function<void(const std::function<bool()>& done)> awaitBroker;
  // The history's writer; none: no history kept.
  history::HistoryWriter* history = nullptr;
  HomeAssistantSettings homeAssistant{};
};

class Daemon final : public platform::broker::BrokerEvents, public platform::LineEvents {
 public:
  // Put together with the listeners of daemon/Assembly.cpp.
  explicit Daemon(DaemonParts parts);
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // False when the broker client refuses its settings (logged); nothing is started then.
  bool Start(platform::broker::BrokerClient& client);
  platform::WaitEnd Step();
  void ShutDown();
  int Run(platform::broker::BrokerClient& client);

  // The broker's side.
  void Connected(const platform::broker::Reason& connack) override;
  void Disconnected(const platform::broker::Reason& why) override;
  void MessageReceived(const platform::broker::Message& message) override;
  void PublishAcknowledged(int messageId) override;
  void PublishRefused(int messageId, const platform::broker::Reason& why) override;
  // The line's side: the port's and the link's events, for the session.
  void Report(platform::LineEvent event, std::string_view detail) override {
    session.Report(event, detail);
  }

  // "answering", "silent" or "down: REASON".
  std::string LineState() const { return session.LineState(); }
  // Whether the broker has accepted the session and not lost it since.
  bool SessionUp() const { return publisher.SessionUp(); }
  // The last will, for the broker client's settings.
  platform::broker::LastWill Will() const;

  DaemonParts parts;
  protocol::LayoutTopics topics;
  Publisher publisher;
  LineSession session;
  // The ids of commands answered, for a sender that asks again.
  AnsweredIds answered;
  // What listeners take from outside the layout.
  OutsideTopics outside;

 private:
  void PublishRound();
  void Take(const std::string& name, const platform::broker::Message& message);
  bool TakeOwn(const std::string& name, const platform::broker::Message& message);
  bool TakeHistoryRequest(const std::string& name, const platform::broker::Message& message);
  // The response topic when glzpd may answer there, or none (logged, for what).
  std::optional<std::string> AnswerTopic(const platform::broker::Message& message,
                                         std::string_view what);

  platform::broker::BrokerClient* broker = nullptr;
  bool everConnected = false;   // a session came up since the start
  bool refusedAtStart = false;  // the broker refused the settings before any session
  std::string lastFailure;      // the reason of the last failed attempt, as logged
  std::uint64_t commandsTaken = 0;
  std::optional<int> offlineId;  // the orderly end's "offline", until acknowledged
  HistoryRequests historyRequests;
  std::size_t historyAnswered = 0;  // in this round
};

}  // namespace glzp::daemon
