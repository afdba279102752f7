// Home Assistant's discovery of the layout: every configuration holds the keys Home
// Assistant's MQTT schema asks of its component, with the documented types and nothing
// it does not know; one per plain value, with the catalogue's ranges and glzpd's own
// topics; published with each session and on Home Assistant's "online", and without the
// setting only what an earlier run left is cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "daemon/HomeAssistantDiscovery.h"
#include "daemon/OutsideTopics.h"
#include "daemon/StateDocument.h"
#include "model/ControllerTable.h"
#include "tests/daemon/DaemonRig.h"

namespace glzp::daemon {
namespace {

using json = nlohmann::json;

// kInteger is the narrower form of kNumber: 640 passes as both, 0.5 only as kNumber.
enum class Type { kString, kNumber, kInteger, kList, kMap };

// One allowed key of a JSON map. A key with required false may be missing, but if it is there its
// type is still checked.
struct Key {
  const char* name;
  Type type;
  bool required;
};

// Home Assistant's MQTT number, text and sensor as documented: the keys glzpd may use,
// with their types (full names; glzpd uses no abbreviations). The keys every component
// shares come first.
const std::vector<Key> kShared{
    {"name", Type::kString, false},        {"unique_id", Type::kString, false},
    {"state_topic", Type::kString, false}, {"availability", Type::kList, false},
    {"device", Type::kMap, false},         {"origin", Type::kMap, false},
};
// A key listed here replaces the shared one of the same name. That is how state_topic, optional in
// kShared, becomes required for a sensor.
const std::map<std::string, std::vector<Key>> kComponents{
    {"number",
     {{"command_topic", Type::kString, true},
      {"min", Type::kNumber, false},
      {"max", Type::kNumber, false},
      {"step", Type::kNumber, false},
      {"mode", Type::kString, false}}},
    {"text",
     {{"command_topic", Type::kString, true},
      {"min", Type::kInteger, false},
      {"max", Type::kInteger, false},
      {"pattern", Type::kString, false},
      {"mode", Type::kString, false}}},
    {"sensor", {{"state_topic", Type::kString, true}}},
};
// The values allowed for "mode", by component. The sensor has no entry because its key list has no
// mode either.
const std::map<std::string, std::set<std::string>> kModes{{"number", {"auto", "box", "slider"}},
                                                          {"text", {"text", "password"}}};
const std::vector<Key> kAvailability{{"topic", Type::kString, true},
                                     {"payload_available", Type::kString, false},
                                     {"payload_not_available", Type::kString, false}};
const std::vector<Key> kDevice{{"identifiers", Type::kList, false},
                               {"name", Type::kString, false},
                               {"model", Type::kString, false},
                               {"sw_version", Type::kString, false},
                               {"manufacturer", Type::kString, false}};
const std::vector<Key> kOrigin{{"name", Type::kString, true}, {"sw_version", Type::kString, false}};

// Has no default case, so a compiler that warns about unhandled enumerators points here when Type
// grows. The return after the switch is reached only by a value outside the enumeration.
bool OfType(const json& value, Type type) {
  switch (type) {
    case Type::kString:
      return value.is_string();
    case Type::kNumber:
      return value.is_number();
    case Type::kInteger:
      return value.is_number_integer();
    case Type::kList:
      return value.is_array();
    case Type::kMap:
      return value.is_object();
  }
  return false;
}

// Each key known and of its type, each required one there; empty when so.
std::string CheckKeys(const json& object, const std::vector<Key>& keys) {
  if (!object.is_object()) return "not a map";
  for (const auto& item : object.items()) {
    const std::string& name = item.key();
    const json& value = item.value();
    const auto key =
        std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return name == k.name; });
    // The first fault ends the check, so the text names one key at a time. An unknown key fails
    // even when all the required ones are there, which is what catches a misspelt optional key.
    if (key == keys.end()) return "unknown key " + name;
    if (!OfType(value, key->type)) return name + " of the wrong type";
  }
  // Missing keys need a second pass, since the first sees only what the object holds. Against
  // kAvailability, {} gives "no topic", while {"topic": 1} already stops above with "topic of the
  // wrong type".
  for (const Key& key : keys) {
    if (key.required && !object.contains(key.name)) return std::string("no ") + key.name;
  }
  return {};
}

// InitTables fills a catalogue and a table together; only the catalogue is wanted here, so the
// table is dropped.
model::ParameterCatalogue Filled() {
  model::ParameterCatalogue catalogue;
  model::ControllerTable table;
  model::InitTables(catalogue, table);
  return catalogue;
}

