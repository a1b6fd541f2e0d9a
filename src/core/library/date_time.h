#pragma once

// ISO 8601 date-times as the library stores them, and the UTC date keys and
// labels built from them.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::library {

// Milliseconds since 1970 of "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with
// an optional "Z" or "±HH:MM" (no zone = UTC); nothing when unparsable or out
// of range.
std::optional<double> parseIsoDateTime(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC).
std::string formatIsoDateTime(double ms);

// "YYYY-MM-DD" (UTC) of a date-time in ms.
std::string utcDateKey(double ms);

}  // namespace velmor::library
