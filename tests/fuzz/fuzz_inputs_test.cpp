// Every committed fuzz input (the seed corpora and the inputs that once broke an
// invariant) through the same invariant checks as the fuzz targets, with any compiler.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/checks/Checks.h"

namespace glzp::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a folder; none where it does not exist.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
  return files;
}

TEST(FuzzInputs, EveryCommittedInputKeepsTheInvariants) {
  const fs::path root = GLZP_FUZZ_DIR;
  for (const Target& target : Targets()) {
    const auto corpus = FilesIn(root / "corpus" / target.name);
    EXPECT_FALSE(corpus.empty()) << "no seed corpus for " << target.name;
    auto inputs = FilesIn(root / "regressions" / target.name);
    inputs.insert(inputs.end(), corpus.begin(), corpus.end());
    for (const fs::path& file : inputs) {
      const std::vector<std::uint8_t> bytes = ReadAll(file);
      EXPECT_EQ(target.check(Input(bytes)), "") << file;
    }
  }
}

}  // namespace
}  // namespace glzp::fuzz
