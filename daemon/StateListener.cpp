/*
 * Sends the line's state and the state document to the publisher, reusing the cached head while
 * table and line stay the same.
 */
#include "daemon/StateListener.h"

#include <utility>

#include "daemon/StateDocument.h"

namespace glzp::daemon {

void StateListener::RoundEnded() {
  // Without a session nothing can go; the next session gets all of it.
  if (!publisher.SessionUp()) return;
  const std::string line = session.LineState();
  publisher.Retain("line", line, false);
  StateContent content{ReportedValues::Of(session.table), line};
  // An empty headOf differs from any content, so the first round with a session makes the head.
  const bool moved = headOf != content;
  if (moved) {
    stateHead = StateHead(session.table, line);
    headOf = std::move(content);
  }
  publisher.Retain("state", stateHead + StateTail(session.LastReport()), false, moved ? 1 : 0);
}

// Leaves stateHead and headOf as they are.
void StateListener::PublishAgain() {
  const std::string line = session.LineState();
  publisher.Retain("line", line, true);
  publisher.Retain("state", StateJson(session.table, line, session.LastReport()), true);
}

}  // namespace glzp::daemon
