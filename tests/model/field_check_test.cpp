// The checks of a field's text as the field editor, glzpd and the pages share them, and
// the tag alphabet as the catalogue gives it.
#include "model/FieldCheck.h"

#include <gtest/gtest.h>

#include <string>

#include "model/ParameterCatalogue.h"

namespace glzp::model {
namespace {

TEST(FieldCheckTest, ValueAgainstTheRangeAndTheTimeCheck) {
  struct Case {
    const char* text;
    std::int16_t minimum;
    std::int16_t maximum;
    bool timeCheck;
    FieldCheck check;
  };
  const Case cases[] = {
      {"7 ", 0, 80, false, FieldCheck::kAccepted},
      {"  ", 0, 80, false, FieldCheck::kAccepted},  // blanks read as 0
      {"  ", 1, 99, false, FieldCheck::kTooSmall},
      {"81", 0, 80, false, FieldCheck::kTooLarge},
      {"12:75", 0, 2359, true, FieldCheck::kAccepted},  // the minutes get no test of their own
      {"24:00", 0, 2359, true, FieldCheck::kTooLarge},
      {"23:59", 0, 2359, true, FieldCheck::kAccepted},
      {"  :45", 0, 2359, true, FieldCheck::kAccepted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFieldValue(c.text, c.minimum, c.maximum, c.timeCheck), c.check) << c.text;
  }
}

TEST(FieldCheckTest, FormOfADigitField) {
  struct Case {
    const char* text;
    std::int16_t format;
    FieldForm form;
  };
  const Case cases[] = {
      {"7", 20, FieldForm::kWellFormed},     {"7 ", 20, FieldForm::kWellFormed},
      {" 7", 20, FieldForm::kWellFormed},    {"123", 20, FieldForm::kTooWide},
      {"  ", 20, FieldForm::kMalformed},     {"7x", 20, FieldForm::kMalformed},
      {"12:30", 22, FieldForm::kWellFormed}, {" 9:05", 22, FieldForm::kWellFormed},
      {"1230", 22, FieldForm::kMalformed},   {"12:3", 22, FieldForm::kMalformed},
      {"12:300", 22, FieldForm::kMalformed}, {"", 10, FieldForm::kMalformed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckFieldForm(c.text, c.format), c.form) << '"' << c.text << '"';
  }
}

TEST(FieldCheckTest, TheTagAlphabetAndTheFieldOfEachTag) {
  EXPECT_EQ(kDispatchTags, "AGMelFHUYZW");
  for (int i = 1; i <= kCatalogueSize; ++i) EXPECT_EQ(CatalogueIndex(TagOf(i)), i);
  EXPECT_EQ(CatalogueIndex(kControllerTag), 0);
  EXPECT_EQ(CatalogueIndex('S'), 0);
  EXPECT_EQ(std::string({kDepartureTag, kClockTag, kTurnoutTag}), "YZW");
  EXPECT_TRUE(EditFieldOf(CatalogueIndex('Y')).timeCheck);
  EXPECT_EQ(EditFieldOf(CatalogueIndex('Z')).maximum, kLatestTime);
  const FieldSpec turnout = EditFieldOf(CatalogueIndex('W'));
  EXPECT_EQ(FieldWidth(turnout.format), 3U);
  EXPECT_EQ(turnout.minimum, 1);
  EXPECT_EQ(turnout.maximum, 640);
  EXPECT_EQ(FieldWidth(kTimeFormat), 5U);
}

}  // namespace
}  // namespace glzp::model
