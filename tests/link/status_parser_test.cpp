// The status parser: fields, separators, comments and the stores they make.
#include "link/StatusParser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/CompilerQuirks.h"
#include "tests/link/LinkRig.h"

namespace glzp::link {
namespace {

using model::ControllerTable;

constexpr std::int16_t kUntouched = -7;  // no field can store a negative number

// A parser on a table after start-up, fed directly.
struct Parsing {
  Parsing() {
    model::InitTables(catalogue, table);
    table.reportedValue[0][1] = kUntouched;
    before = table;
  }
  void Feed(std::string_view text) {
    for (char c : text) parser.Handle(c);
  }

  model::ParameterCatalogue catalogue;
  ControllerTable table;
  ControllerTable before;
  StatusParser parser{table};
};

// Parameter A of controller 0 (no "R" has come yet) after one text; nullopt: unchanged.
TEST(ParserTest, NumberOfOneField) {
  struct Case {
    std::string text;
    std::optional<std::int16_t> a;
  };
  const Case cases[] = {
      {"A7,", 7},
      {"A12\r", 12},
      {"A1.5,", 2},
      {"A2.5,", 2},
      {"A3.5,", 4},
      {"A12:30,", 12},
      {"A1.2.3,", 1},
      {"A,", 0},
      {"A.7,", 1},
      {"A-5,", 5},
      {"A 1 2,", 12},
      {"A\xFF"
       "5\x01,",
       5},
      {"AB5,", 5},  // B is no tag
      {"A12\n,", 12},
      {"A99999,", 32767},
      {"A" + std::string(200, '9') + ",", 32767},
      {"5,A,", 0},  // the value without a tag is dropped, then A has none
      {"; A99,\rA3,", 3},
      {"A12", std::nullopt},
      {"A12\n", std::nullopt},
      {"a5,", std::nullopt},
      {"A12G5,", std::nullopt},
      {"A12;\r,", std::nullopt},  // the comment drops the field; its CR ends nothing
      {"A12;,A5,\r", std::nullopt},
  };
  for (const Case& c : cases) {
    Parsing fresh;
    fresh.Feed(c.text);
    EXPECT_EQ(fresh.table.reportedValue[0][1], c.a.value_or(kUntouched)) << c.text;
  }
}

// Whole-table effect of a text: the expected table is the starting one changed by hand.
TEST(ParserTest, StoresOfWholeTexts) {
  struct Case {
    std::string text;
    std::function<void(ControllerTable&)> change;
  };
  const Case cases[] = {
      {"R3,A12,G5\r",
       [](ControllerTable& t) {
         t.currentController = 3;
         t.reportedValue[3][1] = 12;
         t.reportedValue[3][2] = 5;
       }},
      {"Z12:34:56,", [](ControllerTable& t) { t.reportedClock = "12:34:56"; }},
      {"R2,Y06:45,",
       [](ControllerTable& t) {
         t.currentController = 2;
         t.reportedDeparture[2] = "06:45";
       }},
      {"R8,A1,G2,M3,E4,L5,F6,H7,U8,",
       [](ControllerTable& t) {
         t.currentController = 8;
         for (int p = 1; p <= model::kParameters; ++p) {
           t.reportedValue[8][p] = static_cast<std::int16_t>(p);
         }
       }},
      {"A12G5,", [](ControllerTable& t) { t.reportedValue[0][2] = 5; }},
      {"Y06:45,", [](ControllerTable& t) { t.reportedDeparture[0] = "06:45"; }},
      {"R4,Y,",
       [](ControllerTable& t) {
         t.currentController = 4;
         t.reportedDeparture[4] = "";
       }},
      {"Z,", [](ControllerTable& t) { t.reportedClock = ""; }},
      {"R1,Y1.2:3,",
       [](ControllerTable& t) {
         t.currentController = 1;
         t.reportedDeparture[1] = "1.2:3";  // unconverted
       }},
      {"W640\r", [](ControllerTable& t) { t.reportedTurnout = 640; }},
      {"R0,A5,", [](ControllerTable& t) { t.reportedValue[0][1] = 5; }},
      {"R5,A1,R6,A2,",
       [](ControllerTable& t) {
         t.currentController = 6;
         t.reportedValue[5][1] = 1;
         t.reportedValue[6][1] = 2;
       }},
      // Beyond the table's controllers per-controller stores are dropped; the
      // controller number itself, the clock and the turnout still land.
      {"R9,A5,G6,U7,Y12:00,W3,Z1:2,",
       [](ControllerTable& t) {
         t.currentController = 9;
         t.reportedTurnout = 3;
         t.reportedClock = "1:2";
       }},
      {"R99999,A5,Y1,", [](ControllerTable& t) { t.currentController = 32767; }},
      {"a5,r3,", [](ControllerTable&) {}},
      {"\r,\r,;", [](ControllerTable&) {}},
  };
  for (const Case& c : cases) {
    Parsing fresh;
    fresh.Feed(c.text);
    ControllerTable expected = fresh.before;
    c.change(expected);
    EXPECT_TRUE(SameTable(fresh.table, expected)) << c.text;
  }
}

TEST(ParserTest, StateCarriesOverBetweenTexts) {
  Parsing p;
  p.Feed("; A99,");
  EXPECT_TRUE(p.parser.commentFlag);
  p.Feed("\rA3,");
  EXPECT_FALSE(p.parser.commentFlag);
  EXPECT_EQ(p.table.reportedValue[0][1], 3);

  p.Feed("R2,A1");
  EXPECT_EQ(p.parser.currentTag, "A");
  EXPECT_EQ(p.parser.valueText, "1");
  p.Feed("2\r");
  EXPECT_EQ(p.table.reportedValue[2][1], 12);
  EXPECT_TRUE(p.parser.currentTag.empty());
  EXPECT_TRUE(p.parser.valueText.empty());

  // Y and Z leave the last number as it was, and so does the CR closing a comment.
  p.Feed("G9,Y06:45,Z12:00:00,");
  EXPECT_EQ(p.parser.lastNumber, 9);
  p.Feed("W5,;\r");
  EXPECT_EQ(p.parser.lastNumber, 5);
}

TEST(ParserTest, LongValuesAreBounded) {
  Parsing p;
  p.Feed("A" + std::string(1000, '1'));
  EXPECT_EQ(p.parser.valueText, std::string(StatusParser::kMaxValueText, '1'));
  p.Feed(",");
  EXPECT_EQ(p.table.reportedValue[0][1], 32767);

  p.Feed("Z" + std::string(1000, ':') + ",R1,Y" + std::string(1000, '5') + ",");
  EXPECT_EQ(p.table.reportedClock, std::string(StatusParser::kMaxValueText, ':'));
  EXPECT_EQ(p.table.reportedDeparture[1], std::string(StatusParser::kMaxValueText, '5'));
}

// Each byte's role, seen between "A1" and "2,": a tag starts a new field, a value
// character joins the field, a comment drops it, a separator ends it, any other byte is
// ignored. All 256 bytes, so a byte above 0x7F cannot land in the wrong class.
TEST(ParserTest, EveryByteHasItsRole) {
  constexpr std::string_view kTags = "RAGMELFHUYZW";
  constexpr std::string_view kValues = "0123456789.:";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    Parsing p;
    p.Feed(std::string("R1,A1") + c + "2,");
    std::int16_t expected = 12;  // ignored: the field reads on
    if (c == 'A') {
      expected = 2;  // a new A field took the "2"
    } else if (c == ';' || kTags.find(c) != std::string_view::npos) {
      expected = 0;  // a comment or another field took the "2": A keeps its start value
    } else if (c == ',' || c == '\r') {
      expected = 1;  // the field ends early; "2" alone has no tag
    } else if (kValues.find(c) != std::string_view::npos) {
      // "1.2" rounds to 1, "1:2" is read up to the colon
      const bool digit = c >= '0' && c <= '9';
      expected = digit ? static_cast<std::int16_t>(102 + (c - '0') * 10) : std::int16_t{1};
    }
    EXPECT_EQ(p.table.reportedValue[1][1], expected) << "byte " << b;
    EXPECT_EQ(p.parser.commentFlag, c == ';') << "byte " << b;
  }
}

// The separator set is given at start-up; a tag or value character in it stays what
// it was, so such a set cannot take fields apart.
TEST(ParserTest, OtherSeparatorSets) {
  struct Case {
    std::string separators;
    std::string text;
    std::int16_t a;
  };
  const Case cases[] = {
      {"|", "A5|", 5},  {"|", "A5,", kUntouched}, {"\n", "A7\n", 7},
      {"A,", "A5,", 5}, {"5,", "A15,", 15},       {"", "A5,\r", kUntouched},
  };
  for (const Case& c : cases) {
    Parsing p;
    p.parser.separators = c.separators;
    p.Feed(c.text);
    EXPECT_EQ(p.table.reportedValue[0][1], c.a) << c.separators << " " << c.text;
  }
}

// Feeding a text in pieces ends exactly where handling it a character at a time ends,
// wherever the pieces are cut: in a value, past the value bound, in a comment, between
// whole fields; and under other separator sets, where a "field" may not end at all.
TEST(ParserTest, FeedingPiecesEqualsHandlingEachCharacter) {
  const std::string separatorSets[] = {",\r", "|", "A,", "2", ""};
  const std::string texts[] = {
      "R3,A12,G5\r",
      "R1,Y06:45,Z12:34:56,W640\r",
      "A1.5,A12:30,A1.2.3,A 1 2,",
      "; A99,\rA3,;x\r\r;",
      "A" + std::string(70, '7') + ",Z" + std::string(70, ':') + "9",
      "5,A,\xFF"
      "12,;" +
          std::string(100, '1'),
      "A12;\r,A5,\r",
      "R2|A3|Y1:2|W9|A|,",
      "G9,Y06:45,Z12:00:00,",  // text fields leave the last number
  };
  for (const std::string& separators : separatorSets) {
    for (const std::string& text : texts) {
      Parsing one;
      one.parser.separators = separators;
      one.Feed(text);  // a character at a time
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Parsing pieces;
        pieces.parser.separators = separators;
        pieces.parser.Feed(std::string_view(text).substr(0, cut));
        pieces.parser.Feed(std::string_view(text).substr(cut));
        std::string where = separators;
        where.append(": ").append(text).append(" cut at ").append(std::to_string(cut));
        EXPECT_TRUE(SameTable(pieces.table, one.table)) << where;
        EXPECT_EQ(pieces.parser.currentTag, one.parser.currentTag) << where;
        EXPECT_EQ(pieces.parser.valueText, one.parser.valueText) << where;
        EXPECT_EQ(pieces.parser.commentFlag, one.parser.commentFlag) << where;
        EXPECT_EQ(pieces.parser.lastNumber, one.parser.lastNumber) << where;
      }
    }
  }
}

