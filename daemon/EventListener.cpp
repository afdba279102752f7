#include "daemon/EventListener.h"

#include <optional>
#include <utility>

#include "platform/trace/TraceFormat.h"

namespace glzp::daemon {

void EventListener::Started(bool lineUp) {
  parts.log.Line("started on layout " + parts.layout + ", line " + (lineUp ? "open" : "down"));
}

void EventListener::Ending(bool k1Sent) {
  parts.log.Line(k1Sent ? "ending: K1 sent" : "ending: K1 not sent, line down");
}

void EventListener::LineReported(platform::LineEvent event, std::string_view detail) {
  const std::string_view word = platform::trace::KindWord(event);
  parts.log.Line("line: " + std::string(word) + (detail.empty() ? "" : " " + std::string(detail)));
  parts.publisher.Event({parts.topics.Of("event"), LineEventJson(word, detail), {}});
}

// The log and those who may act on it hear who sent it; the public event does not say,
// as a client id is what a reader would need to take the sender's session. The sender
// hears it on its own topic, and again should it send the same id once more.
void EventListener::CommandChanged(const Command& command) {
  const Sender& sender = command.sender;
  const CommandOutcome outcome{
      sender.user,
      sender.client,
      command.line,
      std::string(OutcomeWord(command.outcome)),
      command.outcome == Outcome::kRefused ? std::optional(command.reason) : std::nullopt,
      command.outcome == Outcome::kSent ? std::optional(command.poll) : std::nullopt};
  std::string line = "command " + outcome.outcome + ": \"" + outcome.command + "\"";
  if (outcome.user) line += " from " + *outcome.user + "/" + outcome.client.value_or("");
  if (outcome.reason) line += ": " + *outcome.reason;
  if (outcome.poll) line += " with poll " + std::to_string(*outcome.poll);
  parts.log.Line(line);
  parts.publisher.Event({parts.topics.Of("event"), CommandEvent(outcome, false), {}});
  std::string event = CommandEvent(outcome, true);
  parts.publisher.Event({parts.topics.Of("audit"), event, {}});
  if (!sender.answer.responseTopic.empty()) {
    parts.publisher.Event(
        {sender.answer.responseTopic, event, {{}, sender.answer.correlationData, 0}});
  }
  if (!command.id.empty()) {
    parts.answered.Remember({sender.user.value_or(""), sender.client.value_or(""), command.id},
                            std::move(event), parts.clock.Now());
  }
}

}  // namespace glzp::daemon
