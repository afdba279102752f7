// The processes of one test run, found by a text their arguments hold (the run's private
// folder), so a test can check that none outlives the run and end any that does.
//   ProcessesNaming  the live processes whose arguments contain the text
//   ReadWholeFile    a file's bytes, empty when it cannot be read to its end
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace glzp::e2e {

struct RunningProcess {
  pid_t pid;
  std::string program;  // the file name of its argv[0]
};

std::vector<RunningProcess> ProcessesNaming(const std::string& text);

// A process's /proc entry fails to read (the stream buffer throws) once it has ended.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace glzp::e2e
