// The status parser: turns the central unit's tagged status text into stores in the
// controller table. Its state carries over between runs, so a field may arrive split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/ControllerTable.h"

namespace glzp::link {

class CentralUnitLink;

class StatusParser {
 public:
  explicit StatusParser(model::ControllerTable& table) : table(table) {}

  // The receive handler: sets the link's noAnswerCount to 0, then handles every
  // character of the receive queue until it is empty, each run shown to the link's
  // receivedText first.
  void Run(CentralUnitLink& link);
  // Handles one received character by the parser's rules.
  void Handle(char c);
  // Handles the characters of a received run in order.
  void Feed(std::string_view text);

  std::string currentTag;  // empty or one tag letter
  std::string valueText;   // value characters since the tag, bounded (kMaxValueText)
  bool commentFlag = false;
  std::int16_t lastNumber = 0;
  std::string separators = ",\r";  // the separator set, given at start-up

  // Longer values than any field the console knows are cut: further characters dropped.
  static constexpr std::size_t kMaxValueText = 64;

 private:
  model::ControllerTable& table;
};

}  // namespace glzp::link
