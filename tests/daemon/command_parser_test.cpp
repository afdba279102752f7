// The daemon's command check: both forms, every refusal with its reason, and the lines
// that go out for what is accepted.
#include "daemon/CommandParser.h"

#include <gtest/gtest.h>

#include <string>

#include "model/ControllerTable.h"

namespace glzp::daemon {
namespace {

model::ParameterCatalogue Catalogue() {
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  return catalogue;
}

struct Case {
  std::string text;
  std::string line;     // what goes out when accepted
  std::string refusal;  // empty: accepted
};

TEST(CommandParser, CommandLinesAsTheConsoleSendsThemAndEveryRefusal) {
  const model::ParameterCatalogue catalogue = Catalogue();
  const Case cases[] = {
      // The console's own texts, blanks of an unfilled field included.
      {"R3, G77", "R3, G77", ""},
      {"R1, A0", "R1, A0", ""},
      {"R8, A80", "R8, A80", ""},
      {"R3, G 7", "R3, G 7", ""},
      {"R3, G7 ", "R3, G7 ", ""},
      {"R2, M2", "R2, M2", ""},
      {"R2, U99", "R2, U99", ""},
      {"R3, Y12:30", "R3, Y12:30", ""},
      {"R3, Y 9:05", "R3, Y 9:05", ""},
      {"R3, Y23:59", "R3, Y23:59", ""},
      {"R3,G77", "R3, G77", ""},  // the console's blank after the comma is put in
      {"Z12:30:00", "Z12:30:00", ""},
      {"Z12:30", "Z12:30:00", ""},
      {"W123", "W123", ""},
      {"W  1", "W  1", ""},
      {"W640", "W640", ""},
      // The field editor's ranges, from the catalogue.
      {"R3, A81", "", "out of range"},
      {"R3, G0", "", "out of range"},
      {"R3, G100", "", "out of range"},
      {"R3, M1", "", "out of range"},
      {"R3, M16", "", "out of range"},
      {"R3, F16", "", "out of range"},
      {"R0, G5", "", "out of range"},
      {"R9, G5", "", "out of range"},
      {"R10, G5", "", "out of range"},
      {"R3, Y24:00", "", "out of range"},
      {"Z24:00:00", "", "out of range"},
      {"Z12:30:15", "", "out of range"},
      {"W0", "", "out of range"},
      {"W641", "", "out of range"},
      {"W1000", "", "out of range"},
      // E and L are the central unit's, not the operator's.
      {"R3, E5", "", "not editable"},
      {"R3, L5", "", "not editable"},
      // Malformed.
      {"", "", "malformed"},
      {"S", "", "malformed"},
      {"K1", "", "malformed"},
      {"R3", "", "malformed"},
      {"R3, ", "", "malformed"},
      {"R3, G", "", "malformed"},
      {"R3, G  ", "", "malformed"},
      {"R3, Gx7", "", "malformed"},
      {"R3, G7, A5", "", "malformed"},
      {"R3, Z12:00", "", "malformed"},
      {"R3, W12", "", "malformed"},
      {"R3, Q5", "", "malformed"},
      {"r3, g77", "", "malformed"},
      {"R3, Y1230", "", "malformed"},
      {"R3, Y12:3", "", "malformed"},
      {"Z12-30", "", "malformed"},
      {"Z12:30:0", "", "malformed"},
      {"W-1", "", "malformed"},
      {"W1.5", "", "malformed"},
      // Over-long before anything else; then any byte outside printable ASCII.
      {std::string(33, 'W'), "", "over-long"},
      {"R3, G7" + std::string(27, ' '), "", "over-long"},
      {"R3, G77\r", "", "binary"},
      {"R3, G77\rS", "", "binary"},
      {std::string("R3, G7\0", 7), "", "binary"},
      {"R3, G7\x7F", "", "binary"},
      {"R3, G\xC3\xA9", "", "binary"},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = ParseCommand(c.text, catalogue);
    EXPECT_EQ(parsed.refusal, c.refusal) << Printable(c.text, 64);
    EXPECT_EQ(parsed.line, c.line) << Printable(c.text, 64);
  }
}

// The field editor bounds "hh:mm" as one four-digit number, so it takes 12:75 as the
// console does; the daemon refuses nothing the console would send.
TEST(CommandParser, TimesAreCheckedAsTheFieldEditorChecksThem) {
  const model::ParameterCatalogue catalogue = Catalogue();
  EXPECT_TRUE(ParseCommand("R1, Y12:75", catalogue).Ok());
  EXPECT_TRUE(ParseCommand("Z00:00", catalogue).Ok());
  EXPECT_EQ(ParseCommand("R1, Y24:01", catalogue).refusal, "out of range");
}

TEST(CommandParser, PlainValuesOnSetTopics) {
  const model::ParameterCatalogue catalogue = Catalogue();
  using Kind = SetTarget::Kind;
  struct SetCase {
    SetTarget target;
    std::string value;
    std::string line;
    std::string refusal;
  };
  const SetCase cases[] = {
      {{Kind::kParameter, "3", "G"}, "77", "R3, G77", ""},
      {{Kind::kParameter, "8", "A"}, "0", "R8, A0", ""},
      {{Kind::kParameter, "1", "Y"}, "06:15", "R1, Y06:15", ""},
      {{Kind::kClock, "", ""}, "12:30", "Z12:30:00", ""},
      {{Kind::kClock, "", ""}, "12:30:00", "Z12:30:00", ""},
      {{Kind::kTurnout, "", ""}, "640", "W640", ""},
      {{Kind::kParameter, "3", "G"}, "100", "", "out of range"},
      {{Kind::kParameter, "9", "G"}, "7", "", "out of range"},
      {{Kind::kParameter, "12", "G"}, "7", "", "out of range"},
      {{Kind::kParameter, "3", "E"}, "7", "", "not editable"},
      {{Kind::kParameter, "3", "Z"}, "12:00", "", "malformed"},
      {{Kind::kParameter, "3", "W"}, "12", "", "malformed"},
      {{Kind::kParameter, "3", "GA"}, "7", "", "malformed"},
      // A level may not smuggle in a second command.
      {{Kind::kParameter, "3, G5, R4", "A"}, "7", "", "malformed"},
      {{Kind::kParameter, "x", "G"}, "7", "", "malformed"},
      {{Kind::kParameter, "3", "G"}, "7.0", "", "malformed"},
      {{Kind::kParameter, "3", "G"}, "", "", "malformed"},
      {{Kind::kClock, "", ""}, "1230", "", "malformed"},
      {{Kind::kTurnout, "", ""}, "0", "", "out of range"},
      {{Kind::kTurnout, "", ""}, "1\r", "", "binary"},
      {{Kind::kTurnout, "", ""}, std::string(40, '1'), "", "over-long"},
  };
  for (const SetCase& c : cases) {
    const ParsedCommand parsed = ParseSetValue(c.target, c.value, catalogue);
    EXPECT_EQ(parsed.refusal, c.refusal)
        << c.target.controller << "/" << c.target.parameter << " " << Printable(c.value, 64);
    EXPECT_EQ(parsed.line, c.line) << Printable(c.value, 64);
  }
}

TEST(CommandParser, PrintableEscapesAndBounds) {
  EXPECT_EQ(Printable("R3, G77", 32), "R3, G77");
  EXPECT_EQ(Printable(std::string("a\r\0\\\xFF", 5), 32), "a\\x0D\\x00\\x5C\\xFF");
  EXPECT_EQ(Printable("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace glzp::daemon
