// The eleven parameters the operator sees on the main screen: menu label, field format,
// minimum and maximum. Index 1..11 is the position of the tag in "AGMelFHUYZW".
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace glzp::model {

inline constexpr int kCatalogueSize = 11;
// The menu keys' dispatch text; E and L stand in lower case so they are never chosen.
inline constexpr const char* kDispatchTags = "AGMelFHUYZW";
// The fields the catalogue does not describe: the controller number, and the "hh:mm"
// of the departure time and the clock (its four digits bounded as one number).
inline constexpr std::int16_t kControllerFormat = 10;
inline constexpr std::int16_t kFirstController = 1;
inline constexpr std::int16_t kLastController = 8;
inline constexpr std::int16_t kTimeFormat = 22;
inline constexpr std::int16_t kLatestTime = 2359;

struct CatalogueEntry {
  std::string label;                  // 21 CP437 characters
  std::int16_t formatAndMinimum = 0;  // field format x 100 + minimum
  std::int16_t maximum = 0;

  std::int16_t FieldFormat() const { return static_cast<std::int16_t>(formatAndMinimum / 100); }
  std::int16_t Minimum() const { return static_cast<std::int16_t>(formatAndMinimum % 100); }
};

// Slot 0 exists and stays empty.
struct ParameterCatalogue {
  std::array<CatalogueEntry, kCatalogueSize + 1> entries{};
  const CatalogueEntry& operator[](int index) const {
    return entries[static_cast<std::size_t>(index)];
  }
};

}  // namespace glzp::model
