// glzpd's program-wide state and its one loop: the console's link on the line (open,
// K0, the one-second poll, supervision, the parser and the table), the broker session
// beside it, the topics it publishes and the commands it takes. main builds the real
// port, waiter and broker client and calls Run; tests step it on the fake platform.
// What the broker sends is taken as it comes; what glzpd publishes is bounded: the
// retained topics keep one message in flight each (a newer one replaces one waiting),
// the events wait in a bounded outbox, the oldest dropped first and counted.
//   Start     subscribes and starts the session, then opens the line (K0 when it is up)
//   Step      one wait of the loop, then what the round calls for on the broker; kEnding
//             (nothing done) when the wait says glzpd is asked to end
//   ShutDown  K1 when the line is up, the waiting commands refused, "offline" delivered
//             (as long as awaitBroker waits for it), a clean disconnect, the port released
//   Run       Start, Step until asked to end (or the broker refused the settings before
//             any session: exit status 2), ShutDown; the exit status
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "daemon/AnsweredIds.h"
#include "daemon/CommandQueue.h"
#include "daemon/DaemonLog.h"
#include "daemon/StateDocument.h"
#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/broker/BrokerClient.h"
#include "platform/runtime/EventLoop.h"
#include "platform/serial/LineEvents.h"

namespace glzp::daemon {

inline constexpr std::size_t kQueueCapacity = CommandQueue::kCapacity;
inline constexpr std::size_t kMaxHeldReport = 4096;  // received bytes kept waiting for a CR
inline constexpr std::size_t kHeldEvents = 64;       // events kept while the broker is away
inline constexpr std::size_t kOutbox = 256;          // events and answers waiting to go
inline constexpr std::size_t kOutPerRound = 64;      // of them, written in one round at most
// A command that is not on its way to the line this long after it came is refused.
inline constexpr platform::Millis kCommandLifetime = 10'000;

// The line as the "line" topic says it.
inline constexpr std::string_view kAnswering = "answering";
inline constexpr std::string_view kSilent = "silent";

// Refusals that are not about the command's text.
inline constexpr std::string_view kQueueFull = "queue full";
inline constexpr std::string_view kShareUsedUp = "share used up";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kLineDown = "line down";
inline constexpr std::string_view kNotAnswering = "line not answering";
inline constexpr std::string_view kRetained = "retained";
inline constexpr std::string_view kEnding = "ending";  // accepted, but glzpd ended first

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
};

class Daemon final : public platform::broker::BrokerEvents, public platform::LineEvents {
 public:
  explicit Daemon(DaemonParts parts);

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
  // The line's side: the port's and the link's events.
  void Report(platform::LineEvent event, std::string_view detail) override;

  // "answering", "silent" or "down: REASON".
  std::string LineState() const;
  // Whether the broker has accepted the session and not lost it since.
  bool SessionUp() const { return sessionUp; }
  // The last will, for the broker client's settings.
  platform::broker::LastWill Will() const;

  DaemonParts parts;
  platform::EventLoop loop;
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  LogStatusLine statusLine;
  link::CentralUnitLink link;
  LayoutTopics topics;
  long polls = 0;  // polling ticks since the start

 private:
  // The reported copies as their plain values last went out: a round whose report
  // changed none of them passes over the plain values.
  struct ReportedValues {
    model::PerCell<std::int16_t> values{};
    model::PerController<std::string> departures{};
    std::string clock;
    std::int16_t turnout = 0;
    bool operator==(const ReportedValues&) const = default;
  };
  // What the state document says besides the time of the last report.
  struct StateContent {
    ReportedValues values;
    std::string line;
    bool operator==(const StateContent&) const = default;
  };
  struct HeldEvent {
    std::string topic;
    std::string payload;
    platform::broker::MessageProperties properties;
  };
  // A retained topic's message not yet acknowledged, and the newest one waiting behind it.
  struct RetainedFlight {
    int messageId = 0;
    std::optional<std::pair<std::string, int>> waiting;  // payload and QoS
  };

  void AfterPoll();
  void SendNext();
  void RefuseExpired();
  void Take(const std::string& name, const platform::broker::Message& message);
  bool TakeOwn(const std::string& name, const platform::broker::Message& message);
  void Tell(const Command& command, CommandOutcome outcome);
  // A command accepted earlier, refused now for the reason.
  void Refuse(const Command& command, std::string_view reason);
  void PublishEvent(HeldEvent event);
  void FlushOutbox();
  void PublishRound();
  void PublishReports();
  // True when the broker has the payload now, had it already, or gets it once the one
  // before it is acknowledged.
  bool PublishRetained(const std::string& name, const std::string& payload, bool force,
                       int qos = 1);
  void Retained(const std::string& name, const std::string& payload, int qos);
  void PublishAll();
  ReportedValues Reported() const;
  platform::broker::PublishOutcome Publish(const std::string& topic, const std::string& payload,
                                           int qos, bool retain,
                                           const platform::broker::MessageProperties& props = {});

  platform::broker::BrokerClient* broker = nullptr;
  bool sessionUp = false;
  bool everConnected = false;   // a session came up since the start
  bool refusedAtStart = false;  // the broker refused the settings before any session
  std::string lastFailure;      // the reason of the last failed attempt, as logged
  CommandQueue queue;
  std::optional<Command> inFlight;  // in the link's pendingCommand
  AnsweredIds answered;
  std::string heldReport;  // received since the last carriage return
  std::optional<std::string> lastReport;
  bool answering = false;
  bool vanished = false;
  std::string downReason = "not opened yet";
  std::map<std::string, std::string> published;  // retained topic name -> payload
  std::optional<ReportedValues> valuesOut;
  std::string stateHead;               // the state document up to its time of the last report
  std::optional<StateContent> headOf;  // what stateHead was made from
  std::map<std::string, RetainedFlight> retainedFlights;  // by topic name
  std::map<int, std::string> retainedIds;                 // message id -> topic name
  std::deque<HeldEvent> outbox;  // to go; while no session is up, kHeldEvents of them
  std::size_t droppedEvents = 0;
  std::optional<int> offlineId;  // the orderly end's "offline", until acknowledged
};

}  // namespace glzp::daemon
