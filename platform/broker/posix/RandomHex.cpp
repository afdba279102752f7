/*
 * Fills a small fixed buffer from getrandom, then writes each byte as two digits, high half first,
 * so 0xA7 becomes a7.
 */
#include "platform/broker/posix/RandomHex.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace glzp::platform::broker::posix {

namespace {

constexpr std::size_t kMaxBytes = 32;
constexpr std::string_view kDigits = "0123456789abcdef";

}  // namespace

Result<std::string> RandomHex(std::size_t digits) {
  std::array<unsigned char, kMaxBytes> bytes{};
  const std::size_t wanted = digits / 2;
  // 64 digits need all 32 bytes; 66 would overrun the buffer and 7 would lose a digit.
  if (wanted > bytes.size() || digits % 2 != 0) return Refused("random id", "too long");
  std::size_t have = 0;
  while (have < wanted) {
    // A short read goes on at have, so no wanted byte keeps its initial zero.
    const ssize_t got = getrandom(bytes.data() + have, wanted - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Refused("random id", std::strerror(errno));
    have += static_cast<std::size_t>(got);
  }
  std::string hex;
  hex.reserve(digits);
  for (std::size_t i = 0; i < wanted; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4U]);
    hex.push_back(kDigits[bytes[i] & 0x0FU]);
  }
  return hex;
}

}  // namespace glzp::platform::broker::posix
