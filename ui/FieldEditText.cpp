/*
 * Builds each edited text by cutting the old one into ranges and joining them with fill
 * characters, so that the length and the separator's place come out unchanged. Edits left of the
 * separator touch only the characters before it and fill with blanks; edits right of it touch only
 * those behind it and fill with zeros. A field without a separator is handled like the right part,
 * but filled with blanks.
 */
#include "ui/FieldEditText.h"

#include <cstddef>

namespace glzp::ui {

namespace {

// Characters a..b of the text, 1-based; empty when b < a.
std::string Chars(const std::string& text, int a, int b) {
  if (b < a) return {};
  return text.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1));
}

std::string Repeat(int count, char c) {
  return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

bool LeftOfSeparator(FieldShape shape, int i) {
  return shape.HasSeparator() && i <= shape.separator;
}

// What enters a part of the field when its characters close up.
char FillOf(FieldShape shape, int i) {
  return shape.HasSeparator() && i > shape.separator ? '0' : ' ';
}

}  // namespace

std::string EmptyTemplate(FieldShape shape) {
  if (!shape.HasSeparator()) return Repeat(shape.length, ' ');
  return Repeat(shape.separator - 1, ' ') + ':' + Repeat(shape.length - shape.separator, '0');
}

void PutCharacter(std::string& text, FieldShape shape, int i, char k, bool insert) {
  const auto at = static_cast<std::size_t>(i - 1);
  if (insert && LeftOfSeparator(shape, i)) {
    // Inserting 5 at 2 in 12:30 drops the 1 and gives "2 :30"; the blank is the gap that the 5
    // then fills, giving 25:30.
    text = Chars(text, 2, i) + ' ' + Chars(text, i + 1, shape.length);
  } else if (insert) {
    text = Chars(text, 1, i - 1) + ' ' + Chars(text, i, shape.length - 1);
  }
  text[at] = k;
}

std::string DeleteAtCursor(const std::string& text, FieldShape shape, int i) {
  const int length = shape.length;
  if (LeftOfSeparator(shape, i)) {
    return ' ' + Chars(text, 1, i - 1) + Chars(text, i + 1, length);
  }
  return Chars(text, 1, i - 1) + Chars(text, i + 1, length) + FillOf(shape, i);
}

std::string DeleteLeft(const std::string& text, FieldShape shape, int i) {
  const int length = shape.length;
  const int s = shape.separator;
  if (LeftOfSeparator(shape, i)) {
    // With i = 2 in 12:30 the first range is empty, the 2 moves left and the blank goes in before
    // the separator: "2 :30".
    return Chars(text, 1, i - 2) + Chars(text, i, s - 1) + ' ' + Chars(text, s, length);
  }
  return Chars(text, 1, i - 2) + Chars(text, i, length) + FillOf(shape, i);
}

std::string ClearToEnd(const std::string& text, FieldShape shape, int i) {
  const int length = shape.length;
  const int s = shape.separator;
  if (LeftOfSeparator(shape, i)) {
    return Chars(text, 1, i - 1) + Repeat(s - i, ' ') + Chars(text, s, length);
  }
  return Chars(text, 1, i - 1) + Repeat(length - i + 1, FillOf(shape, i));
}

}  // namespace glzp::ui
