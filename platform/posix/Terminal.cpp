#include "platform/posix/Terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/CellUpdate.h"
#include "platform/Cp437.h"
#include "platform/ScreenWatch.h"
#include "platform/posix/ColourMap.h"
#include "platform/posix/TerminalType.h"
#include "platform/posix/Terminfo.h"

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

// A terminfo string capability with its padding taken out, or empty.
std::string Capability(const char* name) {
  const char* value = TerminfoString(name);
  return value == nullptr ? std::string() : WithoutPadding(value);
}

std::string Parameterised(const std::string& capability, int first, int second = 0) {
  return WithoutPadding(tiparm(capability.c_str(), first, second));
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// UTF-8 of a code point.
std::string Utf8(char32_t code) {
  std::string out;
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (code < 0x80) {
    out += byte(code);
  } else if (code < 0x800) {
    out += byte(0xC0 | (code >> 6));
    out += byte(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += byte(0xE0 | (code >> 12));
    out += byte(0x80 | ((code >> 6) & 0x3F));
    out += byte(0x80 | (code & 0x3F));
  } else {
    out += byte(0xF0 | (code >> 18));
    out += byte(0x80 | ((code >> 12) & 0x3F));
    out += byte(0x80 | ((code >> 6) & 0x3F));
    out += byte(0x80 | (code & 0x3F));
  }
  return out;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace

struct Terminal::State {
  explicit State(const Screen& screen) : screen(screen), watch(screen) {}

  void Start();
  void StartDirect(bool utf8);
  void Restore();
  void Draw(const ScreenChanges& changes);
  void DrawWithCurses(const ScreenChanges& changes);
  void DrawDirect(const ScreenChanges& changes);
  void ShowNotice();
  void PlaceCursor();
  void ShowCursorAs(int visibility);
  std::string StyleChange();
  short PairFor(const CursesColours& colours);
  cchar_t Render(const Cell& cell);

  const Screen& screen;
  ScreenWatch watch;  // what changed since the last flush
  ShownCells shown;   // what the terminal shows
  // Where the terminal allows it, updates go out straight, without curses working out
  // cursor motion and colours cell by cell; curses still does the full repaints.
  std::optional<CellUpdate> direct;
  std::string bytes;          // the bytes of one straight update
  bool cursesBehind = false;  // straight updates since curses last drew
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

  if (has_colors()) {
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
  StartDirect(utf8);

  // Until the first endwin ncurses flushes its output at every cursor movement, so one
  // update goes out in several writes; leaving and re-entering once makes it one.
  endwin();
  doupdate();
}

// Straight output needs what curses would otherwise work out: a UTF-8 locale and
// glyphs one column wide without the alternate character set, absolute cursor
// addressing, a last column that does not scroll the screen, colours by number, and
// attributes that combine with colours. Elsewhere curses draws everything.
void Terminal::State::StartDirect(bool utf8) {
  if (!utf8) return;
  for (const Glyph& glyph : glyphs) {
    if (glyph.attributes != A_NORMAL || wcwidth(glyph.character) != 1) return;
  }
  const std::string cup = Capability("cup");
  const std::string sgr0 = Capability("sgr0");
  if (cup.empty() || sgr0.empty()) return;
  if (tigetflag("am") > 0 && tigetflag("xenl") <= 0) return;
  const std::string setaf = Capability("setaf");
  const std::string setab = Capability("setab");
  const std::string op = Capability("op");
  if (colour &&
      (setaf.empty() || setab.empty() || (!pairZeroIsBlack && op.empty()) || tigetnum("ncv") > 0)) {
    return;
  }
  const std::string bold = Capability("bold");
  const std::string blink = Capability("blink");

  TerminalCodes codes;
  codes.moveTo = [cup](int row, int column) { return Parameterised(cup, row, column); };
  const bool sixteen = sixteenColours;
  codes.modes = [=](Attribute attribute) {
    const CursesColours colours = ToCurses(attribute, sixteen);
    return sgr0 + (colours.bold ? bold : "") + (colours.blink ? blink : "");
  };
  codes.foreground = [=, withColour = colour](Attribute attribute) {
    return withColour ? Parameterised(setaf, ToCurses(attribute, sixteen).foreground) : "";
  };
  codes.background = [=, withColour = colour](Attribute attribute) {
    return withColour ? Parameterised(setab, ToCurses(attribute, sixteen).background) : "";
  };
  // The look curses believes the terminal in after it drew: normal, in colour pair 0.
  codes.normal = sgr0;
  if (colour) {
    codes.normal += pairZeroIsBlack
                        ? Parameterised(setaf, COLOR_BLACK) + Parameterised(setab, COLOR_BLACK)
                        : op;
  }
  std::array<std::string, 256> texts;
  for (std::size_t byte = 0; byte < texts.size(); ++byte) {
    texts[byte] = Utf8(static_cast<char32_t>(glyphs[byte].character));
  }
  direct.emplace(std::move(codes), texts);
}

void Terminal::State::Restore() {
  if (restored || terminal == nullptr) return;
  restored = true;
  if (cursesBehind) {
    // The cursor back where curses believes it (where it left stdscr's at its last
    // update), so its last moves come out right.
    bytes.clear();
    direct->AppendMove(getcury(stdscr), getcurx(stdscr), bytes);
    WriteAll(STDOUT_FILENO, bytes);
  }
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
  const CursesColours colours = ToCurses(cell.attribute, sixteenColours);
  const Glyph& glyph = glyphs[cell.character];
  attr_t attributes = glyph.attributes;
  if (colours.bold) attributes |= A_BOLD;
  if (colours.blink) attributes |= A_BLINK;
  const std::array<wchar_t, 2> text{glyph.character, L'\0'};
  cchar_t out{};
  setcchar(&out, text.data(), attributes, PairFor(colours), nullptr);
  return out;
}

void Terminal::State::Draw(const ScreenChanges& changes) {
  if (direct && !repaint) {
    DrawDirect(changes);
  } else {
    DrawWithCurses(changes);
  }
  repaint = false;
}

void Terminal::State::DrawWithCurses(const ScreenChanges& changes) {
  // After straight updates curses' picture of the terminal is old: it only ever
  // repaints from scratch then.
  if (repaint) clearok(curscr, TRUE);
  std::array<cchar_t, Screen::kColumns> row{};
  // Of a changed row only the cells from the first to the last that differ from what
  // the terminal shows; all of them after a resize or the notice.
  shown.TakeSpans(screen, changes, repaint, [&](int r, int first, int last) {
    for (int c = first; c <= last; ++c) {
      row[static_cast<std::size_t>(c - 1)] = Render(screen.At(r, c));
    }
    // mvwadd_wchnstr: no wrap, no cursor move, and the bottom-right cell is no error.
    mvwadd_wchnstr(stdscr, r - 1, first - 1, &row[static_cast<std::size_t>(first - 1)],
                   last - first + 1);
  });
  PlaceCursor();
  wnoutrefresh(stdscr);
  doupdate();
  std::fflush(stdout);
  cursesBehind = false;
}

void Terminal::State::DrawDirect(const ScreenChanges& changes) {
  const int visibility = screen.CursorVisible() ? 1 : 0;
  if (visibility == 0) ShowCursorAs(0);  // hidden before cells change under it
  bytes.clear();
  direct->Append(screen, changes, shown, bytes);
  bytes += StyleChange();
  direct->AppendMove(screen.CursorRow() - 1, screen.CursorColumn() - 1, bytes);
  // A terminal that is gone is seen by the waiter; nothing to do about it here.
  WriteAll(STDOUT_FILENO, bytes);
  cursesBehind = true;
  if (visibility == 1) ShowCursorAs(1);
}

void Terminal::State::PlaceCursor() {
  ShowCursorAs(screen.CursorVisible() ? 1 : 0);
  // Goes out with the next doupdate, which flushes ncurses' output.
  if (const std::string style = StyleChange(); !style.empty()) putp(style.c_str());
  wmove(stdscr, screen.CursorRow() - 1, screen.CursorColumn() - 1);
}

// curs_set writes at once; curses keeps the visibility to put back at the end.
void Terminal::State::ShowCursorAs(int visibility) {
  if (visibility == shownVisibility) return;
  curs_set(visibility);
  shownVisibility = visibility;
}

// The sequence that gives the cursor the screen's shape; empty when it has it already
// or the terminal cannot set one.
std::string Terminal::State::StyleChange() {
  const int style = screen.Shape().firstLine < kFirstUnderlineLine ? kStyleBlock : kStyleUnderline;
  if (style == shownStyle || setStyle == nullptr) return {};
  shownStyle = style;
  return Parameterised(setStyle, style);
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
  cursesBehind = false;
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
