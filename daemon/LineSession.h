// glzpd's line: the console's link on it (the table, the parser, the supervision), the
// commands accepted for it with the one waiting in the link, and the listeners it tells
// what happened there. It knows no broker: commands come to it parsed, and the listeners
// publish what they hear.
//   Start      the link's start-up; the listeners hear that glzpd started
//   Offer      a command taken from a topic: refused for the reason given, or checked
//              against the line and queued; then the next one to the link
//   Round      after each wait: what is past its deadline refused, the reports relayed,
//              the changes told, then the round's end, and once its publishes have
//              left, the work after it
//   End        K1 when the line is up, every command still waiting refused as ending,
//              what was received relayed
//   LineState  "answering", "silent" or "down: REASON"
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/Command.h"
#include "daemon/CommandQueue.h"
#include "daemon/DaemonLog.h"
#include "daemon/LineListener.h"
#include "link/CentralUnitLink.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"
#include "platform/runtime/EventLoop.h"
#include "platform/serial/LineEvents.h"

namespace glzp::daemon {

inline constexpr std::size_t kMaxHeldReport = 4096;  // received bytes kept waiting for a CR
// Bytes of a reason (the line's, the broker's): a device path of /dev/serial/by-id and
// the system's words for what went wrong, whole.
inline constexpr std::size_t kShownReason = 512;

// The line as the "line" topic says it.
inline constexpr std::string_view kAnswering = "answering";
inline constexpr std::string_view kSilent = "silent";

// The reported copies of the table: what a report can change.
struct ReportedValues {
  model::PerCell<std::int16_t> values{};
  model::PerController<std::string> departures{};
  std::string clock;
  std::int16_t turnout = 0;
  bool operator==(const ReportedValues&) const = default;

  static ReportedValues Of(const model::ControllerTable& table) {
    return {table.reportedValue, table.reportedDeparture, table.reportedClock,
            table.reportedTurnout};
  }
};

struct LineParts {
  platform::SerialPort& serial;
  platform::Waiter& waiter;
  platform::Clock& clock;
  const UtcClock& utc;
  Log& log;
};

class LineSession final : public platform::LineEvents {
 public:
  explicit LineSession(LineParts parts);
  LineSession(const LineSession&) = delete;
  LineSession& operator=(const LineSession&) = delete;

  // The listener hears from now on, after those added before it.
  LineListener& Listen(std::unique_ptr<LineListener> listener);

  void Start();
  void Offer(Command command, std::string_view refusedFor = {});
  // One wait of the loop.
  platform::WaitEnd Wait() { return loop.WaitRound(); }
  void RefuseExpired();
  // The received reports to the listeners; then, in EndRound, the changes and the end.
  void RelayReports();
  void EndRound();
  // The round's publishes have left: the listeners' work that need not hold them back.
  void AfterRound();
  void End();
  // A new broker session: the listeners publish everything again.
  void PublishAgain();
  // The broker session up, or down and why: told to the listeners.
  void BrokerChanged(bool up, std::string_view detail);

  // The port's and the link's events.
  void Report(platform::LineEvent event, std::string_view detail) override;

  std::string LineState() const;
  // The ISO-8601 UTC time of the latest report with a status line, none before the first.
  const std::optional<std::string>& LastReport() const { return lastReport; }

  LineParts parts;
  platform::EventLoop loop;
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  LogStatusLine statusLine;
  link::CentralUnitLink link;
  long polls = 0;  // polling ticks since the start

 private:
  void AfterPoll();
  void SendNext();
  void Refuse(Command command, std::string_view reason);
  void Tell(const Command& command);
  template <typename Call>
  void TellAll(const Call& call) {
    for (const std::unique_ptr<LineListener>& listener : listeners) call(*listener);
  }

  std::vector<std::unique_ptr<LineListener>> listeners;
  CommandQueue queue;
  std::optional<Command> inFlight;  // in the link's pendingCommand
  std::optional<Command> sent;      // went onto the line; told with the poll behind it
  std::string heldReport;           // received since the last carriage return
  std::optional<std::string> lastReport;
  bool answering = false;
  bool vanished = false;
  std::string downReason = "not opened yet";
  std::optional<std::string> lineTold;
  std::optional<ReportedValues> valuesTold;
};

}  // namespace glzp::daemon
