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

// "<station>_<what>.<extension>", the station reduced to A–Z, a–z, 0–9 and
// "_" ("Recording" when it has no name).
std::string analysisExportName(std::string_view stationName, std::string_view what,
                               std::string_view extension);

}  // namespace velmor::viewer
