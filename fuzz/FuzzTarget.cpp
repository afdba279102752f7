// The libFuzzer entry of every fuzz target: the program's name (status_parser_fuzz and
// so on) picks its check; an input that breaks an invariant is reported and aborts, so
// libFuzzer keeps it as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/checks/Checks.h"

namespace {

glzp::fuzz::Target chosen{"", nullptr};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** argv) {
  std::string_view name = (*argv)[0];
  name = name.substr(name.find_last_of('/') + 1);
  name = name.substr(0, name.rfind("_fuzz"));
  for (const glzp::fuzz::Target& target : glzp::fuzz::Targets()) {
    if (name == target.name) chosen = target;
  }
  if (chosen.check == nullptr) {
    std::fprintf(stderr, "no fuzz target is named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = chosen.check(glzp::fuzz::Input(data, size));
  if (!broken.empty()) {
    std::fprintf(stderr, "%s: invariant broken: %s\n", chosen.name, broken.c_str());
    std::abort();
  }
  return 0;
}
