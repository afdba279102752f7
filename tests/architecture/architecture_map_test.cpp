// The map is the build: the arrows ARCHITECTURE.md draws under "What each may use" are
// exactly the links between rooms that CMake knows, both ways. The build's graph is the
// file the configure step writes (each library of ours and each program, with the
// libraries it names); rooms and outside libraries are named to targets in the tables
// below, the one place to extend when a room is added.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Room {
  std::string_view name;  // as the map writes it
  // A room may be built from several targets, as runtime/posix is; links among them stay inside
  // the room and make no arrow.
  std::vector<std::string_view> targets;
};

// The table is built at the first call and then shared by reference. Its views point at string
// literals, so they stay valid for the whole run.
const std::vector<Room>& Rooms() {
  // A new library or program needs an entry here, or ReadBuild reports it as a fault. The programs
  // are rooms of their own, under their target names.
  static const std::vector<Room> rooms{
      {"base", {"glzp_base"}},
      {"base/posix", {"glzp_base_posix"}},
      {"options", {"glzp_options"}},
      {"terminal", {"glzp_terminal"}},
      {"terminal/posix", {"glzp_terminal_posix"}},
      {"serial", {"glzp_serial"}},
      {"serial/posix", {"glzp_serial_posix"}},
      {"network", {"glzp_network"}},
      {"network/posix", {"glzp_network_posix"}},
      {"trace", {"glzp_trace"}},
      {"trace/posix", {"glzp_trace_posix"}},
      {"runtime", {"glzp_runtime"}},
      {"runtime/posix", {"glzp_runtime_posix", "glzp_runtime_posix_line"}},
      {"broker", {"glzp_broker"}},
      {"broker/posix", {"glzp_broker_posix"}},
      {"database", {"glzp_database"}},
      {"ui", {"glzp_ui"}},
      {"model", {"glzp_model"}},
      {"display", {"glzp_display"}},
      {"link", {"glzp_link"}},
      {"app", {"glzp_app"}},
      {"daemon", {"glzp_daemon"}},
      {"sim", {"glzp_sim_core"}},
      {"protocol", {"glzp_protocol"}},
      {"relay", {"glzp_relay"}},
      {"history", {"glzp_history"}},
      {"glzp", {"glzp"}},
      {"glzpd", {"glzpd"}},
      {"glzp-sim", {"glzp-sim"}},
      {"glzp-history", {"glzp-history"}},
  };
  return rooms;
}

// Libraries from outside, by the name the build links them by (a file's is its stem:
// /usr/lib/libformw.so is formw).
struct Outside {
  std::string_view name;  // as the map writes it
  std::string_view linkedAs;
};

const std::vector<Outside>& OutsideLibraries() {
  // Several linked names may stand for one outside library: links to ncursesw, formw and tinfo all
  // become the single arrow to ncursesw.
  static const std::vector<Outside> outside{
      {"ncursesw", "ncursesw"},
      {"ncursesw", "formw"},
      {"ncursesw", "tinfo"},
      {"toml++", "PkgConfig::TOMLPLUSPLUS"},
      {"threads", "Threads::Threads"},
      {"libdl", "dl"},
      {"sqlite3", "PkgConfig::SQLITE3"},
  };
  return outside;
}

// Reduces a library's path to its stem: /usr/lib/libformw.so loses its directories, then "lib",
// then everything from the first dot, leaving formw. A name without a leading slash, such as
// Threads::Threads, is returned unchanged. The result is a view into the argument and lives no
// longer than its text.
std::string_view LinkedName(std::string_view linked) {
  if (!linked.starts_with('/')) return linked;
  linked.remove_prefix(linked.rfind('/') + 1);
  if (linked.starts_with("lib")) linked.remove_prefix(3);
  return linked.substr(0, linked.find('.'));
}

using Arrow = std::pair<std::string, std::string>;  // from, to: room names

