// The serial port on a Linux tty device. COM1 maps to the device path it is given (the
// platform settings' choice). Opened non-blocking, never as the controlling terminal,
// only if it is a terminal device that no session runs on, and exclusively (flock), at
// 9600 8N1 raw with DTR and RTS on; released, it gets back the settings it had. A
// device that vanishes reads as silence and is reattached by Maintain when it is
// back. The tty calls go through a TtyDevice: the host's own unless a test hands in
// another. Received characters are read when the console wakes anyway, unless they
// come faster than the line's speed can carry. Once the process is asked to end, the
// host's ttys give up the DSR wait, the CTS and DSR wait and the wait for room; a device
// handed in makes its own Pause.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/serial/posix/LinePort.h"
#include "platform/serial/posix/TtyDevice.h"

namespace glzp::platform::posix {

class PosixSerialPort final : public LinePort {
 public:
  // COM1 is com1Path on the host's ttys.
  PosixSerialPort(const Clock& clock, std::string com1Path);
  // On device, which must outlive the port; its Pause is what moves clock on.
  PosixSerialPort(const Clock& clock, std::string com1Path, TtyDevice& device);
  ~PosixSerialPort() override;

  void Release() override;
  std::size_t Send(std::string_view bytes) override;
  std::size_t Receive(ReceiveQueue& queue) override;
  bool TakeReattached() override;

  // The descriptor to poll for received characters, or -1 while there is none (not
  // open, or the device has vanished).
  int PollFd() const override;
  // Hang-up and error only while the line runs at its rate; input too during a burst,
  // until a wake-up's first read finds nothing waiting.
  short PollEvents() const override;
  // Called after every wake-up: notices a vanished device (poll reported HUP or ERR)
  // and retries the same path about once a second until it is back.
  void Maintain(short pollEvents) override;

 private:
  bool OpenChecked(const DeviceSettings& settings) override;

  struct State;
  std::unique_ptr<State> state;
};

}  // namespace glzp::platform::posix
