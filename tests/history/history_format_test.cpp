// The three forms of the rows and the two of the table, on rows made by hand: what a
// person reads (local time, aligned, no control characters), JSON lines and CSV for
// programs (UTC), and outside text kept from steering a terminal or a spreadsheet.
#include "history/HistoryFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/CompilerQuirks.h"
#include "tests/history/HistoryFile.h"

namespace glzp::history {
namespace {

// Passes one hand-made list of rows through the three row formatters and one hand-made table
// through the two table formatters. Whole strings are compared, so a shift in spacing, field order
// or line ending fails. SomeRows mixes full rows with rows that lack fields, because each form
// shows a missing value in its own way. JSON and CSV are expected in UTC and need no zone; the two
// tests with text output hold a CentralZone.
GLZP_STRING_UNINIT_QUIET_BEGIN
std::vector<HistoryRow> SomeRows() {
  HistoryRow change;
  change.time = kNow + 120;
  change.controller = 3;
  change.parameter = "G";
  change.from = "70";
  change.to = "77";
  // A value's first report, with no controller and nothing before it. The missing from becomes
  // null in JSON, an empty field in CSV and "(first)" in text; the missing controller is left out
  // of the JSON object.
  HistoryRow first = change;
  first.controller.reset();
  first.parameter = "Z";
  first.from.reset();
  first.to = "20:30";
  HistoryRow command;
  command.time = kNow + 5;
  command.kind = RowKind::kCommand;
  command.number = 12;
  command.controller = 3;
  command.user = "anna";
  command.client = "console-1";
  command.command = "R3, G77";
  command.outcome = "sent";
  command.poll = 41;
  HistoryRow refused = command;
  refused.user = "=cmd|\x1b[2J";
  refused.client.reset();
  refused.controller.reset();
  refused.command = "say \"hi\"";
  refused.outcome = "refused";
  refused.reason = "malformed";
  refused.poll.reset();
  HistoryRow event;
  event.time = kNow + 9'000;
  event.kind = RowKind::kEvent;
  // JSON and CSV print this as the row's kind, so "line" appears there and not the word "event".
  event.eventKind = "line";
  event.event = "silent";
  event.reason = "no answer";
  return {command, refused, change, first, event};
}
GLZP_STRING_UNINIT_QUIET_END

TEST(HistoryFormat, JsonIsOneObjectALineWithTheFieldsThatApply) {
  EXPECT_EQ(JsonRows(SomeRows()),
            R"({"time":"2026-12-31T19:30:00.005Z","kind":"command","number":12,"controller":3,)"
            R"("user":"anna","client":"console-1","command":"R3, G77","outcome":"sent","poll":41})"
            "\n"
            R"({"time":"2026-12-31T19:30:00.005Z","kind":"command","number":12,)"
            R"("user":"=cmd|\u001b[2J","client":null,"command":"say \"hi\"","outcome":"refused",)"
            R"("reason":"malformed"})"
            "\n"
            R"({"time":"2026-12-31T19:30:00.120Z","kind":"change","controller":3,"parameter":"G",)"
            R"("from":"70","to":"77"})"
            "\n"
            R"({"time":"2026-12-31T19:30:00.120Z","kind":"change","parameter":"Z","from":null,)"
            R"("to":"20:30"})"
            "\n"
            R"({"time":"2026-12-31T19:30:09.000Z","kind":"line","event":"silent",)"
            R"("reason":"no answer"})"
            "\n");
}

// Each record has the header's 14 fields, so 13 separators even where the tail is empty: the comma
// after "malformed" stands before an absent poll. Just the fields holding a comma or a quote are
// quoted, with inner quotes doubled, and lines end in CRLF. The escape byte passes through
// unchanged here, unlike in the other two forms.
TEST(HistoryFormat, CsvHasAHeaderQuotesAsRfc4180AndDefusesFormulas) {
  EXPECT_EQ(CsvRows(SomeRows()),
            "time,kind,event,controller,parameter,from,to,number,user,client,command,outcome,"
            "reason,poll\r\n"
            "2026-12-31T19:30:00.005Z,command,,3,,,,12,anna,console-1,\"R3, G77\",sent,,41\r\n"
            "2026-12-31T19:30:00.005Z,command,,,,,,12,'=cmd|\x1b[2J,,\"say \"\"hi\"\"\",refused,"
            "malformed,\r\n"
            "2026-12-31T19:30:00.120Z,change,,3,G,70,77,,,,,,,\r\n"
            "2026-12-31T19:30:00.120Z,change,,,Z,,20:30,,,,,,,\r\n"
            "2026-12-31T19:30:09.000Z,line,silent,,,,,,,,,,no answer,\r\n");
}

// Each column is as wide as its widest cell plus two spaces: "anna (console-1)" takes 16, so the
// who column spans 18. An event's name stands under outcome. Lines end at their last value,
// without padding. The hour is one ahead of the JSON and CSV forms, 19:30 UTC being 20:30 CET.
TEST(HistoryFormat, TheTextTableIsAlignedInLocalTimeAndShowsNoControlCharacter) {
  const CentralZone zone;
  EXPECT_EQ(TextRows(SomeRows()),
            "time                         kind     ctl  par  from -> to        who               "
            "command   outcome  reason     poll\n"
            "2026-12-31 20:30:00.005 CET  command  3                           anna (console-1)  "
            "R3, G77   sent                41\n"
            "2026-12-31 20:30:00.005 CET  command                              =cmd|?[2J         "
            "say \"hi\"  refused  malformed\n"
            "2026-12-31 20:30:00.120 CET  change   3    G    70 -> 77\n"
            "2026-12-31 20:30:00.120 CET  change        Z    (first) -> 20:30\n"
            "2026-12-31 20:30:09.000 CET  line                                                    "
            "         silent   no answer\n");
}

TEST(HistoryFormat, TheTableAtATimeAsTextAndAsOneObject) {
  const CentralZone zone;
  TableAt table;
  table.time = kNow;
  // The array counts from 0 and the output from 1: index 0 prints as controller 1, index 2 as
  // controller 3.
  table.controllers[0] = {{'A', "3"}, {'G', "70"}, {'Y', "20:45"}};
  table.controllers[2] = {{'G', "77"}};
  // The turnout is left unset on purpose, to show as "-" in text and null in JSON. Controllers
  // without values still get a full row of dashes, or an object with just their number.
  table.clock = "20:30";
  EXPECT_EQ(TableText(table),
            "The table at 2026-12-31 20:30:00.000 CET\n"
            "R  A  G   M  E  L  F  H  U  Y\n"
            "1  3  70  -  -  -  -  -  -  20:45\n"
            "2  -  -   -  -  -  -  -  -  -\n"
            "3  -  77  -  -  -  -  -  -  -\n"
            "4  -  -   -  -  -  -  -  -  -\n"
            "5  -  -   -  -  -  -  -  -  -\n"
            "6  -  -   -  -  -  -  -  -  -\n"
            "7  -  -   -  -  -  -  -  -  -\n"
            "8  -  -   -  -  -  -  -  -  -\n"
            "clock (Z) 20:30, turnout (W) -\n");
  EXPECT_EQ(TableJson(table),
            R"({"time":"2026-12-31T19:30:00.000Z","controllers":[)"
            R"({"controller":1,"A":"3","G":"70","Y":"20:45"},{"controller":2},)"
            R"({"controller":3,"G":"77"},{"controller":4},{"controller":5},{"controller":6},)"
            R"({"controller":7},{"controller":8}],"clock":"20:30","turnout":null})"
            "\n");
}

}  // namespace
}  // namespace glzp::history