// Through the link: every wait that brings characters runs the parser.
TEST(ParserRunTest, AnyCharacterRunsTheParserAndClearsTheCount) {
  const std::string samples[] = {"x", "\n", "\xFF", std::string(1, '\0'), ";", "R1,A5,"};
  for (const std::string& bytes : samples) {
    LinkRig rig;
    rig.link.noAnswerCount = 3;
    rig.Arrive(bytes);
    EXPECT_EQ(rig.link.noAnswerCount, 0) << bytes;
    EXPECT_TRUE(rig.link.ReceivedRun().empty()) << bytes;
  }
}

TEST(ParserRunTest, FieldSplitOverRuns) {
  LinkRig rig;
  rig.Arrive("R3,A1");
  EXPECT_EQ(rig.table.currentController, 3);
  EXPECT_EQ(rig.table.reportedValue[3][1], 0);
  rig.Arrive("2,Z12:3");
  EXPECT_EQ(rig.table.reportedValue[3][1], 12);
  rig.Arrive("4:56\r");
  EXPECT_EQ(rig.table.reportedClock, "12:34:56");
}

// g++ only: its false -Wrestrict in std::string (see CompilerQuirks.h).
GLZP_STRING_RESTRICT_QUIET_BEGIN
TEST(ParserRunTest, TextLongerThanTheReceiveQueueIsReadWhole) {
  LinkRig rig;
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "R" + std::to_string(i % 8 + 1) + ",A" + std::to_string(i) + ",";
  ASSERT_GT(text.size(), platform::ReceiveQueue::kCapacity);
  rig.Arrive(text);
  EXPECT_EQ(rig.table.currentController, 4);
  EXPECT_EQ(rig.table.reportedValue[4][1], 99);
  EXPECT_EQ(rig.table.reportedValue[1][1], 96);
  EXPECT_TRUE(rig.fake.serial.incoming.empty());
}
GLZP_STRING_RESTRICT_QUIET_END

}  // namespace
}  // namespace glzp::link
