#include "platform/terminal/posix/Terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "platform/base/Cp437.h"
#include "platform/terminal/ColourMap.h"
#include "platform/terminal/ScreenWatch.h"
#include "platform/terminal/posix/TerminalType.h"
#include "platform/terminal/posix/Terminfo.h"

namespace glzp::platform::posix {

namespace {

constexpr const char* kTooSmall = "Fenster zu klein: bitte mindestens 80 x 25";
constexpr int kEscapeDelayMs = 25;
constexpr int kPcColours = 16 * 8;  // foregrounds x backgrounds

// DECSCUSR styles: PC cursors blink.
constexpr int kStyleDefault = 0;
constexpr int kStyleBlock = 1;
constexpr int kStyleUnderline = 3;
constexpr int kFirstUnderlineLine = 6;  // a shape starting on scan line 6 or 7 is an underline

// One screen byte as ncurses draws it.
struct Glyph {
  wchar_t character = L' ';
  attr_t attributes = A_NORMAL;
};

// The line-drawing bytes go through ncurses' own box characters, which fall back to
// the alternate character set (or ASCII) where the locale cannot show Unicode. Few
// terminals have double lines in their alternate set, so there the single lines stand
// in: a line frame is easier to read than one of "+", "-" and "|".
struct BoxCharacter {
  unsigned char byte;
  const cchar_t* wide;
  const cchar_t* fallback;
};

std::array<BoxCharacter, 22> BoxCharacters() {
  return {{
      {0xC9, WACS_D_ULCORNER, WACS_ULCORNER}, {0xBB, WACS_D_URCORNER, WACS_URCORNER},
      {0xC8, WACS_D_LLCORNER, WACS_LLCORNER}, {0xBC, WACS_D_LRCORNER, WACS_LRCORNER},
      {0xCD, WACS_D_HLINE, WACS_HLINE},       {0xBA, WACS_D_VLINE, WACS_VLINE},
      {0xCC, WACS_D_LTEE, WACS_LTEE},         {0xB9, WACS_D_RTEE, WACS_RTEE},
      {0xCA, WACS_D_BTEE, WACS_BTEE},         {0xCB, WACS_D_TTEE, WACS_TTEE},
      {0xCE, WACS_D_PLUS, WACS_PLUS},         {0xDA, WACS_ULCORNER, WACS_ULCORNER},
      {0xBF, WACS_URCORNER, WACS_URCORNER},   {0xC0, WACS_LLCORNER, WACS_LLCORNER},
      {0xD9, WACS_LRCORNER, WACS_LRCORNER},   {0xC4, WACS_HLINE, WACS_HLINE},
      {0xB3, WACS_VLINE, WACS_VLINE},         {0xC3, WACS_LTEE, WACS_LTEE},
      {0xB4, WACS_RTEE, WACS_RTEE},           {0xC1, WACS_BTEE, WACS_BTEE},
      {0xC2, WACS_TTEE, WACS_TTEE},           {0xC5, WACS_PLUS, WACS_PLUS},
  }};
}

// The character and line-drawing attribute ncurses gives a box character, if any.
bool BoxGlyph(const cchar_t* box, wchar_t& character, attr_t& attributes) {
  std::array<wchar_t, CCHARW_MAX + 1> text{};
  short pair = 0;
  if (getcchar(box, text.data(), &attributes, &pair, nullptr) != OK || text[0] == 0) return false;
  character = text[0];
  attributes &= A_ALTCHARSET;
  return true;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

struct Terminal::State {
  explicit State(const Screen& screen) : screen(screen), watch(screen) {}

  void Start();
  void Restore();
  void Draw(const ScreenChanges& changes);
  void ShowNotice();
  void PlaceCursor();
  void ShowCursorAs(int visibility);
  void SetStyle();
  short PairFor(const CursesColours& colours);
  cchar_t Render(const Cell& cell);

  const Screen& screen;
  ScreenWatch watch;  // what changed since the last flush
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> handed{};  // what curses holds
  SCREEN* terminal = nullptr;
  bool restored = false;
  bool colour = false;
  bool sixteenColours = false;
  bool pairZeroIsBlack = false;  // pair 0 stands for black on black
  short nextPair = 1;
  std::array<short, kPcColours> pairs{};
  std::array<Glyph, 256> glyphs{};
  const char* setStyle = nullptr;    // terminfo Ss, DECSCUSR
  const char* resetStyle = nullptr;  // terminfo Se
  int shownStyle = -1;               // -1: never changed, so nothing to reset
  int shownVisibility = -1;
  bool repaint = true;
  bool tooSmall = false;
};

void Terminal::State::Start() {
  std::setlocale(LC_ALL, "");
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    throw std::runtime_error("standard input and output must be a terminal");
  }
  RefuseUnfitTerminal(STDOUT_FILENO);
  terminal = newterm(nullptr, stdout, stdin);
  if (terminal == nullptr) throw std::runtime_error("cannot use this terminal (check TERM)");
  set_term(terminal);
  raw();  // Ctrl+S is a key, not XOFF; Ctrl+C is byte 3
  noecho();
  nonl();  // Enter arrives as 13
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  set_escdelay(kEscapeDelayMs);
  typeahead(-1);

  if (DrawInColour(has_colors() != 0, std::getenv("NO_COLOR"))) {
    start_color();
    colour = true;
    sixteenColours = COLORS >= 16;
    if (!sixteenColours) {
      // 8 x 8 combinations in 64 pairs: pair 0 must be a real one.
      assume_default_colors(COLOR_BLACK, COLOR_BLACK);
      pairZeroIsBlack = true;
    }
  }
  pairs.fill(-1);

  const bool utf8 = LocaleIsUtf8();
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    const auto wide = static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(byte)));
    // Without a UTF-8 locale only what the locale can encode is drawn.
    const bool drawable = utf8 || wide < 0x80 || std::wctob(static_cast<wint_t>(wide)) != EOF;
    glyphs[byte].character = drawable ? wide : L'?';
  }
  for (const BoxCharacter& box : BoxCharacters()) {
    wchar_t character = 0;
    attr_t attributes = A_NORMAL;
    if (BoxGlyph(utf8 ? box.wide : box.fallback, character, attributes)) {
      glyphs[box.byte] = Glyph{character, attributes};
    }
  }

  setStyle = TerminfoString("Ss");
  resetStyle = TerminfoString("Se");

  // Until the first endwin ncurses flushes its output at every cursor movement, so one
  // update goes out in several writes; leaving and re-entering once makes it one.
  endwin();
  doupdate();
}

