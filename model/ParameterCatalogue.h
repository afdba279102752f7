// The eleven parameters the operator sees on the main screen, and with them the tag
// alphabet of the central unit's text: one table (kCatalogueRows) that the console's
// menu and edits, the status parser, glzpd's command check and documents and the
// simulator all read. Index 1..11 is the position of the tag in "AGMelFHUYZW".
//   CatalogueIndex  the index of a tag letter, 0 for a letter that is none
//   TagOf           the tag letter of an index (kClockTag and the like for the single items)
//   EditFieldOf     the field an edit of an index uses (Y and Z bring the time field)
//   kDispatchTags   the menu keys' dispatch text, made from the table
//   kMenuKeys       the keys "Auswahl:" takes, made from the table
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace glzp::model {

inline constexpr int kCatalogueSize = 11;
// The tag that names the controller the following per-controller tags belong to.
inline constexpr char kControllerTag = 'R';

// Where a tag's value lands in the controller table.
enum class TagItem : std::uint8_t { kParameter, kDeparture, kClock, kTurnout };

struct CatalogueRow {
  char tag;
  TagItem item;
  bool menuKey;  // chosen from the menu; E and L are the central unit's own
  const char* label;
  std::int16_t formatAndMinimum;  // field format x 100 + minimum
  std::int16_t maximum;
};

// Y and Z bring their own field data (EditFieldOf).
inline constexpr std::array<CatalogueRow, kCatalogueSize> kCatalogueRows{{
    {'A', TagItem::kParameter, true, "Adresse Lok   0..80  ", 2000, 80},
    {'G', TagItem::kParameter, true,
     "Geschw.-\x8E"
     "nd.  1..99  ",
     2001, 99},
    {'M', TagItem::kParameter, true, "Max Fahrstufe 2..15  ", 2002, 15},
    {'E', TagItem::kParameter, false, "Einstell-Reg. 0..15  ", 2000, 15},
    {'L', TagItem::kParameter, false, "Lok-Fahrstufe 0..15  ", 2000, 15},
    {'F', TagItem::kParameter, true, "Feste Fahrst. 0..15  ", 2000, 15},
    {'H', TagItem::kParameter, true, "Halt [Sek.]   0..99  ", 2000, 99},
    {'U', TagItem::kParameter, true, "Umschaltung   0..99  ", 2000, 99},
    {'Y', TagItem::kDeparture, true, "Abfahrzeit    hh:mm  ", 0, 0},
    {'Z', TagItem::kClock, true, "Zeit          hh:mm  ", 0, 0},
    {'W', TagItem::kTurnout, true, "Weiche       1..640  ", 3001, 640},
}};

constexpr const CatalogueRow& RowOf(int index) {
  return kCatalogueRows[static_cast<std::size_t>(index - 1)];
}
constexpr char TagOf(int index) {
  return RowOf(index).tag;
}
constexpr int CatalogueIndex(char tag) {
  for (int i = 1; i <= kCatalogueSize; ++i) {
    if (TagOf(i) == tag) return i;
  }
  return 0;
}

// The index of the first row whose tag lands in item; the departure time, the clock and
// the turnout have one row each.
constexpr int IndexOf(TagItem item) {
  for (int i = 1; i <= kCatalogueSize; ++i) {
    if (RowOf(i).item == item) return i;
  }
  return 0;
}
inline constexpr char kDepartureTag = TagOf(IndexOf(TagItem::kDeparture));
inline constexpr char kClockTag = TagOf(IndexOf(TagItem::kClock));
inline constexpr char kTurnoutTag = TagOf(IndexOf(TagItem::kTurnout));

constexpr std::int16_t FormatOf(std::int16_t formatAndMinimum) {
  return static_cast<std::int16_t>(formatAndMinimum / 100);
}
constexpr std::int16_t MinimumOf(std::int16_t formatAndMinimum) {
  return static_cast<std::int16_t>(formatAndMinimum % 100);
}

// The menu keys' dispatch text; E and L stand in lower case so they are never chosen.
constexpr std::array<char, kCatalogueSize + 1> MakeDispatchTags() {
  std::array<char, kCatalogueSize + 1> tags{};
  for (int i = 1; i <= kCatalogueSize; ++i) {
    const CatalogueRow& row = RowOf(i);
    tags[static_cast<std::size_t>(i - 1)] =
        row.menuKey ? row.tag : static_cast<char>(row.tag - 'A' + 'a');
  }
  return tags;
}
inline constexpr std::array<char, kCatalogueSize + 1> kDispatchTagText = MakeDispatchTags();
inline constexpr std::string_view kDispatchTags{kDispatchTagText.data(), kCatalogueSize};
static_assert(kDispatchTags == "AGMelFHUYZW");

// The keys "Auswahl:" takes: the tags of the rows with a menu key, in the menu's order.
constexpr std::array<char, kCatalogueSize + 1> MakeMenuKeys() {
  std::array<char, kCatalogueSize + 1> keys{};
  std::size_t next = 0;
  for (int i = 1; i <= kCatalogueSize; ++i) {
    if (RowOf(i).menuKey) keys[next++] = RowOf(i).tag;
  }
  return keys;
}
inline constexpr std::array<char, kCatalogueSize + 1> kMenuKeyText = MakeMenuKeys();
inline constexpr const char* kMenuKeys = kMenuKeyText.data();
static_assert(std::string_view(kMenuKeys) == "AGMFHUYZW");

// The fields the catalogue does not describe: the controller number, and the "hh:mm"
// of the departure time and the clock (its four digits bounded as one number).
inline constexpr std::int16_t kControllerFormat = 10;
inline constexpr std::int16_t kFirstController = 1;
inline constexpr std::int16_t kLastController = 8;
inline constexpr std::int16_t kTimeFormat = 22;
inline constexpr std::int16_t kLatestTime = 2359;

// A field as an edit hands it to the field editor and glzpd checks it.
struct FieldSpec {
  std::int16_t format = 0;
  std::int16_t minimum = 0;
  std::int16_t maximum = 0;
  bool timeCheck = false;
};
inline constexpr FieldSpec kControllerField{kControllerFormat, kFirstController, kLastController,
                                            false};
inline constexpr FieldSpec kTimeField{kTimeFormat, 0, kLatestTime, true};

// The field an edit of a tag's item uses: a time for the departure and the clock, else
// the one its catalogue code and maximum describe.
constexpr FieldSpec FieldOf(TagItem item, std::int16_t formatAndMinimum, std::int16_t maximum) {
  if (item == TagItem::kDeparture || item == TagItem::kClock) return kTimeField;
  return {FormatOf(formatAndMinimum), MinimumOf(formatAndMinimum), maximum, false};
}
constexpr FieldSpec EditFieldOf(int index) {
  const CatalogueRow& row = RowOf(index);
  return FieldOf(row.item, row.formatAndMinimum, row.maximum);
}

struct CatalogueEntry {
  std::string label;                  // 21 CP437 characters
  std::int16_t formatAndMinimum = 0;  // field format x 100 + minimum
  std::int16_t maximum = 0;

  std::int16_t FieldFormat() const { return FormatOf(formatAndMinimum); }
  std::int16_t Minimum() const { return MinimumOf(formatAndMinimum); }
};

// Slot 0 exists and stays empty.
struct ParameterCatalogue {
  std::array<CatalogueEntry, kCatalogueSize + 1> entries{};
  const CatalogueEntry& operator[](int index) const {
    return entries[static_cast<std::size_t>(index)];
  }
  // EditFieldOf from the entry as filled.
  FieldSpec FieldOf(int index) const {
    const CatalogueEntry& entry = (*this)[index];
    return model::FieldOf(RowOf(index).item, entry.formatAndMinimum, entry.maximum);
  }
};

}  // namespace glzp::model
