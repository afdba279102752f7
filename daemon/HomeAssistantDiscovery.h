// Home Assistant's MQTT discovery for the layout: one retained configuration per value,
// so Home Assistant builds its entities from glzpd's plain topics by itself. Pure.
//   DiscoveryNode      the node id every configuration of the layout stands under
//   DiscoveryPattern   the topic filter that matches exactly the layout's configurations
//   DiscoveryMessages  the configurations of a filled catalogue, topic and payload each
//   CheckDiscoveryPrefix  done, or why a prefix may not stand before the configurations
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/ParameterCatalogue.h"
#include "platform/base/Outcome.h"

namespace glzp::daemon {

inline constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";

struct HomeAssistantSettings {
  bool on = false;
  std::string prefix = kDefaultDiscoveryPrefix;  // topic levels, checked
};

struct DiscoveryNames {
  std::string prefix;   // "homeassistant"
  std::string layout;   // the name under glzp/
  std::string version;  // glzpd's
};

struct DiscoveryMessage {
  std::string topic;    // PREFIX/COMPONENT/NODE/OBJECT/config
  std::string payload;  // JSON
};

// "glzp_LAYOUT".
std::string DiscoveryNode(std::string_view layout);
// "PREFIX/+/glzp_LAYOUT/+/config".
std::string DiscoveryPattern(const DiscoveryNames& names);

// A number for every editable value (the catalogue's range, step 1, a box), a text for
// each departure time and the clock, a sensor for what is only reported; each with its
// state topic, its set topic where it has one, glzpd's status as its availability and
// the layout as its device.
std::vector<DiscoveryMessage> DiscoveryMessages(const model::ParameterCatalogue& catalogue,
                                                const DiscoveryNames& names);

// One or more topic levels of letters, digits, '-' and '_', none empty.
platform::Outcome CheckDiscoveryPrefix(std::string_view prefix);

}  // namespace glzp::daemon
