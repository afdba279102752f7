/*
 * Runs the password reader and the choice between file and environment against real files in a
 * temporary tree. The two table tests write the content, set the mode with chmod and then read, so
 * text and permission bits vary independently. Accepted reads compare the whole string; refused
 * ones look for the reason and the path in the text and for the absence of the secret. The last
 * test fixes the order of the two sources and keeps "no password" apart from a refusal.
 */
#include "platform/broker/posix/PasswordFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempTree.h"

namespace glzp::platform::broker::posix {
namespace {

TEST(PasswordFile, TakesTheFirstLineOfAFileOnlyItsOwnerMayRead) {
  struct Case {
    const char* text;
    const char* password;
  };
  const std::vector<Case> cases = {
      {"s3cret\n", "s3cret"},
      {"s3cret", "s3cret"},
      {"s3cret\r\nsecond line\n", "s3cret"},
      {"with spaces \t\n", "with spaces \t"},
  };
  const tests::TempTree tree;
  for (const Case& c : cases) {
    const std::string path = tree.File("password", c.text);
    // Set explicitly, since the mode of a new file depends on the umask and a group or other bit
    // would have the read refused.
    chmod(path.c_str(), 0600);
    const Result<std::string> read = ReadPasswordFile(path);
    ASSERT_TRUE(read) << c.text << ": " << read.Failure().Text();
    EXPECT_EQ(*read, c.password);
  }
}

TEST(PasswordFile, RefusesWithTheReasonAndNeverTheContent) {
  struct Case {
    std::string text;
    mode_t mode;
    const char* reason;
  };
  // 1025 bytes is one more than the limit. The NUL case passes its length, 8, because a string
  // built from the literal alone would end after "s3c".
  const std::vector<Case> cases = {
      {"s3cret\n", 0640, "open to group or others (mode 0640)"},
      {"s3cret\n", 0604, "open to group or others (mode 0604)"},
      {"s3cret\n", 0620, "open to group or others (mode 0620)"},
      {"\ns3cret\n", 0600, "the first line is empty"},
      {"", 0600, "the first line is empty"},
      {std::string(1025, 's') + "\n", 0600, "longer than 1024 bytes"},
      {std::string("s3c\0ret\n", 8), 0600, "NUL byte"},
  };
  const tests::TempTree tree;
  for (const Case& c : cases) {
    const std::string path = tree.File("password", c.text);
    chmod(path.c_str(), c.mode);
    const Result<std::string> read = ReadPasswordFile(path);
    EXPECT_FALSE(read) << c.reason;
    const std::string refusal = read.Failure().Text();
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(path), std::string::npos) << refusal;
    // The secrets share this start, which also lies before the NUL byte, so even a partly quoted
    // line would be found.
    EXPECT_EQ(refusal.find("s3c"), std::string::npos) << refusal;
  }
  EXPECT_NE(ReadPasswordFile(tree.Path("missing")).Failure().Text().find("no such file"),
            std::string::npos);
  EXPECT_NE(ReadPasswordFile(tree.Folder("folder")).Failure().Text().find("not a regular file"),
            std::string::npos);
}

TEST(PasswordFile, TheFileComesBeforeTheEnvironment) {
  const tests::TempTree tree;
  const std::string path = tree.File("password", "from-file\n");
  chmod(path.c_str(), 0400);
  // The password chosen, or nullopt for none and for a refusal.
  const auto chosen = [](const std::string& file, const char* environment) {
    // Folds a refusal and an absent password into nullopt, which is why the case of two empty
    // sources is checked on the Result itself below.
    const Result<std::optional<std::string>> password = ChoosePassword(file, environment);
    return password ? *password : std::nullopt;
  };
  EXPECT_EQ(chosen(path, "from-environment"), "from-file");
  EXPECT_EQ(chosen("", "from-environment"), "from-environment");
  const Result<std::optional<std::string>> none = ChoosePassword("", "");
  ASSERT_TRUE(none.Ok()) << none.Failure().Text();  // no refusal
  EXPECT_FALSE(none->has_value());
  // A null pointer is what getenv gives for an unset variable; it counts as no password, like the
  // empty text.
  EXPECT_FALSE(chosen("", nullptr));
  // A named file that is refused is not replaced by the environment.
  EXPECT_FALSE(chosen(tree.Path("missing"), "from-environment"));
}

}  // namespace
}  // namespace glzp::platform::broker::posix
