// The status parser under random input, raw bytes and text shaped like the grammar:
// it writes only the reported copies and currentController, every store lands inside
// the table, and no text grows beyond its bound. Fixed seeds, so a failure reproduces.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "link/StatusParser.h"
#include "tests/link/LinkRig.h"

namespace glzp::link {
namespace {

// Two kinds of random input, raw bytes and text shaped like the grammar, go to the parser directly
// and then through the link, and one shared check judges the table and the parser's state as they
// go. The direct test takes this many bytes for each seed and kind; the link test takes a quarter
// of it per seed, 250,000.
constexpr std::size_t kBytesPerSeed = 1'000'000;
// The sweep over the whole table is too slow to run per byte, so it runs at offsets 0, 4096, 8192
// and so on, and once more at the end.
constexpr std::size_t kCheckEvery = 4096;
constexpr std::array<std::uint32_t, 2> kSeeds{20240601, 7};
constexpr std::string_view kStoredTextCharacters = "0123456789.: ";  // blanks: starting texts

// Pieces of status text, drawn at random; the grammar's own pieces come most often.
std::string Piece(std::mt19937& random) {
  // A set's weight is how often it is listed: digits fill 3 of 16 places, tags and the comma alone
  // 2 each.
  static constexpr std::array<std::string_view, 16> kPieces{"RAGMELFHUYZW",
                                                            "RAGMELFHUYZW",
                                                            "0123456789",
                                                            "0123456789",
                                                            "0123456789",
                                                            ".:",
                                                            ",",
                                                            ",",
                                                            "\r",
                                                            ";",
                                                            " ",
                                                            "abcxyzBCDIJ",
                                                            "\n\t\x01\x1B",
                                                            "\x80\xE1\xFF",
                                                            "-+",
                                                            "\r,"};
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  const std::string_view set = kPieces[pick(random)];
  std::uniform_int_distribution<std::size_t> member(0, set.size() - 1);
  std::string piece(1, set[member(random)]);
  // Now and then a long run of digits, past any bound.
  if (piece[0] >= '0' && piece[0] <= '9' && random() % 64 == 0) {
    // Adds 0 to 199 copies, so a run is at most 200 digits long.
    piece.append(random() % 200, piece[0]);
  }
  return piece;
}

std::string RawBytes(std::mt19937& random, std::size_t count) {
  // Draws int because the standard allows no character type for this distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

// The last piece may overshoot: the text has at least count bytes and at most 199 more.
std::string ShapedText(std::mt19937& random, std::size_t count) {
  std::string text;
  while (text.size() < count) text += Piece(random);
  return text;
}

void ExpectSound(const model::ControllerTable& table, const StatusParser& parser,
                 std::uint32_t seed, std::size_t offset) {
  SCOPED_TRACE(::testing::Message() << "seed " << seed << ", byte " << offset);
  EXPECT_LE(parser.valueText.size(), StatusParser::kMaxValueText);
  EXPECT_LE(parser.currentTag.size(), 1U);
  EXPECT_GE(table.currentController, 0);  // no number in the text carries a sign
  EXPECT_GE(table.reportedTurnout, 0);
  for (const auto& row : table.reportedValue) {
    // ASSERT leaves only this function, at the first bad value; callers must look at HasFailure
    // themselves to stop.
    for (std::int16_t value : row) ASSERT_GE(value, 0);
  }
  auto expectStoredText = [](const std::string& text) {
    EXPECT_LE(text.size(), StatusParser::kMaxValueText);
    EXPECT_EQ(text.find_first_not_of(kStoredTextCharacters), std::string::npos) << text;
  };
  expectStoredText(table.reportedClock);
  for (const std::string& departure : table.reportedDeparture) expectStoredText(departure);
}

TEST(StatusParserRandomTest, HandlesAnyByteSequence) {
  for (std::uint32_t seed : kSeeds) {
    for (bool shaped : {false, true}) {
      std::mt19937 random(seed);
      const std::string input =
          shaped ? ShapedText(random, kBytesPerSeed) : RawBytes(random, kBytesPerSeed);
      model::ParameterCatalogue catalogue;
      model::ControllerTable table;
      model::InitTables(catalogue, table);
      // A copy from before the first byte, to show at the end that the input really reached the
      // table.
      const model::ControllerTable start = table;
      StatusParser parser(table);
      for (std::size_t i = 0; i < input.size(); ++i) {
        parser.Handle(input[i]);
        // Checked after every byte, since a later separator or tag could hide a text that had
        // grown too long.
        ASSERT_LE(parser.valueText.size(), StatusParser::kMaxValueText);
        if (i % kCheckEvery == 0) {
          ExpectSound(table, parser, seed, i);
          if (::testing::Test::HasFailure()) return;
        }
      }
      ExpectSound(table, parser, seed, input.size());
      EXPECT_FALSE(ReportedMembers(table) == ReportedMembers(start)) << "no store was made";
    }
  }
}

// The same through the link, in deliveries of random size, some larger than the queue.
TEST(StatusParserRandomTest, DeliveriesOfAnySize) {
  for (std::uint32_t seed : kSeeds) {
    std::mt19937 random(seed);
    LinkRig rig;
    // Never 0: an empty delivery would be no answer and would leave the count below as it was.
    std::uniform_int_distribution<std::size_t> size(1, 700);
    std::size_t offset = 0;
    while (offset < kBytesPerSeed / 4) {
      const std::size_t count = size(random);
      // Any nonzero count will do; it makes the reset by this delivery visible.
      rig.link.noAnswerCount = 2;
      // Both kinds meet in one parser, so a comment or half a field left by one delivery runs into
      // the next.
      rig.Arrive(random() % 2 == 0 ? ShapedText(random, count) : RawBytes(random, count));
      offset += count;
      ASSERT_EQ(rig.link.noAnswerCount, 0) << "seed " << seed << ", byte " << offset;
      ASSERT_TRUE(rig.link.ReceivedRun().empty());
      // Even a delivery beyond the queue's capacity must be drained within the one wait.
      ASSERT_TRUE(rig.fake.serial.incoming.empty());
      ExpectSound(rig.table, rig.link.parser, seed, offset);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace glzp::link
