/*
 * Turns a filled parameter catalogue into one JSON string. CatalogueJson walks the row table and
 * builds each entry through Entry, which takes the tag and the editable flag from the fixed table
 * but the label and range from the catalogue passed in. The controller is no row, so its entry
 * comes from constants. Labels are converted to UTF-8 on the way, since dump() throws on a string
 * that is not valid UTF-8.
 */
#include "daemon/CatalogueDocument.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "model/FieldCheck.h"
#include "platform/base/Cp437.h"

namespace glzp::daemon {

namespace {

// Keys in the order the document is described in, for people reading it.
using json = nlohmann::ordered_json;

// Writes one to three bytes: the lead byte holds the top bits, each later byte six more. U+00E9
// gives 0xC0 | 3 and 0x80 | 0x29, so C3 A9. A code above U+FFFF would need a fourth byte, which is
// not handled here.
void AppendUtf8(std::string& text, char32_t code) {
  const auto byte = [&text](char32_t bits) { text.push_back(static_cast<char>(bits)); };
  if (code < 0x80) {
    byte(code);
  } else if (code < 0x800) {
    byte(0xC0 | (code >> 6));
    byte(0x80 | (code & 0x3F));
  } else {
    byte(0xE0 | (code >> 12));
    byte(0x80 | ((code >> 6) & 0x3F));
    byte(0x80 | (code & 0x3F));
  }
}

void AddField(json& entry, const model::FieldSpec& field) {
  entry["format"] = field.timeCheck ? "HH:MM" : "number";
  entry["width"] = model::FieldWidth(field.format);
  entry["min"] = field.minimum;
  entry["max"] = field.maximum;
}

json Entry(const model::ParameterCatalogue& catalogue, int index) {
  const model::CatalogueRow& row = model::RowOf(index);
  json entry = {{"tag", std::string(1, row.tag)}, {"label", Utf8FromCp437(catalogue[index].label)}};
  AddField(entry, catalogue.FieldOf(index));
  entry["editable"] = row.menuKey;
  return entry;
}

}  // namespace

// Code page 437 has no code point beyond the first plane.
std::string Utf8FromCp437(std::string_view text) {
  std::string utf8;
  for (const char c : text)
    AppendUtf8(utf8, platform::Cp437ToUnicode(static_cast<unsigned char>(c)));
  return utf8;
}

std::string CatalogueJson(const model::ParameterCatalogue& catalogue) {
  json parameters = json::array();
  // Rows count from 1, as CatalogueIndex answers 0 for a tag it does not know. The clock and the
  // turnout get keys of their own below, so they are left out of the array.
  for (int i = 1; i <= model::kCatalogueSize; ++i) {
    const model::TagItem item = model::RowOf(i).item;
    if (item == model::TagItem::kParameter || item == model::TagItem::kDeparture) {
      parameters.push_back(Entry(catalogue, i));
    }
  }
  json controller = {{"tag", std::string(1, model::kControllerTag)}};
  AddField(controller, model::kControllerField);
  const json document = {{"version", kCatalogueVersion},
                         {"controller", std::move(controller)},
                         {"parameters", std::move(parameters)},
                         {"clock", Entry(catalogue, model::IndexOf(model::TagItem::kClock))},
                         {"turnout", Entry(catalogue, model::IndexOf(model::TagItem::kTurnout))}};
  return document.dump();
}

}  // namespace glzp::daemon
