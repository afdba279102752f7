// What the status line says when the far end did not take an edit, one text per kind of
// refusal the port tells (SerialPort::TakeCommandRefusal), in code page 437 as the
// screen takes it.
//   RefusalText  the text for a refusal; empty for none
#pragma once

#include <array>
#include <string_view>

#include "link/StatusLine.h"
#include "platform/serial/SerialPort.h"

namespace glzp::link {

struct RefusalEntry {
  platform::CommandRefusal refusal;
  std::string_view text;
};

// "... ungültig !": ü is \x81.
inline constexpr std::array<RefusalEntry, 8> kRefusalTexts{{
    {platform::CommandRefusal::kNotPermitted, kNotPermitted},
    {platform::CommandRefusal::kBusy, "Eingabe abgewiesen: Warteschlange voll !"},
    {platform::CommandRefusal::kExpired, "Eingabe abgewiesen: Zeit abgelaufen !"},
    {platform::CommandRefusal::kLineDown, "Eingabe abgewiesen: keine Verbindung zum System !"},
    {platform::CommandRefusal::kEnding, "Eingabe abgewiesen: glzpd wird beendet !"},
    {platform::CommandRefusal::kInvalid, "Eingabe abgewiesen: Wert ung\x81ltig !"},
    {platform::CommandRefusal::kRefused, "Eingabe abgewiesen !"},
    {platform::CommandRefusal::kGivenUp, "Eingabe nicht gesendet: keine Antwort von glzpd !"},
}};

constexpr std::string_view RefusalText(platform::CommandRefusal refusal) {
  for (const RefusalEntry& entry : kRefusalTexts) {
    if (entry.refusal == refusal) return entry.text;
  }
  return {};
}

}  // namespace glzp::link
