// The telnet com-port codec fed with what a server may send: cut into pieces anywhere,
// the bytes give the same data, answers and report as in one piece; the data is the
// input without its telnet commands (exactly the input, CR NUL taken as CR, where no
// IAC came); the answers are whole telnet commands only; the console's data comes back
// through a fresh codec unchanged; the modem lines shown are DSR and CTS only. Read off
// a socket in rounds as the network line reads it (the input again and again, in reads
// of a size the input chooses), no round takes more than 8 KiB, the codec never keeps
// more of a subnegotiation than its limit nor drops more than were begun, and after any
// input it is back in the data within a few bytes of the next IAC.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz/checks/Checks.h"
#include "platform/network/ComPortCodec.h"
#include "platform/network/ReceiveRound.h"

namespace glzp::fuzz {

namespace {

using platform::ComPortCodec;
namespace telnet = platform::telnet;

struct Decoded {
  std::string data;
  std::string answers;
};

// Decodes in pieces whose lengths cycle 1..cycle; 0 means in one piece.
Decoded DecodeInPieces(ComPortCodec& codec, std::string_view bytes, std::size_t cycle) {
  Decoded out{{}, codec.Start()};
  std::size_t piece = 1;
  while (!bytes.empty()) {
    const std::size_t n = cycle == 0 ? bytes.size() : std::min(piece, bytes.size());
    out.data += codec.Decode(bytes.substr(0, n));
    out.answers += codec.TakeAnswers();
    bytes.remove_prefix(n);
    piece = piece % std::max<std::size_t>(cycle, 1) + 1;
  }
  return out;
}

bool IsSubsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : whole) {
    if (at < part.size() && part[at] == c) ++at;
  }
  return at == part.size();
}

// Whole negotiations (IAC verb option) and com-port subnegotiations only.
bool WholeCommands(std::string_view answers) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(answers[i]); };
  std::size_t i = 0;
  while (i < answers.size()) {
    if (byte(i) != telnet::kIac || i + 2 >= answers.size()) return false;
    if (byte(i + 1) >= telnet::kWill) {
      i += 3;
      continue;
    }
    if (byte(i + 1) != telnet::kSb || byte(i + 2) != telnet::kComPort) return false;
    i += 3;
    for (;;) {
      if (i + 1 >= answers.size()) return false;
      if (byte(i) == telnet::kIac) {
        if (byte(i + 1) == telnet::kSe) break;
        if (byte(i + 1) != telnet::kIac) return false;
        ++i;
      }
      ++i;
    }
    i += 2;
  }
  return true;
}

std::string WithoutCrNul(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
  }
  return out;
}

// The input repeated to more than a few rounds' worth, read as the line reads it.
std::string CheckRounds(std::string_view bytes, std::size_t piece) {
  if (bytes.empty()) return {};
  constexpr std::size_t kStream = 3 * platform::ReceiveRound::kRawLimit;
  std::string stream;
  while (stream.size() < kStream) stream += bytes;
  std::size_t begun = 0;  // IAC SB in the stream: an upper bound on the subnegotiations
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    if (static_cast<std::uint8_t>(stream[i]) == telnet::kIac &&
        static_cast<std::uint8_t>(stream[i + 1]) == telnet::kSb) {
      ++begun;
    }
  }
  ComPortCodec codec;
  codec.Start();
  platform::ReceiveRound round;
  std::size_t at = 0;
  std::size_t dropped = 0;
  while (at < stream.size()) {
    round.Begin();
    std::size_t taken = 0;
    for (std::size_t asked = round.Ask(1024); asked > 0; asked = round.Ask(1024)) {
      // The socket holds a piece at a time.
      const std::size_t got = std::min({asked, piece, stream.size() - at});
      round.Took(asked, got);
      codec.Decode(std::string_view(stream).substr(at, got));
      codec.TakeAnswers();
      dropped += codec.TakeDropped();
      at += got;
      taken += got;
      if (codec.SubnegotiationKept() > ComPortCodec::kSubLimit) {
        return "a subnegotiation kept beyond its limit";
      }
      if (got == 0) break;
    }
    if (taken > platform::ReceiveRound::kRawLimit) return "a round read more than 8 KiB";
  }
  if (dropped > begun) return "more subnegotiations dropped than were begun";
  // Whatever state the input left: three NOPs bring the data back.
  const std::string marker = {static_cast<char>(telnet::kIac),
                              '\xF1',
                              static_cast<char>(telnet::kIac),
                              '\xF1',
                              static_cast<char>(telnet::kIac),
                              '\xF1',
                              'Z'};
  const std::string after = codec.Decode(marker);
  if (after.empty() || after.back() != 'Z' || after.size() > 3) {
    return "no way back to the data at the next IAC";
  }
  return {};
}

}  // namespace

std::string CheckComPortCodec(Input input) {
  if (input.empty()) return {};
  const std::size_t cycle = input[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()) + 1, input.size() - 1);

  ComPortCodec whole;
  ComPortCodec pieces;
  const Decoded once = DecodeInPieces(whole, bytes, 0);
  const Decoded split = DecodeInPieces(pieces, bytes, cycle);
  if (once.data != split.data || once.answers != split.answers ||
      !(whole.Report() == pieces.Report()) || whole.Status() != pieces.Status()) {
    return "cutting the input into pieces changed the result";
  }
  if (!IsSubsequence(once.data, bytes)) return "data that was not in the input";
  if (bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos &&
      once.data != WithoutCrNul(bytes)) {
    return "data without telnet commands changed";
  }
  if (!WholeCommands(once.answers)) return "answers that are no whole telnet commands";
  if (!WholeCommands(whole.Closing())) return "closing bytes that are no whole commands";

  ComPortCodec peer;
  if (peer.Decode(ComPortCodec().Encode(bytes)) != bytes) return "encoded data came back changed";
  const std::string encoded = whole.Encode(bytes);
  if (!IsSubsequence(bytes, encoded) || encoded.size() > 2 * bytes.size()) {
    return "encoding lost or inflated data";
  }

  if (std::string error = CheckRounds(bytes, 1 + input[0] * 8U); !error.empty()) return error;

  for (const bool everOn : {false, true}) {
    const platform::ModemLinesSeen seen = whole.Modem(everOn);
    if ((seen.bits & ~(platform::comport::kDsr | platform::comport::kCts)) != 0) {
      return "modem lines beyond DSR and CTS";
    }
    if (seen.view == platform::ModemView::kLines &&
        whole.Status() != platform::ComPortStatus::kAgreed) {
      return "modem lines from a server that never agreed";
    }
  }
  return {};
}

}  // namespace glzp::fuzz
