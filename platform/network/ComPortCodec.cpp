/*
 * Separates serial data from telnet commands with a byte-at-a-time state machine whose state lasts
 * between calls. Negotiate tracks who performs each option, and Subnegotiation fills the report;
 * both append their replies to one queue. Start comes first, and after each Decode the caller
 * should send what TakeAnswers returns. Encode reads the negotiated state, so the same data can
 * encode differently after a later Decode.
 */
#include "platform/network/ComPortCodec.h"

#include <algorithm>
#include <utility>

namespace glzp::platform {

namespace {

using namespace telnet;
using namespace comport;

constexpr char kCarriageReturn = '\r';
constexpr char kNul = '\0';
constexpr std::string_view kOwnSignature = "glzp";

// The options we agree to, for our side and for the server's side.
struct OptionRule {
  std::uint8_t option;
  bool weWill;  // we perform it when asked (DO)
  bool weDo;    // we let the server perform it (WILL)
};
// The com-port option goes one way: we perform it, and a server offering to perform it gets DONT.
// Options not listed are refused both ways.
constexpr std::array kAgreed = {OptionRule{kBinary, true, true},
                                OptionRule{kSuppressGoAhead, true, true},
                                OptionRule{kComPort, true, false}};

const OptionRule* RuleFor(std::uint8_t option) {
  const auto* rule = std::find_if(kAgreed.begin(), kAgreed.end(),
                                  [option](const OptionRule& r) { return r.option == option; });
  return rule == kAgreed.end() ? nullptr : rule;
}

char Byte(std::uint8_t value) {
  return static_cast<char>(value);
}

// IAC SB COM-PORT-OPTION code payload IAC SE, with IAC in the payload doubled.
std::string SubnegotiationBytes(std::uint8_t code, std::string_view payload) {
  // DTR on, code 5 with payload 8, becomes 255 250 44 5 8 255 240.
  std::string out{Byte(kIac), Byte(kSb), Byte(kComPort), Byte(code)};
  for (const char c : payload) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
  out += {Byte(kIac), Byte(kSe)};
  return out;
}

// The one-byte fields of the server's answers, by answer code.
struct ByteField {
  std::uint8_t code;
  // Names the member that takes the byte, so a new one-byte answer needs only a table row: code
  // 107 fills modemState.
  std::optional<std::uint8_t> ComPortReport::*field;
};
constexpr std::array kByteFields = {
    ByteField{kServerOffset + kSetDataSize, &ComPortReport::dataSize},
    ByteField{kServerOffset + kSetParity, &ComPortReport::parity},
    ByteField{kServerOffset + kSetStopSize, &ComPortReport::stopSize},
    ByteField{kServerOffset + kSetControl, &ComPortReport::control},
    ByteField{kServerOffset + kNotifyLineState, &ComPortReport::lineState},
    ByteField{kServerOffset + kNotifyModemState, &ComPortReport::modemState},
    ByteField{kServerOffset + kSetLineStateMask, &ComPortReport::lineStateMask},
    ByteField{kServerOffset + kSetModemStateMask, &ComPortReport::modemStateMask},
    ByteField{kServerOffset + kPurgeData, &ComPortReport::purged},
};

}  // namespace

std::string ComPortCodec::Start() {
  // Marks the offer as sent, so the server's DO counts as its reply and gets no second WILL.
  us[kComPort] = Side::kWantYes;
  Answer(kWill, kComPort);
  return TakeAnswers();
}

std::string ComPortCodec::Decode(std::string_view bytes) {
  std::string data;
  for (const char c : bytes) Feed(static_cast<std::uint8_t>(c), data);
  return data;
}

void ComPortCodec::Feed(std::uint8_t byte, std::string& data) {
  switch (state) {
    case State::kCarriageReturn:
      // Without binary the server sends a lone CR as CR NUL.
      state = State::kData;
      // The CR was passed on when it came, so only its padding is dropped here. Any other byte is
      // handled as fresh input, IAC included.
      if (byte == 0) return;
      [[fallthrough]];
    case State::kData:
      if (byte == kIac) {
        state = State::kIac;
      } else {
        data.push_back(Byte(byte));
        // In binary a NUL after CR is data and must be kept, so this state is not entered.
        if (byte == kCarriageReturn && !BinaryFromServer()) state = State::kCarriageReturn;
      }
      return;
    case State::kIac:
      state = State::kData;
      if (byte == kIac) {
        data.push_back(Byte(kIac));
      } else if (byte >= kWill) {
        // 255 was taken above, so only WILL, WONT, DO and DONT (251 to 254) get here.
        verb = byte;
        state = State::kOption;
      } else if (byte == kSb) {
        sub.clear();
        subTooLong = false;
        state = State::kSub;
      }
      return;  // other commands (NOP, GA, ...) mean nothing on this line
    case State::kOption:
      state = State::kData;
      Negotiate(verb, byte);
      return;
    case State::kSub:
      if (byte == kIac) {
        state = State::kSubIac;
      } else {
        KeepSub(byte);
      }
      return;
    case State::kSubIac:
      // A doubled IAC is one payload byte of 255, and the subnegotiation goes on.
      if (byte == kIac) {
        state = State::kSub;
        KeepSub(kIac);
        return;
      }
      state = State::kData;
      if (byte == kSe) {
        if (!subTooLong) Subnegotiation();
        return;
      }
      // A command inside a subnegotiation ends it unfinished; the command counts.
      state = State::kIac;
      // Here IAC SB 44 107 IAC DO 0 drops the subnegotiation and negotiates option 0. The call
      // goes one level deep, as the kIac state does not call Feed.
      Feed(byte, data);
      return;
  }
}

// One that grows too long is dropped at once: the rest of it, however long, is passed
// over up to the next IAC, where the codec finds its way back.
void ComPortCodec::KeepSub(std::uint8_t byte) {
  if (subTooLong) return;
  // The 64th byte still fits; the 65th drops the whole subnegotiation, which is counted once
  // however long it runs on.
  if (sub.size() < kSubLimit) {
    sub.push_back(Byte(byte));
    return;
  }
  subTooLong = true;
  sub.clear();
  ++dropped;
}

void ComPortCodec::Negotiate(std::uint8_t what, std::uint8_t option) {
  const OptionRule* rule = RuleFor(option);
  switch (what) {
    case kDo:
      if (rule == nullptr || !rule->weWill) {
        Answer(kWont, option);
        return;
      }
      // Judged on the old side, before it changes. From kNo we answer WILL; from kWantYes the DO
      // confirms our offer; a repeated DO in kYes gets nothing, which keeps the two ends from
      // answering each other forever.
      if (us[option] == Side::kNo) Answer(kWill, option);
      if (us[option] != Side::kYes) {
        us[option] = Side::kYes;
        if (option == kComPort) {
          // The settings are queued once per agreement, behind any WILL. A DONT followed by a new
          // DO queues them again.
          status = ComPortStatus::kAgreed;
          Settings();
        }
      }
      return;
    case kDont:
      // Only turning off an active option is acknowledged; a DONT that refuses our offer needs no
      // reply.
      if (us[option] == Side::kYes) Answer(kWont, option);
      us[option] = Side::kNo;
      if (option == kComPort) status = ComPortStatus::kRefused;
      return;
    case kWill:
      if (rule == nullptr || !rule->weDo) {
        Answer(kDont, option);
        return;
      }
      if (him[option] == Side::kNo) Answer(kDo, option);
      him[option] = Side::kYes;
      return;
    case kWont:
      if (him[option] == Side::kYes) Answer(kDont, option);
      him[option] = Side::kNo;
      return;
    default:
      return;
  }
}

void ComPortCodec::Subnegotiation() {
  // The first byte is the option and the second the code, so anything shorter, or for another
  // option, is passed over.
  if (sub.size() < 2 || static_cast<std::uint8_t>(sub[0]) != kComPort) return;
  const auto code = static_cast<std::uint8_t>(sub[1]);
  const std::string_view payload = std::string_view(sub).substr(2);
  if (code == kSignature) {
    // The server asks who we are.
    if (payload.empty()) SendSub(kSignature, kOwnSignature);
    return;
  }
  if (code == kServerOffset + kSignature) {
    report.signature = std::string(payload);
    return;
  }
  if (code == kServerOffset + kSetBaudRate) {
    // A rate of any other length is ignored, and the last one reported stays.
    if (payload.size() != 4) return;
    std::uint32_t rate = 0;
    // High byte first: 0 0 37 128 gives 37 * 256 + 128 = 9600. The cast keeps 128 from being
    // sign-extended where char is signed.
    for (const char c : payload) rate = (rate << 8U) | static_cast<std::uint8_t>(c);
    report.baudRate = rate;
    return;
  }
  // Codes 108 and 109 say it all by themselves, so any payload is ignored.
  if (code == kServerOffset + kFlowControlSuspend || code == kServerOffset + kFlowControlResume) {
    report.suspended = code == kServerOffset + kFlowControlSuspend;
    return;
  }
  const auto* field = std::find_if(kByteFields.begin(), kByteFields.end(),
                                   [code](const ByteField& f) { return f.code == code; });
  if (field != kByteFields.end() && payload.size() == 1) {
    report.*(field->field) = static_cast<std::uint8_t>(payload[0]);
  }
}

void ComPortCodec::Answer(std::uint8_t what, std::uint8_t option) {
  answers += {Byte(kIac), Byte(what), Byte(option)};
}

void ComPortCodec::SendSub(std::uint8_t code, std::string_view payload) {
  answers += SubnegotiationBytes(code, payload);
}

// Asks for 9600 baud, 8 data bits, no parity and 1 stop bit. Flow control, DTR and RTS share one
// code, whose payload holds a single command, so they go out as three messages.
void ComPortCodec::Settings() {
  constexpr std::uint32_t kBaud = 9600;
  SendSub(kSetBaudRate, std::string{Byte(kBaud >> 24U), Byte((kBaud >> 16U) & 0xFFU),
                                    Byte((kBaud >> 8U) & 0xFFU), Byte(kBaud & 0xFFU)});
  SendSub(kSetDataSize, std::string(1, Byte(8)));
  SendSub(kSetParity, std::string(1, Byte(kParityNone)));
  SendSub(kSetStopSize, std::string(1, Byte(1)));
  SendSub(kSetControl, std::string(1, Byte(kControlNoFlow)));
  SendSub(kSetControl, std::string(1, Byte(kControlDtrOn)));
  SendSub(kSetControl, std::string(1, Byte(kControlRtsOn)));
  // The mask is 0x33: DSR, CTS and their change bits, without RI or CD.
  SendSub(kSetModemStateMask, std::string(1, Byte(kWatchedLines)));
}

std::string ComPortCodec::Encode(std::string_view data) const {
  std::string out;
  out.reserve(data.size());
  const bool binary = BinaryToServer();
  for (const char c : data) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
    // Both rules work byte by byte, so CR LF goes out as CR NUL LF.
    if (c == kCarriageReturn && !binary) out.push_back(kNul);
  }
  return out;
}

