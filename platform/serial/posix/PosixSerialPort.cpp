#include "platform/serial/posix/PosixSerialPort.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/base/Outcome.h"
#include "platform/serial/BurstWatch.h"
#include "platform/serial/DeviceText.h"
#include "platform/serial/posix/TtyLine.h"

namespace glzp::platform::posix {

namespace {

constexpr Millis kDsrWait = 10'000;
constexpr Millis kDsrPace = 100;
constexpr Millis kHandshakePace = 10;  // the wait for CTS and DSR is per character here
constexpr Millis kRoomWait = 1'000;    // for room in the driver's transmit queue
constexpr int kSendLines = TIOCM_CTS | TIOCM_DSR;
// Why a send was given up once the process was asked to end: it waits for nothing more.
constexpr const char* kAskedToEnd = "asked to end";

// Which of the send lines are off, for the record of what was dropped.
const char* SendLinesOff(int bits) {
  if ((bits & kSendLines) == 0) return "CTS and DSR off";
  return (bits & TIOCM_CTS) == 0 ? "CTS off" : "DSR off";
}

// "9600 8N1", as serial tools write a line's settings.
std::string SettingsText(const DeviceSettings& settings) {
  return std::to_string(settings.baud) + ' ' + std::to_string(settings.dataBits) + settings.parity +
         std::to_string(settings.stopBits);
}

}  // namespace

struct PosixSerialPort::State {
  State(const Clock& clock, std::string com1Path, LineReports& reports, const int& terminateFd)
      : clock(clock),
        hostTty(terminateFd),
        device(hostTty),
        reports(reports),
        path(std::move(com1Path)) {}
  State(const Clock& clock, std::string com1Path, TtyDevice& device, LineReports& reports,
        const int& terminateFd)
      : clock(clock),
        hostTty(terminateFd),
        device(device),
        reports(reports),
        path(std::move(com1Path)) {}

  void Report(LineEvent event, std::string_view detail) const { reports.Report(event, detail); }
  std::string Opened() const {
    return path + ' ' + SettingsText(settings) + (modemLines ? "" : " no modem lines");
  }

  // The device has gone away: close it but stay open for the link; Maintain brings
  // it back.
  void Detach() {
    device.CloseLine(fd);
    fd = -1;
    nextAttach = clock.Now() + kRetryEvery;
    reports.ForgetFailure();
    Report(LineEvent::kVanished, path);
  }
  // Opens the device; a failure is reported unless it is the one reported last, so a
  // device that stays away is not reported again every second.
  bool Attach() {
    const Result<OpenedLine> line = device.OpenLine(path, settings);
    fd = line ? line->fd : -1;
    modemLines = line && line->modemLines;
    burst = BurstWatch(BurstWatch::LineRate(settings));
    if (!line) reports.Failed(path, line.Failure().refusal);
    return line.Ok();
  }
  bool WaitForDsr();
  // Done when the lines are on, else what kept the byte back.
  Outcome WaitForSendLines();

