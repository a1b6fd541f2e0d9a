#pragma once

// The computation kernels of the computed signals, shared by the files that
// hold them (computed_signal_data.cpp dispatches by template type). Internal
// to the analysis library. Conventions as in computed_signals.h: t in ms,
// `out` already has one element per time stamp, sources are padded to it.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/computed_signals.h"
#include "core/analysis/phasor.h"

namespace velmor::analysis::signal_kernels {

inline constexpr double PI = std::numbers::pi;
inline constexpr double SQRT2 = std::numbers::sqrt2;
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Sources = std::vector<std::span<const double>>;
using Params = std::map<std::string, double>;

inline double param(const Params& params, const std::string& key, double fallback) {
    auto it = params.find(key);
    return it == params.end() ? fallback : it->second;
}

inline void requireSources(std::string_view type, const Sources& sources, size_t count) {
    if (sources.size() < count)
        throw std::invalid_argument("Template " + std::string(type) + " needs " +
                                    std::to_string(count) + " source channel" +
                                    (count == 1 ? "" : "s"));
}

// Rounds half upward (toward +infinity): 2.5 → 3, −2.5 → −2.
inline double roundHalfUp(double x) {
    return std::floor(x + 0.5);
}

// A parameter used as an integer (output mode, harmonic order): rounded half
// upward; not a number counts 0, and the range is kept finite.
inline int integerParam(double v) {
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(roundHalfUp(v), -1e6, 1e6));
}

// The rectangular RMS-scaled phasor series of a source (slidingDFT).
struct Rect {
    std::vector<double>* re;
    std::vector<double>* im;
};

class Workspace {
public:
    Workspace(ComputeScratch* scratch, size_t n) : m_scratch(scratch ? scratch : &m_own), m_n(n) {}
    std::vector<double>& next() { return m_scratch->buffer(m_used++, m_n); }
    Rect dft(std::span<const double> x, std::span<const double> t, double f) {
        Rect r{&next(), &next()};
        slidingDFTRectangular(x, t, f, *r.re, *r.im);
        return r;
    }

private:
    ComputeScratch m_own;
    ComputeScratch* m_scratch;
    size_t m_n;
    size_t m_used = 0;
};

inline double modSq(double re, double im) {
    return re * re + im * im;
}

// The smallest s with √s ≥ r: comparing a square with it is comparing the
// root with r, without taking the root.
inline double smallestSquareWithRootAtLeast(double r) {
    double s = r * r;
    while (std::sqrt(s) >= r)
        s = std::nextafter(s, 0.0);
    while (std::sqrt(s) < r)
        s = std::nextafter(s, 1.0);
    return s;
}

struct HalfCycleBlock {
    size_t first = 0, last = 0;
    double mid = 0, max = 0, min = 0;
};

// Half-cycle blocks of a signal (peaks and troughs per half cycle).
std::vector<HalfCycleBlock> halfCycleBlocks(std::span<const double> x, std::span<const double> t,
                                            double f);

// Trailing-window spectra (signal_kernels_spectral.cpp).
void envelope(std::span<const double> x, std::span<const double> t, double f,
              std::vector<double>& out);
void adjustedEnvelope(std::span<const double> x, std::span<const double> t, double f,
                      std::vector<double>& out);
void ctSaturation(std::span<const double> x, std::span<const double> t, double f,
                  std::vector<double>& out);
void harmonicExtraction(std::span<const double> x, std::span<const double> t, double f, int h,
                        bool envelopeMode, std::vector<double>& out);

// Half-cycle X/R (signal_kernels_xr.cpp).
void xrRatio(std::span<const double> x, std::span<const double> t, double f,
             const ComputeOptions& options, std::vector<double>& out);

// Frequency and its rate of change (signal_kernels_frequency.cpp).
void frequencySeries(std::span<const double> x, std::span<const double> t, double f,
                     std::vector<double>& out);
void rocofSeries(std::span<const double> x, std::span<const double> t, double f, double clamp,
                 std::vector<double>& out);

// Phasor, sequence and time-domain kernels (signal_kernels_phasor.cpp).
void sequenceTimeDomain(std::string_view type, const Sources& src, std::span<const double> t,
                        double f, std::vector<double>& out);
void sequenceDft(std::string_view type, const Sources& src, std::span<const double> t, double f,
                 Workspace& ws, std::vector<double>& out);
void twoPhasorTemplate(std::string_view type, const Sources& src, std::span<const double> t,
                       double f, const Params& params, Workspace& ws, std::vector<double>& out);
void zeroSeqActivePower(const Sources& src, std::span<const double> t, double f, Workspace& ws,
                        std::vector<double>& out);
// The CT ratio of slot `slot` (ctP_k / ctS_k, 1 without them).
double ctRatio(const Params& params, size_t slot);
void superimposed(std::span<const double> x, std::span<const double> t, double f,
                  double delayCycles, std::vector<double>& out);
void dcOffset(std::span<const double> x, std::span<const double> t, double f,
              std::vector<double>& out);
void integralI2t(std::span<const double> x, std::span<const double> t, std::vector<double>& out);
void derivative(std::span<const double> x, std::span<const double> t, std::vector<double>& out);
void windowedSlope(std::span<const double> x, std::span<const double> t, double windowMs,
                   std::vector<double>& out);

}  // namespace velmor::analysis::signal_kernels
