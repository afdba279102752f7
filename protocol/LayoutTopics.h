// The topics of one layout on the broker, all under glzp/LAYOUT/: what glzpd publishes
// and takes, and what a console's broker line reads and writes.
//   LayoutTopics  a name under the layout as a topic, and a topic back as its name
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glzp::protocol {

class LayoutTopics {
 public:
  explicit LayoutTopics(std::string_view layout) : base("glzp/" + std::string(layout) + "/") {}
  // "glzp/LAYOUT/" + name.
  std::string Of(std::string_view name) const { return base + std::string(name); }
  // The name under the layout, or nothing for a topic outside it.
  std::optional<std::string_view> Under(std::string_view topic) const;

 private:
  std::string base;
};

}  // namespace glzp::protocol
