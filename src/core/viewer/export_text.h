#pragma once

// Cells of the analysis tabs' CSV exports: texts quoted only when they hold
// a comma, a quote or a line break; numbers written as the shortest text
// that reads back to the same value; missing or not finite values empty.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::viewer {

std::string csvCell(std::string_view text);
std::string csvValue(std::optional<double> value);

}  // namespace velmor::viewer
