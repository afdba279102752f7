// The field editor on the fake platform: keys, modes, checks and what it leaves behind.
#include "ui/FieldEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/EditorRig.h"

namespace glzp::ui {
namespace {

using platform::Attribute;
using platform::CursorShape;
using rig::EditorRig;
using rig::kFieldColumn;
using rig::kFieldRow;
using namespace rig::keys;

constexpr Attribute kWhiteOnGrey{15, 7, false};
constexpr Attribute kWhiteOnBlack{15, 0, false};
// The link's message, a text like any other here.
constexpr std::string_view kNoConnection = "Keine Verbindung zum System !";
// The editor has private constants of the same values, so a change of cursor shape there has to be
// made here too.
constexpr CursorShape kBlock{1, 7};
constexpr CursorShape kUnderline{6, 7};

// One call's arguments. The editor takes the last decimal digit of format as the number of
// characters right of the separator: 22 on the five characters of 00:00 puts it at 5 - 2 = 3,
// while 10, 20 and 30 give a field without one.
struct Field {
  const char* text;
  std::int16_t format;
  std::int16_t minimum;
  std::int16_t maximum;
  bool timeCheck;
};

constexpr Field kController{"1", 10, 1, 8, false};
constexpr Field kValue{"15", 20, 0, 80, false};
// A time is checked as one number made of its digits: 23:59 passes as 2359, 23:60 and 24:00 are
// too large.
constexpr Field kTime{"00:00", 22, 0, 2359, true};
constexpr Field kSetTime{"12:30", 22, 0, 2359, true};
constexpr Field kTurnout{"  1", 30, 1, 640, false};
constexpr Field kThreeDigits{"123", 30, 0, 999, false};

// True when the editor left the field by itself, false when the scripted keys ran out while it
// still waited.
bool Edit(EditorRig& rig, const Field& field) {
  return rig.Edit(field.text, field.format, field.minimum, field.maximum, field.timeCheck);
}

// Row 25 columns 2..79 as ShowStatus leaves them.
std::string StatusLine(std::string_view message) {
  std::string line(78, ' ');
  // The 29 characters of kNoConnection give (80 - 29) / 2 - 1 = 24, so the text starts in column 2
  // + 24 = 26. A message may have at most 78 characters, as the unsigned subtraction wraps beyond
  // that.
  const std::size_t first = (80 - message.size()) / 2 - 1;  // 0-based within columns 2..79
  line.replace(first, message.size(), message);
  return message.empty() ? std::string(78, ' ') : line;
}

constexpr InputResult kAccepted = InputResult::kNormal;
constexpr InputResult kEscaped = InputResult::kEscape;

struct LeftCase {
  const char* what;
  Field field;
  std::vector<std::string> keys;
  InputResult inputResult;
  std::string fieldText;
};

// The first digit typed into an unedited field starts from the empty template, so 7 on "15" gives
// "7 ". Right marks the field edited, so a 3 typed after it lands in the old text and gives 13.
TEST(FieldEditorTest, LeavesWithTheFieldAsShown) {
  // The keys 9, colon, 0, 5 run through "9 :00" with the cursor on 2, a jump to 4, and "9 :05".
  // Enter stores the text before it is checked, which is why Escape after a rejected 99 gives 99
  // and not 15.
  const LeftCase cases[] = {
      {"one digit accepts at once", kController, {"5"}, kAccepted, "5"},
      {"Enter alone keeps the default", kController, {kEnter}, kAccepted, "1"},
      {"typing starts from blanks", kValue, {"7", kEnter}, kAccepted, "7 "},
      {"Right then a digit", kValue, {kRight, "3", kEnter}, kAccepted, "13"},
      {"two-digit default", kValue, {kEnter}, kAccepted, "15"},
      {"End marks edited", kValue, {kEnd, "7", kEnter}, kAccepted, "17"},
      {"Home does not mark edited", kValue, {kHome, "7", kEnter}, kAccepted, "7 "},
      {"the last character is typed over", kValue, {kRight, "3", "4", kEnter}, kAccepted, "14"},
      {"Ctrl+D and Ctrl+S", kValue, {kCtrlD, "3", kCtrlS, "4", kEnter}, kAccepted, "43"},
      {"Ctrl+Right and Ctrl+Left",
       kValue,
       {kCtrlRight, "3", kCtrlLeft, "4", kEnter},
       kAccepted,
       "43"},
      {"junk is ignored and does not mark edited",
       kValue,
       {"x", ".", ":", "\x84", kCtrlE, kCtrlX, "\x01", kUp, kDown, kPageUp, kCtrlEnd,
        platform::ExtendedKey(platform::scan::kF1), "7", kEnter},
       kAccepted,
       "7 "},
      {"Ctrl+U restores", kValue, {"7", kCtrlU, kEnter}, kAccepted, "15"},
      {"slash restores", kValue, {"7", "/", kEnter}, kAccepted, "15"},
      {"Del closes up with a blank", kValue, {kDel, kEnter}, kAccepted, "5 "},
      {"Backspace", kValue, {kRight, kBackspace, kEnter}, kAccepted, "5 "},
      {"Ctrl+Backspace", kValue, {kRight, kCtrlBackspace, kEnter}, kAccepted, "5 "},
      {"Backspace at the first character is ignored",
       kValue,
       {kBackspace, "7", kEnter},
       kAccepted,
       "7 "},
      {"blanks pass as 0", kValue, {kCtrlY, kEnter}, kAccepted, "  "},
      {"time jumps the separator", kTime, {"1", "2", "3", "0", kEnter}, kAccepted, "12:30"},
      {"minutes get no check", kTime, {"1", "2", "7", "5", kEnter}, kAccepted, "12:75"},
      {"the time maximum itself", kTime, {"2", "3", "5", "9", kEnter}, kAccepted, "23:59"},
      {"colon first", kTime, {":", "4", "5", kEnter}, kAccepted, "  :45"},
      {"point first", kTime, {".", "4", "5", kEnter}, kAccepted, "  :45"},
      {"colon after one digit", kTime, {"9", ":", "0", "5", kEnter}, kAccepted, "9 :05"},
      {"turnout typed over", kTurnout, {"1", "2", kEnter}, kAccepted, "12 "},
      {"turnout default", kTurnout, {kEnter}, kAccepted, "  1"},
      {"Escape keeps the caller's text", kValue, {"7", kEsc}, kEscaped, "15"},
      {"Escape after a rejected Enter", kValue, {"9", "9", kEnter, kEsc}, kEscaped, "99"},
  };
  for (const LeftCase& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig rig;
    rig.Press(c.keys);
    ASSERT_TRUE(Edit(rig, c.field));
    EXPECT_EQ(rig.ui.inputResult, c.inputResult);
    EXPECT_EQ(rig.editor.fieldText, c.fieldText);
    EXPECT_EQ(rig.FieldOnScreen(c.fieldText.size()), c.fieldText);
  }
}

// The field and cursor as they stand when the keys run out; cursor is the 1-based index in the
// field, and an empty message means a blank status line.
struct OpenCase {
  const char* what;
  Field field;
  std::vector<std::string> keys;
  std::string shown;
  int cursor;
  std::string_view message;
};

// Edits stay on the cursor's side of the separator. Del on the second character of 12:30 moves the
// 1 right and gives " 1:30"; on the fourth it pulls the 0 left and fills with a zero, giving
// "12:00".
TEST(FieldEditorTest, StaysOpenShowingTheWorkingText) {
  // In the Ctrl+U case Enter stores 99 and rejects it, Del clears the message and leaves "9 ", and
  // Ctrl+U brings back the stored 99, not the first 15.
  const OpenCase cases[] = {
      {"above the maximum", kController, {"9"}, "9", 1, kValueTooLarge},
      {"below the minimum", kController, {"0"}, "0", 1, kValueTooSmall},
      {"time above 2359", kTime, {"2", "4", "0", "0", kEnter}, "24:00", 5, kValueTooLarge},
      {"minutes push the time over",
       kTime,
       {"2", "3", "6", "0", kEnter},
       "23:60",
       5,
       kValueTooLarge},
      {"blank turnout is 0", kTurnout, {kCtrlY, kEnter}, "   ", 1, kValueTooSmall},
      {"turnout too large", kTurnout, {"9", "9", "9", kEnter}, "999", 3, kValueTooLarge},
      {"Ctrl+U restores the rejected text", kValue, {"9", "9", kEnter, kDel, kCtrlU}, "99", 1, ""},
      {"colon moves without clearing", kTime, {":"}, "00:00", 4, ""},
      {"End after the last non-blank", Field{"5 ", 20, 0, 80, 0}, {kEnd}, "5 ", 2, ""},
      {"Del on the first", kSetTime, {kDel}, " 2:30", 1, ""},
      {"Del on the second", kSetTime, {kRight, kDel}, " 1:30", 2, ""},
      {"Del on the fourth", kSetTime, {kRight, kRight, kDel}, "12:00", 4, ""},
      {"Backspace on the fifth", kSetTime, {kEnd, kBackspace}, "12:00", 4, ""},
      {"Backspace right of the separator", kSetTime, {".", kBackspace}, "12:30", 4, ""},
      {"Backspace on the second", kSetTime, {kRight, kBackspace}, "2 :30", 1, ""},
      {"Ctrl+Y on the first", kSetTime, {kCtrlY}, "  :30", 1, ""},
      {"Ctrl+Y on the fourth", kSetTime, {".", kCtrlY}, "12:00", 4, ""},
      {"insert left of the separator", kSetTime, {kIns, kRight, "5"}, "25:30", 4, ""},
      {"insert right of the separator", kSetTime, {kCtrlV, kRight, kRight, "5"}, "12:53", 5, ""},
      {"point, then insert into the template", kSetTime, {kCtrlV, ".", "5"}, "  :50", 5, ""},
      {"Left at the first is ignored", kSetTime, {kLeft}, "12:30", 1, ""},
      {"Left jumps the separator", kSetTime, {kEnd, kLeft, kLeft}, "12:30", 2, ""},
      {"Right at the last is ignored", kSetTime, {kEnd, kRight, kCtrlD}, "12:30", 5, ""},
      {"Del without separator", kThreeDigits, {kDel}, "23 ", 1, ""},
      {"Backspace without separator", kThreeDigits, {kRight, kRight, kBackspace}, "13 ", 2, ""},
      {"Ctrl+Y without separator", kThreeDigits, {kRight, kCtrlY}, "1  ", 2, ""},
      {"insert without separator", kThreeDigits, {kIns, kRight, "7"}, "172", 3, ""},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig rig;
    rig.Press(c.keys);
    ASSERT_FALSE(Edit(rig, c.field));
    EXPECT_EQ(rig.FieldOnScreen(c.shown.size()), c.shown);
    EXPECT_EQ(rig.CursorIndex(), c.cursor);
    EXPECT_EQ(rig.screen.Text(25, 2, 79), StatusLine(c.message));
    EXPECT_EQ(rig.ui.messageShowing, !c.message.empty());
  }
}

// The checks are queued between the keys, so each one sees the cursor as the key before it left
// it. The column stays the same throughout, as switching the mode moves nothing.
TEST(FieldEditorTest, EditsInWhiteOnGreyWithTheModeAsCursorShape) {
  EditorRig rig;
  auto expectCursor = [&rig](CursorShape shape) {
    // The shape is captured by value, because the check runs later, inside Edit, when the
    // parameter is gone.
    return [&rig, shape] {
      EXPECT_TRUE(rig.screen.CursorVisible());
      EXPECT_EQ(rig.screen.Shape(), shape);
      EXPECT_EQ(rig.screen.CursorRow(), kFieldRow);
      EXPECT_EQ(rig.screen.CursorColumn(), kFieldColumn);
    };
  };
  rig.fake.Then(expectCursor(kUnderline)).Key(kIns).Then(expectCursor(kBlock));
  rig.fake.Key(kCtrlV).Then(expectCursor(kUnderline));
  ASSERT_FALSE(Edit(rig, kValue));
  for (int column = kFieldColumn; column < kFieldColumn + 2; ++column) {
    EXPECT_EQ(rig.screen.At(kFieldRow, column).attribute, kWhiteOnGrey);
  }
  EXPECT_EQ(rig.screen.At(kFieldRow, kFieldColumn + 2).attribute, platform::Attribute{});
}

// Insert mode is still on when Enter is pressed, so the underline at the end shows that leaving
// resets the shape whatever the mode.
TEST(FieldEditorTest, LeavesInWhiteOnBlackWithTheCursorHidden) {
  EditorRig rig;
  rig.Press({kIns, "7", kEnter});
  ASSERT_TRUE(Edit(rig, kValue));
  EXPECT_EQ(rig.editor.fieldText, "7 ");
  EXPECT_EQ(rig.ui.lastKey, kEnter);
  EXPECT_EQ(rig.screen.At(kFieldRow, kFieldColumn).attribute, kWhiteOnBlack);
  EXPECT_EQ(rig.screen.At(kFieldRow, kFieldColumn + 1).attribute, kWhiteOnBlack);
  EXPECT_FALSE(rig.screen.CursorVisible());
  EXPECT_EQ(rig.screen.Shape(), kUnderline);
  EXPECT_EQ(rig.screen.CursorRow(), kFieldRow);
  EXPECT_EQ(rig.screen.CursorColumn(), kFieldColumn);
  // The editor has white on grey remembered on entry; the black of the last drawing is set without
  // remembering, so restoring brings the grey back.
  EXPECT_EQ(rig.ui.remembered, (ColourPair{15, 7}));
  EXPECT_EQ(rig.screen.CurrentAttribute(), kWhiteOnGrey);
}

// The mode is kept in the editor object, while the cursor index and the edited mark start afresh
// with each call. The second call gets no keys, so it returns false with the cursor still on 1.
TEST(FieldEditorTest, InsertModeLastsIntoTheNextCall) {
  EditorRig rig;
  rig.Press({kIns, kEnter});
  ASSERT_TRUE(Edit(rig, kValue));
  ASSERT_FALSE(Edit(rig, kSetTime));
  EXPECT_TRUE(rig.editor.insertMode);
  EXPECT_TRUE(rig.screen.CursorVisible());
  EXPECT_EQ(rig.screen.Shape(), kBlock);
  EXPECT_EQ(rig.CursorIndex(), 1);
}

// The blank is put in before the editor takes the length, so the field has one cell to stand on;
// it counts as 0, which the minimum of 0 lets through.
TEST(FieldEditorTest, AnEmptyTextBecomesOneBlank) {
  EditorRig rig;
  rig.Press({kEnter});
  ASSERT_TRUE(rig.Edit("", 10, 0, 8, false));
  EXPECT_EQ(rig.editor.fieldText, " ");
}

// The editor clears row 25 only while messageShowing is set. Enter and Escape end the edit, 7 and
// Left leave it open, so the result of Edit is not checked here.
TEST(FieldEditorTest, AnyKeyClearsAnOwnMessageButNotTheLinks) {
  const std::string keys[] = {kEnter, kEsc, "7", kLeft};
  for (const std::string& key : keys) {
    for (const std::int16_t linkMessage : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(key.back()) << " " << linkMessage);
      EditorRig rig;
      rig.ui.ShowStatus(linkMessage == 1 ? kNoConnection : kValueTooSmall);
      if (linkMessage == 1) rig.ui.messageShowing = false;  // the link lets its message stand
      rig.Press({key});
      Edit(rig, kValue);
      EXPECT_EQ(rig.screen.Text(25, 2, 79), StatusLine(linkMessage == 1 ? kNoConnection : ""));
      EXPECT_FALSE(rig.ui.messageShowing);
    }
  }
}

// The editor sets its colour once on entry and not at each redraw. The handler, which runs between
// the keys 1 and 2, must therefore restore the pair, or the 2 would be drawn in white on black.
TEST(FieldEditorTest, HandlersRunWhileItWaits) {
  EditorRig rig;
  int ticks = 0;
  rig.loop.ArmTick(1000, [&rig, &ticks] {
    ++ticks;
    // The handler puts the cursor back itself, since the editor places it again only after the
    // next key.
    const int row = rig.screen.CursorRow();
    const int column = rig.screen.CursorColumn();
    rig.ui.WhiteOnBlack(false);
    rig.ui.PrintAt(1033, "42");
    rig.ui.RestoreColour();
    rig.screen.MoveCursor(row, column);
  });
  rig.fake.Key("1").Tick().Key("2");
  ASSERT_FALSE(Edit(rig, kValue));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(rig.FieldOnScreen(2), "12");
  EXPECT_EQ(rig.screen.At(kFieldRow, kFieldColumn + 1).attribute, kWhiteOnGrey);
  EXPECT_EQ(rig.CursorIndex(), 2);
}

}  // namespace
}  // namespace glzp::ui
