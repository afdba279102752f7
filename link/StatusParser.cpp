#include "link/StatusParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "link/CentralUnitLink.h"
#include "platform/base/CompilerQuirks.h"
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

// What a received character is to the parser. Separators are not here: their set is
// given at start-up, and a character of one of these kinds is never taken as one.
enum class Kind : std::uint8_t { kOther, kCommentStart, kTag, kValue };

struct CharacterKind {
  Kind kind = Kind::kOther;
  std::uint8_t rule = 0;  // index into kTagRules for Kind::kTag
};

// Every byte's kind, looked up once per character instead of searching the rules.
constexpr std::array<CharacterKind, 256> MakeKinds() {
  std::array<CharacterKind, 256> kinds{};
  for (const char c : kValueCharacters) {
    kinds[static_cast<unsigned char>(c)].kind = Kind::kValue;
  }
  for (std::size_t i = 0; i < kTagRules.size(); ++i) {
    kinds[static_cast<unsigned char>(kTagRules[i].tag)] = {Kind::kTag,
                                                           static_cast<std::uint8_t>(i)};
  }
  kinds[static_cast<unsigned char>(kCommentStart)].kind = Kind::kCommentStart;
  return kinds;
}

constexpr std::array<CharacterKind, 256> kKinds = MakeKinds();

const CharacterKind& KindOf(char c) {
  return kKinds[static_cast<unsigned char>(c)];
}

// The rule of a tag letter, or nullptr for a letter that is no tag.
const TagRule* FindTag(char c) {
  const CharacterKind& kind = KindOf(c);
  return kind.kind == Kind::kTag ? &kTagRules[kind.rule] : nullptr;
}

// A plain loop: the set has a character or two, too few to pay for a library search.
bool IsSeparator(std::string_view set, char c) {
  return std::any_of(set.begin(), set.end(), [c](char s) { return s == c; });
}

// Y and Z keep their text; every other field, and a value without a tag, is a number.
bool IsNumeric(const TagRule* rule) {
  return !rule || (rule->target != Target::Departure && rule->target != Target::Clock);
}

// Per-controller stores land only in the table's slots; a controller number beyond
// them (as "R9" gives) drops the store, so nothing outside the table is touched.
void Store(model::ControllerTable& table, const TagRule& rule, std::int16_t number,
           std::string_view text) {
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
  // The queue hands over what lies together in its ring, so a run costs two calls at
  // most instead of two a character.
  for (std::string_view run = link.ReceivedRun(); !run.empty(); run = link.ReceivedRun()) {
    if (link.receivedText) link.receivedText(run);
    Feed(run);
    link.DropReceived(run.size());
  }
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
void StatusParser::Handle(char c) {
  if (commentFlag) {
    // The carriage return that closes a comment ends no field.
    if (c == kCarriageReturn) commentFlag = false;
    return;
  }
  const CharacterKind& kind = KindOf(c);
  switch (kind.kind) {
    case Kind::kCommentStart:
      currentTag.clear();
      valueText.clear();
      commentFlag = true;
      return;
    case Kind::kTag:
      currentTag.clear();
      currentTag.push_back(c);
      valueText.clear();
      return;
    case Kind::kValue:
      if (valueText.size() < kMaxValueText) valueText.push_back(c);
      return;
    case Kind::kOther:
      break;
  }
  if (!IsSeparator(separators, c)) return;

  const TagRule* rule = currentTag.empty() ? nullptr : FindTag(currentTag.front());
  if (IsNumeric(rule)) lastNumber = ui::DecimalToInt16(valueText);
  if (rule) Store(table, *rule, lastNumber, valueText);
  currentTag.clear();
  valueText.clear();
}

void StatusParser::Feed(std::string_view text) {
  for (const char c : text) Handle(c);
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace glzp::link
