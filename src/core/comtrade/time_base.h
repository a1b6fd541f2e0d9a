#pragma once

// Which time axis a recording gets: its data file's time stamps, or the
// sample rates its configuration declares.
//
// The time stamps are the time axis whenever the configuration declares no
// usable rate (a rate of 0 says the stamps give the time) and whenever they
// agree with the declared rates. They are replaced by an axis built from the
// rates only when they cannot be the time of the samples: they go back, wrap
// around, are not finite, or their median spacing inside a rate segment is
// more than 10 % off the declared period (a wrong unit, a counter that
// wrapped). The replacement keeps the first stamp as the origin and keeps a
// gap between two rate segments where the stamps on both sides are sound.
// A recording whose stamps agree with its rates keeps them bit for bit.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::comtrade {

// Relative tolerance on a segment's median time-stamp spacing.
constexpr double TIME_BASE_TOLERANCE = 0.1;

// The samples [first, last) of one declared rate segment. Segments that end
// at or before the previous one are empty and left out; samples after the
// last segment continue at the last segment's rate.
struct RateSpan {
    double rate = 0;  // Hz
    size_t first = 0;
    size_t last = 0;  // one past the last sample
};
std::vector<RateSpan> rateSpans(const std::vector<SampleRateSegment>& rates, size_t sampleCount);

// True when every span has a finite rate above 0, so the rates alone can give
// every sample its time. False without spans.
bool ratesGiveTime(const std::vector<RateSpan>& spans);

// Median spacing of timestamps[first, last) (0 with fewer than 2 samples).
double medianSpacing(const std::vector<double>& timestamps, size_t first, size_t last);

// True when the median spacing of the span's samples lies within the
// tolerance of its declared period (always true with fewer than 2 samples).
bool spanKeepsItsRate(const std::vector<double>& timestamps, const RateSpan& span);

// Checks the decoded time stamps against the declared rates. When they cannot
// be the time axis, rebuilds `timestamps` from the rates and returns the
// reason as a sentence for the user; otherwise leaves them untouched and
// returns nothing.
std::optional<std::string> applyDeclaredTimeBase(const ComtradeConfig& config,
                                                 std::vector<double>& timestamps);

}  // namespace velmor::comtrade
