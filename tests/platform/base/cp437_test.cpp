#include "platform/base/Cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace glzp::platform {
namespace {

TEST(Cp437, BytesShowAsTheirTextModeGlyphs) {
  struct Case {
    unsigned char byte;
    char32_t shown;
  };
  constexpr Case kCases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x15, U'\u00A7'},
      {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x84, U'\u00E4'}, {0x8E, U'\u00C4'},
      {0x94, U'\u00F6'}, {0x99, U'\u00D6'}, {0x9A, U'\u00DC'}, {0xE1, U'\u00DF'}, {0xB3, U'\u2502'},
      {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xBC, U'\u255D'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'},
      {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE6, U'\u00B5'}, {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.shown) << "byte " << int{c.byte};
  }
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndNoControlCharacter) {
  std::set<char32_t> seen;
  for (int byte = 0x01; byte <= 0xFF; ++byte) {
    const char32_t shown = Cp437ToUnicode(static_cast<unsigned char>(byte));
    EXPECT_GE(shown, U' ') << "byte " << byte;
    EXPECT_TRUE(seen.insert(shown).second) << "byte " << byte << " repeats a glyph";
  }
}

TEST(Cp437, PrintableBytesComeBackFromTheirCodePoints) {
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(b)), b) << "byte " << byte;
  }
}

TEST(Cp437, TypedCharactersWithoutAPrintableByteAreDropped) {
  // The glyphs of control bytes must not turn into control keys when typed.
  for (int byte = 0x01; byte < 0x20; ++byte) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<unsigned char>(byte))), std::nullopt)
        << "byte " << byte;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u2302'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // euro sign
  EXPECT_EQ(UnicodeToCp437(U'\u0100'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\x7F'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\x1B'), std::nullopt);
}

}  // namespace
}  // namespace glzp::platform
