#include "link/StatusParser.h"

#include <array>
#include <string_view>

#include "link/CentralUnitLink.h"
#include "platform/CompilerQuirks.h"
#include "ui/DecimalConversion.h"

namespace glzp::link {

namespace {

constexpr char kCommentStart = ';';
constexpr char kCarriageReturn = '\r';
constexpr std::string_view kValueCharacters = "1234567890.:";

// Where the field of a tag lands when its separator comes.
enum class Target { Controller, Parameter, Departure, Clock, Turnout };

struct TagRule {
  char tag;
  Target target;
  int parameter;  // 1..8 for Target::Parameter
};

constexpr std::array<TagRule, 12> kTagRules{{
    {'R', Target::Controller, 0},
    {'A', Target::Parameter, 1},
    {'G', Target::Parameter, 2},
    {'M', Target::Parameter, 3},
    {'E', Target::Parameter, 4},
    {'L', Target::Parameter, 5},
    {'F', Target::Parameter, 6},
    {'H', Target::Parameter, 7},
    {'U', Target::Parameter, 8},
    {'Y', Target::Departure, 0},
    {'Z', Target::Clock, 0},
    {'W', Target::Turnout, 0},
}};

// The rule of a tag letter, or nullptr for a letter that is no tag.
const TagRule* FindTag(char c) {
  for (const TagRule& rule : kTagRules) {
    if (rule.tag == c) return &rule;
  }
  return nullptr;
}

bool IsIn(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

// Y and Z keep their text; every other field, and a value without a tag, is a number.
bool IsNumeric(const TagRule* rule) {
  return !rule || (rule->target != Target::Departure && rule->target != Target::Clock);
}

// Per-controller stores land only in the table's slots; a controller number beyond
// them (as "R9" gives) drops the store, so nothing outside the table is touched.
void Store(model::ControllerTable& table, const TagRule& rule, std::int16_t number,
           const std::string& text) {
  const int controller = table.currentController;
  switch (rule.target) {
    case Target::Controller:
      table.currentController = number;
      break;
    case Target::Parameter:
      if (model::ControllerTable::HasController(controller)) {
        table.reportedValue[controller][rule.parameter] = number;
      }
      break;
    case Target::Departure:
      if (model::ControllerTable::HasController(controller)) {
        table.reportedDeparture[controller] = text;
      }
      break;
    case Target::Clock:
      table.reportedClock = text;
      break;
    case Target::Turnout:
      table.reportedTurnout = number;
      break;
  }
}

}  // namespace

void StatusParser::Run(CentralUnitLink& link) {
  link.noAnswerCount = 0;
  while (!link.ReceiveQueueEmpty()) Handle(link.TakeCharacter()[0]);
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
void StatusParser::Handle(char c) {
  if (commentFlag) {
    // The carriage return that closes a comment ends no field.
    if (c == kCarriageReturn) commentFlag = false;
    return;
  }
  if (c == kCommentStart) {
    currentTag.clear();
    valueText.clear();
    commentFlag = true;
    return;
  }
  if (FindTag(c)) {
    currentTag.assign(1, c);
    valueText.clear();
    return;
  }
  if (IsIn(kValueCharacters, c)) {
    if (valueText.size() < kMaxValueText) valueText.push_back(c);
    return;
  }
  if (!IsIn(separators, c)) return;

  const TagRule* rule = currentTag.empty() ? nullptr : FindTag(currentTag.front());
  if (IsNumeric(rule)) lastNumber = ui::DecimalToInt16(valueText);
  if (rule) Store(table, *rule, lastNumber, valueText);
  currentTag.clear();
  valueText.clear();
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace glzp::link
