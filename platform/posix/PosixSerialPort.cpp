#include "platform/posix/PosixSerialPort.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/DeviceText.h"
#include "platform/posix/TtyLine.h"

namespace glzp::platform::posix {

namespace {

constexpr Millis kDsrWait = 10'000;
constexpr Millis kDsrPace = 100;
constexpr Millis kHandshakeWait = 1'000;  // per character, for CTS and DSR
constexpr Millis kHandshakePace = 10;
constexpr Millis kRoomWait = 1'000;  // for room in the driver's transmit queue
constexpr Millis kDrainLimit = 1'500;
constexpr Millis kReattachEvery = 1'000;
constexpr int kSendLines = TIOCM_CTS | TIOCM_DSR;

}  // namespace

struct PosixSerialPort::State {
  State(const Clock& clock, std::string com1Path)
      : clock(clock), device(hostTty), com1Path(std::move(com1Path)) {}
  State(const Clock& clock, std::string com1Path, TtyDevice& device)
      : clock(clock), device(device), com1Path(std::move(com1Path)) {}

  // The host device behind a port number; only COM1 exists.
  std::optional<std::string> DevicePath(int port) const {
    if (port != 1) return std::nullopt;
    return com1Path;
  }

  // Closes the device but stays open for the link; Maintain brings it back.
  void Detach() {
    device.CloseLine(fd);
    fd = -1;
    nextAttach = clock.Now() + kReattachEvery;
  }
  bool Attach() {
    const OpenedLine line = device.OpenLine(path, settings);
    fd = line.fd;
    modemLines = line.modemLines;
    return fd >= 0;
  }
  bool WaitForDsr();
  bool WaitForSendLines();

  const Clock& clock;
  TtyLine hostTty;  // used unless another device is handed in
  TtyDevice& device;
  std::function<void()> beforeBlocking;
  std::string com1Path;
  std::string path;  // fixed at Open, reused by every reattach
  DeviceSettings settings;
  bool open = false;  // what the link sees: true from a good Open up to Release
  int fd = -1;        // -1 while not open or while the device is away
  bool modemLines = false;
  Millis nextAttach = 0;
  bool reattached = false;  // back after a vanish, not yet told to the link
};

bool PosixSerialPort::State::WaitForDsr() {
  const Millis deadline = clock.Now() + kDsrWait;
  bool announced = false;
  for (;;) {
    const ModemLines lines = device.ReadModemLines(fd);
    if (lines.status == LineStatus::kNoModemLines) return true;
    if (lines.status == LineStatus::kGone) return false;
    if (lines.bits & TIOCM_DSR) return true;
    if (clock.Now() >= deadline) return false;
    if (!announced && beforeBlocking) beforeBlocking();
    announced = true;
    device.Pause(kDsrPace);
  }
}

bool PosixSerialPort::State::WaitForSendLines() {
  if (!modemLines) return true;
  const Millis deadline = clock.Now() + kHandshakeWait;
  for (;;) {
    const ModemLines lines = device.ReadModemLines(fd);
    if (lines.status == LineStatus::kNoModemLines) return true;
    if (lines.status == LineStatus::kGone) {
      Detach();
      return false;
    }
    if ((lines.bits & kSendLines) == kSendLines) return true;
    if (clock.Now() >= deadline) return false;
    device.Pause(kHandshakePace);
  }
}

PosixSerialPort::PosixSerialPort(const Clock& clock, std::string com1Path)
    : state(std::make_unique<State>(clock, std::move(com1Path))) {}

PosixSerialPort::PosixSerialPort(const Clock& clock, std::string com1Path, TtyDevice& device)
    : state(std::make_unique<State>(clock, std::move(com1Path), device)) {}

PosixSerialPort::~PosixSerialPort() {
  Release();
}

bool PosixSerialPort::Open(std::string_view deviceText) {
  Release();
  const std::optional<DeviceSettings> settings = ParseDeviceText(deviceText);
  if (!settings) return false;
  const std::optional<std::string> path = state->DevicePath(settings->port);
  if (!path) return false;
  state->settings = *settings;
  state->path = *path;
  if (!state->Attach()) return false;
  if (!state->WaitForDsr()) {
    Release();
    return false;
  }
  state->open = true;
  return true;
}

void PosixSerialPort::Release() {
  if (state->fd >= 0) {
    state->device.DrainWithin(state->fd, kDrainLimit);
    state->device.SetDtrRts(state->fd, false);
    state->device.CloseLine(state->fd);
  }
  state->fd = -1;
  state->open = false;
  state->reattached = false;
}

bool PosixSerialPort::IsOpen() const {
  return state->open;
}

void PosixSerialPort::Send(std::string_view bytes) {
  // Without modem lines there is no handshake, so the bytes go in one write.
  const std::size_t step = state->modemLines ? 1 : bytes.size();
  while (!bytes.empty() && state->fd >= 0) {
    if (!state->WaitForSendLines()) return;  // the rest of this call is dropped
    const WriteResult result =
        state->device.WriteWithin(state->fd, bytes.substr(0, step), kRoomWait);
    if (result == WriteResult::kGone) state->Detach();
    if (result != WriteResult::kWritten) return;
    bytes.remove_prefix(std::min(step, bytes.size()));
  }
}

std::size_t PosixSerialPort::Receive(ReceiveQueue& queue) {
  std::size_t total = 0;
  std::array<char, ReceiveQueue::kCapacity> buffer{};
  while (state->fd >= 0 && queue.Room() > 0) {
    const std::optional<std::size_t> got = state->device.ReadAvailable(
        state->fd, std::span<char>(buffer.data(), std::min(buffer.size(), queue.Room())));
    if (!got) {
      // End of file (hung up) or an error: the device has gone away.
      state->Detach();
      break;
    }
    if (*got == 0) break;
    total += queue.Push(std::string_view(buffer.data(), *got));
  }
  return total;
}

int PosixSerialPort::PollFd() const {
  return state->fd;
}

void PosixSerialPort::Maintain(short pollEvents) {
  if (!state->open) return;
  if (state->fd >= 0) {
    if (pollEvents & (POLLHUP | POLLERR | POLLNVAL)) state->Detach();
    return;
  }
  if (state->clock.Now() < state->nextAttach) return;
  if (state->Attach()) {
    state->reattached = true;
  } else {
    state->nextAttach = state->clock.Now() + kReattachEvery;
  }
}

bool PosixSerialPort::TakeReattached() {
  return std::exchange(state->reattached, false);
}

void PosixSerialPort::SetBeforeBlocking(std::function<void()> hook) {
  state->beforeBlocking = std::move(hook);
}

}  // namespace glzp::platform::posix
