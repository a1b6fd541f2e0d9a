/*
 * Locates samples by time and computes one-cycle phasors and RMS values from timestamped samples
 * (times in ms, frequency in Hz). A window is the samples within 1000/f ms before the chosen
 * sample; the phasor excludes that sample and the RMS includes it. calculateRMS slides such a
 * window over the whole recording with a running sum of squares that DriftGuard decides when to
 * recompute. The slidingDFT overloads hand the per-sample work to detail::forEachSlidingDft and
 * fill the caller's arrays. SampleLocator uses binary search when timestamps never decrease and
 * linear search otherwise.
 */
#include "core/analysis/phasor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "core/analysis/fast_math.h"
#include "core/analysis/sliding_core.h"

namespace velmor::analysis {

namespace {

constexpr double SQRT2 = std::numbers::sqrt2;
constexpr double PI = std::numbers::pi;

// Re-anchoring rule of the running sums: after `ops` updates since the last
// exact summation, the rounding error is at most about ops · ε · (largest
// magnitude the sums held); an exact summation is done once that could exceed
// 1e-11 of the present magnitude.
class DriftGuard {
public:
    // Counts one update and raises the recorded peak if the sum has grown.
    inline void step(double magnitude) {
        ++m_ops;
        if (magnitude > m_peak)
            m_peak = magnitude;
    }
    // Removals count as operations but never raise the peak.
    inline void count() { ++m_ops; }
    inline bool due(double magnitude) const {
        // Also true for a negative or NaN sum. Example: 1000 operations with a peak of 1e6 bound
        // the error near 2.2e-7, so recomputation is due once the sum drops below about 2.2e4.
        return double(m_ops) * DBL_EPSILON * m_peak > 1e-11 * magnitude || !(magnitude >= 0);
    }
    inline void reset(double magnitude) {
        m_ops = 0;
        m_peak = magnitude;
    }

private:
    size_t m_ops = 0;
    double m_peak = 0;
};

size_t commonLength(std::span<const double> a, std::span<const double> b) {
    return std::min(a.size(), b.size());
}

// Earliest s ≤ a with every time from s to a at or after t[a] − T.
size_t windowStartBack(std::span<const double> t, size_t a, double T) {
    const double limit = t[a] - T;
    size_t s = a;
    while (s > 0 && t[s - 1] >= limit)
        --s;
    return s;
}

}  // namespace

// NaN, infinite, zero and negative values all give DEFAULT_NOMINAL_FREQUENCY.
double nominalFrequencyOrDefault(double nominalFrequency) {
    return (std::isfinite(nominalFrequency) && nominalFrequency > 0) ? nominalFrequency
                                                                     : DEFAULT_NOMINAL_FREQUENCY;
}

// Applies one shift of 360, so −180 maps to 180 and 190 to −170. Inputs outside (−540, 540] are
// not fully wrapped.
double normalizeAngleDeg(double deg) {
    if (deg <= -180)
        deg += 360;
    else if (deg > 180)
        deg -= 360;
    return deg;
}

// Stops at the first sample later than timeMs plus the best distance. On a nondecreasing axis no
// later sample can be nearer. The strict < keeps the earliest of equally near samples.
size_t findNearestSampleLinear(std::span<const double> t, double timeMs) {
    if (t.empty())
        return 0;
    size_t best = 0;
    double bestD = std::fabs(t[0] - timeMs);
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i] > timeMs + bestD)
            break;
        const double d = std::fabs(t[i] - timeMs);
        if (d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

// Needs sorted timestamps. Stepping back happens only when the previous sample is strictly nearer,
// so ties go to the later sample. Example: t = 0, 10, 20 and time 5 give 1.
size_t findSampleIndexForTime(std::span<const double> t, double timeMs) {
    if (t.empty())
        return 0;
    size_t i = size_t(std::lower_bound(t.begin(), t.end(), timeMs) - t.begin());
    if (i >= t.size())
        i = t.size() - 1;
    if (i > 0 && std::fabs(t[i - 1] - timeMs) < std::fabs(t[i] - timeMs))
        --i;
    return i;
}

// Whether the timestamps never decrease is checked once, at construction.
SampleLocator::SampleLocator(std::span<const double> timestamps)
    : SampleLocator(timestamps, timestampsNeverDecrease(timestamps)) {}

// Finds the nearest sample among only the first count samples.
size_t SampleLocator::nearestAmongFirst(size_t count, double timeMs) const {
    if (count >= m_t.size())
        return nearest(timeMs);
    if (count == 0)
        return 0;
    const size_t i = nearest(timeMs);
    if (i < count)
        return i;
    if (!m_monotonic)
        return findNearestSampleLinear(m_t.first(count), timeMs);
    // On a time axis that never decreases, a nearest sample past the count
    // means the time lies beyond the last counted one: the answer is the
    // first counted sample holding that last time (ties keep the earlier).
    const auto last = m_t.begin() + static_cast<std::ptrdiff_t>(count);
    return static_cast<size_t>(std::lower_bound(m_t.begin(), last, m_t[count - 1]) - m_t.begin());
}

size_t ForwardSampleLocator::operator()(double timeMs) {
    // On a non-monotonic axis the position only moves forward, with ties advancing. A query
    // earlier than a previous one returns the later position.
    if (m_locator.monotonic() || m_t.empty())
        return m_locator.nearest(timeMs);
    while (m_pos + 1 < m_t.size() &&
           !(std::fabs(m_t[m_pos + 1] - timeMs) > std::fabs(m_t[m_pos] - timeMs)))
        ++m_pos;
    return m_pos;
}

// The negated test also returns false when a NaN is involved.
bool timestampsNeverDecrease(std::span<const double> t) {
    for (size_t i = 1; i < t.size(); ++i)
        if (!(t[i] >= t[i - 1]))
            return false;
    return true;
}

size_t SampleLocator::nearest(double timeMs) const {
    if (m_t.empty())
        return 0;
    // A NaN time makes every comparison false, so the linear rule returns 0.
    if (!m_monotonic || std::isnan(timeMs))
        return findNearestSampleLinear(m_t, timeMs);
    // Start the linear rule at the first sample of the group just before the
    // time: every earlier sample is farther away, so the result is the same.
    size_t i = size_t(std::lower_bound(m_t.begin(), m_t.end(), timeMs) - m_t.begin());
    // Example: t = 0, 10, 10, 20 and time 12 give i = 3 and start = 1. Sample 2 ties with sample 1
    // and 20 exceeds 12 + 2, so the result is 1.
    size_t start = 0;
    if (i > 0)
        start = size_t(std::lower_bound(m_t.begin(), m_t.end(), m_t[i - 1]) - m_t.begin());
    size_t best = start;
    double bestD = std::fabs(m_t[start] - timeMs);
    for (size_t k = start + 1; k < m_t.size(); ++k) {
        if (m_t[k] > timeMs + bestD)
            break;
        const double d = std::fabs(m_t[k] - timeMs);
        if (d < bestD) {
            best = k;
            bestD = d;
        }
    }
    return best;
}

// Projects the window [s, a) onto one cycle at frequency f. Unlike the harmonic spectrum, it has
// no minimum-span or Nyquist check. Fewer than 2 samples give a zero phasor.
Phasor calculatePhasorAtSample(std::span<const double> values, std::span<const double> t, size_t a,
                               double f) {
    const size_t n = commonLength(values, t);
    if (n == 0 || a >= n)
        return {};
    const double T = 1000.0 / f;
    const size_t s = windowStartBack(t, a, T);
    const size_t L = a - s;
    if (L < 2)
        return {};
    double sum = 0;
    for (size_t k = s; k < a; ++k)
        sum += values[k];
    const double m = sum / double(L);
    const double omega = 2 * PI * f;
    double C = 0, S = 0;
    for (size_t k = s; k < a; ++k) {
        const double th = omega * (t[k] / 1000.0);
        // The mean is removed so DC does not leak into the projection when the window is not a
        // whole cycle.
        const double d = values[k] - m;
        C += d * std::cos(th);
        S += d * std::sin(th);
    }
    const double P = 2 * C / double(L);
    const double Q = 2 * S / double(L);
    Phasor out;
    // The result is the RMS magnitude (peak / √2). The angle follows atan2(−Q, P): a cosine gives
    // 0 degrees and a sine gives −90.
    out.magnitude = std::sqrt(P * P + Q * Q) / SQRT2;
    out.angle = normalizeAngleDeg(std::atan2(-Q, P) * 180.0 / PI);
    return out;
}

// The window [o, i] includes sample i, and the mean is not removed, so DC counts toward the RMS.
// Fewer than 2 samples give 0.
double calculateRMSAtSample(std::span<const double> values, std::span<const double> t, size_t i,
                            double f) {
    const size_t n = commonLength(values, t);
    if (n == 0 || i >= n)
        return 0;
    const size_t o = windowStartBack(t, i, 1000.0 / f);
    const size_t L = i - o + 1;
    if (L < 2)
        return 0;
    double sum = 0;
    for (size_t k = o; k <= i; ++k)
        sum += values[k] * values[k];
    return std::sqrt(sum / double(L));
}

Phasor calculatePhasor(std::span<const double> values, std::span<const double> t, double timeMs,
                       double f) {
    const size_t n = commonLength(values, t);
    if (n == 0)
        return {};
    return calculatePhasorAtSample(values, t, findNearestSampleLinear(t.first(n), timeMs), f);
}

double calculateRMSAtTime(std::span<const double> values, std::span<const double> t, double timeMs,
                          double f) {
    const size_t n = commonLength(values, t);
    if (n == 0)
        return 0;
    return calculateRMSAtSample(values, t, findNearestSampleLinear(t.first(n), timeMs), f);
}

RmsSeries calculateRMS(std::span<const double> values, std::span<const double> t, double f) {
    RmsSeries out;
    calculateRMS(values, t, f, out);
    return out;
}

// The output vectors are cleared but keep their capacity for reuse. Only samples with at least 2
// in the window and a span of at least 0.8 of a period produce a value, so out can be shorter than
// the input, and timestamps records which samples did.
void calculateRMS(std::span<const double> values, std::span<const double> t, double f,
                  RmsSeries& out) {
    out.timestamps.clear();
    out.values.clear();
    const size_t n = commonLength(values, t);
    if (n == 0)
        return;
    out.timestamps.reserve(n);
    out.values.reserve(n);
    const double T = 1000.0 / f;
    const double minSpan = 0.8 * T;
    detail::WindowSum sum;
    DriftGuard guard;
    size_t s = 0;
    for (size_t r = 0; r < n; ++r) {
        const double vr = values[r];
        sum.add(vr * vr);
        guard.step(sum.value());
        const double limit = t[r] - T;
        // Drops leading samples older than t[r] − T, matching the window of calculateRMSAtSample.
        while (s < r && t[s] < limit) {
            const double vs = values[s];
            sum.remove(vs * vs);
            guard.count();
            ++s;
        }
        const size_t L = r - s + 1;
        if (L < 2 || t[r] - t[s] < minSpan)
            continue;
        // When the sum reports all finite terms and drift is due, the window is summed again from
        // scratch to re-anchor it.
        if (sum.allFinite() && guard.due(sum.value())) {
            sum.resetFinite();
            for (size_t k = s; k <= r; ++k)
                sum.addFinite(values[k] * values[k]);
            guard.reset(sum.value());
        }
        out.timestamps.push_back(t[r]);
        out.values.push_back(std::sqrt(sum.value() / double(L)));
    }
}

void slidingDFTRectangular(std::span<const double> values, std::span<const double> t, double f,
                           std::span<double> re, std::span<double> im) {
    const size_t total = std::min(re.size(), im.size());
    const size_t n = std::min(commonLength(values, t), total);
    // Entries from n up to the shorter output length are zeroed; re and im are written only up to
    // that length.
    std::fill(re.begin() + n, re.begin() + total, 0.0);
    std::fill(im.begin() + n, im.begin() + total, 0.0);
    detail::forEachSlidingDft(
        values.first(n), t.first(n), f,
        [&](size_t k, double scale, double H, double D) __attribute__((always_inline)) {
            // (2H/m)/√2 = H·√2/m
            re[k] = H * scale;
            // The imaginary part is negated to match the atan2(−Q, P) angle convention of
            // calculatePhasorAtSample.
            im[k] = -D * scale;
        },
        [&](size_t k) {
            re[k] = 0;
            im[k] = 0;
        });
}

void slidingDFT(std::span<const double> values, std::span<const double> t, double f,
                size_t sampleCount, PhasorSeries& out) {
    // All four arrays are sized to sampleCount, and entries past the common input length are
    // zeroed.
    out.re.resize(sampleCount);
    out.im.resize(sampleCount);
    out.rms.resize(sampleCount);
    out.angle.resize(sampleCount);
    const size_t n = std::min(commonLength(values, t), sampleCount);
    for (size_t k = n; k < sampleCount; ++k)
        out.re[k] = out.im[k] = out.rms[k] = out.angle[k] = 0;
    double* re = out.re.data();
    double* im = out.im.data();
    double* rms = out.rms.data();
    double* angle = out.angle.data();
    detail::forEachSlidingDft(
        values.first(n), t.first(n), f,
        [&](size_t k, double scale, double H, double D) __attribute__((always_inline)) {
            re[k] = H * scale;
            im[k] = -D * scale;
        },
        [&](size_t k) { re[k] = im[k] = 0; },
        [&](size_t first, size_t end) {
            // modulus and angle a run at a time, while it is in cache
            for (size_t k = first; k < end; ++k)
                rms[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
            detail::atan2Span(im + first, re + first, angle + first, end - first);
        });
}

PhasorSeries slidingDFT(std::span<const double> values, std::span<const double> t, double f,
                        size_t sampleCount) {
    PhasorSeries out;
    slidingDFT(values, t, f, sampleCount, out);
    return out;
}

PhasorSeries slidingDFT(std::span<const double> values, std::span<const double> t, double f) {
    // The output length equals the shorter of values and timestamps.
    return slidingDFT(values, t, f, commonLength(values, t));
}

}  // namespace velmor::analysis
