/*
 * Turns one measured number into text: 12.345 with 1 decimal gives "12.3".
 */
#include "bench/FigureText.h"

#include <cstdio>

namespace glzp::bench {

std::string FigureText(double value, int decimals) {
  if (value < 0) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace glzp::bench
