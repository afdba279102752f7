/*
 * Sends the reported values through Retain when their snapshot differs from the last one sent.
 */
#include "daemon/PlainValuesListener.h"

#include "daemon/StateDocument.h"

namespace glzp::daemon {

void PlainValuesListener::RoundEnded() {
  if (!publisher.SessionUp()) return;
  if (!session.LastReport()) return;  // no value is known before the first report
  const ReportedValues now = ReportedValues::Of(session.table);
  if (valuesOut == now) return;
  bool allOut = true;
  for (const auto& [name, value] : PlainValues(session.table)) {
    // Retain stands before the &&, so one false does not skip the values after it.
    allOut = publisher.Retain(name, value, false) && allOut;
  }
  if (allOut) {
    valuesOut = now;
  } else {
    valuesOut.reset();
  }
}

void PlainValuesListener::PublishAgain() {
  // Makes the next RoundEnded offer the values again, unforced, so Retain sends only what is
  // missing or changed.
  valuesOut.reset();
  if (!session.LastReport()) return;
  for (const auto& [name, value] : PlainValues(session.table)) {
    publisher.Retain(name, value, true);
  }
}

}  // namespace glzp::daemon
