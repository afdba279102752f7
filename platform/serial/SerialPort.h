// The serial port as the link sees it: opened with the settings of a device text,
// written a line at a time, read into the receive queue. A vanished device is the
// port's own business: it reads as silence, and the port reattaches when the device is
// back and says so once.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/serial/DeviceText.h"
#include "platform/serial/ReceiveQueue.h"

namespace glzp::platform {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the port with the settings of a device text (DeviceText.h): COM1 at 9600 8N1.
  // Waits up to 10 s for DSR, and nothing else runs meanwhile. On failure the port is
  // released (DTR and RTS off) and false comes back; the port tells why to its line
  // events.
  virtual bool Open(const DeviceSettings& settings) = 0;
  // Drains the transmit queue (bounded in time), drops DTR and RTS, closes.
  virtual void Release() = 0;
  virtual bool IsOpen() const = 0;
  // Queues the bytes unchanged. Each byte waits at most 1 s for CTS and DSR; after one
  // has timed out the rest of this call is dropped. Returns how many bytes were handed
  // to the line: 0 when none could go (the device is away).
  virtual std::size_t Send(std::string_view bytes) = 0;
  // As Send, for bytes that must reach the far end: a line whose far end confirms what
  // it got (a network connection) sends them once more, in front of the first send
  // after it is back, when the connection went before they were confirmed. Elsewhere
  // bytes handed to the line count as gone, and this is Send.
  virtual std::size_t SendAssured(std::string_view bytes) { return Send(bytes); }
  // Whether a line handed to Send crosses the wire: a line whose far end polls the
  // central unit itself keeps the polls to itself, so a trace records only what really
  // went.
  virtual bool Carries(std::string_view /*line*/) const { return true; }
  // Moves received characters into the queue, as many as fit; returns how many.
  virtual std::size_t Receive(ReceiveQueue& queue) = 0;
  // True once after the line has come back by itself (a reattach since the last call),
  // so the link can poll a central unit that never saw the line go.
  virtual bool TakeReattached() = 0;
  // Whether the program is woken for what the port receives now (a burst, the first
  // answer after a reattach), not only at its tick.
  virtual bool WakesForInput() const { return false; }
};

}  // namespace glzp::platform
