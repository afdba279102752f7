/*
 * Forwards line events to an optional sink, holding back a failure whose reason repeats the last
 * one told, and admits port number 1 only.
 */
#include "platform/serial/LineReports.h"

namespace glzp::platform {

void LineReports::Report(LineEvent event, std::string_view detail) const {
  if (events != nullptr) events->Report(event, detail);
}

void LineReports::Failed(std::string_view device, const std::string& why) {
  // Only the reason is compared, not the device: busy, busy, gone, busy is told three times.
  if (why == lastFailure) return;
  lastFailure = why;
  Report(LineEvent::kOpenFailed, std::string(device) + ' ' + why);
}

void LineReports::Dropped(std::string_view why, std::string_view bytes) const {
  Report(LineEvent::kDropped, std::string(why) + ": " + std::string(bytes));
}

void LineReports::BeforeBlocking() const {
  if (beforeBlocking) beforeBlocking();
}

Outcome CheckPort(const DeviceSettings& settings) {
  if (settings.port == 1) return {};
  return Refused("COM" + std::to_string(settings.port), "no such port");
}

}  // namespace glzp::platform
