#pragma once

// Reads the text of a COMTRADE configuration file (revisions 1991, 1999 and
// 2013) into a ComtradeConfig. Lenient where the standard allows variation,
// strict with a precise "CFG parse error: " message where the rest of the
// program could not work.

#include <string_view>

#include "core/comtrade/recording.h"

namespace velmor::comtrade {

// Throws ParseError with the user-facing message on failure. No side effects.
ComtradeConfig parseConfiguration(std::string_view text);

// One channel-count field such as "6A" or "10d"; `suffix` is 'A' or 'D'.
// Returns the count as read (it may exceed the 10000 limit, checked by the caller).
double parseChannelCount(std::string_view field, char suffix);

// A "date,time" line; `label` is "start time" or "trigger time".
DateTimeMs parseComtradeDateTime(std::string_view line, std::string_view label, int revisionYear);

}  // namespace velmor::comtrade