void Terminal::State::Restore() {
  if (restored || terminal == nullptr) return;
  restored = true;
  if (shownStyle >= 0) {
    // Back to the terminal's own default style, as it was before we changed it.
    if (setStyle != nullptr) {
      putp(tiparm(setStyle, kStyleDefault));
    } else if (resetStyle != nullptr) {
      putp(resetStyle);
    }
    std::fflush(stdout);  // before the screen switches back
  }
  attrset(A_NORMAL);
  endwin();  // modes, colours, visibility and the alternate screen
  std::fflush(stdout);
  delscreen(terminal);
  terminal = nullptr;
}

short Terminal::State::PairFor(const CursesColours& colours) {
  if (!colour) return 0;
  const auto index = static_cast<std::size_t>(colours.foreground * 8 + colours.background);
  if (pairs[index] >= 0) return pairs[index];
  if (pairZeroIsBlack && colours.foreground == COLOR_BLACK && colours.background == COLOR_BLACK) {
    pairs[index] = 0;
  } else if (nextPair < COLOR_PAIRS &&
             init_pair(nextPair, colours.foreground, colours.background) == OK) {
    pairs[index] = nextPair++;
  } else {
    return 0;  // out of pairs: readable, if not in the right colours
  }
  return pairs[index];
}

cchar_t Terminal::State::Render(const Cell& cell) {
  const Glyph& glyph = glyphs[cell.character];
  attr_t attributes = glyph.attributes;
  short pair = 0;
  if (colour) {
    const CursesColours colours = ToCurses(cell.attribute, sixteenColours);
    if (colours.bold) attributes |= A_BOLD;
    if (colours.blink) attributes |= A_BLINK;
    pair = PairFor(colours);
  } else {
    const MonochromeLook look = ToMonochrome(cell.attribute);
    if (look.bold) attributes |= A_BOLD;
    if (look.blink) attributes |= A_BLINK;
    if (look.reverse) attributes |= A_REVERSE;
    if (look.underline) attributes |= A_UNDERLINE;
  }
  const std::array<wchar_t, 2> text{glyph.character, L'\0'};
  cchar_t out{};
  setcchar(&out, text.data(), attributes, pair, nullptr);
  return out;
}

