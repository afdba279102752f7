// glzpd's answers to questions about its history over the broker. A request is a JSON
// filter as glzp-history takes one (since, until as ISO 8601 UTC or milliseconds,
// controller, user, limit, cursor); its answer is one JSON message, a page of rows in
// glzp-history's JSON and the cursor of the next page, or {"error": why}. A request of
// "at" alone asks for the whole table as it stood then, answered as {"table": ...} in
// glzp-history --at's JSON. An answer is bounded in rows (kPageRows) and in bytes
// (kPageBytes, so the answer with its topic and correlation data stays under the
// broker's max_packet_size of 16 KiB), and is read on a read-only connection of its own
// that never waits long for a lock, so one request costs the round little.
//   ParseHistoryRequest  the request, or why it is none
//   PageAnswer           a page as the answer's payload
//   TableAnswer          the table at a time as the answer's payload
//   HistoryRequests      the answers of a glzpd (none while the history is off)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "daemon/DaemonLog.h"
#include "history/HistoryPage.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"

namespace glzp::daemon {

inline constexpr std::size_t kPageRows = 200;
inline constexpr std::size_t kPageBytes = 12'288;

struct HistoryRequest {
  history::HistoryFilter filter;
  std::optional<history::PageKey> after;
  std::size_t limit = kPageRows;         // a larger one asked for is cut to kPageRows
  std::optional<history::UtcMillis> at;  // the table at this time instead of rows
};

std::variant<HistoryRequest, std::string> ParseHistoryRequest(std::string_view payload);
std::string PageAnswer(const history::HistoryPage& page, std::size_t bytes = kPageBytes);
std::string TableAnswer(const history::TableAt& table);
std::string ErrorAnswer(std::string_view why);

class HistoryRequests {
 public:
  // The longest a page's read waits for glzpd's own checkpoint.
  static constexpr int kBusyMillis = 5;

  HistoryRequests(const history::HistoryWriter* writer, Log& log) : writer(writer), log(log) {}

  std::string Answer(std::string_view payload);

 private:
  std::string Unread(const platform::Outcome& failure);

  const history::HistoryWriter* writer;
  Log& log;
  std::optional<history::HistoryReader> reader;  // opened at the first request
};

}  // namespace glzp::daemon
