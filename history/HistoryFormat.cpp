/*
 * Turns history rows, and the table at one time, into finished strings. The text form works in two
 * passes: TextCells makes every row printable first, then TextRows measures the columns and
 * Aligned pads them, so all the rows are held in memory at once. JSON and CSV need no measuring
 * and are built row by row, with RowJson choosing the keys by the row's kind and CsvLine filling
 * one fixed set of columns. Both table forms take their tags from ControllerTags, so they agree on
 * which values appear and in what order.
 */
#include "history/HistoryFormat.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "model/ParameterCatalogue.h"

namespace glzp::history {

namespace {

using json = nlohmann::ordered_json;

// For an event the view points into the row's own eventKind, so the row must outlive the result.
std::string_view KindName(const HistoryRow& row) {
  switch (row.kind) {
    case RowKind::kChange:
      return "change";
    case RowKind::kCommand:
      return "command";
    case RowKind::kEvent:
      return row.eventKind;
  }
  return {};
}

// One line on a terminal whatever a field holds: C0 controls, DEL and the C1 controls
// (UTF-8 C2 80..C2 9F) become '?'.
std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte above 0x7F would compare as negative, fall below 0x20 and turn
    // every accented letter into '?'; the cast prevents that.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      shown += '?';
      ++i;
    } else {
      shown += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
  }
  return shown;
}

// Characters on the screen: UTF-8 continuation bytes take no column.
std::size_t Width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// User "anna" with client "web" gives "anna (web)", the client alone gives "(web)", and neither
// gives an empty cell.
std::string Who(const HistoryRow& row) {
  std::string who = row.user.value_or("");
  if (row.client) who += (who.empty() ? "(" : " (") + *row.client + ")";
  return who;
}

constexpr std::size_t kTextColumns = 10;
constexpr std::array<std::string_view, kTextColumns> kTextHeader{
    "time", "kind", "ctl", "par", "from -> to", "who", "command", "outcome", "reason", "poll"};

std::array<std::string, kTextColumns> TextCells(const HistoryRow& row) {
  std::array<std::string, kTextColumns> cells;
  cells[0] = LocalText(row.time);
  cells[1] = KindName(row);
  if (row.controller) cells[2] = std::to_string(*row.controller);
  cells[3] = row.parameter;
  // Only a change has an arrow; a first report, which has no earlier value, reads "(first) -> 12".
  if (row.kind == RowKind::kChange) cells[4] = row.from.value_or("(first)") + " -> " + row.to;
  cells[5] = Who(row);
  cells[6] = row.command;
  // An event's own word stands where a command's outcome does.
  cells[7] = row.kind == RowKind::kEvent ? row.event : row.outcome;
  cells[8] = row.reason.value_or("");
  if (row.poll) cells[9] = std::to_string(*row.poll);
  // Done last, so that cells joined from several fields are covered too, and the strings measured
  // for width are the ones printed.
  for (std::string& cell : cells) cell = Shown(cell);
  return cells;
}

// Each width must be at least that of its cell: the subtraction is unsigned and would wrap to a
// huge count. A cell of 2 columns in a column of 7 gets 7 - 2 + 2 = 7 spaces, the last 2 being the
// gap.
void Aligned(std::string& out, const std::array<std::string, kTextColumns>& cells,
             const std::array<std::size_t, kTextColumns>& widths) {
  std::string line;
  for (std::size_t i = 0; i < kTextColumns; ++i) {
    line += cells[i];
    if (i + 1 < kTextColumns) line.append(widths[i] - Width(cells[i]) + 2, ' ');
  }
  // Empty cells at the end leave only padding, which is cut. On a line of nothing but spaces the
  // search gives npos, and npos + 1 is 0, so the whole line goes.
  line.erase(line.find_last_not_of(' ') + 1);
  out += line + "\n";
}

// Keeps the key with a null when there is no value, so a program can count on finding it.
void Put(json& object, const char* key, const std::optional<std::string>& value) {
  object[key] = value ? json(*value) : json(nullptr);
}

// The ordered JSON type keeps keys as inserted, so the order of these assignments is the order in
// the output.
json RowJson(const HistoryRow& row) {
  json object;
  object["time"] = UtcText(row.time);
  object["kind"] = KindName(row);
  switch (row.kind) {
    case RowKind::kChange:
      if (row.controller) object["controller"] = *row.controller;
      object["parameter"] = row.parameter;
      Put(object, "from", row.from);
      object["to"] = row.to;
      break;
    case RowKind::kCommand:
      if (row.number) object["number"] = *row.number;
      if (row.controller) object["controller"] = *row.controller;
      Put(object, "user", row.user);
      Put(object, "client", row.client);
      object["command"] = row.command;
      object["outcome"] = row.outcome;
      break;
    case RowKind::kEvent:
      object["event"] = row.event;
      break;
  }
  // Unlike the fields that go through Put, these two keys are left out when there is no value.
  if (row.reason) object["reason"] = *row.reason;
  if (row.poll) object["poll"] = *row.poll;
  return object;
}

