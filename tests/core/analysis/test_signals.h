#pragma once

// Small synthetic recordings shared by the analysis tests.

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace velmor::analysis::testing {

inline constexpr double PI = std::numbers::pi;

// Time stamps in ms: start, start + 1000/rate, ...
inline std::vector<double> uniformTimes(size_t n, double rateHz, double startMs = 0) {
    std::vector<double> t(n);
    for (size_t k = 0; k < n; ++k)
        t[k] = startMs + double(k) * 1000.0 / rateHz;
    return t;
}

inline std::vector<double> sample(const std::vector<double>& t,
                                  const std::function<double(double)>& fn) {
    std::vector<double> v(t.size());
    for (size_t k = 0; k < t.size(); ++k)
        v[k] = fn(t[k] / 1000.0);  // fn takes seconds
    return v;
}

// A cos(2π f t + φ°) with t in seconds.
inline std::function<double(double)> cosine(double amplitude, double f, double phaseDeg = 0,
                                            double offset = 0) {
    return [=](double ts) {
        return amplitude * std::cos(2 * PI * f * ts + phaseDeg * PI / 180) + offset;
    };
}

}  // namespace velmor::analysis::testing
