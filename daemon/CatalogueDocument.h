// The catalogue glzpd checks commands against, as the JSON document it publishes
// retained beside the state: for every parameter, the clock and the turnout its tag,
// label, range, how its value is written and whether it may be set, so a page builds its
// fields and checks without a copy of the table. Pure.
//   CatalogueJson  the document of a filled catalogue
//   Utf8FromCp437  a label as the documents carry it
#pragma once

#include <string>
#include <string_view>

#include "model/ParameterCatalogue.h"

namespace glzp::daemon {

// Raised when the document changes shape, so a page can tell what it reads.
inline constexpr int kCatalogueVersion = 1;

// Labels in UTF-8, converted from code page 437. "format" is "number" (up to "width"
// digits, blanks allowed where none is typed) or "HH:MM" (whose four digits, read as one
// number, lie in min..max as well).
std::string CatalogueJson(const model::ParameterCatalogue& catalogue);

std::string Utf8FromCp437(std::string_view text);

}  // namespace glzp::daemon
