// The line trace around a polled serial port: every line sent that crosses the wire
// (not the polls a relayed line keeps to itself) and every byte received goes to the
// trace writer, and so does every line event of the port below and of the
// link above, which are then passed on. The writer is flushed where the program
// blocks: before the port's own wait (the DSR wait at open) here, and before every
// poll by whoever wires the poll waiter.
#pragma once

#include <functional>

#include "platform/serial/LineEvents.h"
#include "platform/serial/posix/PolledPort.h"
#include "platform/trace/TraceWriter.h"

namespace glzp::platform::posix {

class TracingPort final : public PolledPort, public LineEvents {
 public:
  // inner and writer must outlive the port; events go on to next (may be null).
  TracingPort(PolledPort& inner, trace::TraceWriter& writer, LineEvents* next);
  ~TracingPort() override;
  TracingPort(const TracingPort&) = delete;
  TracingPort& operator=(const TracingPort&) = delete;

  bool Open(const DeviceSettings& settings) override { return inner.Open(settings); }
  void Release() override { inner.Release(); }
  bool IsOpen() const override { return inner.IsOpen(); }
  std::size_t Send(std::string_view bytes) override;
  std::size_t SendAssured(std::string_view bytes) override;
  std::size_t Receive(ReceiveQueue& queue) override;
  bool TakeReattached() override { return inner.TakeReattached(); }
  bool Carries(std::string_view line) const override { return inner.Carries(line); }

  int PollFd() const override { return inner.PollFd(); }
  short PollEvents() const override { return inner.PollEvents(); }
  void Maintain(short pollEvents) override { inner.Maintain(pollEvents); }
  Millis WakeBy() const override { return inner.WakeBy(); }
  void SetBeforeBlocking(std::function<void()> hook) override;
  void SetLineEvents(LineEvents* sink) override { next = sink; }

  void Report(LineEvent event, std::string_view detail) override;

 private:
  PolledPort& inner;
  trace::TraceWriter& writer;
  LineEvents* next;
};

}  // namespace glzp::platform::posix
