// glzpd's answer for one edit, read from its response topic:
// {"type":"command","command":"R3, G77","outcome":"queued","reason":null,"poll":null}.
// "queued": on its way to the line; "sent": on the line; "refused": never, for a reason
// that says which refusal the operator is told.
//   ReadEditAnswer  the outcome and, for a refusal, its kind; nothing for what is not
//                   such an answer
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/EditRelay.h"

namespace glzp::relay {

enum class EditOutcome { kQueued, kSent, kRefused };

using protocol::CommandRefusal;

struct EditAnswer {
  EditOutcome outcome = EditOutcome::kQueued;
  CommandRefusal refusal = CommandRefusal::kNone;  // with kRefused: never kNone
  std::string reason;  // glzpd's words, printable and cut to kShownReason; empty: none
};

inline constexpr std::size_t kShownReason = 64;

std::optional<EditAnswer> ReadEditAnswer(std::string_view payload);

}  // namespace glzp::relay
