// What the status line says when the far end did not take an edit, one text per kind of
// refusal the relay tells (EditRelay::TakeCommandRefusal), in code page 437 as the
// screen takes it.
//   RefusalText  the text for a refusal; empty for none
#pragma once

#include <array>
#include <string_view>

#include "link/StatusLine.h"
#include "protocol/EditRelay.h"

namespace glzp::link {

struct RefusalEntry {
  protocol::CommandRefusal refusal;
  std::string_view text;
};

// "... ungültig !": ü is \x81.
inline constexpr std::array<RefusalEntry, 8> kRefusalTexts{{
    {protocol::CommandRefusal::kNotPermitted, kNotPermitted},
    {protocol::CommandRefusal::kBusy, "Eingabe abgewiesen: Warteschlange voll !"},
    {protocol::CommandRefusal::kExpired, "Eingabe abgewiesen: Zeit abgelaufen !"},
    {protocol::CommandRefusal::kLineDown, "Eingabe abgewiesen: keine Verbindung zum System !"},
    {protocol::CommandRefusal::kEnding, "Eingabe abgewiesen: glzpd wird beendet !"},
    {protocol::CommandRefusal::kInvalid, "Eingabe abgewiesen: Wert ung\x81ltig !"},
    {protocol::CommandRefusal::kRefused, "Eingabe abgewiesen !"},
    {protocol::CommandRefusal::kGivenUp, "Eingabe nicht gesendet: keine Antwort von glzpd !"},
}};

constexpr std::string_view RefusalText(protocol::CommandRefusal refusal) {
  for (const RefusalEntry& entry : kRefusalTexts) {
    if (entry.refusal == refusal) return entry.text;
  }
  return {};
}

}  // namespace glzp::link
