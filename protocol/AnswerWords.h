// The words of glzpd's answer for a command, as its events and response topics give
// them: the outcome, and for a refusal its reason. glzpd writes them; a console's
// broker line reads them back into the kind of refusal it tells the operator.
//   kOutcomes  "queued", "sent", "refused"
//   kReasons   every reason glzpd gives, with the kind of refusal it is
//   KindOf     the kind of a reason; kRefused for one glzpd does not give
#pragma once

#include <array>
#include <string_view>

#include "protocol/EditRelay.h"

namespace glzp::protocol {

inline constexpr std::string_view kQueued = "queued";  // on its way to the line
inline constexpr std::string_view kSent = "sent";      // on the line
inline constexpr std::string_view kRefused = "refused";

// Refusals of the command's text.
inline constexpr std::string_view kOverLong = "over-long";
inline constexpr std::string_view kBinary = "binary";
inline constexpr std::string_view kMalformed = "malformed";
inline constexpr std::string_view kOutOfRange = "out of range";
inline constexpr std::string_view kNotEditable = "not editable";
// Refusals that are not about the command's text.
inline constexpr std::string_view kQueueFull = "queue full";
inline constexpr std::string_view kShareUsedUp = "share used up";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kLineDown = "line down";
inline constexpr std::string_view kNotAnswering = "line not answering";
inline constexpr std::string_view kRetained = "retained";
inline constexpr std::string_view kEnding = "ending";  // accepted, but glzpd ended first

struct ReasonKind {
  std::string_view reason;
  CommandRefusal refusal;
};

inline constexpr std::array<ReasonKind, 12> kReasons{{
    {kQueueFull, CommandRefusal::kBusy},
    {kShareUsedUp, CommandRefusal::kBusy},
    {kExpired, CommandRefusal::kExpired},
    {kLineDown, CommandRefusal::kLineDown},
    {kNotAnswering, CommandRefusal::kLineDown},
    {kEnding, CommandRefusal::kEnding},
    {kOverLong, CommandRefusal::kInvalid},
    {kBinary, CommandRefusal::kInvalid},
    {kMalformed, CommandRefusal::kInvalid},
    {kOutOfRange, CommandRefusal::kInvalid},
    {kNotEditable, CommandRefusal::kInvalid},
    {kRetained, CommandRefusal::kInvalid},
}};

constexpr CommandRefusal KindOf(std::string_view reason) {
  for (const ReasonKind& known : kReasons) {
    if (known.reason == reason) return known.refusal;
  }
  return CommandRefusal::kRefused;
}

}  // namespace glzp::protocol
