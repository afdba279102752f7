// The catalogue document glzpd publishes, against a golden copy: every tag with its
// label in UTF-8, its range, its format and whether it may be set.
#include "daemon/CatalogueDocument.h"

#include <gtest/gtest.h>

#include <string>

#include "model/ControllerTable.h"

namespace glzp::daemon {
namespace {

// Compared byte for byte, so key order, the absence of blanks between tokens and the padding
// blanks inside labels all count. The Ä of G's label stands in an ordinary literal between two raw
// ones, because a raw literal would keep \xC3\x84 as backslashes and letters. Times are bounded as
// one four-digit number: 23:59 is max 2359, though the width is 5 with the colon.
constexpr const char* kGolden =
    R"({"version":1,)"
    R"("controller":{"tag":"R","format":"number","width":1,"min":1,"max":8},)"
    R"("parameters":[)"
    R"({"tag":"A","label":"Adresse Lok   0..80  ","format":"number","width":2,"min":0,"max":80,"editable":true},)"
    R"({"tag":"G","label":"Geschw.-)"
    "\xC3\x84"
    R"(nd.  1..99  ","format":"number","width":2,"min":1,"max":99,"editable":true},)"
    R"({"tag":"M","label":"Max Fahrstufe 2..15  ","format":"number","width":2,"min":2,"max":15,"editable":true},)"
    R"({"tag":"E","label":"Einstell-Reg. 0..15  ","format":"number","width":2,"min":0,"max":15,"editable":false},)"
    R"({"tag":"L","label":"Lok-Fahrstufe 0..15  ","format":"number","width":2,"min":0,"max":15,"editable":false},)"
    R"({"tag":"F","label":"Feste Fahrst. 0..15  ","format":"number","width":2,"min":0,"max":15,"editable":true},)"
    R"({"tag":"H","label":"Halt [Sek.]   0..99  ","format":"number","width":2,"min":0,"max":99,"editable":true},)"
    R"({"tag":"U","label":"Umschaltung   0..99  ","format":"number","width":2,"min":0,"max":99,"editable":true},)"
    R"({"tag":"Y","label":"Abfahrzeit    hh:mm  ","format":"HH:MM","width":5,"min":0,"max":2359,"editable":true}],)"
    R"("clock":{"tag":"Z","label":"Zeit          hh:mm  ","format":"HH:MM","width":5,"min":0,"max":2359,"editable":true},)"
    R"("turnout":{"tag":"W","label":"Weiche       1..640  ","format":"number","width":3,"min":1,"max":640,"editable":true}})";

TEST(CatalogueDocument, TheFilledCatalogueGivesTheGoldenDocument) {
  model::ParameterCatalogue catalogue;
  // Needed only because InitTables fills both; the document is made from the catalogue alone.
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  EXPECT_EQ(CatalogueJson(catalogue), kGolden);
}

TEST(CatalogueDocument, LabelsAreWrittenInUtf8FromCodePage437) {
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  // Set after InitTables, which fills in the catalogue's own labels. Entry 1 is G, the second
  // parameter in the golden copy. Byte 0x01 tests that a control code comes out as its code page
  // glyph, not as a JSON escape.
  catalogue.entries[1].label = "\x01\x8E\xC9\xE1";  // the smiley, Ä, a frame corner, ß
  const std::string document = CatalogueJson(catalogue);
  // The four bytes become ten: 3 for the smiley, 2 for Ä, 3 for the corner, 2 for ß. The quotes in
  // the search make it match the whole label, so a stray byte at either end fails.
  EXPECT_NE(document.find("\"label\":\"\xE2\x98\xBA\xC3\x84\xE2\x95\x94\xC3\x9F\""),
            std::string::npos)
      << document;
}

}  // namespace
}  // namespace glzp::daemon
