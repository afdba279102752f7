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

// Why the far end did not put a command the port had handed on to the line.
enum class CommandRefusal {
  kNone,
  kNotPermitted,  // the account may only read
  kBusy,          // the queue is full, or the sender already has its share of it waiting
  kExpired,       // its time ran out before its turn on the line came
  kLineDown,      // the central unit cannot be reached or does not answer
  kEnding,        // the far end is ending
  kInvalid,       // out of range, malformed, or nothing that may be changed
  kRefused,       // for a reason the port does not know
  kGivenUp,       // no answer within the command's time: it was not sent, and never will be
};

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
  // True for a line whose far end polls the central unit itself and relays its reports
  // (glzpd behind a broker): the link hands an edit over as soon as it is made, since the
  // far end sends it in front of its own next poll, and the event loop's tick follows the
  // relayed reports, so the screen shows a report as it comes.
  virtual bool Relayed() const { return false; }
  // Whether a line handed to Send crosses the wire: a relayed line keeps the polls to
  // itself (its far end polls), so a trace records only what really went.
  virtual bool Carries(std::string_view /*line*/) const { return true; }
  // Moves received characters into the queue, as many as fit; returns how many.
  virtual std::size_t Receive(ReceiveQueue& queue) = 0;
  // True once after the line has come back by itself (a reattach since the last call),
  // so the link can poll a central unit that never saw the line go.
  virtual bool TakeReattached() = 0;
  // True once after the port learnt that nothing behind it can answer now (a relay in
  // front of the central unit said it has ended, or the way to it is gone), so the link
  // reads the line as silent at once instead of after its ticks without an answer.
  virtual bool TakeFarEndGone() { return false; }
  // Once after the far end refused a command the port had handed on, or the port gave it
  // up, so the link can tell the operator why; kNone otherwise.
  virtual CommandRefusal TakeCommandRefusal() { return CommandRefusal::kNone; }
};

}  // namespace glzp::platform
