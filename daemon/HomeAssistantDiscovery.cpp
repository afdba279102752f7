/*
 * Builds the configurations from which Home Assistant makes its entities, without publishing
 * anything itself. DiscoveryMessages walks the catalogue once per controller, then adds the clock
 * and the turnout; each value goes to one Maker, which picks the component and collects topic and
 * payload. The node id from DiscoveryNode is shared by topics, unique ids and the search pattern,
 * so the three have to change together. The prefix goes into topics as given; CheckDiscoveryPrefix
 * is a separate step.
 */
#include "daemon/HomeAssistantDiscovery.h"

#include <nlohmann/json.hpp>

#include "daemon/CatalogueDocument.h"
#include "platform/broker/BrokerUrl.h"
#include "protocol/LayoutTopics.h"

namespace glzp::daemon {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kNumber = "number";
constexpr std::string_view kText = "text";
constexpr std::string_view kSensor = "sensor";
constexpr const char* kControllerName = "Regler ";

// What glzpd takes on a time's set topic: HH:MM, and the clock also with ":00" (the
// console sets whole minutes). Home Assistant's form refuses anything else before it goes.
constexpr const char* kDeparturePattern = "^([01][0-9]|2[0-3]):[0-5][0-9]$";
constexpr const char* kClockPattern = "^([01][0-9]|2[0-3]):[0-5][0-9](:00)?$";
constexpr int kHhMm = 5;
constexpr int kHhMmSs = 8;

// The label without the range the console's screen shows after it: "Halt [Sek.]".
std::string Name(const model::ParameterCatalogue& catalogue, int index) {
  std::string_view label = catalogue[index].label;
  const auto trim = [&label] {
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
  };
  // The padding goes first, or the last space would be the padding and not the one before the
  // range. "Halt [Sek.]  0-99 " becomes "Halt [Sek.]  0-99", then "Halt [Sek.] ", then "Halt
  // [Sek.]". Only one word is cut, so the range must hold no space; a label of a single word stays
  // whole.
  trim();
  if (const std::size_t space = label.rfind(' '); space != std::string_view::npos) {
    label = label.substr(0, space);
  }
  trim();
  return Utf8FromCp437(label);
}

// One value: its names, where its state is, and whether it is set on that topic + "/set".
struct Value {
  std::string object;  // "controller_3_G": the topic's object id and the unique id's end
  std::string name;
  std::string stateName;  // under the layout
  bool settable = false;
};

// Keeps references to the catalogue and the names, so both must outlive it. The device block is
// built once and copied into each configuration, which is how Home Assistant groups the entities
// under one device.
class Maker {
 public:
  Maker(const model::ParameterCatalogue& catalogue, const DiscoveryNames& names)
      : catalogue(catalogue),
        names(names),
        topics(names.layout),
        node(DiscoveryNode(names.layout)) {
    device = {{"identifiers", json::array({node})},
              {"name", "GLZP " + names.layout},
              {"model", "glzpd"},
              {"sw_version", names.version}};
  }

  void Add(const Value& value, int index) {
    const model::CatalogueRow& row = model::RowOf(index);
    const model::FieldSpec field = catalogue.FieldOf(index);
    std::string_view component = kSensor;
    json config = Common(value);
    // A value that cannot be set falls through both branches and stays a sensor without a command
    // topic.
    if (value.settable && field.timeCheck) {
      component = kText;
      const bool clock = row.item == model::TagItem::kClock;
      config["command_topic"] = topics.Of(value.stateName + "/set");
      // For a text, min and max are lengths, not values: "07:30" has 5 characters, "07:30:00" has
      // 8. Lengths 6 and 7 pass for the clock but fail its pattern.
      config["min"] = kHhMm;
      config["max"] = clock ? kHhMmSs : kHhMm;
      config["pattern"] = clock ? kClockPattern : kDeparturePattern;
    } else if (value.settable) {
      component = kNumber;
      config["command_topic"] = topics.Of(value.stateName + "/set");
      config["min"] = field.minimum;
      config["max"] = field.maximum;
      config["step"] = 1;
      config["mode"] = "box";
    }
    messages.push_back(
        {names.prefix + "/" + std::string(component) + "/" + node + "/" + value.object + "/config",
         config.dump()});
  }

  std::vector<DiscoveryMessage> messages;

 private:
  json Common(const Value& value) const {
    return {{"name", value.name},
            {"unique_id", node + "_" + value.object},
            {"state_topic", topics.Of(value.stateName)},
            {"availability", json::array({{{"topic", topics.Of("status")},
                                           {"payload_available", "online"},
                                           {"payload_not_available", "offline"}}})},
            {"device", device},
            {"origin", {{"name", "glzpd"}, {"sw_version", names.version}}}};
  }

  const model::ParameterCatalogue& catalogue;
  const DiscoveryNames& names;
  protocol::LayoutTopics topics;
  std::string node;
  json device;
};

}  // namespace

// Retained configurations stay at the broker under this id. If its form changes, DiscoveryPattern
// no longer matches the old ones and HomeAssistantListener cannot clear them.
std::string DiscoveryNode(std::string_view layout) {
  return "glzp_" + std::string(layout);
}

// Each + stands for exactly one level, here component and object. A value that moves from sensor
// to number is therefore still found under its old topic.
std::string DiscoveryPattern(const DiscoveryNames& names) {
  return names.prefix + "/+/" + DiscoveryNode(names.layout) + "/+/config";
}

std::vector<DiscoveryMessage> DiscoveryMessages(const model::ParameterCatalogue& catalogue,
                                                const DiscoveryNames& names) {
  Maker maker(catalogue, names);
  for (int c = model::kFirstController; c <= model::kLastController; ++c) {
    const std::string number = std::to_string(c);
    for (int i = 1; i <= model::kCatalogueSize; ++i) {
      const model::CatalogueRow& row = model::RowOf(i);
      // The clock and the turnout exist once per layout, so they are left to the loop below
      // instead of being repeated for each controller.
      if (row.item != model::TagItem::kParameter && row.item != model::TagItem::kDeparture) {
        continue;
      }
      // The row's menuKey decides whether the value can be set. For controller 3 and tag G the
      // object becomes "controller_3_G" and the state name "controller/3/G".
      Value value{"controller_" + number, kControllerName + number, "controller/" + number,
                  row.menuKey};
      (value.object += '_') += row.tag;
      (value.name += ' ') += Name(catalogue, i);
      (value.stateName += '/') += row.tag;
      maker.Add(value, i);
    }
  }
  for (const model::TagItem item : {model::TagItem::kClock, model::TagItem::kTurnout}) {
    const int index = model::IndexOf(item);
    const std::string name = item == model::TagItem::kClock ? "clock" : "turnout";
    maker.Add({name, Name(catalogue, index), name, model::RowOf(index).menuKey}, index);
  }
  // Returning a member of a local object would copy the list; the move is fine because maker is
  // not used again.
  return std::move(maker.messages);
}

platform::Outcome CheckDiscoveryPrefix(std::string_view prefix) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = prefix.find('/', start);
    // At the last level slash is npos and the count is far too large, but substr stops at the end.
    // "a/b" gives "a", then "b"; "", "/a", "a/" and "a//b" each yield an empty level and are
    // refused.
    const std::string_view level = prefix.substr(start, slash - start);
    if (level.empty()) return {"the prefix has an empty topic level"};
    if (platform::Outcome fits = platform::broker::CheckTopicLevel(level, "a prefix level");
        !fits.Ok()) {
      return fits;
    }
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

}  // namespace glzp::daemon
