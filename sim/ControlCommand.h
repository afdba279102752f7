// The simulator's control language, one command a line, for tests and demos:
//   silent         stop answering (commands are still applied)
//   speak          answer again, and send a report at once so a console comes back
//   send <text>    send the text as it stands; \r \n \t \\ and \xHH are escapes
//   vanish [N]     close the pseudo-terminal and open a new one behind the same path,
//                  after N seconds without any (the path is gone meanwhile)
//   hold           the layout stands still: clock and locomotives (reports go on)
//   run            the layout moves again
//   quit           end the simulator
#pragma once

#include <string>
#include <string_view>

namespace glzp::sim {

enum class ControlVerb { kSilent, kSpeak, kSend, kVanish, kHold, kRun, kQuit, kUnknown };

struct ControlCommand {
  ControlVerb verb = ControlVerb::kUnknown;
  std::string text;  // for kSend, with the escapes resolved
  int seconds = 0;   // for kVanish: how long the line stays away
};

ControlCommand ParseControl(std::string_view line);

// Resolves the escapes; a backslash that starts none stands for itself.
std::string Unescape(std::string_view text);

}  // namespace glzp::sim
