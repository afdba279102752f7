// The client side of a telnet line with the com-port option: a pure codec, fed with the
// bytes the server sent and the data the console sends. It keeps the option
// negotiation and what the server reported about its serial port; it never touches a
// socket or a clock, so it runs the same in tests and on the line.
//   Start        the opening offer: WILL COM-PORT-OPTION
//   Decode       the server's bytes in, the line's data out; answers are queued
//   Encode       the console's data as telnet bytes (IAC doubled, CR NUL unless binary)
//   TakeAnswers  what must go to the server now: negotiation answers and settings
//   Closing      what drops DTR and RTS before the connection closes
//   Modem        the modem lines by the rule the handshake waits use
//   TakeDropped  how many subnegotiations were too long to keep, since the last call
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glzp::platform {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;
}  // namespace telnet

// Com-port subnegotiation codes as the client sends them; the server answers with the
// same code plus 100.
namespace comport {
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
// Modem-state bits.
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kRi = 0x40;
inline constexpr std::uint8_t kCd = 0x80;
inline constexpr std::uint8_t kDeltaCts = 0x01;
inline constexpr std::uint8_t kDeltaDsr = 0x02;
inline constexpr std::uint8_t kWatchedLines = kDsr | kCts | kDeltaDsr | kDeltaCts;
inline constexpr std::uint8_t kLineBits = kCd | kRi | kDsr | kCts;
}  // namespace comport

enum class ComPortStatus { kOffered, kAgreed, kRefused };

// The server's serial port as it last reported it; empty until it has.
struct ComPortReport {
  std::optional<std::uint32_t> baudRate;
  std::optional<std::uint8_t> dataSize;
  std::optional<std::uint8_t> parity;
  std::optional<std::uint8_t> stopSize;
  std::optional<std::uint8_t> control;
  std::optional<std::uint8_t> lineState;
  std::optional<std::uint8_t> modemState;
  std::optional<std::uint8_t> lineStateMask;
  std::optional<std::uint8_t> modemStateMask;
  std::optional<std::uint8_t> purged;
  std::optional<std::string> signature;
  bool suspended = false;  // the server asked us to stop sending
  bool operator==(const ComPortReport&) const = default;
};

// The modem lines as the handshake waits see them.
//   kUnsettled  the server has not yet said whether it has any (wait a little)
//   kNone       no modem lines: they count as on
//   kLines      real lines: bits holds DSR and CTS
enum class ModemView { kUnsettled, kNone, kLines };
struct ModemLinesSeen {
  ModemView view = ModemView::kUnsettled;
  std::uint8_t bits = 0;
};

class ComPortCodec {
 public:
  // Longer than any the com-port option defines: dropped whole, and only this much of
  // one is ever kept.
  static constexpr std::size_t kSubLimit = 64;

  std::string Start();
  // The data bytes among bytes; negotiation and subnegotiations are taken in, and any
  // answer is queued for TakeAnswers. Sequences may be split anywhere between calls.
  std::string Decode(std::string_view bytes);
  std::string Encode(std::string_view data) const;
  std::string TakeAnswers();
  std::string Closing() const;
  std::size_t TakeDropped();
  // The bytes of the subnegotiation under way that are kept: at most kSubLimit.
  std::size_t SubnegotiationKept() const { return sub.size(); }

  ComPortStatus Status() const { return status; }
  const ComPortReport& Report() const { return report; }
  bool BinaryToServer() const;
  bool BinaryFromServer() const;
  // True when the last modem state reported has any line on (CD, RI, DSR or CTS).
  bool AnyLineOn() const;
  // The lines by the rule: a server that has never reported a line on has none (a
  // pseudo-terminal behind it reports them all off). linesEverOn is that memory, kept
  // by the caller from one connection to the next.
  ModemLinesSeen Modem(bool linesEverOn) const;

 private:
  enum class Side { kNo, kYes, kWantYes };
  enum class State { kData, kCarriageReturn, kIac, kOption, kSub, kSubIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void Subnegotiation();
  void Answer(std::uint8_t verb, std::uint8_t option);
  void Settings();
  void SendSub(std::uint8_t code, std::string_view payload);
  void Feed(std::uint8_t byte, std::string& data);
  void KeepSub(std::uint8_t byte);

  std::array<Side, 256> us{};   // options we perform
  std::array<Side, 256> him{};  // options the server performs
  ComPortStatus status = ComPortStatus::kOffered;
  ComPortReport report;
  State state = State::kData;
  std::uint8_t verb = 0;
  std::string sub;
  bool subTooLong = false;
  std::size_t dropped = 0;
  std::string answers;
};

}  // namespace glzp::platform
