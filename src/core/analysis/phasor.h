#pragma once

// Fundamental phasor, one-cycle true RMS, sliding RMS and the
// sliding DFT, on one channel's values and the recording's time stamps (ms).
//
// Conventions pinned by the tests:
// - Phasor magnitudes are RMS values; angles are degrees in (−180, 180],
//   referred to a cosine of frequency f whose phase is zero at time 0 of the
//   recording's axis (x = A cos(ωt + φ) gives A/√2 ∠ φ).
// - Phasor windows exclude the sample at the instant (N samples per cycle);
//   RMS windows include both ends (N + 1 samples).
// - A NaN inside a window makes that window's result NaN.
// - Callers pass the recording's nominal frequency, or 50 Hz when it is 0
//   (`nominalFrequencyOrDefault`).
// Time stamps are assumed to increase; nothing here reorders them. When the
// value array is shorter than the time stamps, only the common length is used.

#include <cstddef>
#include <span>
#include <vector>

namespace velmor::analysis {

inline constexpr double DEFAULT_NOMINAL_FREQUENCY = 50.0;

// The recording's nominal frequency, or 50 Hz when it is 0 (or not a positive
// finite number).
double nominalFrequencyOrDefault(double nominalFrequency);

struct Phasor {
    double magnitude = 0;  // RMS
    double angle = 0;      // degrees, (−180, 180]
};

struct RmsSeries {
    std::vector<double> timestamps;  // ms
    std::vector<double> values;
};

struct PhasorSeries {
    std::vector<double> re;  // RMS-scaled rectangular parts
    std::vector<double> im;
    std::vector<double> rms;    // modulus
    std::vector<double> angle;  // radians, atan2(im, re), not normalised further
};

// Brings an angle in degrees into (−180, 180] by one ±360 step (the rule of
// phasor and sequence estimates: +360 when ≤ −180, −360 when above 180).
double normalizeAngleDeg(double deg);

// Nearest sample by the linear search with early stop (ties: the earlier).
// Empty input gives 0.
size_t findNearestSampleLinear(std::span<const double> timestamps, double timeMs);

// Binary search: first sample at or after the time (the last when none), or
// the one before it when that is strictly closer (ties: the later). Empty: 0.
size_t findSampleIndexForTime(std::span<const double> timestamps, double timeMs);

Phasor calculatePhasor(std::span<const double> values, std::span<const double> timestamps,
                       double timeMs, double frequency);
double calculateRMSAtTime(std::span<const double> values, std::span<const double> timestamps,
                          double timeMs, double frequency);

// The same estimates for an instant already resolved to its nearest sample
// (batch callers find the sample once, e.g. with `SampleLocator`).
Phasor calculatePhasorAtSample(std::span<const double> values, std::span<const double> timestamps,
                               size_t sample, double frequency);
double calculateRMSAtSample(std::span<const double> values, std::span<const double> timestamps,
                            size_t sample, double frequency);

// Sliding one-cycle true RMS along the whole channel.
RmsSeries calculateRMS(std::span<const double> values, std::span<const double> timestamps,
                       double frequency);
// The same into an existing series, reusing its storage (for callers that
// repeat the computation, such as benchmarks: fresh pages cost more than the
// computation itself on some systems).
void calculateRMS(std::span<const double> values, std::span<const double> timestamps,
                  double frequency, RmsSeries& out);

// Fundamental phasor at every sample in one pass. `sampleCount` is N, the
// number of outputs (the common length of values and time stamps is used when
// it is larger).
PhasorSeries slidingDFT(std::span<const double> values, std::span<const double> timestamps,
                        double frequency, size_t sampleCount);
PhasorSeries slidingDFT(std::span<const double> values, std::span<const double> timestamps,
                        double frequency);
// Into an existing series, reusing its storage.
void slidingDFT(std::span<const double> values, std::span<const double> timestamps,
                double frequency, size_t sampleCount, PhasorSeries& out);

// Only the rectangular parts of `slidingDFT` (re, im), written into the given
// arrays of N entries (0 where the window is short). Used by the computed
// signals, which need no per-sample modulus or angle.
void slidingDFTRectangular(std::span<const double> values, std::span<const double> timestamps,
                           double frequency, std::span<double> re, std::span<double> im);

// True when no time stamp is below (or unordered with) the one before it.
bool timestampsNeverDecrease(std::span<const double> timestamps);

// Finds nearest samples for many instants. With time stamps that never
// decrease (checked once) it uses a binary search that gives the same sample
// as `findNearestSampleLinear`; otherwise it falls back to the linear search.
class SampleLocator {
public:
    explicit SampleLocator(std::span<const double> timestamps);
    // For time stamps already checked once (see `timestampsNeverDecrease`).
    SampleLocator(std::span<const double> timestamps, bool monotonic)
        : m_t(timestamps), m_monotonic(monotonic) {}
    size_t nearest(double timeMs) const;
    // The nearest among the first `count` samples (a channel shorter than the
    // time axis), as `findNearestSampleLinear` over those samples finds it.
    size_t nearestAmongFirst(size_t count, double timeMs) const;
    bool monotonic() const { return m_monotonic; }

private:
    std::span<const double> m_t;
    bool m_monotonic = true;
};

// Nearest samples for a walk through increasing times. On a time axis that
// never decreases it gives what `SampleLocator::nearest` gives; on any other
// axis (a damaged file) it continues from its previous answer while the next
// sample is not farther, so a whole walk reads each sample at most once
// instead of scanning from the start at every step.
class ForwardSampleLocator {
public:
    explicit ForwardSampleLocator(std::span<const double> timestamps)
        : m_t(timestamps), m_locator(timestamps) {}
    size_t operator()(double timeMs);

private:
    std::span<const double> m_t;
    SampleLocator m_locator;
    size_t m_pos = 0;
};

}  // namespace velmor::analysis
