// Fault timing and classification benchmark.
//
// Synthesises a recording of 1,000,000 samples x 12 analog channels (two
// three-phase voltage/current sets, 50 Hz, 10 kHz sampling, light noise,
// a phase-A-to-ground fault of 100 ms in the middle) and times, per run:
//   timing  - detectFaultTiming with the default thresholds,
//   scan    - scanFaultClassification over the window found,
// printing the best and median of the runs (wall time, and the thread's CPU
// time for timing + scan).
//
// Usage: velmor_fault_bench [--runs N] [--samples N]

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"

using namespace velmor;

namespace {

constexpr double PI = 3.14159265358979323846;

struct Bench {
    std::vector<double> t;
    std::vector<std::vector<double>> analog;
    std::vector<comtrade::AnalogChannel> channels;
};

Bench synthesise(size_t samples) {
    Bench b;
    const double rate = 10000;
    b.t.resize(samples);
    for (size_t i = 0; i < samples; ++i) b.t[i] = static_cast<double>(i) * 1000.0 / rate;
    const double faultStart = b.t[samples / 2], faultEnd = faultStart + 100;
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 1);
    const char* names[12] = {"VA", "VB", "VC", "IA", "IB", "IC",
                             "VA2", "VB2", "VC2", "IA2", "IB2", "IC2"};
    for (int c = 0; c < 12; ++c) {
        comtrade::AnalogChannel ch;
        ch.index = c + 1;
        ch.name = names[c];
        const bool voltage = names[c][0] == 'V';
        ch.unit = voltage ? "kV" : "A";
        b.channels.push_back(ch);
        const int phase = c % 3;
        const double shift = -120.0 * phase * PI / 180;
        std::vector<double> x(samples);
        for (size_t i = 0; i < samples; ++i) {
            const double w = 2 * PI * 50 * b.t[i] / 1000;
            const bool faulted = b.t[i] >= faultStart && b.t[i] < faultEnd && phase == 0;
            double amp, ang = shift;
            if (voltage) {
                amp = faulted ? 27 : 90;
            } else {
                amp = faulted ? 2800 : 280;
                ang += (faulted ? -80.0 : -20.0) * PI / 180;
            }
            x[i] = amp * std::cos(w + ang) + (voltage ? 0.05 : 0.5) * noise(gen);
        }
        b.analog.push_back(std::move(x));
    }
    return b;
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time of this thread: what the work costs when other processes share the
// cores (wall time also counts their turns).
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
        if (!std::strcmp(argv[k], "--runs")) runs = std::max(1, std::atoi(argv[k + 1]));
        if (!std::strcmp(argv[k], "--samples")) samples = std::strtoull(argv[k + 1], nullptr, 10);
    }
    std::printf("synthesising %zu samples x 12 channels...\n", samples);
    const Bench b = synthesise(samples);
    std::vector<double> timing, scan, total, cpu;
    protection::FaultTiming ft;
    std::string label = "none";
    for (int r = 0; r < runs; ++r) {
        const double cpu0 = threadCpuSeconds();
        const auto a = std::chrono::steady_clock::now();
        ft = protection::detectFaultTiming(b.analog, b.channels, b.t, 50);
        const auto m = std::chrono::steady_clock::now();
        const auto tl = protection::scanFaultClassification(b.analog, b.channels, b.t, 50, ft);
        const auto e = std::chrono::steady_clock::now();
        timing.push_back(seconds(m - a));
        scan.push_back(seconds(e - m));
        total.push_back(seconds(e - a));
        cpu.push_back(threadCpuSeconds() - cpu0);
        label = tl ? protection::faultTypeLabel(*tl) : "none";
    }
    auto report = [](const char* name, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-8s best %8.3f s   median %8.3f s\n", name, v.front(), v[v.size() / 2]);
    };
    std::printf("window %.1f .. %.1f ms, fault type %s\n", ft.inceptionMs, ft.clearanceMs,
                label.c_str());
    report("timing", timing);
    report("scan", scan);
    report("total", total);
    report("cpu", cpu);
    return 0;
}
