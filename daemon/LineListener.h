// What glzpd's line session tells those who act on the line's news (the state document,
// the plain values, the events, the relayed reports): each method is one kind of news,
// empty by default, so a listener hears only what it overrides. They hear in the order
// they were added (daemon/Assembly.cpp).
#pragma once

#include <string_view>

#include "daemon/Command.h"
#include "model/ControllerTable.h"
#include "platform/serial/LineEvents.h"

namespace glzp::daemon {

class LineListener {
 public:
  virtual ~LineListener() = default;

  // glzpd started on the line, which is open or down.
  virtual void Started(bool /*lineUp*/) {}
  // What the port or the link reported; the detail made printable and bounded.
  virtual void LineReported(platform::LineEvent /*event*/, std::string_view /*detail*/) {}
  // The line's state as the "line" topic says it: "answering", "silent", "down: REASON".
  virtual void LineChanged(std::string_view /*state*/) {}
  // Received bytes up to a report's end (or a run that never ends one), as they came.
  virtual void ReportReceived(std::string_view /*bytes*/) {}
  // The reported values differ from those last told (told once a report has come).
  virtual void ValuesChanged(const model::ControllerTable& /*table*/) {}
  // A command was queued, sent with a poll, or refused and why: its outcome says which.
  virtual void CommandChanged(const Command& /*command*/) {}
  // A round of the loop is over; what it brought has been told.
  virtual void RoundEnded() {}
  // The round's publishes have left for the broker: work that would only hold them back
  // (the history's write), while the broker's acknowledgements come back.
  virtual void RoundSent() {}
  // A new broker session, which may have lost what is retained: all of it again.
  virtual void PublishAgain() {}
  // The broker's session came up, or the one that was up went down and why.
  virtual void BrokerChanged(bool /*up*/, std::string_view /*detail*/) {}
  // glzpd ends; K1 went onto the line when it was up.
  virtual void Ending(bool /*k1Sent*/) {}

 protected:
  LineListener() = default;
  LineListener(const LineListener&) = default;
  LineListener& operator=(const LineListener&) = default;
};

}  // namespace glzp::daemon