void Terminal::State::Draw(const ScreenChanges& changes) {
  if (repaint) clearok(curscr, TRUE);
  std::array<cchar_t, Screen::kColumns> row{};
  for (int r = 1; r <= Screen::kRows; ++r) {
    if (!changes.Row(r)) continue;
    // Of a changed row only the cells from the first to the last that differ from what
    // curses holds; all of them after a resize or the notice.
    auto& held = handed[static_cast<std::size_t>(r - 1)];
    const auto heldAt = [&](int c) -> Cell& { return held[static_cast<std::size_t>(c - 1)]; };
    int first = 1;
    int last = Screen::kColumns;
    if (!repaint) {
      while (first <= last && screen.At(r, first) == heldAt(first)) ++first;
      while (last >= first && screen.At(r, last) == heldAt(last)) --last;
    }
    if (first > last) continue;
    for (int c = first; c <= last; ++c) {
      heldAt(c) = screen.At(r, c);
      row[static_cast<std::size_t>(c - 1)] = Render(heldAt(c));
    }
    // mvwadd_wchnstr: no wrap, no cursor move, and the bottom-right cell is no error.
    mvwadd_wchnstr(stdscr, r - 1, first - 1, &row[static_cast<std::size_t>(first - 1)],
                   last - first + 1);
  }
  PlaceCursor();
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(stdout);
  repaint = false;
}

void Terminal::State::PlaceCursor() {
  ShowCursorAs(screen.CursorVisible() ? 1 : 0);
  SetStyle();
  wmove(stdscr, screen.CursorRow() - 1, screen.CursorColumn() - 1);
}

// curs_set writes at once; curses keeps the visibility to put back at the end.
void Terminal::State::ShowCursorAs(int visibility) {
  if (visibility == shownVisibility) return;
  curs_set(visibility);
  shownVisibility = visibility;
}

// Gives the cursor the screen's shape where the terminal can set one; goes out with the
// next doupdate, which flushes ncurses' output.
void Terminal::State::SetStyle() {
  const int style = screen.Shape().firstLine < kFirstUnderlineLine ? kStyleBlock : kStyleUnderline;
  if (style == shownStyle || setStyle == nullptr) return;
  putp(tiparm(setStyle, style));
  shownStyle = style;
}

void Terminal::State::ShowNotice() {
  werase(stdscr);
  const CursesColours grey = ToCurses(Attribute{}, sixteenColours);
  wattr_set(stdscr, A_NORMAL, PairFor(grey), nullptr);
  mvwaddnstr(stdscr, 0, 0, kTooSmall, COLS);
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
  ShowCursorAs(0);
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(stdout);
}

Terminal::Terminal(const Screen& screen) : state(std::make_unique<State>(screen)) {
  try {
    state->Start();
  } catch (...) {
    state->Restore();
    throw;
  }
}

Terminal::~Terminal() {
  if (!state->restored && state->terminal != nullptr) {
    Flush();  // terminals without an alternate screen keep the last picture
    state->Restore();
  }
}

void Terminal::Flush() {
  State& s = *state;
  if (s.restored || s.terminal == nullptr) return;
  if (LINES < Screen::kRows || COLS < Screen::kColumns) {
    if (!s.tooSmall || s.repaint) s.ShowNotice();
    s.tooSmall = true;
    s.repaint = false;
    return;
  }
  if (s.tooSmall) {
    s.tooSmall = false;
    s.repaint = true;
  }
  if (s.repaint) s.watch.ShowAll();
  // Nothing changed: not a single curses call, so nothing goes to the terminal.
  const ScreenChanges changes = s.watch.Take();
  if (changes.Any()) s.Draw(changes);
}

void Terminal::Resized() {
  state->repaint = true;
}

}  // namespace glzp::platform::posix
