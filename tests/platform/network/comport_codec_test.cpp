/*
 * Plays the server's part of a Telnet connection that carries a serial line (RFC 2217), with byte
 * strings in place of a socket. Server bytes go into Decode, which returns the plain data; the
 * replies owed, the reported line settings and the count of dropped subnegotiations gather in the
 * codec and are fetched separately. Encode covers the way to the server, and Start and Closing
 * give the first and last bytes of a connection. What passes through depends on what was
 * negotiated before, so the table tests begin each case with a fresh codec.
 */
#include "platform/network/ComPortCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glzp::platform {
namespace {

using namespace telnet;
using namespace comport;

// Built byte by byte from ints, so that zero bytes are kept and values above 127 need no cast at
// the call.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}
std::string Cmd(int verb, int option) {
  return Bytes({kIac, verb, option});
}
// The payload goes in as it is: a 255 inside it must already be doubled by the caller, or it would
// be read as the start of a command.
std::string Sub(int code, const std::string& payload) {
  return Bytes({kIac, kSb, kComPort, code}) + payload + Bytes({kIac, kSe});
}
std::string Sub(int code, int value) {
  return Sub(code, Bytes({value}));
}

// What the client sends once the server has agreed to the com-port option.
std::string Settings() {
  // The speed is four bytes, highest first: 0x2580 is 9600. Eight data bits, no parity, one stop
  // bit and no flow control follow, then DTR and RTS on. Tests compare the whole string, so the
  // order counts as well.
  return Sub(kSetBaudRate, Bytes({0, 0, 0x25, 0x80})) + Sub(kSetDataSize, 8) +
         Sub(kSetParity, kParityNone) + Sub(kSetStopSize, 1) + Sub(kSetControl, kControlNoFlow) +
         Sub(kSetControl, kControlDtrOn) + Sub(kSetControl, kControlRtsOn) +
         Sub(kSetModemStateMask, kDsr | kCts | kDeltaDsr | kDeltaCts);
}

// ser2net 4.3's greeting on connect.
std::string Ser2netGreeting() {
  // Seven commands, some asking for the same option in both directions. Only DONT ECHO needs no
  // reply, as echo was never on at our side.
  return Cmd(kWill, kSuppressGoAhead) + Cmd(kDo, kSuppressGoAhead) + Cmd(kWill, kEcho) +
         Cmd(kDont, kEcho) + Cmd(kDo, kBinary) + Cmd(kWill, kBinary) + Cmd(kDo, kComPort);
}

// Drops the offer that Start returns; it isn't repeated by TakeAnswers, so the expected answers
// leave it out.
ComPortCodec Started() {
  ComPortCodec codec;
  codec.Start();
  return codec;
}

TEST(ComPortCodec, StartOffersTheComPortOption) {
  ComPortCodec codec;
  EXPECT_EQ(codec.Start(), Cmd(kWill, kComPort));
  // The option stays merely offered until the server's DO or DONT decides between agreed and
  // refused.
  EXPECT_EQ(codec.Status(), ComPortStatus::kOffered);
}

TEST(ComPortCodec, AnswersEachOfferOnce) {
  struct Case {
    const char* what;
    std::string fromServer;
    std::string answers;
  };
  // A WILL is answered with DO or DONT, a DO with WILL or WONT. A request that changes nothing
  // gets no answer, which keeps two sides from answering each other forever. DO for the com-port
  // option brings the settings without a WILL, since Start has already sent that.
  const std::vector<Case> cases = {
      {"binary from us", Cmd(kDo, kBinary), Cmd(kWill, kBinary)},
      {"binary from the server", Cmd(kWill, kBinary), Cmd(kDo, kBinary)},
      {"go-ahead suppressed by us", Cmd(kDo, kSuppressGoAhead), Cmd(kWill, kSuppressGoAhead)},
      {"go-ahead suppressed by the server", Cmd(kWill, kSuppressGoAhead),
       Cmd(kDo, kSuppressGoAhead)},
      {"asked twice, answered once", Cmd(kDo, kBinary) + Cmd(kDo, kBinary), Cmd(kWill, kBinary)},
      {"server echo refused", Cmd(kWill, kEcho), Cmd(kDont, kEcho)},
      {"our echo refused", Cmd(kDo, kEcho), Cmd(kWont, kEcho)},
      {"terminal type refused", Cmd(kDo, 24), Cmd(kWont, 24)},
      {"window size refused", Cmd(kDo, 31), Cmd(kWont, 31)},
      {"server's com-port role refused", Cmd(kWill, kComPort), Cmd(kDont, kComPort)},
      {"unknown server option refused", Cmd(kWill, 200), Cmd(kDont, 200)},
      {"an option we never had stays off quietly", Cmd(kDont, kEcho) + Cmd(kWont, kEcho), ""},
      {"binary withdrawn by the server", Cmd(kWill, kBinary) + Cmd(kWont, kBinary),
       Cmd(kDo, kBinary) + Cmd(kDont, kBinary)},
      {"binary withdrawn from us", Cmd(kDo, kBinary) + Cmd(kDont, kBinary),
       Cmd(kWill, kBinary) + Cmd(kWont, kBinary)},
      {"other commands ignored", Bytes({kIac, 241, kIac, 249}), ""},
      {"the offer agreed: the settings follow", Cmd(kDo, kComPort), Settings()},
      {"the offer agreed twice: settings once", Cmd(kDo, kComPort) + Cmd(kDo, kComPort),
       Settings()},
  };
  for (const Case& c : cases) {
    ComPortCodec codec = Started();
    // Negotiation must leave no trace in the data stream.
    EXPECT_EQ(codec.Decode(c.fromServer), "") << c.what;
    EXPECT_EQ(codec.TakeAnswers(), c.answers) << c.what;
  }
}

TEST(ComPortCodec, Ser2netGreetingGetsBinarySuppressedGoAheadAndTheSettings) {
  ComPortCodec codec = Started();
  EXPECT_EQ(codec.Decode(Ser2netGreeting()), "");
  // The answers keep the order of the commands: five short replies, then the settings, because the
  // DO for the com-port option comes last in the greeting.
  EXPECT_EQ(codec.TakeAnswers(), Cmd(kDo, kSuppressGoAhead) + Cmd(kWill, kSuppressGoAhead) +
                                     Cmd(kDont, kEcho) + Cmd(kWill, kBinary) + Cmd(kDo, kBinary) +
                                     Settings());
  EXPECT_EQ(codec.Status(), ComPortStatus::kAgreed);
  // Binary is agreed for each direction separately: the server's DO covers what we send, its WILL
  // what it sends.
  EXPECT_TRUE(codec.BinaryToServer());
  EXPECT_TRUE(codec.BinaryFromServer());
}

TEST(ComPortCodec, EveryServerReplyIsTakenIn) {
  struct Case {
    const char* what;
    std::string reply;
    ComPortReport expected;
  };
  // Starts from an empty report and sets only the field a case is about. As whole reports are
  // compared, a reply that also touched another field would fail.
  const auto with = [](auto set) {
    ComPortReport r;
    set(r);
    return r;
  };
  // The server's codes are the client's plus 100. In the doubled case the bytes 0, 0, 255, 255, 0
  // shrink to 0, 0, 255, 0, which is 0xFF00; the length is judged after that, so it counts as the
  // four bytes of a speed. Suspend followed by resume ends in a report equal to the empty one.
  const std::vector<Case> cases = {
      {"signature", Sub(100, "ser2net"), with([](auto& r) { r.signature = "ser2net"; })},
      {"baud rate", Sub(101, Bytes({0, 0, 0x25, 0x80})), with([](auto& r) { r.baudRate = 9600; })},
      {"baud rate with IAC doubled", Sub(101, Bytes({0, 0, kIac, kIac, 0})),
       with([](auto& r) { r.baudRate = 0xFF00; })},
      {"data size", Sub(102, 8), with([](auto& r) { r.dataSize = 8; })},
      {"parity", Sub(103, 1), with([](auto& r) { r.parity = 1; })},
      {"stop size", Sub(104, 1), with([](auto& r) { r.stopSize = 1; })},
      {"control", Sub(105, 1), with([](auto& r) { r.control = 1; })},
      {"line state", Sub(106, 0x60), with([](auto& r) { r.lineState = 0x60; })},
      {"modem state", Sub(107, 0x30), with([](auto& r) { r.modemState = 0x30; })},
      {"flow suspended", Sub(108, ""), with([](auto& r) { r.suspended = true; })},
      {"flow resumed", Sub(108, "") + Sub(109, ""), ComPortReport{}},
      {"line state mask", Sub(110, 0), with([](auto& r) { r.lineStateMask = 0; })},
      {"modem state mask", Sub(111, 0x33), with([](auto& r) { r.modemStateMask = 0x33; })},
      {"purge", Sub(112, 3), with([](auto& r) { r.purged = 3; })},
      {"the latest modem state counts", Sub(107, 0x30) + Sub(107, 0x12),
       with([](auto& r) { r.modemState = 0x12; })},
      {"a short baud rate is ignored", Sub(101, Bytes({0x25, 0x80})), ComPortReport{}},
      {"a field of two bytes is ignored", Sub(102, Bytes({8, 8})), ComPortReport{}},
      {"another option's subnegotiation is ignored", Bytes({kIac, kSb, 24, 0, 'x', kIac, kSe}),
       ComPortReport{}},
  };
  for (const Case& c : cases) {
    ComPortCodec codec = Started();
    EXPECT_EQ(codec.Decode(c.reply), "") << c.what;
    EXPECT_EQ(codec.Report(), c.expected) << c.what;
  }
}

TEST(ComPortCodec, TheServerAskingForOurSignatureIsAnswered) {
  ComPortCodec codec = Started();
  // A signature without text is the question; one with text is the other side's own name.
  codec.Decode(Sub(kSignature, ""));
  EXPECT_EQ(codec.TakeAnswers(), Sub(kSignature, "glzp"));
}

TEST(ComPortCodec, ModemLinesFollowTheRule) {
  struct Case {
    const char* what;
    std::string fromServer;
    bool everOnBefore;
    ModemView view;
    std::uint8_t bits;
  };
  // The view tells whether the server has modem lines at all, and bits keeps only DSR and CTS
  // (0x30). So 0x80 proves that lines exist but yields 0, and 0x12 yields 0x10 because the low
  // half only marks changes. All off means no lines, unless one was on before.
  const std::vector<Case> cases = {
      {"no answer yet", "", false, ModemView::kUnsettled, 0},
      {"option refused: no lines", Cmd(kDont, kComPort), false, ModemView::kNone, 0},
      {"agreed, nothing reported yet", Cmd(kDo, kComPort), false, ModemView::kUnsettled, 0},
      {"all off from a server without lines", Cmd(kDo, kComPort) + Sub(107, 0), false,
       ModemView::kNone, 0},
      {"DSR and CTS on", Cmd(kDo, kComPort) + Sub(107, 0x30), false, ModemView::kLines, 0x30},
      {"only carrier on: lines exist", Cmd(kDo, kComPort) + Sub(107, 0x80), false,
       ModemView::kLines, 0},
      {"DSR dropped after it was on", Cmd(kDo, kComPort) + Sub(107, 0x30) + Sub(107, 0x12), false,
       ModemView::kLines, 0x10},
      {"all off after an earlier connection had lines", Cmd(kDo, kComPort) + Sub(107, 0x02), true,
       ModemView::kLines, 0},
  };
  for (const Case& c : cases) {
    ComPortCodec codec = Started();
    codec.Decode(c.fromServer);
    // A new codec knows nothing of earlier connections, so the caller carries this memory across
    // them and adds what the present one has shown.
    const bool everOn = c.everOnBefore || codec.AnyLineOn();
    const ModemLinesSeen seen = codec.Modem(everOn);
    EXPECT_EQ(seen.view, c.view) << c.what;
    EXPECT_EQ(seen.bits, c.bits) << c.what;
  }
}

TEST(ComPortCodec, DataPassesWithIacDoubledBothWays) {
  ComPortCodec codec = Started();
  // The greeting turns binary on both ways; without it the carriage return below would gain a NUL
  // on sending and the received NUL would be swallowed.
  codec.Decode(Ser2netGreeting());
  const std::string status = Bytes({'A', 'B', 0xFF, 'C', '\r', 0x00, 0xFE});
  // Seven bytes become eight: only 0xFF is doubled, while 0xFE passes as it is.
  EXPECT_EQ(codec.Encode(status), Bytes({'A', 'B', 0xFF, 0xFF, 'C', '\r', 0x00, 0xFE}));
  EXPECT_EQ(codec.Decode(Bytes({'A', 'B', 0xFF, 0xFF, 'C', '\r', 0x00, 0xFE})), status);
  EXPECT_EQ(codec.Encode("S\r"), "S\r");
}

TEST(ComPortCodec, WithoutBinaryACarriageReturnTravelsAsCrNul) {
  ComPortCodec codec = Started();
  EXPECT_EQ(codec.Encode("S\r"), Bytes({'S', '\r', 0}));
  // CR NUL stands for a bare carriage return and loses its NUL; CR LF stays two characters.
  EXPECT_EQ(codec.Decode(Bytes({'a', '\r', 0, 'b', '\r', '\n'})), "a\rb\r\n");
}

TEST(ComPortCodec, AServerRefusingTheOptionIsARawLine) {
  ComPortCodec codec = Started();
  // Refusing the com-port option doesn't stop other negotiation: both binary requests are still
  // answered, but no settings go out.
  codec.Decode(Cmd(kDont, kComPort) + Cmd(kWill, kBinary) + Cmd(kDo, kBinary));
  EXPECT_EQ(codec.Status(), ComPortStatus::kRefused);
  EXPECT_EQ(codec.TakeAnswers(), Cmd(kDo, kBinary) + Cmd(kWill, kBinary));
  EXPECT_EQ(codec.Decode("12 34"), "12 34");
  // Nothing was agreed, so the server would not understand an order to drop the lines.
  EXPECT_EQ(codec.Closing(), "");
}

TEST(ComPortCodec, ClosingDropsDtrAndRtsWhenAgreed) {
  ComPortCodec codec = Started();
  codec.Decode(Cmd(kDo, kComPort));
  // The reverse of the settings, which switched both lines on.
  EXPECT_EQ(codec.Closing(), Sub(kSetControl, kControlDtrOff) + Sub(kSetControl, kControlRtsOff));
}

TEST(ComPortCodec, AnOversizedSubnegotiationIsDroppedAndDataAfterItKept) {
  ComPortCodec codec = Started();
  // The data resumes right after the closing IAC SE. The payload is discarded whole, not cut to
  // length, so the report stays empty.
  const std::string huge = Sub(107, std::string(200, 'x'));
  EXPECT_EQ(codec.Decode(huge + "ok"), "ok");
  EXPECT_EQ(codec.Report(), ComPortReport{});
}

// One that never ends is dropped, and counted, as soon as it is too long; what the codec
// keeps of it stays bounded however long it goes on; at the next IAC the codec finds its
// way back: a negotiation there is answered, data after it passes.
TEST(ComPortCodec, AnEndlessSubnegotiationIsDroppedOnceAndTheNextIacResynchronises) {
  ComPortCodec codec = Started();
  // Sixty payload bytes are still within the limit, so nothing counts as dropped yet.
  EXPECT_EQ(codec.Decode(Bytes({kIac, kSb, kComPort, 107}) + std::string(60, 'x')), "");
  EXPECT_EQ(codec.TakeDropped(), 0U);
  for (int i = 0; i < 1000; ++i) {
    // A doubled IAC is an escaped 255 and doesn't end the subnegotiation, so some four million
    // bytes still belong to the same one.
    EXPECT_EQ(codec.Decode(std::string(4096, 'x') + Bytes({kIac, kIac})), "");
    EXPECT_LE(codec.SubnegotiationKept(), ComPortCodec::kSubLimit);
  }
  // One subnegotiation counts once, however many calls it spans, and taking the count sets it back
  // to zero.
  EXPECT_EQ(codec.TakeDropped(), 1U);
  EXPECT_EQ(codec.TakeDropped(), 0U);
  EXPECT_EQ(codec.Decode(Cmd(kWill, kBinary) + "ok"), "ok");
  EXPECT_EQ(codec.TakeAnswers(), Cmd(kDo, kBinary));
  // Sixty-five payload bytes are too many. The valid report before them stands, and the data
  // behind the closing IAC SE comes through.
  EXPECT_EQ(codec.Decode(Sub(107, 0x30) + Sub(107, std::string(65, 'y')) + "T1"), "T1");
  EXPECT_EQ(codec.TakeDropped(), 1U);
  EXPECT_EQ(codec.Report().modemState, 0x30);
  EXPECT_EQ(codec.SubnegotiationKept(), 0U);
}

TEST(ComPortCodec, ACommandInsideASubnegotiationEndsIt) {
  ComPortCodec codec = Started();
  // The value 0x30 has arrived, but without IAC SE it is not taken as a report. The WILL that cuts
  // it off is handled as an ordinary command.
  EXPECT_EQ(codec.Decode(Bytes({kIac, kSb, kComPort, 107, 0x30, kIac, kWill, kBinary}) + "x"), "x");
  EXPECT_EQ(codec.TakeAnswers(), Cmd(kDo, kBinary));
  EXPECT_FALSE(codec.Report().modemState);
}

// Everything a server may send, once whole and once split at each byte boundary (and
// byte by byte): the same data, answers and report come out.
TEST(ComPortCodec, SequencesSplitAnywhereAreReassembled) {
  // Holds the sequences that are awkward to cut: doubled IACs in the data and inside a
  // subnegotiation, a four-byte speed, commands between data, and CR LF.
  const std::string stream = Ser2netGreeting() + Sub(107, 0) + "T1" + Bytes({0xFF, 0xFF}) +
                             Sub(101, Bytes({0, 0, 0x25, 0x80})) + Sub(111, 0x33) +
                             Sub(106, Bytes({kIac, kIac})) + Cmd(kWill, kEcho) + "\r\n" +
                             Sub(100, "ser2net") + Sub(107, 0x30) + Bytes({0xFF, 0xFF}) + "x";
  ComPortCodec whole = Started();
  const std::string data = whole.Decode(stream);
  const std::string answers = whole.TakeAnswers();
  ASSERT_EQ(data, "T1\xFF\r\n\xFFx");
  ASSERT_EQ(whole.Report().lineState, 0xFF);
  // Runs from 0 to the full size, so the first and last rounds feed an empty piece. Answers are
  // taken after both pieces and must add up to those of the whole stream.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    ComPortCodec split = Started();
    std::string got = split.Decode(stream.substr(0, cut));
    got += split.Decode(stream.substr(cut));
    EXPECT_EQ(got, data) << "cut at " << cut;
    EXPECT_EQ(split.TakeAnswers(), answers) << "cut at " << cut;
    EXPECT_EQ(split.Report(), whole.Report()) << "cut at " << cut;
  }
  // Here one sequence spans more than two calls, which a single cut can't show.
  ComPortCodec bytewise = Started();
  std::string got;
  for (const char c : stream) got += bytewise.Decode(std::string(1, c));
  EXPECT_EQ(got, data);
  EXPECT_EQ(bytewise.TakeAnswers(), answers);
  EXPECT_EQ(bytewise.Report(), whole.Report());
}

TEST(ComPortCodec, ACarriageReturnSplitFromItsNulIsOneCarriageReturn) {
  ComPortCodec codec = Started();
  // The carriage return is handed over at once instead of waiting for its partner; the codec only
  // remembers it, and swallows the NUL when the next call begins with one.
  EXPECT_EQ(codec.Decode("a\r"), "a\r");
  EXPECT_EQ(codec.Decode(Bytes({0, 'b'})), "b");
}

}  // namespace
}  // namespace glzp::platform
