// The line's state and the whole table as the retained "line" topic and state document,
// published at the end of each round the broker's session is up. The document's head is
// made again only when the table or the line changed; one with nothing new but the time
// of the last report goes at QoS 0: the next second brings another, and each new session
// gets everything again.
#pragma once

#include <optional>
#include <string>

#include "daemon/LineListener.h"
#include "daemon/LineSession.h"
#include "daemon/Publisher.h"

namespace glzp::daemon {

class StateListener final : public LineListener {
 public:
  StateListener(Publisher& publisher, const LineSession& session)
      : publisher(publisher), session(session) {}

  void RoundEnded() override;
  void PublishAgain() override;

 private:
  // What the state document says besides the time of the last report.
  struct StateContent {
    ReportedValues values;
    std::string line;
    bool operator==(const StateContent&) const = default;
  };

  Publisher& publisher;
  const LineSession& session;
  std::string stateHead;               // the state document up to its time of the last report
  std::optional<StateContent> headOf;  // what stateHead was made from
};

}  // namespace glzp::daemon
