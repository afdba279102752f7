/*
 * Parses one control line into a verb with its text or seconds, using a table of verb names. The
 * word before the first blank picks the verb, and what follows counts only for send and vanish. A
 * line that fits no form comes back as kUnknown instead of an error. Unescape serves the text of
 * send, where each backslash is resolved or kept.
 */
#include "sim/ControlCommand.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/base/TextFields.h"

namespace glzp::sim {

namespace {

struct VerbName {
  std::string_view name;
  ControlVerb verb;
};
constexpr std::array<VerbName, 7> kVerbs{{
    {"silent", ControlVerb::kSilent},
    {"speak", ControlVerb::kSpeak},
    {"send", ControlVerb::kSend},
    {"vanish", ControlVerb::kVanish},
    {"hold", ControlVerb::kHold},
    {"run", ControlVerb::kRun},
    {"quit", ControlVerb::kQuit},
}};

struct Escape {
  char letter;
  char byte;
};
constexpr std::array<Escape, 4> kEscapes{{{'r', '\r'}, {'n', '\n'}, {'t', '\t'}, {'\\', '\\'}}};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A control line may come with a carriage return; blanks are part of a text to send.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

}  // namespace

ControlCommand ParseControl(std::string_view line) {
  line = TrimEnd(line);
  const std::size_t blank = line.find(' ');
  // Without a blank, find gives npos and substr takes the whole line.
  const std::string_view word = line.substr(0, blank);
  for (const VerbName& v : kVerbs) {
    if (word != v.name) continue;
    if (v.verb == ControlVerb::kSend) {
      // Only the first blank separates: "send  x" with two blanks sends " x", and "send" alone
      // gives an empty text.
      return ControlCommand{v.verb, blank == std::string_view::npos
                                        ? std::string()
                                        : Unescape(line.substr(blank + 1))};
    }
    // A verb with an unexpected argument, such as "quit now", matches its name but falls through
    // to kUnknown.
    if (blank == std::string_view::npos) return ControlCommand{v.verb, {}};
    if (v.verb == ControlVerb::kVanish) {
      const std::optional<int> seconds = platform::DigitsValue(line.substr(blank + 1), 4);
      if (seconds) return ControlCommand{v.verb, {}, *seconds};
    }
  }
  return ControlCommand{};
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[i + 1];
    const auto* escape = std::find_if(kEscapes.begin(), kEscapes.end(),
                                      [next](const Escape& e) { return e.letter == next; });
    if (escape != kEscapes.end()) {
      out.push_back(escape->byte);
      ++i;
    } else if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 &&
               HexDigit(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3])));
      i += 3;
    } else {
      // Only the backslash is written; the next turn copies the character after it.
      out.push_back('\\');
    }
  }
  return out;
}

}  // namespace glzp::sim
