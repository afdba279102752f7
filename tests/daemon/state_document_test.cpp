// The state document as text: the same bytes the json library writes for the same
// document, for a table never reported and for one whose texts need escaping.
#include "daemon/StateDocument.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"

namespace glzp::daemon {
namespace {

using json = nlohmann::ordered_json;

// The document built as a json value, key by key in the documented order.
std::string AsLibraryWritesIt(const model::ControllerTable& table, const std::string& line,
                              const std::optional<std::string>& lastReport) {
  // Parameters count from 1 and names from 0, hence p - 1 below: parameter 1 is "A" and parameter
  // 8 is "U".
  static constexpr const char* kNames[] = {"A", "G", "M", "E", "L", "F", "H", "U"};
  json controllers = json::array();
  for (int c = 1; c <= model::kControllers; ++c) {
    const auto slot = static_cast<std::size_t>(c);
    // A single pair led by a string becomes an object, not an array. ordered_json keeps insertion
    // order, so "controller" stays in front and "Y" comes last.
    json entry = {{"controller", c}};
    for (std::size_t p = 1; p <= model::kParameters; ++p) {
      entry[kNames[p - 1]] = table.reportedValue[slot][p];
    }
    entry["Y"] = table.reportedDeparture[slot];
    controllers.push_back(std::move(entry));
  }
  const json document = {{"controllers", std::move(controllers)},
                         {"clock", table.reportedClock},
                         {"turnout", table.reportedTurnout},
                         {"line", line},
                         {"lastReport", lastReport ? json(*lastReport) : json(nullptr)}};
  // Indent -1 gives one line without spaces, and false leaves non-ASCII text unescaped. The
  // replace handler puts U+FFFD for invalid UTF-8, where the default would throw on controller 3's
  // departure below.
  return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(StateDocument, TheTextIsTheDocumentTheJsonLibraryWrites) {
  model::ParameterCatalogue catalogue;
  model::ControllerTable fresh;
  model::InitTables(catalogue, fresh);

  model::ControllerTable reported = fresh;
  for (std::size_t c = 1; c <= model::kControllers; ++c) {
    for (std::size_t p = 1; p <= model::kParameters; ++p) {
      // Runs from -29 (c = 1, p = 1) to 48 (c = 8, p = 8), so both signs are written. The sum is
      // unsigned and wraps below zero; the cast brings the negative value back.
      reported.reportedValue[c][p] = static_cast<std::int16_t>(c * 10 + p - 40);
    }
    reported.reportedDeparture[c] = "06:" + std::to_string(c) + "0";
  }
  // A quote, a backslash and a control character each need their own kind of escape.
  reported.reportedDeparture[2] = "a\"b\\c\x01";
  // 0xE1 opens a three-byte UTF-8 sequence, and the space after it cannot continue one.
  reported.reportedDeparture[3] = "\xE1 not UTF-8";
  reported.reportedClock = "12:34:56";
  reported.reportedTurnout = 640;

  struct Case {
    const char* name;
    const model::ControllerTable& table;
    std::string line;
    std::optional<std::string> lastReport;
  };
  const Case cases[] = {
      {"never reported", fresh, "down: not opened yet", std::nullopt},
      {"texts to escape", reported, "answering", "2026-12-31T16:45:00Z"},
  };
  for (const Case& c : cases) {
    // Compared as strings, not parsed values, so key order, spacing and escapes must match too.
    EXPECT_EQ(StateJson(c.table, c.line, c.lastReport),
              AsLibraryWritesIt(c.table, c.line, c.lastReport))
        << c.name;
  }
}

}  // namespace
}  // namespace glzp::daemon