// The last value is a version picked to be recognisable: the schema test looks for it again as the
// device's sw_version.
const DiscoveryNames kNames{"homeassistant", kLayout, "9.9.9"};

// topic levels: prefix, component, node, object, "config".
std::vector<std::string> Levels(const std::string& topic) {
  std::vector<std::string> levels;
  std::size_t start = 0;
  // slash is set in the loop's condition before anything reads it, and start moves to just behind
  // each slash found. For "ha/status" the loop pushes "ha" with slash at 2, sets start to 3 and
  // ends when no further slash is found.
  for (std::size_t slash; (slash = topic.find('/', start)) != std::string::npos;
       start = slash + 1) {
    levels.push_back(topic.substr(start, slash - start));
  }
  // What follows the last slash is pushed even when empty, so a topic without a slash gives one
  // level and a trailing slash gives an empty last one. The level count is therefore always the
  // number of slashes plus one.
  levels.push_back(topic.substr(start));
  return levels;
}

TEST(HomeAssistantDiscovery, EveryConfigurationFitsItsComponentsSchema) {
  const std::vector<DiscoveryMessage> messages = DiscoveryMessages(Filled(), kNames);
  ASSERT_FALSE(messages.empty());
  std::set<std::string> uniqueIds;
  for (const DiscoveryMessage& message : messages) {
    const std::vector<std::string> levels = Levels(message.topic);
    // Asserted rather than expected, because the lines below index up to levels[4].
    ASSERT_EQ(levels.size(), 5U) << message.topic;
    EXPECT_EQ(levels[0], "homeassistant");
    EXPECT_EQ(levels[2], "glzp_club");
    EXPECT_EQ(levels[4], "config");
    // glzpd finds its own retained configurations through this pattern, so a topic outside it
    // could never be cleared by a later run.
    EXPECT_TRUE(Matches(DiscoveryPattern(kNames), message.topic)) << message.topic;
    const auto component = kComponents.find(levels[1]);
    ASSERT_NE(component, kComponents.end()) << message.topic;
    const json config = json::parse(message.payload);
    std::vector<Key> keys = kShared;
    for (const Key& key : component->second) {
      // The shared key has to go before the component's own is added: CheckKeys looks up the first
      // match for the type but goes through all entries for the required ones, so a leftover
      // duplicate could be judged by the wrong entry.
      std::erase_if(keys, [&](const Key& k) { return std::string_view(k.name) == key.name; });
      keys.push_back(key);
    }
    EXPECT_EQ(CheckKeys(config, keys), "") << message.topic;
    if (config.contains("mode")) {
      EXPECT_TRUE(kModes.at(levels[1]).contains(config["mode"])) << message.topic;
    }
    ASSERT_EQ(config["availability"].size(), 1U);
    EXPECT_EQ(CheckKeys(config["availability"][0], kAvailability), "") << message.topic;
    EXPECT_EQ(config["availability"][0]["topic"], "glzp/club/status");
    EXPECT_EQ(config["availability"][0]["payload_available"], "online");
    EXPECT_EQ(config["availability"][0]["payload_not_available"], "offline");
    EXPECT_EQ(CheckKeys(config["device"], kDevice), "") << message.topic;
    EXPECT_EQ(config["device"]["identifiers"], json::array({"glzp_club"}));
    EXPECT_EQ(config["device"]["sw_version"], "9.9.9");
    EXPECT_EQ(CheckKeys(config["origin"], kOrigin), "") << message.topic;
    // One entity each: Home Assistant keys its registry by the unique id.
    EXPECT_TRUE(uniqueIds.insert(config["unique_id"].get<std::string>()).second) << message.topic;
    // The id is the node and the object level of the topic joined by an underscore:
    // .../glzp_club/controller_3_G/config must carry glzp_club_controller_3_G.
    EXPECT_EQ(config["unique_id"], "glzp_club_" + levels[3]);
  }
}