std::string Dumped(const json& object) {
  // Bytes that are no UTF-8 are shown as U+FFFD rather than ending the listing.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The names stand in the same order as the cells in CsvLine; a new column has to go into both at
// the same position.
constexpr std::array<std::string_view, 14> kCsvHeader{
    "time",   "kind", "event",  "controller", "parameter", "from",   "to",
    "number", "user", "client", "command",    "outcome",   "reason", "poll"};

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A spreadsheet takes a cell that begins so as a formula.
std::string Defused(const std::optional<std::string>& text) {
  if (!text) return {};
  if (!text->empty() &&
      std::string_view("=+-@\t\r").find(text->front()) != std::string_view::npos) {
    // Applied before CsvField, so the apostrophe ends up inside any quotes: =A,B becomes "'=A,B".
    return "'" + *text;
  }
  return *text;
}

std::string Number(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : std::string();
}

std::string CsvLine(const HistoryRow& row) {
  const bool change = row.kind == RowKind::kChange;
  const std::array<std::string, kCsvHeader.size()> cells{UtcText(row.time),
                                                         std::string(KindName(row)),
                                                         row.event,
                                                         Number(row.controller),
                                                         row.parameter,
                                                         row.from.value_or(""),
                                                         change ? row.to : std::string(),
                                                         Number(row.number),
                                                         Defused(row.user),
                                                         Defused(row.client),
                                                         Defused(row.command),
                                                         row.outcome,
                                                         Defused(row.reason),
                                                         Number(row.poll)};
  std::string line;
  // An empty line marks the first cell. That works because the time stands first; an empty first
  // cell would lose its comma and shift the columns.
  for (const std::string& cell : cells) line += (line.empty() ? "" : ",") + CsvField(cell);
  return line + "\r\n";
}

// The tags of a controller's row, in the catalogue's order.
std::vector<char> ControllerTags() {
  std::vector<char> tags;
  for (const model::CatalogueRow& row : model::kCatalogueRows) {
    // The clock and the turnout belong to no single controller; the table holds them in fields of
    // their own.
    if (row.item == model::TagItem::kParameter || row.item == model::TagItem::kDeparture) {
      tags.push_back(row.tag);
    }
  }
  return tags;
}

}  // namespace

std::string TextRows(const std::vector<HistoryRow>& rows) {
  std::vector<std::array<std::string, kTextColumns>> lines;
  lines.reserve(rows.size() + 1);
  lines.emplace_back();
  // The header is measured as an ordinary line, so no column is narrower than its name; without
  // rows it is printed alone.
  std::copy(kTextHeader.begin(), kTextHeader.end(), lines.front().begin());
  for (const HistoryRow& row : rows) lines.push_back(TextCells(row));
  std::array<std::size_t, kTextColumns> widths{};
  for (const auto& cells : lines) {
    for (std::size_t i = 0; i < kTextColumns; ++i) widths[i] = std::max(widths[i], Width(cells[i]));
  }
  std::string out;
  for (const auto& cells : lines) Aligned(out, cells, widths);
  return out;
}

// No rows give an empty string, whereas the text and CSV forms still print their header.
std::string JsonRows(const std::vector<HistoryRow>& rows) {
  std::string out;
  for (const HistoryRow& row : rows) out += JsonRow(row) + "\n";
  return out;
}

std::string JsonRow(const HistoryRow& row) {
  return Dumped(RowJson(row));
}

std::string CsvRows(const std::vector<HistoryRow>& rows) {
  std::string out;
  for (const std::string_view name : kCsvHeader)
    out += (out.empty() ? "" : ",") + std::string(name);
  out += "\r\n";
  for (const HistoryRow& row : rows) out += CsvLine(row);
  return out;
}

std::string TableText(const TableAt& table) {
  const std::vector<char> tags = ControllerTags();
  // Starting at 1 leaves room for the tag letter and for "-", and keeps the widths[i] - 1 below
  // from wrapping.
  std::vector<std::size_t> widths(tags.size(), 1);
  for (const auto& values : table.controllers) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (const auto found = values.find(tags[i]); found != values.end()) {
        // Measures the text after Shown, as it is printed; a widest value of "12.5" makes the
        // column 4 wide, so its tag is followed by 3 spaces.
        widths[i] = std::max(widths[i], Width(Shown(found->second)));
      }
    }
  }
  std::string out = "The table at " + LocalText(table.time) + "\n";
  std::string header = "R";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    header += "  " + std::string(1, tags[i]) + std::string(widths[i] - 1, ' ');
  }
  header.erase(header.find_last_not_of(' ') + 1);
  out += header + "\n";
  for (int controller = 1; controller <= kControllers; ++controller) {
    const auto& values = table.controllers[static_cast<std::size_t>(controller - 1)];
    std::string line = std::to_string(controller);
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const auto found = values.find(tags[i]);
      const std::string cell = found != values.end() ? Shown(found->second) : "-";
      line += "  " + cell + std::string(widths[i] - Width(cell), ' ');
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  out += "clock (Z) " + Shown(table.clock.value_or("-")) + ", turnout (W) " +
         Shown(table.turnout.value_or("-")) + "\n";
  return out;
}

std::string TableJson(const TableAt& table) {
  json object;
  object["time"] = UtcText(table.time);
  const std::vector<char> tags = ControllerTags();
  json controllers = json::array();
  for (int controller = 1; controller <= kControllers; ++controller) {
    const auto& reported = table.controllers[static_cast<std::size_t>(controller - 1)];
    json values;
    // A controller with nothing reported still gets its object, holding just its number; a tag
    // without a value is left out rather than null.
    values["controller"] = controller;
    for (const char tag : tags) {
      if (const auto found = reported.find(tag); found != reported.end()) {
        values[std::string(1, tag)] = found->second;
      }
    }
    controllers.push_back(std::move(values));
  }
  object["controllers"] = std::move(controllers);
  Put(object, "clock", table.clock);
  Put(object, "turnout", table.turnout);
  return Dumped(object) + "\n";
}

}  // namespace glzp::history