  const Clock& clock;
  TtyLine hostTty;  // used unless another device is handed in
  TtyDevice& device;
  LineReports& reports;
  const std::string path;  // COM1's device, opened again at every reattach
  DeviceSettings settings;
  int fd = -1;  // -1 while not open or while the device is away
  bool modemLines = false;
  Millis nextAttach = 0;
  bool reattached = false;  // back after a vanish, not yet told to the link
  BurstWatch burst{0};      // whether to poll for input
};

bool PosixSerialPort::State::WaitForDsr() {
  const Millis deadline = clock.Now() + kDsrWait;
  bool announced = false;
  for (;;) {
    const ModemLines lines = device.ReadModemLines(fd);
    if (lines.status == LineStatus::kNoModemLines) return true;
    if (lines.status == LineStatus::kGone) {
      Report(LineEvent::kOpenFailed, path + " the device went away");
      return false;
    }
    if (lines.bits & TIOCM_DSR) {
      if (announced) Report(LineEvent::kDsrOn, path);
      return true;
    }
    if (clock.Now() >= deadline) {
      Report(LineEvent::kDsrGaveUp, path);
      Report(LineEvent::kOpenFailed, path + " DSR stayed off for 10 s");
      return false;
    }
    if (!announced) {
      Report(LineEvent::kDsrWait, path);
      reports.BeforeBlocking();
    }
    announced = true;
    if (!device.Pause(kDsrPace)) {
      Report(LineEvent::kOpenFailed, path + " asked to end while waiting for DSR");
      return false;
    }
  }
}

Outcome PosixSerialPort::State::WaitForSendLines() {
  if (!modemLines) return {};
  const Millis deadline = clock.Now() + kHandshakeWait;
  for (;;) {
    const ModemLines lines = device.ReadModemLines(fd);
    if (lines.status == LineStatus::kNoModemLines) return {};
    if (lines.status == LineStatus::kGone) {
      Detach();
      return {"device gone"};
    }
    if ((lines.bits & kSendLines) == kSendLines) return {};
    if (clock.Now() >= deadline) return {SendLinesOff(lines.bits)};
    if (!device.Pause(kHandshakePace)) return {kAskedToEnd};
  }
}

PosixSerialPort::PosixSerialPort(const Clock& clock, std::string com1Path)
    : state(std::make_unique<State>(clock, std::move(com1Path), reports, terminateFd)) {}

PosixSerialPort::PosixSerialPort(const Clock& clock, std::string com1Path, TtyDevice& device)
    : state(std::make_unique<State>(clock, std::move(com1Path), device, reports, terminateFd)) {}

PosixSerialPort::~PosixSerialPort() {
  Release();
}

bool PosixSerialPort::OpenChecked(const DeviceSettings& settings) {
  state->settings = settings;
  if (!state->Attach()) return false;
  if (!state->WaitForDsr()) {
    Release();
    return false;
  }
  open = true;
  state->Report(LineEvent::kOpened, state->Opened());
  return true;
}

void PosixSerialPort::Release() {
  if (state->fd >= 0) {
    state->device.DrainWithin(state->fd, kDrainLimit);
    state->device.SetDtrRts(state->fd, false);
    state->device.CloseLine(state->fd);
  }
  state->fd = -1;
  open = false;
  state->reattached = false;
}

std::size_t PosixSerialPort::Send(std::string_view bytes) {
  // Without modem lines there is no handshake, so the bytes go in one write.
  const std::size_t step = state->modemLines ? 1 : bytes.size();
  std::size_t handed = 0;
  // What stopped a send: the rest of this call is dropped.
  const auto drop = [this, &bytes, &handed](std::string_view why) {
    state->reports.Dropped(why, bytes);
    return handed;
  };
  if (!bytes.empty() && open && state->fd < 0) return drop("device away");
  while (!bytes.empty() && state->fd >= 0) {
    if (const Outcome lines = state->WaitForSendLines(); !lines.Ok()) return drop(lines.refusal);
    const std::string_view piece = bytes.substr(0, step);
    const WriteResult result = state->device.WriteWithin(state->fd, piece, kRoomWait);
    if (result == WriteResult::kGone) {
      state->Detach();
      return drop("device gone");
    }
    if (result == WriteResult::kNoRoom) return drop("no room");
    if (result == WriteResult::kTerminated) return drop(kAskedToEnd);
    handed += piece.size();
    bytes.remove_prefix(piece.size());
  }
  return handed;
}

std::size_t PosixSerialPort::Receive(ReceiveQueue& queue) {
  std::size_t total = 0;
  std::array<char, ReceiveQueue::kCapacity> buffer{};
  while (state->fd >= 0 && queue.Room() > 0 && state->burst.WorthReading(state->clock.Now())) {
    const std::size_t asked = std::min(buffer.size(), queue.Room());
    const std::optional<std::size_t> got =
        state->device.ReadAvailable(state->fd, std::span<char>(buffer.data(), asked));
    if (!got) {
      // End of file (hung up) or an error: the device has gone away.
      state->Detach();
      break;
    }
    const Millis now = state->clock.Now();
    state->burst.Took(*got, now);
    if (*got == 0) break;
    total += queue.Push(std::string_view(buffer.data(), *got));
    // A tty hands over all it holds, so a short read emptied it: a second read would
    // only find nothing.
    if (*got < asked) {
      state->burst.Emptied(now);
      break;
    }
  }
  return total;
}

int PosixSerialPort::PollFd() const {
  return state->fd;
}

short PosixSerialPort::PollEvents() const {
  return state->burst.WantsInput() ? POLLIN : 0;
}

void PosixSerialPort::Maintain(short pollEvents) {
  state->burst.NextRound();
  if (!open) return;
  if (state->fd >= 0) {
    if (pollEvents & (POLLHUP | POLLERR | POLLNVAL)) state->Detach();
    return;
  }
  if (state->clock.Now() < state->nextAttach) return;
  if (!state->Attach()) {
    state->nextAttach = state->clock.Now() + kRetryEvery;
    return;
  }
  state->reattached = true;
  state->reports.ForgetFailure();
  state->Report(LineEvent::kReattached, state->Opened());
}

bool PosixSerialPort::TakeReattached() {
  return std::exchange(state->reattached, false);
}

}  // namespace glzp::platform::posix