std::string ComPortCodec::TakeAnswers() {
  std::string out;
  // The swap empties the queue, so each answer is handed out once.
  out.swap(answers);
  return out;
}

std::size_t ComPortCodec::TakeDropped() {
  return std::exchange(dropped, 0);
}

std::string ComPortCodec::Closing() const {
  // Without the agreement there is no port to command. The bytes are returned, not queued, so
  // answers still waiting have to be taken separately.
  if (status != ComPortStatus::kAgreed) return {};
  return SubnegotiationBytes(kSetControl, std::string(1, Byte(kControlDtrOff))) +
         SubnegotiationBytes(kSetControl, std::string(1, Byte(kControlRtsOff)));
}

bool ComPortCodec::BinaryToServer() const {
  // Each direction is negotiated by itself, so one can be binary while the other is not.
  return us[kBinary] == Side::kYes;
}

bool ComPortCodec::BinaryFromServer() const {
  return him[kBinary] == Side::kYes;
}

bool ComPortCodec::AnyLineOn() const {
  // Change bits do not count: a report of 0x01 has no line on.
  return report.modemState && (*report.modemState & kLineBits) != 0;
}

ModemLinesSeen ComPortCodec::Modem(bool linesEverOn) const {
  switch (status) {
    case ComPortStatus::kOffered:
      return {};
    case ComPortStatus::kRefused:
      return {ModemView::kNone, 0};
    case ComPortStatus::kAgreed:
      break;
  }
  // Agreed, but no modem state has come yet, so the view stays kUnsettled.
  if (!report.modemState) return {};
  // The current report counts too, so the caller need not update its memory first. Once a line has
  // been on, a report with all off means real lines that are off.
  if (!linesEverOn && !AnyLineOn()) return {ModemView::kNone, 0};
  // A report of 0xB0 (CD, DSR, CTS) gives 0x30; RI alone gives kLines with bits 0.
  return {ModemView::kLines, static_cast<std::uint8_t>(*report.modemState & (kDsr | kCts))};
}

}  // namespace glzp::platform
