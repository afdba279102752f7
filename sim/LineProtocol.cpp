/*
 * Cuts the incoming bytes into lines, across calls if need be, and gathers the answers to all
 * lines completed in one call.
 */
#include "sim/LineProtocol.h"

namespace glzp::sim {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kGreeting = "; Zentrale bereit, Pult angemeldet\r";
constexpr std::string_view kComment = "; Zentrale in Betrieb\r";

}  // namespace

std::string LineProtocol::Hear(std::string_view bytes) {
  std::string reply;
  for (const char c : bytes) {
    if (c != kCarriageReturn && c != kLineFeed) {
      if (line.size() < kMaxLine) line.push_back(c);
      continue;
    }
    const std::string command = std::move(line);
    line.clear();
    // A line feed after a carriage return completes an empty line, which is skipped here.
    if (!command.empty()) reply += Answer(command);
  }
  // Dropped only at the end, so polls heard while silent still count towards the next comment
  // line.
  return silent ? std::string() : reply;
}

std::string LineProtocol::Answer(std::string_view command) {
  if (command == "S") {
    ++polls;
    const std::string report = unit.Report();
    return polls % kCommentEvery == 0 ? std::string(kComment) + report : report;
  }
  if (command == "K0") return std::string(kGreeting);
  if (command == "K1") return {};
  unit.Apply(command);
  return {};
}

}  // namespace glzp::sim
