// How the benchmarks print a figure: a number with a fixed count of decimals, or "-"
// for one that was not measured (a negative value).
#pragma once

#include <string>

namespace glzp::bench {

std::string FigureText(double value, int decimals);

}  // namespace glzp::bench
