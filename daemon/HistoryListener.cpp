/*
 * Turns the line session's callbacks into rows for the history writer, each stamped with the UTC
 * time at which it is added. Callbacks only add rows; RoundSent and Ending pass them on for
 * writing and then look at whether the writer has stopped. Two fields carry state between calls:
 * told, the last report that new values are compared with, and stopped, the writer state last
 * announced.
 */
#include "daemon/HistoryListener.h"

#include <string>

#include "daemon/StateDocument.h"
#include "model/ParameterCatalogue.h"
#include "platform/trace/TraceFormat.h"

namespace glzp::daemon {

using history::ChangeRow;
using history::CommandRow;
using history::EventRow;

void HistoryListener::Event(std::string kind, std::string event, std::string_view detail) {
  parts.writer.Add(EventRow{parts.utc.UnixMillis(), std::move(kind), std::move(event),
                            detail.empty() ? std::nullopt : std::optional(std::string(detail))});
}

// A null old means no earlier report, so the row goes in without an old value. Otherwise "5" after
// "5" adds nothing, and "7" after "5" adds a row holding both. Values that belong to no controller
// pass nullopt.
void HistoryListener::Change(std::optional<std::int64_t> controller, char tag,
                             const std::string* old, std::string now) {
  if (old != nullptr && *old == now) return;
  parts.writer.Add(ChangeRow{parts.utc.UnixMillis(), controller, std::string(1, tag),
                             old != nullptr ? std::optional(*old) : std::nullopt, std::move(now)});
}

void HistoryListener::Started(bool lineUp) {
  Event("glzpd", "start", lineUp ? "line open" : "line down");
}

void HistoryListener::LineReported(platform::LineEvent event, std::string_view detail) {
  Event("line", std::string(platform::trace::KindWord(event)), detail);
}

// "down: REASON" is the event down with its reason.
void HistoryListener::LineChanged(std::string_view state) {
  // Only the first ": " splits, so a reason may contain another one.
  const auto colon = state.find(": ");
  if (colon == std::string_view::npos) return Event("line", std::string(state), {});
  Event("line", std::string(state.substr(0, colon)), state.substr(colon + 2));
}

void HistoryListener::ValuesChanged(const model::ControllerTable& table) {
  const ReportedValues now = ReportedValues::Of(table);
  const ReportedValues* before = told ? &*told : nullptr;
  const auto text = [](auto value) { return std::to_string(value); };
  for (int controller = 1; controller <= model::kControllers; ++controller) {
    // Controllers and parameters count from 1 and index the arrays directly, so element 0 is not
    // used here.
    const auto c = static_cast<std::size_t>(controller);
    for (int parameter = 1; parameter <= model::kParameters; ++parameter) {
      const auto p = static_cast<std::size_t>(parameter);
      const std::string old = before != nullptr ? text(before->values[c][p]) : std::string();
      Change(controller, model::TagOf(parameter), before != nullptr ? &old : nullptr,
             text(now.values[c][p]));
    }
    Change(controller, model::kDepartureTag, before != nullptr ? &before->departures[c] : nullptr,
           now.departures[c]);
  }
  Change(std::nullopt, model::kClockTag, before != nullptr ? &before->clock : nullptr, now.clock);
  const std::string oldTurnout = before != nullptr ? text(before->turnout) : std::string();
  Change(std::nullopt, model::kTurnoutTag, before != nullptr ? &oldTurnout : nullptr,
         text(now.turnout));
  // Must come last: before points into told, so replacing it earlier would compare the new values
  // with themselves and lose the changes.
  told = now;
}

void HistoryListener::CommandChanged(const Command& command) {
  // A command merely taken has no result yet, so it gets no row.
  if (command.outcome == Outcome::kTaken) return;
  const bool refused = command.outcome == Outcome::kRefused;
  const bool sent = command.outcome == Outcome::kSent;
  parts.writer.Add(CommandRow{parts.utc.UnixMillis(), static_cast<std::int64_t>(command.number),
                              command.sender.user, command.sender.client, command.line,
                              std::string(OutcomeWord(command.outcome)),
                              refused ? std::optional(command.reason) : std::nullopt,
                              sent ? std::optional<std::int64_t>(command.poll) : std::nullopt});
}

void HistoryListener::BrokerChanged(bool up, std::string_view detail) {
  Event("broker", up ? "up" : "down", detail);
}

void HistoryListener::RoundSent() {
  parts.writer.Flush(parts.clock.Now(), parts.utc.UnixMillis());
  SayIfStopped();
}

void HistoryListener::Ending(bool /*k1Sent*/) {
  // Added before FlushNow, so the end row is part of the last write.
  Event("glzpd", "end", {});
  parts.writer.FlushNow(parts.utc.UnixMillis());
  SayIfStopped();
}

void HistoryListener::SayIfStopped() {
  const platform::Outcome& why = parts.writer.Stopped();
  // Equal means nothing changed since the last announcement. The first failure gives false against
  // true and is told; the next gives false against false and returns, so a lasting failure does
  // not fill the log.
  if (why.Ok() == !stopped) return;
  stopped = !why.Ok();
  parts.log.Line(stopped ? "history: stopped, rows kept in memory: " + why.Text()
                         : "history: writing again to " + parts.writer.Path());
  parts.publisher.Event({parts.topics.Of("event"),
                         HistoryJson(stopped ? std::optional(why.Text()) : std::nullopt),
                         {}});
}

}  // namespace glzp::daemon
