// Per-sample cost of the analysis series on one long channel: 10 million
// samples at 10 kHz of a 50 Hz signal with harmonics and noise (1000 s).
// Outputs are reused between runs (warm memory), so the figures are the
// computation, not the first touch of fresh pages. Best of three runs.
// Usage: velmor_analysis_bench [samples] [name filter]; with a filter only the
// series whose name contains it are timed.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/analysis/computed_signals.h"
#include "core/analysis/harmonics.h"
#include "core/analysis/phasor.h"

namespace an = velmor::analysis;

namespace {

// Reads the calling thread's CPU clock, so time while other processes hold the core is not
// counted; seconds and nanoseconds are combined into one double.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs work the given number of times and returns the shortest CPU time; with zero runs it returns
// the 1e300 start value.
double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const double start = cpuSeconds();
        work();
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t n = argc > 1 ? std::stoul(argv[1]) : 10'000'000;
    const std::string filter = argc > 2 ? argv[2] : "";
    // An empty filter is found in every name, so without a second argument every series is timed.
    auto wanted = [&](const std::string& name) { return name.find(filter) != std::string::npos; };
    const double fs = 10000, f = 50;
    std::vector<double> t(n), a(n), b(n), c(n);
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0, 0.01);
    const double w = 2 * M_PI * f;
    for (size_t k = 0; k < n; ++k) {
        // t is the sample time scaled by 1000, e.g. k = 10000 at fs = 10000 gives 1000.
        t[k] = static_cast<double>(k) * 1000 / fs;
        const double s = static_cast<double>(k) / fs;
        // Channel a carries the fundamental at amplitude 100 plus second and fifth harmonics at 8
        // and 5; each channel takes its own noise draw of deviation 0.01.
        a[k] = 100 * std::cos(w * s) + 8 * std::cos(2 * w * s) + 5 * std::cos(5 * w * s) + noise(rng);
        // b and c are shifted by -2.0944 and +2.0944 rad (about 120 degrees), forming a
        // three-phase set with a for the multi-source cases.
        b[k] = 100 * std::cos(w * s - 2.0944) + noise(rng);
        c[k] = 100 * std::cos(w * s + 2.0944) + noise(rng);
    }
    std::printf("analysis benchmark: %zu samples, %.0f Hz sampling, %.0f Hz signal, thread CPU time, best of 3\n",
                n, fs, f);
    std::printf("%-44s %10s %12s %6s\n", "series", "seconds", "ns/sample", "goal");
    auto report = [&](const std::string& name, double seconds, double channels, double goalNs) {
        // Cost per sample and channel: e.g. 0.2 s over 10 million samples on 2 channels gives
        // 0.2e9 / 1e7 / 2 = 10 ns.
        const double ns = seconds * 1e9 / static_cast<double>(n) / channels;
        std::printf("%-44s %10.3f %12.2f %6s\n", name.c_str(), seconds, ns, ns <= goalNs ? "met" : "MISSED");
    };

    if (wanted("slidingDFT")) {
        an::PhasorSeries phasors;
        // An untimed first call fills phasors, so the timed runs reuse its memory.
        an::slidingDFT(a, t, f, n, phasors);
        report("slidingDFT", bestOf(3, [&] { an::slidingDFT(a, t, f, n, phasors); }), 1, 20);
    }
    if (wanted("calculateRMS")) {
        an::RmsSeries rms;
        an::calculateRMS(a, t, f, rms);
        report("calculateRMS", bestOf(3, [&] { an::calculateRMS(a, t, f, rms); }), 1, 20);
    }

    struct Case {
        const char* type;
        int sources;
    };
    const Case cases[] = {{"envelope", 1},          {"adjusted_envelope", 1}, {"harmonic_extraction", 1},
                          {"frequency", 1},         {"rocof", 1},             {"ct_saturation", 1},
                          {"dc_offset", 1},         {"superimposed_delta_prot", 1},
                          {"positive_sequence_td", 3}, {"active_power", 2},  {"reactive_power", 2},
                          {"fault_impedance", 2},   {"directional_angle", 2}};
    std::vector<double> out;
    an::ComputeScratch scratch;
    for (const auto& cs : cases) {
        const std::string name = std::string("computeSignalData ") + cs.type;
        if (!wanted(name))
            continue;
        std::vector<std::span<const double>> sources = {a, b, c};
        // Keeps the first cs.sources spans: one-source cases get a, two get a and b, three get a,
        // b and c.
        sources.resize(static_cast<size_t>(cs.sources));
        const std::map<std::string, double> params;
        an::computeSignalData(cs.type, sources, t, f, params, {}, out, &scratch);
        // Uses the same out and scratch as the untimed call above, so timed runs work on memory
        // already used.
        const double s = bestOf(3, [&] { an::computeSignalData(cs.type, sources, t, f, params, {}, out, &scratch); });
        // Dividing by the source count compares multi-channel cases per channel sample.
        report(name, s, cs.sources, 20);
    }
    // The trend is timed only when its name passes the filter.
    if (!wanted("calculateHarmonicTrend"))
        return 0;
    const double trend = bestOf(3, [&] { (void)an::calculateHarmonicTrend(a, t, f); });
    // The trend is judged on total seconds, met under 2 s, with no per-sample figure.
    std::printf("%-44s %10.3f %12s %6s\n", "calculateHarmonicTrend", trend, "-", trend < 2 ? "met" : "MISSED");
    return 0;
}
