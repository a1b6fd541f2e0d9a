#pragma once

// Numbers as text through a printf conversion (the conversions follow the
// process's C numeric locale, as every printf does).

#include <string>

namespace velmor::common {

// `v` through one printf conversion for a double, e.g. formatDouble("%.2f", v)
// or formatDouble("k₀ = %.3f", v). `format` is a literal of the caller's with
// exactly one double conversion. Texts of any length are returned whole.
std::string formatDouble(const char* format, double v);

// `v` with `decimals` digits after the point ("%.*f").
std::string fixedDecimals(double v, int decimals);

}  // namespace velmor::common
