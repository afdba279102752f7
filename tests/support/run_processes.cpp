/*
 * Finds running processes by scanning /proc for a text in their command lines.
 */
#include "tests/support/run_processes.h"

#include <fstream>
#include <iterator>

namespace glzp::e2e {

namespace fs = std::filesystem;

std::string ReadWholeFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

std::vector<RunningProcess> ProcessesNaming(const std::string& text) {
  std::vector<RunningProcess> found;
  // An empty text would be found in every command line, so it matches nothing instead.
  if (text.empty()) return found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Only entries named by digits alone are processes; the check also keeps stol below from
    // throwing on a name such as "self".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments, NUL-separated; empty for a process that has ended.
    const std::string arguments = ReadWholeFile(entry.path() / "cmdline");
    if (arguments.find(text) == std::string::npos) continue;
    // Up to the first NUL is argv[0], so "/usr/bin/tmux" is reported as "tmux".
    const std::string program = arguments.substr(0, arguments.find('\0'));
    found.push_back({static_cast<pid_t>(std::stol(name)), fs::path(program).filename().string()});
  }
  return found;
}

}  // namespace glzp::e2e
