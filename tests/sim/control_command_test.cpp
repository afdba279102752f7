/*
 * Checks how one control line becomes a verb with its text or seconds, and how backslash escapes
 * become bytes. ParseControl runs through tables of lines, and a line it cannot take in full comes
 * back as kUnknown. Unescape is also tested alone, because the text of a send passes through the
 * same kind of escapes.
 */
#include "sim/ControlCommand.h"

#include <gtest/gtest.h>

namespace glzp::sim {
namespace {

struct ControlCase {
  const char* line;
  ControlVerb verb;
  const char* text;
};

TEST(ControlCommand, ParsesEachCommand) {
  // Only one blank after send is dropped, so the second one and the trailing one stay in the text.
  // A real CR ending the line is dropped, while the escaped one in the R1,A5 row becomes a CR to
  // send.
  const ControlCase cases[] = {
      {"silent", ControlVerb::kSilent, ""},
      {"speak\r", ControlVerb::kSpeak, ""},
      {"vanish", ControlVerb::kVanish, ""},
      {"hold", ControlVerb::kHold, ""},
      {"run", ControlVerb::kRun, ""},
      {"quit", ControlVerb::kQuit, ""},
      {"send R1,A5\\r", ControlVerb::kSend, "R1,A5\r"},
      {"send  two blanks ", ControlVerb::kSend, " two blanks "},
      {"send", ControlVerb::kSend, ""},
      {"quit now", ControlVerb::kUnknown, ""},
      {"Silent", ControlVerb::kUnknown, ""},
      {"", ControlVerb::kUnknown, ""},
  };
  for (const ControlCase& c : cases) {
    const ControlCommand parsed = ParseControl(c.line);
    EXPECT_EQ(parsed.verb, c.verb) << '"' << c.line << '"';
    EXPECT_EQ(parsed.text, c.text) << '"' << c.line << '"';
  }
}

TEST(ControlCommand, VanishTakesHowManySecondsTheLineStaysAway) {
  const std::pair<const char*, int> cases[] = {{"vanish", 0}, {"vanish 5", 5}, {"vanish 12\r", 12}};
  for (const auto& [line, seconds] : cases) {
    const ControlCommand parsed = ParseControl(line);
    EXPECT_EQ(parsed.verb, ControlVerb::kVanish) << line;
    EXPECT_EQ(parsed.seconds, seconds) << line;
  }
  // A bad number rejects the whole line; it does not fall back to a plain vanish with 0 seconds.
  for (const char* line : {"vanish x", "vanish -1", "vanish 5s", "vanish 99999"}) {
    EXPECT_EQ(ParseControl(line).verb, ControlVerb::kUnknown) << line;
  }
}

TEST(ControlCommand, ResolvesEscapes) {
  // \x needs two hex digits, in either case: \x41\x0d\xfF gives the three bytes 41, 0D and FF.
  const std::pair<const char*, std::string> cases[] = {
      {"a\\r\\n\\t\\\\b", "a\r\n\t\\b"},
      {"\\x41\\x0d\\xfF", std::string("A\r\xFF")},
      {"\\x4", "\\x4"},    // too short: stands as it is
      {"\\xZZ", "\\xZZ"},  //
      {"\\q", "\\q"},      // no such escape
      {"end\\", "end\\"},  //
  };
  for (const auto& [escaped, bytes] : cases) EXPECT_EQ(Unescape(escaped), bytes) << escaped;
}

}  // namespace
}  // namespace glzp::sim