// What a person may change is a number in the catalogue's range (a time a text in
// glzpd's form), what is only reported a sensor, and each on glzpd's own topics.
TEST(HomeAssistantDiscovery, OneEntityPerPlainValueWithTheCataloguesRanges) {
  const model::ParameterCatalogue catalogue = Filled();
  // Keyed by state topic. No topic may come twice, there must be as many as plain values, and each
  // plain value must be found; together these make the match one to one.
  std::map<std::string, json> byState;
  std::map<std::string, std::string> components;
  for (const DiscoveryMessage& message : DiscoveryMessages(catalogue, kNames)) {
    const json config = json::parse(message.payload);
    const std::string state = config["state_topic"];
    EXPECT_FALSE(byState.contains(state)) << state;
    byState[state] = config;
    components[state] = Levels(message.topic)[1];
  }
  // Only the names from PlainValues are used below, so an empty table will do.
  const model::ControllerTable table{};
  const auto plain = PlainValues(table);
  ASSERT_EQ(byState.size(), plain.size());
  for (const auto& [name, value] : plain) {
    const std::string state = "glzp/club/" + name;
    ASSERT_TRUE(byState.contains(state)) << state;
    const json& config = byState[state];
    // A controller's value has its tag as the last character of its name: "controller/3/G" gives
    // 'G'. The other names carry no tag, and whatever is not the clock is taken for the turnout,
    // so a further name outside the controllers needs its own branch here.
    const char tag = name.starts_with("controller/") ? name.back()
                     : name == "clock"               ? model::kClockTag
                                                     : model::kTurnoutTag;
    const int index = model::CatalogueIndex(tag);
    const model::FieldSpec field = catalogue.FieldOf(index);
    // The order decides: a value without a menu key is a sensor even if it is a time, and only
    // among the changeable ones does timeCheck choose text over number.
    const std::string expected = !model::RowOf(index).menuKey ? "sensor"
                                 : field.timeCheck            ? "text"
                                                              : "number";
    EXPECT_EQ(components[state], expected) << state;
    if (expected == "sensor") {
      EXPECT_FALSE(config.contains("command_topic")) << state;
      continue;
    }
    EXPECT_EQ(config["command_topic"], state + "/set") << state;
    if (expected == "number") {
      EXPECT_EQ(config["min"], field.minimum) << state;
      EXPECT_EQ(config["max"], field.maximum) << state;
      EXPECT_EQ(config["step"], 1) << state;
      EXPECT_EQ(config["mode"], "box") << state;
    }
  }
  // The loop compares the messages with the very catalogue they were made from, so it would follow
  // a wrong range there without failing. These literals pin a few values independently.
  EXPECT_EQ(byState["glzp/club/controller/3/G"]["min"], 1);
  EXPECT_EQ(byState["glzp/club/controller/3/G"]["max"], 99);
  // The two escapes are the UTF-8 bytes of a capital A with diaeresis. The second ends at the 'n'
  // because that is no hexadecimal digit; a following letter from a to f would be read into it.
  EXPECT_EQ(byState["glzp/club/controller/3/G"]["name"], "Regler 3 Geschw.-\xC3\x84nd.");
  EXPECT_EQ(byState["glzp/club/turnout"]["max"], 640);
}

TEST(HomeAssistantDiscovery, TopicFiltersMatchAsTheBrokerDoes) {
  struct Case {
    const char* pattern;
    const char* topic;
    bool matches;
  };
  // A plus stands for exactly one level, so "ha/+" does not match "ha", whereas "ha/#" matches the
  // parent level as well. The last case shows that levels are compared whole: "clubs" begins with
  // "club" but is another level.
  const Case cases[] = {
      {"ha/status", "ha/status", true},
      {"ha/status", "ha/status/x", false},
      {"ha/+/glzp_club/+/config", "ha/number/glzp_club/clock/config", true},
      {"ha/+/glzp_club/+/config", "ha/number/glzp_other/clock/config", false},
      {"ha/+/glzp_club/+/config", "ha/number/glzp_club/clock", false},
      {"ha/#", "ha", true},
      {"ha/#", "ha/a/b", true},
      {"ha/+", "ha", false},
      {"glzp/club/#", "glzp/clubs/state", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.pattern, c.topic), c.matches) << c.pattern;
}

// Keeps the order of publishing. Callers pass the prefix with its trailing slash, so that only
// whole first levels match and glzpd's own topics drop out.
std::vector<platform::broker::PublishedMessage> Under(
    const std::vector<platform::broker::PublishedMessage>& published, const std::string& prefix) {
  std::vector<platform::broker::PublishedMessage> under;
  for (const auto& sent : published) {
    if (sent.message.topic.starts_with(prefix)) under.push_back(sent);
  }
  return under;
}

