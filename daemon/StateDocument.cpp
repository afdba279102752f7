#include "daemon/StateDocument.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace glzp::daemon {

namespace {

// Keys in the order the documents are described in, for people reading them.
using json = nlohmann::ordered_json;

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Texts here are printable already; the replacement only guards the document.
std::string Dump(const json& document) {
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A text as a JSON string: printable ASCII without quote or backslash stands as it is,
// as the library would write it; anything else the library writes.
std::string Quoted(std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (!plain) return Dump(json(text));
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace

// Written as text: it is made after every round, and building it as a json value first
// cost the daemon more than all its line and broker work. Strings still go through the
// json library, so the document is the one it would write.
std::string StateHead(const model::ControllerTable& table, std::string_view line) {
  std::string text = "{\"controllers\":[";
  for (int c = 1; c <= model::kControllers; ++c) {
    const auto slot = static_cast<std::size_t>(c);
    if (c > 1) text += ',';
    text += "{\"controller\":" + std::to_string(c);
    for (std::size_t p = 1; p <= model::kParameters; ++p) {
      text += ",\"";
      text += model::TagOf(static_cast<int>(p));
      text += "\":" + std::to_string(table.reportedValue[slot][p]);
    }
    text += ",\"";
    text += model::kDepartureTag;
    text += "\":" + Quoted(table.reportedDeparture[slot]) + '}';
  }
  text += "],\"clock\":" + Quoted(table.reportedClock);
  text += ",\"turnout\":" + std::to_string(table.reportedTurnout);
  text += ",\"line\":" + Quoted(line);
  return text;
}

std::string StateTail(const std::optional<std::string>& lastReport) {
  return ",\"lastReport\":" + (lastReport ? Quoted(*lastReport) : std::string("null")) + '}';
}

std::string StateJson(const model::ControllerTable& table, std::string_view line,
                      const std::optional<std::string>& lastReport) {
  return StateHead(table, line) + StateTail(lastReport);
}

std::vector<std::pair<std::string, std::string>> PlainValues(const model::ControllerTable& table) {
  std::vector<std::pair<std::string, std::string>> values;
  for (int c = 1; c <= model::kControllers; ++c) {
    const auto slot = static_cast<std::size_t>(c);
    const std::string prefix = "controller/" + std::to_string(c) + "/";
    for (std::size_t p = 1; p <= model::kParameters; ++p) {
      values.emplace_back(prefix + model::TagOf(static_cast<int>(p)),
                          std::to_string(table.reportedValue[slot][p]));
    }
    values.emplace_back(prefix + model::kDepartureTag, table.reportedDeparture[slot]);
  }
  values.emplace_back("clock", table.reportedClock);
  values.emplace_back("turnout", std::to_string(table.reportedTurnout));
  return values;
}

std::string CommandEvent(const CommandOutcome& outcome, bool withSender) {
  json document = {{"type", "command"}};
  if (withSender) {
    document["user"] = OrNull(outcome.user);
    document["client"] = OrNull(outcome.client);
  }
  document["command"] = outcome.command;
  document["outcome"] = outcome.outcome;
  document["reason"] = OrNull(outcome.reason);
  document["poll"] = OrNull(outcome.poll);
  return Dump(document);
}

std::string DroppedJson(std::size_t count) {
  return Dump(json{{"type", "dropped"}, {"count", count}});
}

std::string OwnerJson(const Owner& owner) {
  return Dump(json{
      {"host", owner.host}, {"pid", owner.pid}, {"device", owner.device}, {"since", owner.since}});
}

std::string LineEventJson(std::string_view event, std::string_view detail) {
  return Dump(json{{"type", "line"}, {"event", event}, {"detail", detail}});
}

std::string HistoryJson(const std::optional<std::string>& reason) {
  if (!reason) return Dump(json{{"type", "history"}, {"event", "resumed"}});
  return Dump(json{{"type", "history"}, {"event", "stopped"}, {"reason", *reason}});
}

}  // namespace glzp::daemon
