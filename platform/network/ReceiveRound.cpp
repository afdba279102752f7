/*
 * Counts one round's bytes against a fixed limit; what Took records decides what the next Ask
 * grants.
 */
#include "platform/network/ReceiveRound.h"

#include <algorithm>

namespace glzp::platform {

void ReceiveRound::Begin() {
  read = 0;
  emptied = false;
}

std::size_t ReceiveRound::Ask(std::size_t want) const {
  if (emptied) return 0;
  return std::min(want, kRawLimit - read);
}

void ReceiveRound::Took(std::size_t asked, std::size_t got) {
  // Capped so that read never passes kRawLimit and the unsigned subtraction in Ask cannot wrap.
  read += std::min(got, kRawLimit - read);
  if (got < asked) emptied = true;
}

}  // namespace glzp::platform
