// The side of a line that relays the console's edits to a far end that polls the
// central unit itself (glzpd behind a broker), as the link sees it: handed to the link
// beside the port, and none on a line straight to the central unit. The relayed
// reports still come as bytes through the port.
//   CommandRefusal  why the far end did not put an edit on the line
//   EditRelay       what the relaying line tells the link once a tick
#pragma once

namespace glzp::protocol {

enum class CommandRefusal {
  kNone,
  kNotPermitted,  // the account may only read
  kBusy,          // the queue is full, or the sender already has its share of it waiting
  kExpired,       // its time ran out before its turn on the line came
  kLineDown,      // the central unit cannot be reached or does not answer
  kEnding,        // the far end is ending
  kInvalid,       // out of range, malformed, or nothing that may be changed
  kRefused,       // for a reason the line does not know
  kGivenUp,       // no answer within the command's time: it was not sent, and never will be
};

// The defaults are a relay that never has news, for a far end that never fails.
class EditRelay {
 public:
  virtual ~EditRelay() = default;
  // True once after the line learnt that nothing behind it can answer now (the far end
  // said it has ended, or the way to it is gone), so the link reads the line as silent
  // at once instead of after its ticks without an answer.
  virtual bool TakeFarEndGone() { return false; }
  // Once after the far end refused an edit the line had handed on, or the line gave it
  // up, so the link can tell the operator why; kNone otherwise.
  virtual CommandRefusal TakeCommandRefusal() { return CommandRefusal::kNone; }
};

}  // namespace glzp::protocol
