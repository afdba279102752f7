/*
 * Passes calls on to the inner port and records the traffic and events in the trace writer on the
 * way. While it lives it is the inner port's event sink, so it must be destroyed before that port.
 */
#include "platform/trace/posix/TracingPort.h"

#include <utility>

namespace glzp::platform::posix {

TracingPort::TracingPort(PolledPort& inner, trace::TraceWriter& writer, LineEvents* next)
    : inner(inner), writer(writer), next(next) {
  inner.SetLineEvents(this);
  // Even without a hook of the caller's, the flush before a wait is installed.
  SetBeforeBlocking(nullptr);
}

TracingPort::~TracingPort() {
  inner.SetLineEvents(next);
  inner.SetBeforeBlocking(nullptr);
}

std::size_t TracingPort::Send(std::string_view bytes) {
  // Recorded before the send, so an event reported during it follows the line in the trace.
  if (inner.Carries(bytes)) writer.Line(trace::Direction::kTx, bytes);
  return inner.Send(bytes);
}

std::size_t TracingPort::SendAssured(std::string_view bytes) {
  if (inner.Carries(bytes)) writer.Line(trace::Direction::kTx, bytes);
  return inner.SendAssured(bytes);
}

std::size_t TracingPort::Receive(ReceiveQueue& queue) {
  const std::size_t taken = inner.Receive(queue);
  if (taken > 0) writer.Arrived(trace::Direction::kRx, queue.Newest(taken));
  return taken;
}

void TracingPort::SetBeforeBlocking(std::function<void()> hook) {
  inner.SetBeforeBlocking([this, hook = std::move(hook)] {
    writer.FlushNow();  // what led to the wait is in the file while it lasts
    if (hook) hook();
  });
}

void TracingPort::Report(LineEvent event, std::string_view detail) {
  writer.Event(event, detail);
  if (next != nullptr) next->Report(event, detail);
}

}  // namespace glzp::platform::posix
