#pragma once

// A one-cycle DFT of our own for the simulator's physics checks: the RMS
// phasor of the cycle that ends at sample `end` (exclusive), with angles
// referred to a cosine at time 0.

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace velmor::sim::testing {

inline std::complex<double> cyclePhasor(const std::vector<double>& x, const std::vector<double>& timesMs,
                                        double frequencyHz, double sampleRateHz, size_t end, int harmonic = 1) {
    const size_t n = static_cast<size_t>(std::lround(sampleRateHz / frequencyHz));
    std::complex<double> sum{};
    for (size_t k = end - n; k < end; ++k) {
        const double angle = 2 * std::numbers::pi * harmonic * frequencyHz * timesMs[k] / 1000;
        sum += x[k] * std::polar(1.0, -angle);
    }
    return sum * (std::sqrt(2.0) / static_cast<double>(n));
}

inline size_t sampleAt(const std::vector<double>& timesMs, double ms) {
    size_t k = 0;
    while (k < timesMs.size() && timesMs[k] < ms) ++k;
    return k;
}

inline double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// Angle difference a − b in degrees, in (−180, 180].
inline double angleBetween(std::complex<double> a, std::complex<double> b) {
    double d = degrees(std::arg(a) - std::arg(b));
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

}  // namespace velmor::sim::testing
