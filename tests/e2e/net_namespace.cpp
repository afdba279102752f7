#include "tests/e2e/net_namespace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ChildProcess.h"

namespace glzp::e2e {

namespace {

// One /30 for each test process, so tests that run side by side do not share one.
constexpr int kSubnets = 250;

}  // namespace

NetNamespace::NetNamespace() {
  const int id = static_cast<int>(getpid());
  name = "glzp-e2e-" + std::to_string(id);
  hostSide = "gz" + std::to_string(id) + "h";  // within the 15 characters of a name
  const std::string inside = "gz" + std::to_string(id) + "n";
  const std::string prefix = "10.213." + std::to_string(id % kSubnets) + ".";
  hostAddress = prefix + "1";
  log = (std::filesystem::temp_directory_path() / (name + ".log")).string();
  if (geteuid() != 0) {
    std::ofstream(log) << "not root: a network namespace needs CAP_NET_ADMIN\n";
    return;
  }
  ready =
      Run({"ip", "netns", "add", name}) &&
      Run({"ip", "link", "add", hostSide, "type", "veth", "peer", "name", inside, "netns", name}) &&
      Run({"ip", "addr", "add", hostAddress + "/30", "dev", hostSide}) &&
      Run({"ip", "link", "set", hostSide, "up"}) &&
      Inside({"ip", "addr", "add", prefix + "2/30", "dev", inside}) &&
      Inside({"ip", "link", "set", inside, "up"});
}

NetNamespace::~NetNamespace() {
  // The pair and the rules go with the namespace.
  Run({"ip", "netns", "del", name});
  std::error_code ignored;
  std::filesystem::remove(log, ignored);
}

bool NetNamespace::Run(std::vector<std::string> args) const {
  return integration::RunLogged(std::move(args), log);
}

bool NetNamespace::Inside(std::vector<std::string> args) const {
  args.insert(args.begin(), {"ip", "netns", "exec", name});
  return Run(std::move(args));
}

std::string NetNamespace::Log() const {
  std::ifstream file(log);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Inside the namespace, so nothing else on the machine is touched.
bool NetNamespace::Cut() {
  return Inside({"nft", "add", "table", "inet", "glzp_cut"}) &&
         Inside({"nft", "add", "chain", "inet", "glzp_cut", "in",
                 "{ type filter hook input priority 0; policy drop; }"}) &&
         Inside({"nft", "add", "chain", "inet", "glzp_cut", "out",
                 "{ type filter hook output priority 0; policy drop; }"});
}

bool NetNamespace::Heal() {
  return Inside({"nft", "delete", "table", "inet", "glzp_cut"});
}

}  // namespace glzp::e2e
