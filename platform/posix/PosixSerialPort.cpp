#include "platform/posix/PosixSerialPort.h"

#include <memory>

namespace glzp::platform::posix {

// Placeholder until the port itself lands: there is no serial port.
struct PosixSerialPort::State {
  std::function<void()> beforeBlocking;
};

PosixSerialPort::PosixSerialPort(const Clock& /*clock*/) : state(std::make_unique<State>()) {}
PosixSerialPort::~PosixSerialPort() = default;
bool PosixSerialPort::Open(std::string_view /*deviceText*/) { return false; }
void PosixSerialPort::Release() {}
bool PosixSerialPort::IsOpen() const { return false; }
void PosixSerialPort::Send(std::string_view /*bytes*/) {}
std::size_t PosixSerialPort::Receive(ReceiveQueue& /*queue*/) { return 0; }
int PosixSerialPort::PollFd() const { return -1; }
void PosixSerialPort::Maintain(short /*pollEvents*/) {}
void PosixSerialPort::SetBeforeBlocking(std::function<void()> hook) {
  state->beforeBlocking = std::move(hook);
}

}  // namespace glzp::platform::posix
