// The trace file on the real file system: mode 0600, appending, rotation to FILE.1,
// and the system's reasons for a file that cannot be opened or written.
#include "platform/trace/TraceFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace glzp::platform::trace {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives each test a folder named after the process and the test, so tests running at once do not
// share files.
struct TraceFileTest : ::testing::Test {
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("glzp-trace-file-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory);
    path = (directory / "line.trace").string();
  }
  void TearDown() override { std::filesystem::remove_all(directory); }
  // Returns null after recording the reason. ADD_FAILURE does not stop the test, so callers assert
  // the pointer before using it.
  std::unique_ptr<TraceFile> Open() {
    auto opened = OpenTraceFile(path);
    if (auto* error = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<TraceFile>>(opened));
  }

  std::filesystem::path directory;
  std::string path;
};

TEST_F(TraceFileTest, IsCreatedForTheOwnerAloneAndAppendedTo) {
  // With the mask at 0 the mode comes from the open alone; a strict mask could hide a mode that is
  // too wide. The mask belongs to the whole process, so it is put back at once.
  const mode_t before = umask(0);
  auto file = Open();
  umask(before);
  ASSERT_TRUE(file);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // Write gives back a reason when it fails, so a false result means success.
  EXPECT_FALSE(file->Write("one\n"));
  file.reset();
  file = Open();
  // A reopened file counts what it already holds: "one\n" is 4 bytes.
  EXPECT_EQ(file->Size(), 4U);
  EXPECT_FALSE(file->Write("two\n"));
  EXPECT_EQ(Slurp(path), "one\ntwo\n");
}

TEST_F(TraceFileTest, RotationKeepsTheOldFileAsDotOneReplacingAnOlderOne) {
  // An older FILE.1 is put in place first, so the rotation has something to replace.
  std::ofstream(path + ".1") << "older\n";
  auto file = Open();
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->Write("first\n"));
  EXPECT_FALSE(file->Rotate());
  EXPECT_EQ(file->Size(), 0U);
  // The same object goes on writing after the rotation, now to a fresh file under the original
  // name.
  EXPECT_FALSE(file->Write("second\n"));
  EXPECT_EQ(Slurp(path + ".1"), "first\n");
  EXPECT_EQ(Slurp(path), "second\n");
}

TEST_F(TraceFileTest, SaysWhyItCannotBeOpenedOrWritten) {
  auto missing = OpenTraceFile((directory / "no" / "such" / "dir").string());
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "No such file or directory");
  // /dev/full opens normally but fails each write for lack of space, which tests a write error
  // apart from an open error.
  auto full = OpenTraceFile("/dev/full");
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TraceFile>>(full));
  auto& device = std::get<std::unique_ptr<TraceFile>>(full);
  EXPECT_EQ(device->Write("S\r\n"), "No space left on device");
  EXPECT_FALSE(device->Rotate());  // a device is never renamed
}

}  // namespace
}  // namespace glzp::platform::trace
