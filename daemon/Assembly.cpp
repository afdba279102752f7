#include "daemon/Assembly.h"

#include <memory>

#include "daemon/CatalogueListener.h"
#include "daemon/Daemon.h"
#include "daemon/EventListener.h"
#include "daemon/HistoryListener.h"
#include "daemon/HomeAssistantListener.h"
#include "daemon/PlainValuesListener.h"
#include "daemon/ReportRelay.h"
#include "daemon/StateListener.h"

namespace glzp::daemon {

// The reports go first, as they came; the retained topics follow in a fixed order (a new
// broker session gets the line and the state document before the plain values, then
// the catalogue, and Home Assistant's discovery last).
void AddListeners(Daemon& daemon) {
  LineSession& session = daemon.session;
  Publisher& publisher = daemon.publisher;
  const DaemonParts& parts = daemon.parts;
  session.Listen(std::make_unique<ReportRelay>(publisher, daemon.topics));
  session.Listen(std::make_unique<EventListener>(EventListener::Parts{
      publisher, daemon.topics, parts.log, daemon.answered, parts.clock, parts.layout}));
  session.Listen(std::make_unique<StateListener>(publisher, session));
  session.Listen(std::make_unique<PlainValuesListener>(publisher, session));
  session.Listen(std::make_unique<CatalogueListener>(publisher, session));
  session.Listen(std::make_unique<HomeAssistantListener>(HomeAssistantListener::Parts{
      publisher, session, daemon.outside, parts.log, parts.homeAssistant, parts.layout}));
  if (parts.history != nullptr) {
    session.Listen(std::make_unique<HistoryListener>(HistoryListener::Parts{
        *parts.history, parts.clock, parts.utc, parts.log, publisher, daemon.topics}));
  }
}

}  // namespace glzp::daemon
