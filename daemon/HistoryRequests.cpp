#include "daemon/HistoryRequests.h"

#include <nlohmann/json.hpp>

#include "history/HistoryFormat.h"
#include "history/When.h"

namespace glzp::daemon {

namespace {

using json = nlohmann::json;
using history::UtcMillis;

constexpr std::size_t kLongestUser = 64;
// Room for the page's end: the cursor and the closing brackets.
constexpr std::size_t kPageTail = 96;

// "2026-12-31T19:15:03.120Z" (the milliseconds may be left out) or milliseconds since
// 1970. Only UTC: glzpd's zone is not the asker's, and "-2h" is glzp-history's alone.
std::optional<UtcMillis> TimeOf(const json& value) {
  if (value.is_number_integer()) return value.get<UtcMillis>();
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  constexpr std::size_t kFraction = 19;  // where ".120" stands
  if (!text.ends_with('Z') || text.size() < kFraction + 1) return std::nullopt;
  UtcMillis millis = 0;
  if (text[kFraction] == '.') {
    const std::string digits = text.substr(kFraction + 1, text.size() - kFraction - 2);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    millis = std::stoi(digits + std::string(3 - digits.size(), '0'));
    text = text.substr(0, kFraction) + "Z";
  }
  const platform::Result<UtcMillis> time = history::ParseWhen(text, 0);
  if (!time) return std::nullopt;
  return *time + millis;
}

}  // namespace

std::variant<HistoryRequest, std::string> ParseHistoryRequest(std::string_view payload) {
  const json request = json::parse(payload, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return "the request is no JSON object";
  HistoryRequest parsed;
  for (const auto& [name, value] : request.items()) {
    if (name == "since" || name == "until" || name == "at") {
      const std::optional<UtcMillis> time = TimeOf(value);
      if (!time) return name + ": not an ISO 8601 UTC time or milliseconds";
      (name == "since"   ? parsed.filter.since
       : name == "until" ? parsed.filter.until
                         : parsed.at) = *time;
    } else if (name == "controller") {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 1 ||
          value.get<std::int64_t>() > history::kControllers) {
        return "controller: not a number from 1 to " + std::to_string(history::kControllers);
      }
      parsed.filter.controller = value.get<int>();
    } else if (name == "user") {
      if (!value.is_string() || value.get<std::string>().size() > kLongestUser) {
        return "user: not a user name";
      }
      parsed.filter.user = value.get<std::string>();
    } else if (name == "limit") {
      if (!value.is_number_integer() || value.get<std::int64_t>() < 1) {
        return "limit: not a number of rows";
      }
      parsed.limit = value.is_number_unsigned() && value.get<std::uint64_t>() < kPageRows
                         ? static_cast<std::size_t>(value.get<std::uint64_t>())
                         : kPageRows;
    } else if (name == "cursor") {
      if (value.is_null()) continue;
      parsed.after =
          value.is_string() ? history::ParseCursor(value.get<std::string>()) : std::nullopt;
      if (!parsed.after) return "cursor: not one of this history's";
    } else {
      return "unknown field: " + json(name).dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  // A table has no filter, page or cursor: the whole of it, at one time.
  if (parsed.at && request.size() > 1) return "at: asks for the table alone";
  return parsed;
}

// The rows go in as long as the page stays under bytes; the first always does (a row
// holds glzpd's own bounded texts), so every page moves the cursor on.
std::string PageAnswer(const history::HistoryPage& page, std::size_t bytes) {
  std::string answer = R"({"rows":[)";
  std::size_t taken = 0;
  for (const history::HistoryRow& row : page.rows) {
    const std::string object = history::JsonRow(row);
    if (taken > 0 && answer.size() + 1 + object.size() + kPageTail > bytes) break;
    answer += (taken > 0 ? "," : "") + object;
    ++taken;
  }
  const bool more = page.more || taken < page.rows.size();
  answer += R"(],"cursor":)";
  answer += more && taken > 0
                ? "\"" + history::CursorText(history::KeyOf(page.rows[taken - 1])) + "\""
                : std::string("null");
  return answer + "}";
}

std::string TableAnswer(const history::TableAt& table) {
  std::string object = history::TableJson(table);
  while (object.ends_with('\n')) object.pop_back();
  return R"({"table":)" + object + "}";
}

std::string ErrorAnswer(std::string_view why) {
  return json{{"error", why}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string HistoryRequests::Answer(std::string_view payload) {
  if (writer == nullptr) return ErrorAnswer("history is off");
  const auto request = ParseHistoryRequest(payload);
  if (const auto* why = std::get_if<std::string>(&request)) return ErrorAnswer(*why);
  const HistoryRequest& asked = std::get<HistoryRequest>(request);
  if (!reader) {
    auto opened = history::HistoryReader::Open(writer->Path(), kBusyMillis);
    if (!opened) {
      log.Line("history: cannot read for a request: " + opened.Failure().Text());
      return ErrorAnswer("history cannot be read now");
    }
    reader.emplace(std::move(*opened));
  }
  if (asked.at) {
    const auto table = reader->Table(*asked.at);
    if (!table) return Unread(table.Failure());
    std::string answer = TableAnswer(*table);
    // The reports' values are short; a table past the bound was not written by glzpd.
    return answer.size() <= kPageBytes ? answer : ErrorAnswer("the table is too long");
  }
  const auto page = reader->Page(asked.filter, asked.after, asked.limit);
  if (!page) return Unread(page.Failure());
  return PageAnswer(*page);
}

// Opened again at the next request: the file may have been replaced or repaired.
std::string HistoryRequests::Unread(const platform::Outcome& failure) {
  log.Line("history: cannot read for a request: " + failure.Text());
  reader.reset();
  return ErrorAnswer("history cannot be read now");
}

}  // namespace glzp::daemon
