// The status parser, byte by byte from the start-up table: after every byte only the
// one reported item its tag names may have changed, and only at a separator; numbers
// are the field's leading digits clamped to the 16-bit range (no sign can arrive, so
// none is ever negative); texts hold value characters only and stay within bounds;
// per-controller stores land only on controllers 0..8.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/checks/Checks.h"
#include "link/StatusParser.h"
#include "model/ControllerTable.h"
#include "model/ParameterCatalogue.h"

namespace glzp::fuzz {

namespace {

using model::ControllerTable;

constexpr std::string_view kTags = "RAGMELFHUYZW";
constexpr std::string_view kParameterTags = "AGMELFHU";  // parameters 1..8
constexpr std::string_view kValueCharacters = "0123456789.:";
constexpr int kLargest = 32767;

bool OnlyValueCharacters(std::string_view text) {
  return text.find_first_not_of(kValueCharacters) == std::string_view::npos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The numbers a value text may give: its leading digits, clamped, and one more where a
// fraction may round them up.
bool NumberFits(std::string_view text, int number) {
  int whole = 0;
  std::size_t i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    whole = std::min(whole * 10 + (text[i] - '0'), kLargest + 1);
  }
  const bool fraction = i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1]);
  const int low = std::min(whole, kLargest);
  const int high = std::min(whole + (fraction ? 1 : 0), kLargest);
  return number >= low && number <= high;
}

// What the parser may write: the reported copies and the current controller.
struct Reported {
  model::PerCell<std::int16_t> value;
  model::PerController<std::string> departure;
  std::string clock;
  std::int16_t turnout;
  std::int16_t currentController;

  explicit Reported(const ControllerTable& t)
      : value(t.reportedValue),
        departure(t.reportedDeparture),
        clock(t.reportedClock),
        turnout(t.reportedTurnout),
        currentController(t.currentController) {}
  bool SameAs(const ControllerTable& t) const {
    return value == t.reportedValue && departure == t.reportedDeparture &&
           clock == t.reportedClock && turnout == t.reportedTurnout &&
           currentController == t.currentController;
  }
};

// The reported items that differ between two tables, by name.
std::string ChangedItems(const Reported& r, const ControllerTable& b) {
  std::string changed;
  if (r.SameAs(b)) return changed;
  ControllerTable a;
  a.reportedValue = r.value;
  a.reportedDeparture = r.departure;
  a.reportedClock = r.clock;
  a.reportedTurnout = r.turnout;
  a.currentController = r.currentController;
  if (a.currentController != b.currentController) changed += " currentController";
  for (int c = 0; c <= model::kControllers; ++c) {
    for (int p = 0; p <= model::kParameters; ++p) {
      if (a.reportedValue[c][p] != b.reportedValue[c][p]) {
        changed += " reportedValue[" + std::to_string(c) + "][" + std::to_string(p) + "]";
      }
    }
    if (a.reportedDeparture[c] != b.reportedDeparture[c]) {
      changed += " reportedDeparture[" + std::to_string(c) + "]";
    }
  }
  if (a.reportedClock != b.reportedClock) changed += " reportedClock";
  if (a.reportedTurnout != b.reportedTurnout) changed += " reportedTurnout";
  return changed;
}

// The one item a field of the tag may store into, by name as ChangedItems gives it,
// and whether it holds what the field brought; empty where nothing may change.
struct Store {
  std::string item;
  bool holdsField = true;
};

Store ExpectedStore(char tag, const ControllerTable& after, const link::StatusParser& parser,
                    int controller, const std::string& field) {
  const bool inTable = controller >= 0 && controller <= model::kControllers;
  const std::size_t parameter = kParameterTags.find(tag);
  if (tag == 'R') return {" currentController", after.currentController == parser.lastNumber};
  if (tag == 'Z') return {" reportedClock", after.reportedClock == field};
  if (tag == 'W') return {" reportedTurnout", after.reportedTurnout == parser.lastNumber};
  if (!inTable) return {};
  const std::string c = std::to_string(controller);
  if (tag == 'Y') {
    return {" reportedDeparture[" + c + "]", after.reportedDeparture[controller] == field};
  }
  if (parameter != std::string_view::npos) {
    const int p = static_cast<int>(parameter) + 1;
    return {" reportedValue[" + c + "][" + std::to_string(p) + "]",
            after.reportedValue[controller][p] == parser.lastNumber};
  }
  return {};
}

std::string CheckParser(const link::StatusParser& parser) {
  if (parser.currentTag.size() > 1 ||
      (!parser.currentTag.empty() && kTags.find(parser.currentTag[0]) == std::string_view::npos)) {
    return "current tag is not a tag";
  }
  if (parser.valueText.size() > link::StatusParser::kMaxValueText ||
      !OnlyValueCharacters(parser.valueText)) {
    return "value text out of bounds";
  }
  if (parser.separators != ",\r") return "separator set changed";
  if (parser.lastNumber < 0) return "negative number";
  return {};
}

// The reported copies, checked after each store.
std::string CheckState(const ControllerTable& table, const ControllerTable& start,
                       const link::StatusParser& parser) {
  if (parser.lastNumber < 0 || table.currentController < 0 || table.reportedTurnout < 0) {
    return "negative number";
  }
  for (int c = 0; c <= model::kControllers; ++c) {
    for (int p = 0; p <= model::kParameters; ++p) {
      if (table.reportedValue[c][p] < 0) return "negative reported value";
    }
    const std::string& departure = table.reportedDeparture[c];
    if (departure != start.reportedDeparture[c] &&
        (departure.size() > link::StatusParser::kMaxValueText || !OnlyValueCharacters(departure))) {
      return "departure text out of bounds";
    }
  }
  if (table.reportedClock != start.reportedClock &&
      (table.reportedClock.size() > link::StatusParser::kMaxValueText ||
       !OnlyValueCharacters(table.reportedClock))) {
    return "clock text out of bounds";
  }
  return {};
}

}  // namespace

std::string CheckStatusParser(Input input) {
  model::ParameterCatalogue catalogue;
  ControllerTable table;
  model::InitTables(catalogue, table);
  const ControllerTable start = table;
  link::StatusParser parser(table);
  Reported before(table);  // as it was before the byte in hand

  for (std::size_t at = 0; at < input.size(); ++at) {
    const char c = static_cast<char>(input[at]);
    std::string tag = parser.currentTag;
    const std::string field = parser.valueText;
    const bool endsField = !parser.commentFlag && parser.separators.find(c) != std::string::npos;
    parser.Handle(c);

    const std::string changed = ChangedItems(before, table);
    const auto where = [at] { return " at byte " + std::to_string(at); };
    if (!endsField && !changed.empty()) return "stored without a separator:" + changed + where();
    if (endsField) {
      const bool numeric = tag.empty() || (tag[0] != 'Y' && tag[0] != 'Z');
      if (numeric && !NumberFits(field, parser.lastNumber)) {
        return "number " + std::to_string(parser.lastNumber) + " from \"" + field + "\"" + where();
      }
      const Store store =
          tag.empty() ? Store{}
                      : ExpectedStore(tag[0], table, parser, before.currentController, field);
      if (!changed.empty() && changed != store.item) {
        return "stored into" + changed + " for tag " + tag.append(where());
      }
      if (!store.holdsField) return "store of tag " + tag + " lost its field" + where();
    }
    if (!changed.empty()) {
      if (std::string broken = CheckState(table, start, parser); !broken.empty()) {
        return broken + where();
      }
      before = Reported(table);
    }
    if (std::string broken = CheckParser(parser); !broken.empty()) return broken + where();
  }
  return {};
}

}  // namespace glzp::fuzz
