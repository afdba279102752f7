/*
 * Turns one JSON payload into an outcome and, for a refusal, its kind and a short printable
 * reason. The payload has to pass the size limit, the parse, the type check and the outcome table
 * in that order; failing one of them gives nothing. Only a refusal looks at the reason, so the
 * other outcomes keep kNone and an empty text.
 */
#include "relay/EditAnswer.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "protocol/AnswerWords.h"

namespace glzp::relay {

namespace {

struct OutcomeWord {
  std::string_view word;
  EditOutcome outcome;
};

constexpr std::array<OutcomeWord, 3> kOutcomes{{
    {protocol::kQueued, EditOutcome::kQueued},
    {protocol::kSent, EditOutcome::kSent},
    {protocol::kRefused, EditOutcome::kRefused},
}};

std::string Shown(const nlohmann::json& reason) {
  std::string shown;
  if (!reason.is_string()) return shown;
  for (const char c : reason.get_ref<const std::string&>()) {
    if (shown.size() == kShownReason) break;
    shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return shown;
}

// Any reason glzpd does not give reads as a refusal of no known kind.
CommandRefusal KindOf(const nlohmann::json& reason) {
  if (!reason.is_string()) return CommandRefusal::kRefused;
  return protocol::KindOf(reason.get_ref<const std::string&>());
}

// An answer is some hundred bytes; nothing longer is read.
constexpr std::size_t kMaxAnswer = 1024;

}  // namespace

std::optional<EditAnswer> ReadEditAnswer(std::string_view payload) {
  if (payload.size() > kMaxAnswer) return std::nullopt;
  // Without exceptions, malformed text gives a discarded value, which is no object and ends below.
  const nlohmann::json answer = nlohmann::json::parse(payload, nullptr, false);
  if (!answer.is_object() || answer.value("type", nlohmann::json()) != "command") {
    return std::nullopt;
  }
  const auto outcome = answer.find("outcome");
  if (outcome == answer.end() || !outcome->is_string()) return std::nullopt;
  const auto& word = outcome->get_ref<const std::string&>();
  for (const OutcomeWord& known : kOutcomes) {
    if (known.word != word) continue;
    EditAnswer read{known.outcome, CommandRefusal::kNone, {}};
    if (known.outcome == EditOutcome::kRefused) {
      const auto reason = answer.find("reason");
      // A missing reason becomes null and so ends like a reason that is no string: kRefused, with
      // no text.
      const nlohmann::json given = reason == answer.end() ? nlohmann::json() : *reason;
      read.refusal = KindOf(given);
      read.reason = Shown(given);
    }
    return read;
  }
  return std::nullopt;
}

}  // namespace glzp::relay
