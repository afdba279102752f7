#include "daemon/LineSession.h"

#include <algorithm>
#include <utility>

#include "daemon/CommandParser.h"
#include "protocol/AnswerWords.h"

namespace glzp::daemon {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr platform::Millis kMillisPerTick = 1'000;

// Whether received lines hold more than comments (the greeting after K0 is one).
bool HasStatusLine(std::string_view lines) {
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = std::min(lines.find(kCarriageReturn, start), lines.size());
    if (end > start && lines[start] != ';') return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

LineSession::LineSession(LineParts lineParts)
    : parts(lineParts),
      loop(parts.waiter, parts.clock, parts.serial),
      statusLine(parts.log),
      link(parts.serial, loop, statusLine, table) {
  // The line at the tick only: the broker's wake-ups must not take a report in pieces
  // and publish each.
  loop.ReadAtTick(true);
  link.lineEvents = this;
  link.refreshChanged = [this] { AfterPoll(); };
  // Told with the poll that follows it, once that poll has its number.
  link.commandSent = [this] {
    sent = std::move(inFlight);
    inFlight.reset();
  };
  link.receivedText = [this](std::string_view run) {
    if (!vanished) answering = true;
    heldReport += run;
    if (heldReport.size() > kMaxHeldReport) {
      // A line that never ends a report: what is held goes out as it is.
      TellAll([this](LineListener& listener) { listener.ReportReceived(heldReport); });
      heldReport.clear();
    }
  };
}

LineListener& LineSession::Listen(std::unique_ptr<LineListener> listener) {
  listeners.push_back(std::move(listener));
  return *listeners.back();
}

void LineSession::Start() {
  model::InitTables(catalogue, table);
  link.Start();
  const bool up = link.connectionState == link::ConnectionState::kUp;
  TellAll([up](LineListener& listener) { listener.Started(up); });
}

void LineSession::End() {
  const bool up = link.connectionState == link::ConnectionState::kUp;
  link.Farewell();
  TellAll([up](LineListener& listener) { listener.Ending(up); });
  // What was accepted and never went out is told so, that no sender waits for it.
  std::vector<Command> waiting;
  if (inFlight) waiting.push_back(std::move(*inFlight));
  inFlight.reset();
  link.pendingCommand.clear();
  for (Command& command : queue.TakeAll()) waiting.push_back(std::move(command));
  for (Command& command : waiting) Refuse(std::move(command), protocol::kEnding);
  RelayReports();
}

void LineSession::Offer(Command command, std::string_view refusedFor) {
  if (!refusedFor.empty()) {
    Refuse(std::move(command), refusedFor);
  } else if (link.connectionState != link::ConnectionState::kUp) {
    Refuse(std::move(command), protocol::kLineDown);
  } else if (link.EditsRefused() || vanished) {
    Refuse(std::move(command), protocol::kNotAnswering);
  } else {
    std::vector<const Command*> going;
    if (inFlight) going.push_back(&*inFlight);
    command.outcome = Outcome::kQueued;
    switch (queue.Add(command, going)) {
      case CommandQueue::Admission::kQueued:
        Tell(command);
        break;
      case CommandQueue::Admission::kFull:
        Refuse(std::move(command), protocol::kQueueFull);
        break;
      case CommandQueue::Admission::kShareUsedUp:
        Refuse(std::move(command), protocol::kShareUsedUp);
        break;
    }
  }
  SendNext();
}

// After each polling tick: the command that went in front of this poll is told with it.
void LineSession::AfterPoll() {
  ++polls;
  if (sent) {
    sent->outcome = Outcome::kSent;
    sent->poll = polls;
    Tell(*sent);
    sent.reset();
  }
  SendNext();
}

void LineSession::SendNext() {
  if (inFlight) return;
  std::vector<Command> expired;
  std::optional<Command> next = queue.Next(parts.clock.Now(), expired);
  for (Command& late : expired) Refuse(std::move(late), protocol::kExpired);
  if (!next) return;
  inFlight = std::move(next);
  link.pendingCommand = inFlight->line;
}

// A command waiting past its deadline is refused, never sent late; so is the one in the
// link while the line cannot take it (down or silent): it would go whenever the line is
// back. Given a tick's grace there, as a command handed to the link goes with the next.
void LineSession::RefuseExpired() {
  const platform::Millis now = parts.clock.Now();
  if (inFlight && inFlight->deadline + kMillisPerTick < now) {
    link.pendingCommand.clear();
    Command late = std::move(*inFlight);
    inFlight.reset();
    Refuse(std::move(late), protocol::kExpired);
  }
  for (Command& late : queue.Expired(now)) Refuse(std::move(late), protocol::kExpired);
}

void LineSession::Refuse(Command command, std::string_view reason) {
  command.outcome = Outcome::kRefused;
  command.reason = reason;
  Tell(command);
}

void LineSession::Tell(const Command& command) {
  TellAll([&command](LineListener& listener) { listener.CommandChanged(command); });
}

void LineSession::RelayReports() {
  const std::size_t end = heldReport.rfind(kCarriageReturn);
  if (end == std::string::npos) return;
  const std::string_view report(heldReport.data(), end + 1);
  if (HasStatusLine(report)) lastReport = parts.utc.Now();
  TellAll([report](LineListener& listener) { listener.ReportReceived(report); });
  heldReport.erase(0, end + 1);
}

void LineSession::EndRound() {
  if (std::string line = LineState(); line != lineTold) {
    TellAll([&line](LineListener& listener) { listener.LineChanged(line); });
    lineTold = std::move(line);
  }
  if (lastReport) {
    if (ReportedValues values = ReportedValues::Of(table); values != valuesTold) {
      TellAll([this](LineListener& listener) { listener.ValuesChanged(table); });
      valuesTold = std::move(values);
    }
  }
  TellAll([](LineListener& listener) { listener.RoundEnded(); });
}

void LineSession::AfterRound() {
  TellAll([](LineListener& listener) { listener.RoundSent(); });
}

void LineSession::BrokerChanged(bool up, std::string_view detail) {
  TellAll([up, detail](LineListener& listener) { listener.BrokerChanged(up, detail); });
}

void LineSession::PublishAgain() {
  TellAll([](LineListener& listener) { listener.PublishAgain(); });
}

void LineSession::Report(platform::LineEvent event, std::string_view detail) {
  using platform::LineEvent;
  const std::string shown = Printable(detail, kShownReason);
  switch (event) {
    case LineEvent::kOpened:
    case LineEvent::kReattached:
      vanished = false;
      break;
    case LineEvent::kOpenFailed:
      downReason = shown;
      answering = false;
      break;
    case LineEvent::kVanished:
      vanished = true;
      answering = false;
      downReason = "vanished " + shown;
      break;
    case LineEvent::kSilent:
      answering = false;
      break;
    default:
      break;
  }
  TellAll([event, &shown](LineListener& listener) { listener.LineReported(event, shown); });
}

std::string LineSession::LineState() const {
  if (link.connectionState != link::ConnectionState::kUp) return "down: " + downReason;
  if (vanished) return "down: " + downReason;
  return std::string(answering ? kAnswering : kSilent);
}

}  // namespace glzp::daemon