// Strips blanks only, not tabs, and returns a copy that does not depend on the line it was cut
// from. Text of nothing but blanks gives an empty string.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Splits and trims, keeping empty parts. Empty text therefore gives one empty part and not an
// empty list, which is why ReadBuild skips empty names.
std::vector<std::string> SplitOn(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const auto next = text.find(separator, at);
    // For the last part next is npos; the length is then far too large, and substr cuts it to the
    // end of the text.
    parts.push_back(Trimmed(text.substr(at, next - at)));
    if (next == std::string_view::npos) return parts;
    at = next + separator.size();
  }
}

// A file that cannot be opened gives an empty string, not an error. It still shows up later: an
// empty map has no heading and becomes a fault, and an empty graph yields no arrows, which the
// first test rejects.
std::string Read(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The drawing: the first fenced block after the heading. Its lines hold one or two
// entries apart by two spaces or more: "a, b ──> c, d", or "program = a + b".
struct Map {
  // A set, so an arrow drawn or linked twice counts once.
  std::set<Arrow> arrows;
  // Problems are collected as text while reading and reported by the first test, so one odd entry
  // does not stop the rest from being read.
  std::vector<std::string> faults;
};

Map ReadMap(const std::string& markdown) {
  Map map;
  // Each search starts where the one before ended, so fenced blocks above the heading are passed
  // over. If the heading is missing, the search for the fence starts at npos and finds nothing;
  // all three results are checked together below.
  const auto heading = markdown.find("## What each may use");
  const auto open = markdown.find("```\n", heading);
  // The 4 is the length of the opening fence with its line end; starting after it keeps the
  // opening fence from being found as the closing one.
  const auto close = markdown.find("```", open + 4);
  if (heading == std::string::npos || open == std::string::npos || close == std::string::npos) {
    map.faults.push_back("no drawing under \"## What each may use\"");
    return map;
  }
  std::istringstream block(markdown.substr(open + 4, close - open - 4));
  // Written as bytes because the size counts below: the arrow is 7 bytes long, three for each dash
  // and one for the '>'.
  const std::string arrow = "\xE2\x94\x80\xE2\x94\x80>";  // "──>" in UTF-8
  for (std::string line; std::getline(block, line);) {
    for (std::size_t at = 0; at < line.size();) {
      // Two blanks end an entry, so single blanks inside "a, b" do not split it. On an indented
      // line the gap is at position 0, which gives an empty entry that is skipped while the
      // position moves to the first word.
      const auto gap = line.find("  ", at);
      const std::string entry = Trimmed(std::string_view(line).substr(at, gap - at));
      // With only blanks left, find_first_not_of gives npos, which is past the line's size and
      // ends the loop.
      at = gap == std::string::npos ? line.size() : line.find_first_not_of(' ', gap);
      if (entry.empty()) continue;
      if (const auto drawn = entry.find(arrow); drawn != std::string::npos) {
        // Every name on the left is joined with every name on the right: "a, b ──> c, d" stands
        // for four arrows, a to c, a to d, b to c and b to d.
        for (const auto& from : SplitOn(std::string_view(entry).substr(0, drawn), ","))
          for (const auto& to : SplitOn(std::string_view(entry).substr(drawn + arrow.size()), ","))
            map.arrows.insert({from, to});
      } else if (const auto equals = entry.find(" = "); equals != std::string::npos) {
        // "program = a + b" becomes the arrows program to a and program to b; the 3 skips the " =
        // " itself.
        for (const auto& part : SplitOn(std::string_view(entry).substr(equals + 3), "+"))
          map.arrows.insert({entry.substr(0, equals), part});
      } else {
        map.faults.push_back("the map has an entry that is neither an arrow nor a program: \"" +
                             entry + "\"");
      }
    }
  }
  return map;
}

// Our own targets are matched by their full name first, then the outside libraries by their linked
// name. An empty result means that neither table knows the target, and callers must check for it.
std::string RoomOf(std::string_view target) {
  for (const auto& room : Rooms())
    if (std::ranges::find(room.targets, target) != room.targets.end())
      return std::string(room.name);
  for (const auto& outside : OutsideLibraries())
    if (LinkedName(target) == outside.linkedAs) return std::string(outside.name);
  return {};
}

// Tests a name as the map writes it, not a target name, against both tables.
bool Known(const std::string& name) {
  return std::ranges::any_of(Rooms(), [&](const Room& room) { return room.name == name; }) ||
         std::ranges::any_of(OutsideLibraries(),
                             [&](const Outside& outside) { return outside.name == name; });
}

// The build's graph, one line a target: "target: linked;linked;...".
Map ReadBuild(const std::string& graph) {
  Map build;
  std::istringstream lines(graph);
  for (std::string line; std::getline(lines, line);) {
    // Only the first colon separates the target from its links, so the colons in a linked name
    // such as Threads::Threads do no harm.
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string target = line.substr(0, colon);
    const std::string from = RoomOf(target);
    // Without a room there is no start for an arrow, so the target's links are left out and only
    // the fault is kept.
    if (from.empty()) {
      build.faults.push_back("the build has " + target + ", which has no room in the map's table");
      continue;
    }
    for (const auto& linked : SplitOn(std::string_view(line).substr(colon + 1), ";")) {
      if (linked.empty()) continue;
      const std::string to = RoomOf(linked);
      // An unknown library is a fault and gives no arrow, while a link within one room is dropped
      // silently. Everything else is turned from target names into room names, so it can be
      // compared with the map.
      if (to.empty())
        build.faults.push_back(std::string("the build links ")
                                   .append(target)
                                   .append(" to ")
                                   .append(linked)
                                   .append(", which the map's table does not know"));
      else if (to != from)
        build.arrows.insert({from, to});
    }
  }
  return build;
}

// Writes an arrow in the map's own notation, so a failure message can be compared with the drawing
// directly.
std::string Drawn(const Arrow& arrow) {
  return arrow.first + " \xE2\x94\x80\xE2\x94\x80> " + arrow.second;
}

// GoogleTest makes a new fixture object for each test, so both files are read again every time and
// no test depends on another. The two paths are macros that must be defined when this is compiled.
class ArchitectureMap : public testing::Test {
 protected:
  Map map = ReadMap(Read(GLZP_ARCHITECTURE_MAP));
  Map build = ReadBuild(Read(GLZP_LINK_GRAPH));
};

// Shows that there is something sound to compare. The two tests below only loop over arrows, so
// with both sets empty they would pass without checking anything.
TEST_F(ArchitectureMap, ItsDrawingAndTheBuildGraphAreRead) {
  for (const auto& fault : map.faults) ADD_FAILURE() << fault;
  for (const auto& fault : build.faults) ADD_FAILURE() << fault;
  for (const auto& [from, to] : map.arrows)
    for (const auto& name : {from, to})
      EXPECT_TRUE(Known(name)) << "the map names " << name << ", which its table does not know";
  EXPECT_FALSE(map.arrows.empty());
  EXPECT_FALSE(build.arrows.empty());
}

// One half of the comparison: a link added in CMake without a drawn arrow fails here. EXPECT lets
// the loop go on, so one run names every missing arrow.
TEST_F(ArchitectureMap, EveryLinkOfTheBuildIsDrawn) {
  for (const auto& arrow : build.arrows)
    EXPECT_TRUE(map.arrows.contains(arrow))
        << "the build has " << Drawn(arrow) << ", which ARCHITECTURE.md does not draw";
}

// The other half: an arrow left in the drawing after its link was removed fails here. Only both
// tests together make the two sets equal.
TEST_F(ArchitectureMap, EveryDrawnArrowIsInTheBuild) {
  for (const auto& arrow : map.arrows)
    EXPECT_TRUE(build.arrows.contains(arrow))
        << "ARCHITECTURE.md draws " << Drawn(arrow) << ", which the build does not link";
}

}  // namespace
