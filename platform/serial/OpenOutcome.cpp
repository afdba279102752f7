#include "platform/serial/OpenOutcome.h"

namespace glzp::platform {

void OpenOutcome::Report(LineEvent event, std::string_view detail) {
  if (event == LineEvent::kOpened || event == LineEvent::kReattached) opened = true;
  if (event == LineEvent::kOpenFailed) lastFailure = detail;
  if (next != nullptr) next->Report(event, detail);
}

std::string OpenOutcome::NeverOpened() const {
  if (opened || lastFailure.empty()) return {};
  std::string said = lastFailure;
  const std::size_t space = said.find(' ');
  if (space != std::string::npos) said.replace(space, 1, ": ");
  return said;
}

}  // namespace glzp::platform
