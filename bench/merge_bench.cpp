// Recording merge benchmark.
//
// Synthesises two recordings of one fault, 1,000,000 samples x 12 analog
// channels each (two three-phase voltage/current sets, 50 Hz at 10 kHz,
// light noise, a 100 ms phase-A-to-ground fault in the middle). Recording B
// started 12.34 ms after A and samples at 8 kHz, so its axis is shifted and
// resampled. Times, per run:
//   align - computeMergeAlignment (timestamps, fault inception + correlation),
//   merge - validateMerge + mergeComtradeFiles onto the 10 kHz axis,
// printing the best and median of the runs (wall time, and the thread's CPU
// time for align + merge).
//
// Usage: velmor_merge_bench [--runs N] [--samples N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "core/library/merge.h"

using namespace velmor;

namespace {

constexpr double PI = 3.14159265358979323846;

// `startMs`: true time of the first sample; the fault starts at true time
// `faultMs`.
comtrade::Recording synthesise(const char* station, size_t samples, double rate, double startMs,
                               double faultMs, unsigned seed) {
    comtrade::Recording r;
    r.metadata.stationName = station;
    r.metadata.deviceId = "BENCH";
    r.metadata.nominalFrequency = 50;
    r.metadata.effectiveSampleRate = rate;
    r.metadata.sampleRates = {{rate, static_cast<long long>(samples)}};
    r.metadata.startTime = 1.7e12 + startMs;
    r.metadata.triggerTime = r.metadata.startTime;
    auto& t = r.samples.timestamps;
    t.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        t[i] = static_cast<double>(i) * 1000.0 / rate;
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 1);
    const char* names[12] = {"VA",  "VB",  "VC",  "IA",  "IB",  "IC",
                             "VA2", "VB2", "VC2", "IA2", "IB2", "IC2"};
    for (int c = 0; c < 12; ++c) {
        comtrade::AnalogChannel ch;
        ch.index = c + 1;
        ch.name = names[c];
        const bool voltage = names[c][0] == 'V';
        ch.unit = voltage ? "kV" : "A";
        r.analogChannels.push_back(ch);
        const int phase = c % 3;
        const double shift = -120.0 * phase * PI / 180;
        std::vector<double> x(samples);
        for (size_t i = 0; i < samples; ++i) {
            const double trueMs = startMs + t[i];
            const double w = 2 * PI * 50 * trueMs / 1000;
            const bool faulted = trueMs >= faultMs && trueMs < faultMs + 100 && phase == 0;
            double amp, ang = shift;
            if (voltage) {
                amp = faulted ? 27 : 90;
            } else {
                amp = faulted ? 2800 : 280;
                ang += (faulted ? -80.0 : -20.0) * PI / 180;
            }
            x[i] = amp * std::cos(w + ang) + (voltage ? 0.05 : 0.5) * noise(gen);
        }
        r.samples.analog.push_back(std::move(x));
    }
    return r;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    size_t samples = 1000000;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (!std::strcmp(argv[k], "--runs"))
            runs = std::max(1, std::atoi(argv[k + 1]));
        if (!std::strcmp(argv[k], "--samples"))
            samples = std::strtoull(argv[k + 1], nullptr, 10);
    }
    const double trueOffset = 12.34;
    const double faultMs = static_cast<double>(samples) / 2 / 10;  // the middle of A
    std::printf("synthesising 2 x %zu samples x 12 channels...\n", samples);
    const auto a = synthesise("NORTH", samples, 10000, 0, faultMs, 1);
    const auto b = synthesise("SOUTH", samples * 8 / 10, 8000, trueOffset, faultMs, 2);
    std::vector<double> align, merge, total, cpu;
    library::AlignmentRecommendation rec;
    size_t mergedSamples = 0;
    for (int r = 0; r < runs; ++r) {
        const double cpu0 = threadCpuSeconds();
        const auto s = std::chrono::steady_clock::now();
        rec = library::computeMergeAlignment(a, b);
        const auto m = std::chrono::steady_clock::now();
        library::MergeOptions o;
        o.alignment = rec.recommended == "fault-inception" ? rec.faultResult : rec.timestampResult;
        o.prefixA = library::generatePrefix(a.metadata, b.metadata, "File1");
        o.prefixB = library::generatePrefix(b.metadata, a.metadata, "File2");
        const auto merged = library::mergeComtradeFiles(a, b, o);
        const auto e = std::chrono::steady_clock::now();
        mergedSamples = merged.samples.size();
        align.push_back(seconds(m - s));
        merge.push_back(seconds(e - m));
        total.push_back(seconds(e - s));
        cpu.push_back(threadCpuSeconds() - cpu0);
    }
    auto report = [](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-8s best %8.3f s   median %8.3f s\n", name, v.front(), v[v.size() / 2]);
    };
    std::printf("%s, offset %.4f ms (true %.4f ms), %zu merged samples x 24 channels\n",
                rec.syncStatus.c_str(), rec.faultResult.offsetMs, trueOffset, mergedSamples);
    report("align", align);
    report("merge", merge);
    report("total", total);
    report("cpu", cpu);
    return 0;
}
