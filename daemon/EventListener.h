// The line session's news as glzpd's log and events tell it: each line event and each
// command's outcome one log line and one event; a command's outcome also on the audit
// topic with its sender, to the sender's response topic, and kept for its id, that a
// sender asking again hears the same answer.
#pragma once

#include <string>
#include <string_view>

#include "daemon/AnsweredIds.h"
#include "daemon/DaemonLog.h"
#include "daemon/LineListener.h"
#include "daemon/Publisher.h"
#include "daemon/StateDocument.h"
#include "platform/base/Clock.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

class EventListener final : public LineListener {
 public:
  struct Parts {
    Publisher& publisher;
    const protocol::LayoutTopics& topics;
    Log& log;
    AnsweredIds& answered;
    const platform::Clock& clock;
    std::string layout;
  };
  explicit EventListener(Parts parts) : parts(std::move(parts)) {}

  void Started(bool lineUp) override;
  void LineReported(platform::LineEvent event, std::string_view detail) override;
  void CommandChanged(const Command& command) override;
  void Ending(bool k1Sent) override;

 private:
  Parts parts;
};

}  // namespace glzp::daemon
