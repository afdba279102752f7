// The line session's news kept in the history database: each value the central unit
// reports that changed (all of them at the first report), each command's outcome with
// who sent it, each line event, the broker session's up and down, glzpd's start and end.
// Written after each round's publishes have left, at most once a second (HistoryWriter); a write
// that fails says so in one log line and one event, and once more when writing resumes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "daemon/DaemonLog.h"
#include "daemon/LineListener.h"
#include "daemon/LineSession.h"
#include "daemon/Publisher.h"
#include "history/HistoryWriter.h"
#include "platform/base/Clock.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

class HistoryListener final : public LineListener {
 public:
  struct Parts {
    history::HistoryWriter& writer;
    const platform::Clock& clock;
    const UtcClock& utc;
    Log& log;
    Publisher& publisher;
    const protocol::LayoutTopics& topics;
  };
  explicit HistoryListener(Parts parts) : parts(parts) {}

  void Started(bool lineUp) override;
  void LineReported(platform::LineEvent event, std::string_view detail) override;
  void LineChanged(std::string_view state) override;
  void ValuesChanged(const model::ControllerTable& table) override;
  void CommandChanged(const Command& command) override;
  void BrokerChanged(bool up, std::string_view detail) override;
  void RoundSent() override;
  void Ending(bool k1Sent) override;

 private:
  void Event(std::string kind, std::string event, std::string_view detail);
  void Change(std::optional<std::int64_t> controller, char tag, const std::string* old,
              std::string now);
  void SayIfStopped();

  Parts parts;
  std::optional<ReportedValues> told;  // none before the first report
  bool stopped = false;
};

}  // namespace glzp::daemon
