/*
 * Watches the events passing through to the next sink and keeps just enough of them to explain
 * afterwards why the line failed.
 */
#include "platform/serial/OpenOutcome.h"

namespace glzp::platform {

namespace {

// "DEVICE REASON" as "DEVICE: REASON".
std::string Said(std::string said) {
  const std::size_t space = said.find(' ');
  // Only the first space is replaced, so later ones in the reason stay; text without a space comes
  // back unchanged.
  if (space != std::string::npos) said.replace(space, 1, ": ");
  return said;
}

}  // namespace

void OpenOutcome::Report(LineEvent event, std::string_view detail) {
  // Never reset, so failures after one successful open leave NeverOpened empty.
  if (event == LineEvent::kOpened || event == LineEvent::kReattached) opened = true;
  if (event == LineEvent::kOpenFailed) lastFailure = detail;
  if (event == LineEvent::kNotServed) notServed = detail;
  if (next != nullptr) next->Report(event, detail);
}

std::string OpenOutcome::NeverOpened() const {
  if (opened || lastFailure.empty()) return {};
  return Said(lastFailure);
}

std::string OpenOutcome::NeverServed() const {
  return notServed.empty() ? std::string() : Said(notServed);
}

}  // namespace glzp::platform
