#include "ui/Ui.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace glzp::ui {

namespace {

constexpr char kTopLeft = '\xC9';
constexpr char kTopRight = '\xBB';
constexpr char kBottomLeft = '\xC8';
constexpr char kBottomRight = '\xBC';
constexpr char kHorizontal = '\xCD';
constexpr char kVertical = '\xBA';
constexpr ScreenPos kStatusRow = 25;
constexpr std::size_t kStatusWidth = 78;
// The blank status line, made once: it is written at every tick.
constexpr std::array<char, kStatusWidth> kStatusBlanks = [] {
  std::array<char, kStatusWidth> blanks{};
  blanks.fill(' ');
  return blanks;
}();

}  // namespace

Ui::Ui(platform::Screen& screen, platform::Keyboard& keyboard, platform::EventLoop& loop)
    : screen(screen), keyboard(keyboard), loop(loop) {}

void Ui::SetColour(std::int16_t foreground, std::int16_t background, bool remember) {
  if (remember) remembered = ColourPair{foreground, background};
  const int fg = foreground & 31;
  screen.SetAttribute(platform::Attribute{static_cast<std::uint8_t>(fg & 15),
                                          static_cast<std::uint8_t>(background & 7), fg >= 16});
}

void Ui::RestoreColour() {
  SetColour(remembered.foreground, remembered.background, false);
}

void Ui::PlaceCursor(ScreenPos pos) {
  int row = pos / 100;
  int column = pos % 100;
  if (row < 1 || row > platform::Screen::kRows) row = platform::Screen::kRows;
  if (column < 1 || column > platform::Screen::kColumns) column = 1;
  screen.MoveCursor(row, column);
}

void Ui::PrintAt(ScreenPos pos, std::string_view text) {
  if (pos >= 1 && pos <= platform::Screen::kRows) {
    pos = static_cast<ScreenPos>(pos * 100 + (80 - static_cast<int>(text.size())) / 2 + 1);
  }
  PlaceCursor(pos);
  screen.Write(text);
}

void Ui::DrawFrame(ScreenPos topLeft, ScreenPos bottomRight) {
  const int r1 = topLeft / 100;
  const int c1 = topLeft % 100;
  const int r2 = bottomRight / 100;
  const int c2 = bottomRight % 100;
  const std::string inner(static_cast<std::size_t>(std::max(c2 - c1 - 1, 0)), kHorizontal);
  screen.MoveCursor(r1, c1);
  screen.ShowCursor(false);
  screen.Write(kTopLeft + inner + kTopRight);
  for (int r = r1 + 1; r <= r2 - 1; ++r) {
    screen.MoveCursor(r, c1);
    screen.Write(std::string(1, kVertical));
    screen.MoveCursor(r, c2);
    screen.Write(std::string(1, kVertical));
  }
  screen.MoveCursor(r2, c1);
  screen.ShowCursor(true);
  screen.Write(kBottomLeft + inner + kBottomRight);
}

void Ui::ShowStatus(std::string_view text) {
  if (text.empty()) {
    YellowOnBlue(false);
    messageShowing = false;
  } else {
    BlinkWhiteOnRed(false);
    messageShowing = true;
  }
  const int row = screen.CursorRow();
  const int column = screen.CursorColumn();
  PrintAt(kStatusRow, std::string_view(kStatusBlanks.data(), kStatusBlanks.size()));
  if (!text.empty()) PrintAt(kStatusRow, text);
  RestoreColour();
  screen.MoveCursor(row, column);
}

void Ui::ClearScreen() {
  screen.ClearRows(1, platform::Screen::kRows - 1);
  screen.MoveCursor(1, 1);
}

void Ui::WaitKey(std::string_view set) {
  inputResult = InputResult::kNormal;
  DiscardTypeAhead();
  lastKey.clear();
  for (;;) {
    screen.ShowCursor(true);
    std::optional<std::string> key = ReadKeyWaiting();
    if (!key) {
      inputResult = InputResult::kEnding;
      return;
    }
    lastKey = std::move(*key);
    // An extended key is NUL plus a scan code; folding the scan code would make
    // another key of it (Ctrl+Left 115 into Del 83).
    if (lastKey.size() == 1) lastKey = UpperCase(lastKey);
    if (lastKey[0] == kEscape) {
      inputResult = InputResult::kEscape;
      return;
    }
    if (lastKey.size() == 1 && set.find(lastKey[0]) != std::string_view::npos) {
      screen.Write(lastKey);
      return;
    }
  }
}

std::optional<std::string> Ui::ReadKeyWaiting() {
  for (;;) {
    std::string key = keyboard.ReadKey();
    if (!key.empty()) return key;
    if (loop.WaitRound() == platform::WaitEnd::kEnding) return std::nullopt;
  }
}

void Ui::DiscardTypeAhead() {
  while (!keyboard.ReadKey().empty()) {
  }
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace glzp::ui
