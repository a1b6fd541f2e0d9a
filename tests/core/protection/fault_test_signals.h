#pragma once

// Synthetic three-phase recordings for the fault timing and classification
// tests: cosines whose amplitude and phase change inside given windows.

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::protection::test {

inline constexpr double PI = 3.14159265358979323846;

inline std::vector<double> timeAxis(double durationMs, double sampleRateHz) {
    std::vector<double> t;
    const double dt = 1000.0 / sampleRateHz;
    for (double x = 0; x <= durationMs + 1e-9; x += dt) t.push_back(x);
    return t;
}

// Peak amplitude and phase (degrees) of one cosine section.
struct Section {
    double fromMs;
    double peak;
    double phaseDeg;
};

// A 50 Hz cosine whose amplitude/phase switch at the start of each section.
inline std::vector<double> piecewiseCosine(const std::vector<double>& t,
                                           const std::vector<Section>& sections,
                                           double frequency = 50) {
    std::vector<double> x(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const Section* s = &sections.front();
        for (const auto& sec : sections) {
            if (t[i] >= sec.fromMs) s = &sec;
        }
        x[i] = s->peak * std::cos(2 * PI * frequency * t[i] / 1000 + s->phaseDeg * PI / 180);
    }
    return x;
}

inline std::vector<double> noise(size_t n, double sigma, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> d(0, sigma);
    std::vector<double> x(n);
    for (auto& v : x) v = d(gen);
    return x;
}

inline comtrade::AnalogChannel channel(const std::string& name, const std::string& unit,
                                       long long index) {
    comtrade::AnalogChannel c;
    c.index = index;
    c.name = name;
    c.unit = unit;
    return c;
}

// Phasor (RMS magnitude, degrees) per phase before and during a fault.
struct PhaseState {
    std::complex<double> a, b, c;
};

inline std::complex<double> polarDeg(double mag, double deg) {
    return std::polar(mag, deg * PI / 180);
}

inline PhaseState balanced(double mag, double shiftDeg = 0) {
    return {polarDeg(mag, shiftDeg), polarDeg(mag, shiftDeg - 120), polarDeg(mag, shiftDeg + 120)};
}

// A six-channel recording (VA, VB, VC in kV, IA, IB, IC in A) with a fault
// window; `clearMs` < 0 means the fault never clears.
struct ThreePhaseRecording {
    std::vector<double> t;
    std::vector<std::vector<double>> analog;
    std::vector<comtrade::AnalogChannel> channels;
};

inline std::vector<double> sectionsFor(const std::vector<double>& t,
                                       const std::vector<std::pair<double, std::complex<double>>>& parts) {
    std::vector<Section> sections;
    for (const auto& [from, z] : parts) {
        sections.push_back({from, std::abs(z) * std::sqrt(2.0), std::arg(z) * 180 / PI});
    }
    return piecewiseCosine(t, sections);
}

inline ThreePhaseRecording makeRecording(const PhaseState& vPre, const PhaseState& vFault,
                                         const PhaseState& iPre, const PhaseState& iFault,
                                         double faultMs, double clearMs, double durationMs = 300,
                                         double sampleRateHz = 4000) {
    ThreePhaseRecording r;
    r.t = timeAxis(durationMs, sampleRateHz);
    auto wave = [&](std::complex<double> pre, std::complex<double> fault) {
        std::vector<std::pair<double, std::complex<double>>> parts = {{0, pre}, {faultMs, fault}};
        if (clearMs >= 0) parts.push_back({clearMs, pre});
        return sectionsFor(r.t, parts);
    };
    r.analog = {wave(vPre.a, vFault.a), wave(vPre.b, vFault.b), wave(vPre.c, vFault.c),
                wave(iPre.a, iFault.a), wave(iPre.b, iFault.b), wave(iPre.c, iFault.c)};
    r.channels = {channel("VA", "kV", 1), channel("VB", "kV", 2), channel("VC", "kV", 3),
                  channel("IA", "A", 4),  channel("IB", "A", 5),  channel("IC", "A", 6)};
    return r;
}

}  // namespace velmor::protection::test
