#include "core/comtrade/time_base.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmor::comtrade {

namespace {

const char* const PREFIX = "Time axis built from the declared sample rates: ";

// Six significant digits, independent of the process locale.
std::string number(double v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, res.ptr);
}

std::string sampleNumber(size_t position) {
    return std::to_string(position + 1);
}

double periodMs(const RateSpan& span) {
    return 1000 / span.rate;
}

bool withinTolerance(double spacing, double period) {
    return std::fabs(spacing - period) <= TIME_BASE_TOLERANCE * period;
}

// The first stamp that goes back, wraps or is not finite, as the reason.
std::optional<std::string> orderFault(const std::vector<double>& ts, double counterSpanMs) {
    for (size_t t = 0; t < ts.size(); ++t) {
        if (!std::isfinite(ts[t]))
            return "the time stamp of sample " + sampleNumber(t) + " is not a finite number.";
        if (t > 0 && ts[t] < ts[t - 1]) {
            // A drop of more than half the 32-bit counter's range is the
            // counter starting over, not a recorder stepping back.
            const bool wrapped = ts[t - 1] - ts[t] > counterSpanMs / 2;
            return std::string("the time stamps ") + (wrapped ? "wrap around" : "go back") +
                   " at sample " + sampleNumber(t) + " (" + number(ts[t - 1]) + " ms, then " +
                   number(ts[t]) + " ms).";
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<RateSpan> rateSpans(const std::vector<SampleRateSegment>& rates, size_t n) {
    std::vector<RateSpan> spans;
    size_t s = 0;
    for (const auto& seg : rates) {
        if (s >= n)
            break;
        const size_t e = seg.endSample <= 0 ? 0
                                            : static_cast<size_t>(std::min<long long>(
                                                  seg.endSample, static_cast<long long>(n)));
        if (e <= s)
            continue;
        spans.push_back({seg.rate, s, e});
        s = e;
    }
    if (s < n && !rates.empty()) {
        const double lastRate = rates.back().rate;
        if (!spans.empty() && spans.back().rate == lastRate && spans.back().last == s)
            spans.back().last = n;
        else
            spans.push_back({lastRate, s, n});
    }
    return spans;
}

bool ratesGiveTime(const std::vector<RateSpan>& spans) {
    if (spans.empty())
        return false;
    return std::all_of(spans.begin(), spans.end(), [](const RateSpan& span) {
        return std::isfinite(span.rate) && span.rate > 0;
    });
}

double medianSpacing(const std::vector<double>& ts, size_t first, size_t last) {
    if (last > ts.size())
        last = ts.size();
    if (last < first + 2)
        return 0;
    std::vector<double> d;
    d.reserve(last - first - 1);
    for (size_t k = first + 1; k < last; ++k)
        d.push_back(ts[k] - ts[k - 1]);
    const size_t m = d.size() / 2;
    std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m), d.end());
    const double upper = d[m];
    if (d.size() % 2)
        return upper;
    const double lower = *std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(m));
    return (lower + upper) / 2;
}

bool spanKeepsItsRate(const std::vector<double>& ts, const RateSpan& span) {
    const size_t last = std::min(span.last, ts.size());
    if (last < span.first + 2)
        return true;
    // Counting the spacings outside the tolerance settles almost every span
    // without sorting: when fewer than half lie below it and fewer than half
    // above it, both middle values, and so the median, lie within it.
    const double period = periodMs(span);
    const double low = period * (1 - TIME_BASE_TOLERANCE);
    const double high = period * (1 + TIME_BASE_TOLERANCE);
    const size_t m = last - span.first - 1;
    size_t below = 0, above = 0;
    for (size_t k = span.first + 1; k < last; ++k) {
        const double d = ts[k] - ts[k - 1];
        below += d < low;
        above += d > high;
    }
    if (2 * below < m && 2 * above < m)
        return true;
    return withinTolerance(medianSpacing(ts, span.first, last), period);
}

std::optional<std::string> applyDeclaredTimeBase(const ComtradeConfig& config,
                                                 std::vector<double>& ts) {
    const size_t n = ts.size();
    if (n < 2)
        return std::nullopt;
    const std::vector<RateSpan> spans = rateSpans(config.sampleRates, n);
    if (!ratesGiveTime(spans))
        return std::nullopt;

    const double counterSpanMs = 4294967296.0 * config.timeMult / config.timeStampUnitsPerMs;
    std::optional<std::string> reason = orderFault(ts, counterSpanMs);
    const bool ordered = !reason;
    std::vector<bool> sound(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        sound[i] = ordered && spanKeepsItsRate(ts, spans[i]);
        if (!sound[i] && !reason) {
            const RateSpan& span = spans[i];
            reason = "the time stamps of samples " + sampleNumber(span.first) + " to " +
                     sampleNumber(span.last - 1) + " are " +
                     number(medianSpacing(ts, span.first, span.last)) + " ms apart, where " +
                     number(span.rate) + " Hz gives " + number(periodMs(span)) + " ms.";
        }
    }
    if (!reason)
        return std::nullopt;

    // Sample k of a span lies k periods after the span's first sample; a span
    // starts one period of the previous span after its last sample, or after
    // the gap the stamps record there when the stamps on both sides are sound.
    std::vector<double> out(n);
    double start = std::isfinite(ts[0]) ? ts[0] : 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const RateSpan& span = spans[i];
        const double period = periodMs(span);
        for (size_t k = span.first; k < span.last; ++k)
            out[k] = start + static_cast<double>(k - span.first) * period;
        if (i + 1 < spans.size()) {
            const size_t next = spans[i + 1].first;
            const double recorded = ts[next] - ts[next - 1];
            const bool keepGap = sound[i] && sound[i + 1] && recorded > 0;
            start = out[span.last - 1] + (keepGap ? recorded : period);
        }
    }
    ts = std::move(out);
    return PREFIX + *reason;
}

}  // namespace velmor::comtrade