TEST(HomeAssistantDiscovery, PublishedWithTheSessionAndAgainWhenHomeAssistantIsBack) {
  DaemonRig rig(true, nullptr, nullptr, {true, "ha"});
  const auto patterns = rig.broker.Patterns();
  for (const char* pattern : {"ha/status", "ha/+/glzp_club/+/config"}) {
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), std::pair<std::string, int>{pattern, 1}),
              patterns.end())
        << pattern;
  }
  // Only the number of messages is compared, so the version given here need not be the rig's.
  const std::size_t count = DiscoveryMessages(Filled(), {"ha", kLayout, "x"}).size();
  const auto first = Under(rig.TakePublished(), "ha/");
  ASSERT_EQ(first.size(), count);
  for (const auto& sent : first) {
    EXPECT_TRUE(sent.message.retain) << sent.message.topic;
    EXPECT_EQ(sent.message.qos, 1) << sent.message.topic;
  }
  // Only "online" calls for the configurations again. The earlier ones were already taken from the
  // rig, so anything found here would come from this message.
  rig.Deliver({"ha/status", "offline", 1, false, {}});
  EXPECT_TRUE(Under(rig.TakePublished(), "ha/").empty());
  rig.Deliver({"ha/status", "online", 1, false, {}});
  EXPECT_EQ(Under(rig.TakePublished(), "ha/").size(), count);
  // What an earlier run left of its own stays (it is published again); what this one
  // does not make goes, and neither is a command.
  rig.TakeSent();
  rig.Deliver({"ha/text/glzp_club/clock/config", "{}", 1, true, {}});
  EXPECT_TRUE(Under(rig.TakePublished(), "ha/").empty());
  // Controller 9 has no entity in this layout, so its retained configuration is a leftover. It is
  // removed by publishing an empty payload on the same topic, which is how MQTT deletes a retained
  // message.
  rig.Deliver({"ha/number/glzp_club/controller_9_A/config", "{}", 1, true, {}});
  const auto cleared = Under(rig.TakePublished(), "ha/");
  ASSERT_EQ(cleared.size(), 1U);
  EXPECT_EQ(cleared[0].message.topic, "ha/number/glzp_club/controller_9_A/config");
  EXPECT_EQ(cleared[0].message.payload, "");
  rig.Tick();
  // Covers only what was sent since the TakeSent before the two deliveries; the tick in between
  // gives a wrongly queued command its chance to go out.
  EXPECT_EQ(rig.TakeSent().find('Z'), std::string::npos);
}

TEST(HomeAssistantDiscovery, OffClearsOnlyWhatAnEarlierRunLeft) {
  DaemonRig rig;
  const auto patterns = rig.broker.Patterns();
  // The subscription is needed even with discovery off, since the broker's retained messages are
  // the only trace of what an earlier run published.
  EXPECT_NE(std::find(patterns.begin(), patterns.end(),
                      std::pair<std::string, int>{"homeassistant/+/glzp_club/+/config", 1}),
            patterns.end());
  EXPECT_TRUE(Under(rig.TakePublished(), "homeassistant/").empty());
  const std::string left = "homeassistant/number/glzp_club/controller_3_G/config";
  rig.Deliver({left, R"({"name":"G"})", 1, true, {}});
  // An empty payload has nothing left to clear. Answering it would be circular, because a clearing
  // message is itself an empty one on a topic this subscription matches.
  rig.Deliver({"homeassistant/text/glzp_club/clock/config", "", 1, true, {}});
  // Without the retain flag this is a live message and not something the broker kept from an
  // earlier run, so it is left alone. Of the three deliveries only the first may be answered.
  rig.Deliver({"homeassistant/text/glzp_club/clock/config", "{}", 1, false, {}});
  const auto cleared = Under(rig.TakePublished(), "homeassistant/");
  ASSERT_EQ(cleared.size(), 1U);
  EXPECT_EQ(cleared[0].message.topic, left);
  EXPECT_EQ(cleared[0].message.payload, "");
  // The retain flag matters as much as the empty payload: without it the broker would pass the
  // message on and keep the old configuration.
  EXPECT_TRUE(cleared[0].message.retain);
  // The number in the log line must agree with the single message cleared, so the two ignored
  // deliveries may not be counted either.
  EXPECT_EQ(std::count(rig.log.lines.begin(), rig.log.lines.end(),
                       "home assistant: 1 discovery messages of an earlier run removed"),
            1);
  // Home Assistant's "online" brings nothing while it is off.
  rig.Deliver({"homeassistant/status", "online", 1, false, {}});
  EXPECT_TRUE(Under(rig.TakePublished(), "homeassistant/").empty());
}

}  // namespace
}  // namespace glzp::daemon
