#include "link/StatusParser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "link/CentralUnitLink.h"
#include "model/DecimalConversion.h"
#include "model/ParameterCatalogue.h"
#include "platform/base/CompilerQuirks.h"

namespace glzp::link {

namespace {

constexpr char kCommentStart = ';';
constexpr char kCarriageReturn = '\r';
constexpr std::string_view kValueCharacters = "1234567890.:";
// What a tag letter stands for besides the catalogue's indexes 1..11.
constexpr int kNoTag = -1;
constexpr int kController = 0;

// What a received character is to the parser. Separators are not here: their set is
// given at start-up, and a character of one of these kinds is never taken as one.
enum class Kind : std::uint8_t { kOther, kCommentStart, kTag, kValue };

struct CharacterKind {
  Kind kind = Kind::kOther;
  std::uint8_t index = 0;  // for Kind::kTag: the catalogue index, 0 for the controller tag
};

// Every byte's kind, looked up once per character instead of searching the rules.
constexpr std::array<CharacterKind, 256> MakeKinds() {
  std::array<CharacterKind, 256> kinds{};
  for (const char c : kValueCharacters) {
    kinds[static_cast<unsigned char>(c)].kind = Kind::kValue;
  }
  kinds[static_cast<unsigned char>(model::kControllerTag)] = {Kind::kTag, kController};
  for (int i = 1; i <= model::kCatalogueSize; ++i) {
    kinds[static_cast<unsigned char>(model::TagOf(i))] = {Kind::kTag, static_cast<std::uint8_t>(i)};
  }
  kinds[static_cast<unsigned char>(kCommentStart)].kind = Kind::kCommentStart;
  return kinds;
}

constexpr std::array<CharacterKind, 256> kKinds = MakeKinds();

const CharacterKind& KindOf(char c) {
  return kKinds[static_cast<unsigned char>(c)];
}

// The catalogue index of a tag letter, kController for "R", kNoTag for a letter that is none.
int TagIndex(char c) {
  const CharacterKind& kind = KindOf(c);
  return kind.kind == Kind::kTag ? kind.index : kNoTag;
}

// A plain loop: the set has a character or two, too few to pay for a library search.
bool IsSeparator(std::string_view set, char c) {
  return std::any_of(set.begin(), set.end(), [c](char s) { return s == c; });
}

// Y and Z keep their text; every other field, and a value without a tag, is a number.
bool IsNumeric(int index) {
  if (index <= kController) return true;
  const model::TagItem item = model::RowOf(index).item;
  return item != model::TagItem::kDeparture && item != model::TagItem::kClock;
}

// Per-controller stores land only in the table's slots; a controller number beyond
// them (as "R9" gives) drops the store, so nothing outside the table is touched.
void Store(model::ControllerTable& table, int index, std::int16_t number, std::string_view text) {
  const int controller = table.currentController;
  if (index == kController) {
    table.currentController = number;
    return;
  }
  switch (model::RowOf(index).item) {
    case model::TagItem::kParameter:
      if (model::ControllerTable::HasController(controller)) {
        table.reportedValue[controller][index] = number;  // A..U are 1..8 in both
      }
      break;
    case model::TagItem::kDeparture:
      if (model::ControllerTable::HasController(controller)) {
        table.reportedDeparture[controller] = text;
      }
      break;
    case model::TagItem::kClock:
      table.reportedClock = text;
      break;
    case model::TagItem::kTurnout:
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

  const int index = currentTag.empty() ? kNoTag : TagIndex(currentTag.front());
  if (IsNumeric(index)) lastNumber = model::DecimalToInt16(valueText);
  if (index != kNoTag) Store(table, index, lastNumber, valueText);
  currentTag.clear();
  valueText.clear();
}

void StatusParser::Feed(std::string_view text) {
  for (const char c : text) Handle(c);
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace glzp::link
