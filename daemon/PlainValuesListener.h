// The reported values as plain retained topics, one each ("controller/N/P", "clock",
// "turnout"), once a report has come: a round whose report changed none of them passes
// over them, and one whose publishes did not all go tries again the next round.
#pragma once

#include <optional>

#include "daemon/LineListener.h"
#include "daemon/LineSession.h"
#include "daemon/Publisher.h"

namespace glzp::daemon {

class PlainValuesListener final : public LineListener {
 public:
  PlainValuesListener(Publisher& publisher, const LineSession& session)
      : publisher(publisher), session(session) {}

  void RoundEnded() override;
  void PublishAgain() override;

 private:
  Publisher& publisher;
  const LineSession& session;
  std::optional<ReportedValues> valuesOut;  // the values as they last all went out
};

}  // namespace glzp::daemon
