// The field editor driven by long random key sequences: after every key the field keeps
// its width and separator, and the cursor stays inside it and off the separator.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/EditorRig.h"

namespace glzp::ui {
namespace {

using rig::EditorRig;
using rig::kFieldColumn;
using rig::kFieldRow;
using namespace rig::keys;

constexpr int kKeysPerRun = 20000;
constexpr unsigned kSeeds[] = {1, 7, 2024};

struct RandomField {
  std::string text;
  std::int16_t format;
  std::int16_t minimum;
  std::int16_t maximum;
  bool timeCheck;
  int separator;  // 1-based, 0 = none
};

// Every key the editor knows, the digits twice as likely, and the keys it ignores.
std::vector<std::string> KnownKeys() {
  std::vector<std::string> keys = rig::EditorKeys();
  for (char digit = '0'; digit <= '9'; ++digit) keys.emplace_back(1, digit);
  return keys;
}

class RandomKeys {
 public:
  explicit RandomKeys(unsigned seed) : engine(seed), known(KnownKeys()) {}

  std::string Next() {
    const int kind = Pick(10);
    if (kind == 0) return std::string(1, static_cast<char>(1 + Pick(255)));  // any byte
    if (kind == 1) return platform::ExtendedKey(static_cast<unsigned char>(Pick(256)));
    return known[static_cast<std::size_t>(Pick(static_cast<int>(known.size())))];
  }
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(engine); }

 private:
  std::mt19937 engine;
  std::vector<std::string> known;
};

// What must hold whenever the editor waits for a key.
void ExpectFieldIntact(const EditorRig& r, const RandomField& field) {
  const int width = static_cast<int>(field.text.size());
  ASSERT_EQ(r.editor.fieldText.size(), field.text.size());
  ASSERT_EQ(r.screen.CursorRow(), kFieldRow);
  ASSERT_TRUE(r.screen.CursorVisible());
  const int index = r.CursorIndex();
  ASSERT_GE(index, 1);
  ASSERT_LE(index, width);
  ASSERT_NE(index, field.separator);
  const std::string shown = r.FieldOnScreen(field.text.size());
  for (int i = 1; i <= width; ++i) {
    const char c = shown[static_cast<std::size_t>(i - 1)];
    if (i == field.separator) {
      ASSERT_EQ(c, ':') << shown;
    } else {
      ASSERT_TRUE(c == ' ' || (c >= '0' && c <= '9')) << shown;
    }
  }
  // The cells either side of the field are never written.
  ASSERT_EQ(r.screen.At(kFieldRow, kFieldColumn - 1).character, '[');
  ASSERT_EQ(r.screen.At(kFieldRow, kFieldColumn + width).character, ']');
}

TEST(FieldEditorRandomTest, FieldKeepsItsShapeUnderRandomKeys) {
  const RandomField fields[] = {
      {"1", 10, 1, 8, false, 0},
      {"15", 20, 0, 80, false, 0},
      {"00:00", 22, 0, 2359, true, 3},
      {"  1", 30, 1, 640, false, 0},
  };
  for (const RandomField& field : fields) {
    for (const unsigned seed : kSeeds) {
      SCOPED_TRACE(::testing::Message() << field.format << " seed " << seed);
      EditorRig r;
      r.ui.PrintAt(kFieldRow * 100 + kFieldColumn - 1, "[" + field.text + "]");
      RandomKeys keys(seed);
      int broken = 0;
      for (int step = 0; step < kKeysPerRun; ++step) {
        r.fake.Then([&] {
          if (broken > 0) return;
          ExpectFieldIntact(r, field);
          if (::testing::Test::HasFatalFailure()) ++broken;
          r.fake.keyboard.keys.push_back(keys.Next());
          if (keys.Pick(10) == 0) r.fake.keyboard.keys.push_back(keys.Next());  // type-ahead
        });
      }
      int calls = 0;
      std::string text = field.text;
      while (r.Edit(text, field.format, field.minimum, field.maximum, field.timeCheck)) {
        ++calls;
        ASSERT_EQ(r.editor.fieldText.size(), field.text.size());
        ASSERT_FALSE(r.screen.CursorVisible());
        text = r.editor.fieldText;
      }
      EXPECT_EQ(broken, 0);
      EXPECT_GT(calls, 10);  // the editor was left and entered again many times
    }
  }
}

}  // namespace
}  // namespace glzp::ui
