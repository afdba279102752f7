/*
 * Gives each row a sortable place and turns that place into a cursor and back: time 5000, a
 * command, id 42 is "5000.1.42".
 */
#include "history/HistoryPage.h"

#include <charconv>

namespace glzp::history {

namespace {

// One decimal number at the start of text, up to a separator or the end.
template <typename Number>
bool Take(std::string_view& text, Number& value, bool last) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // Stops on no digits or a number too large for its type; from_chars takes no leading space or
  // plus sign.
  if (error != std::errc() || at == text.data()) return false;
  // The last number must use up the text, so "5000.1.42x" is refused.
  if (last) return at == end;
  if (at == end || *at != '.') return false;
  text.remove_prefix(static_cast<std::size_t>(at - text.data()) + 1);
  return true;
}

}  // namespace

// These ranks also decide the bounds in the reader's SQL.
int RankOf(RowKind kind) {
  switch (kind) {
    case RowKind::kEvent:
      return 0;
    case RowKind::kCommand:
      return 1;
    case RowKind::kChange:
      return 2;
  }
  return 0;
}

PageKey KeyOf(const HistoryRow& row) {
  return {row.time, RankOf(row.kind), row.id};
}

std::string CursorText(const PageKey& key) {
  return std::to_string(key.time) + "." + std::to_string(key.rank) + "." + std::to_string(key.id);
}

std::optional<PageKey> ParseCursor(std::string_view text) {
  PageKey key;
  if (!Take(text, key.time, false) || !Take(text, key.rank, false) || !Take(text, key.id, true)) {
    return std::nullopt;
  }
  if (key.rank < 0 || key.rank > 2 || key.id < 0) return std::nullopt;
  return key;
}

}  // namespace glzp::history
