// What the daemon publishes about the layout, as topic names and payloads: the whole
// table as one JSON document, its plain values one topic each, and the events. Pure.
//   StateJson      the state document: every controller, clock, turnout, line, last report
//   StateHead      the document up to the time of the last report, StateTail the rest
//   PlainValues    the plain values, each with its topic under the layout
//   CommandEvent   the event of a command's outcome, with or without who sent it
//   LineEventJson  the event of something on the line
//   DroppedJson    the event that says how many events were dropped
//   HistoryJson    the event that the history stopped (with why) or resumed
//   OwnerJson      who serves the layout, from where
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ControllerTable.h"

namespace glzp::daemon {

// lastReport: the ISO-8601 UTC time of the latest report, or nothing before the first.
std::string StateJson(const model::ControllerTable& table, std::string_view line,
                      const std::optional<std::string>& lastReport);
// The document in two parts, StateHead + StateTail == StateJson: the head changes with the
// table and the line only, so a still layout's document is made again from its tail.
std::string StateHead(const model::ControllerTable& table, std::string_view line);
std::string StateTail(const std::optional<std::string>& lastReport);

// "controller/N/P" (N 1..8, P one of A G M E L F H U Y), "clock", "turnout".
std::vector<std::pair<std::string, std::string>> PlainValues(const model::ControllerTable& table);

struct CommandOutcome {
  std::optional<std::string> user;  // as the broker knows the sender; none on plain topics
  std::optional<std::string> client;
  std::string command;                // as received, made printable and bounded
  std::string outcome;                // "queued", "sent" or "refused"
  std::optional<std::string> reason;  // with "refused"
  std::optional<long> poll;           // with "sent": the poll it went in front of
};
// Without the sender for those who may only read: a client id is what takes a session.
std::string CommandEvent(const CommandOutcome& outcome, bool withSender = true);

// event: the line event's word ("SILENT"); detail made printable.
std::string LineEventJson(std::string_view event, std::string_view detail);
std::string DroppedJson(std::size_t count);
// reason: why writing stopped; none when it resumed.
std::string HistoryJson(const std::optional<std::string>& reason);

struct Owner {
  std::string host;
  long pid = 0;
  std::string device;
  std::string since;  // ISO-8601 UTC
};
std::string OwnerJson(const Owner& owner);

}  // namespace glzp::daemon
