// Home Assistant's discovery of the layout. On: every value's configuration published
// retained with each broker session, and again whenever Home Assistant says on
// PREFIX/status that it is back ("online"). The configurations an earlier run left on
// the broker that this one does not publish (off: all of them) are cleared, an empty
// retained payload each, as the broker hands them over at the subscription; what is not
// there is not touched, so a broker that never had them is never written to.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "daemon/DaemonLog.h"
#include "daemon/HomeAssistantDiscovery.h"
#include "daemon/LineListener.h"
#include "daemon/LineSession.h"
#include "daemon/OutsideTopics.h"
#include "daemon/Publisher.h"

namespace glzp::daemon {

class HomeAssistantListener final : public LineListener {
 public:
  struct Parts {
    Publisher& publisher;
    const LineSession& session;
    OutsideTopics& outside;
    Log& log;
    HomeAssistantSettings settings;
    std::string layout;
  };
  explicit HomeAssistantListener(Parts parts);

  void Started(bool /*lineUp*/) override;
  void PublishAgain() override { Announce(); }
  void RoundEnded() override;

 private:
  void Announce();
  void HomeAssistantSaid(const platform::broker::Message& message);
  void Found(const platform::broker::Message& message);

  Parts parts;
  DiscoveryNames names;
  std::vector<DiscoveryMessage> messages;  // made at the start, from the filled catalogue
  std::set<std::string> ours;              // their topics
  std::size_t cleared = 0;                 // configurations cleared, not yet logged
};

}  // namespace glzp::daemon
