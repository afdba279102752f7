#include "link/CentralUnitLink.h"

#include <string>
#include <utility>

#include "link/RefusalTexts.h"
#include "protocol/CentralUnitWords.h"

namespace glzp::link {

namespace {

constexpr char kCarriageReturn = '\r';
// Behind the port number: 9600 8N1, binary; the empty fields end the options, so RB1024
// is never read and the receive queue keeps its 512 characters.
constexpr const char* kLineSettings = ":9600,N,8,1,BIN,,,,,,RB1024";
constexpr std::int16_t kReopenEvery = 10;  // a reopen when the count passes this
constexpr platform::Millis kMillisPerSecond = 1000;

std::string Framed(std::string_view text) {
  std::string line(text);
  line.push_back(kCarriageReturn);
  return line;
}

}  // namespace

CentralUnitLink::CentralUnitLink(platform::SerialPort& serial, platform::EventLoop& loop,
                                 StatusLine& statusLine, model::ControllerTable& table)
    : parser(table), serial(serial), loop(loop), statusLine(statusLine) {}

void CentralUnitLink::Start() {
  pendingCommand.clear();
  parser.separators = ",\r";
  serialPortText = "1";
  OpenLink();
  ArmReceiveHandler();
  ArmTick(1);
  if (connectionState == ConnectionState::kUp) SendLine(protocol::kGreeting);
}

void CentralUnitLink::OpenLink() {
  std::string text = "COM" + serialPortText + kLineSettings;
  if (text != deviceText) {
    deviceText = std::move(text);
    deviceSettings = platform::ParseDeviceText(deviceText);
  }
  // A text that names no device fails every open, and each says why, as a port does.
  if (!deviceSettings) {
    Report(platform::LineEvent::kOpenFailed, deviceSettings.Failure().Text(" "));
  } else if (serial.Open(*deviceSettings)) {
    if (statusLine.MessageShowing()) statusLine.ShowStatus("");
    connectionState = ConnectionState::kUp;
    return;
  }
  serial.Release();
  statusLine.ShowStatus(kNoConnection);
  statusLine.SetMessageShowing(false);
  connectionState = ConnectionState::kDown;
}

void CentralUnitLink::ArmReceiveHandler() {
  loop.ArmReceive([this] {
    if (silentReported) {
      silentReported = false;
      Report(platform::LineEvent::kAnswering, "");
    }
    parser.Run(*this);
  });
}

void CentralUnitLink::ArmTick(std::int16_t seconds) {
  loop.ArmTick(seconds * kMillisPerSecond, [this] { OnTick(); });
}

std::size_t CentralUnitLink::SendLine(std::string_view text) {
  return serial.Send(Framed(text));
}

void CentralUnitLink::Farewell() {
  if (connectionState == ConnectionState::kUp) SendLine(protocol::kFarewell);
}

void CentralUnitLink::OnTick() {
  if (connectionState == ConnectionState::kDown) {
    ++reopenCount;
    if (reopenCount > kReopenEvery) {
      reopenCount = 0;
      OpenLink();
    }
  }
  if (connectionState != ConnectionState::kUp) return;
  // A line that came back is treated as one just opened: the central unit behind it
  // never saw it go and waits for the poll.
  if (serial.TakeReattached()) {
    if (statusLine.MessageShowing() && !RefusalStanding()) statusLine.ShowStatus("");
    noAnswerCount = 0;
  }
  if (relay != nullptr) TakeRelayNews();
  ++noAnswerCount;
  if (noAnswerCount > kSilentTicks) {
    if (!silentReported) {
      silentReported = true;
      Report(platform::LineEvent::kSilent, std::to_string(noAnswerCount) + " ticks");
    }
    noAnswerCount = kSilentTicks;
    if (!RefusalStanding()) {
      statusLine.ShowStatus(kNoConnection);
      statusLine.SetMessageShowing(false);
    }
    return;
  }
  if (!statusLine.MessageShowing()) statusLine.ShowStatus("");
  // A command that could not even begin to go out (the device is away) stays for the
  // next polling tick, the one after the line comes back; one cut short is gone, and
  // the trace says so. One that went is the port's to see through: a network line
  // sends it once more should its connection go before the far end had it.
  if (!pendingCommand.empty() && serial.SendAssured(Framed(pendingCommand)) > 0) {
    CommandWent();
  }
  SendLine(protocol::kPoll);
  if (refreshChanged) refreshChanged();
}

void CentralUnitLink::SetRelay(protocol::EditRelay* lineRelay) {
  relay = lineRelay;
  loop.FollowArrivals(relay != nullptr);
}

void CentralUnitLink::TakeRelayNews() {
  if (relay->TakeFarEndGone()) noAnswerCount = kSilentTicks;
  // Left standing as the field editor's messages are, until the operator's next key, and
  // over the no-connection message too: an edit given up because the line went is the
  // news the operator must not miss.
  if (const protocol::CommandRefusal refusal = relay->TakeCommandRefusal();
      refusal != protocol::CommandRefusal::kNone) {
    statusLine.ShowStatus(RefusalText(refusal));
    refusalShown = true;
  }
}

void CentralUnitLink::SendRelayedEdit() {
  if (pendingCommand.empty() || relay == nullptr) return;
  if (connectionState != ConnectionState::kUp) return;
  if (serial.SendAssured(Framed(pendingCommand)) > 0) CommandWent();
}

void CentralUnitLink::CommandWent() {
  pendingCommand.clear();
  if (commandSent) commandSent();
}

bool CentralUnitLink::RefusalStanding() {
  // The operator's next key blanks it and lowers the flag.
  refusalShown = refusalShown && statusLine.MessageShowing();
  return refusalShown;
}

void CentralUnitLink::Report(platform::LineEvent event, std::string_view detail) {
  if (lineEvents != nullptr) lineEvents->Report(event, detail);
}

std::string_view CentralUnitLink::ReceivedRun() {
  return loop.Queue().OldestRun();
}

void CentralUnitLink::DropReceived(std::size_t count) {
  loop.Queue().Drop(count);
}

}  // namespace glzp::link
