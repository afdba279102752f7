// The catalogue glzpd checks commands against, retained on "catalogue" for every broker
// session, so a page reads its ranges, labels and formats from glzpd and keeps no copy.
// The document is made once, at the start; a session whose publish failed gets it again
// at the end of the next round.
#pragma once

#include <string>

#include "daemon/CatalogueDocument.h"
#include "daemon/LineListener.h"
#include "daemon/LineSession.h"
#include "daemon/Publisher.h"

namespace glzp::daemon {

class CatalogueListener final : public LineListener {
 public:
  CatalogueListener(Publisher& publisher, const LineSession& session)
      : publisher(publisher), session(session) {}

  void Started(bool /*lineUp*/) override { document = CatalogueJson(session.catalogue); }
  void RoundEnded() override { Publish(false); }
  void PublishAgain() override { Publish(true); }

 private:
  void Publish(bool force) {
    if (!document.empty()) (void)publisher.Retain("catalogue", document, force);
  }

  Publisher& publisher;
  const LineSession& session;
  std::string document;  // empty until the catalogue is filled
};

}  // namespace glzp::daemon
