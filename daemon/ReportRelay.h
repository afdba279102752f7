// The central unit's reports, relayed to the "report" topic as they came (QoS 0, not
// retained), for a console on the broker line.
#pragma once

#include <string>
#include <string_view>

#include "daemon/LineListener.h"
#include "daemon/Publisher.h"
#include "daemon/StateDocument.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

class ReportRelay final : public LineListener {
 public:
  ReportRelay(Publisher& publisher, const protocol::LayoutTopics& topics)
      : publisher(publisher), topic(topics.Of("report")) {}

  void ReportReceived(std::string_view bytes) override {
    (void)publisher.Publish(topic, std::string(bytes), 0, false);
  }

 private:
  Publisher& publisher;
  std::string topic;
};

}  // namespace glzp::daemon
