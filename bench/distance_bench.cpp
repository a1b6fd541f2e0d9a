// Distance-protection loci benchmark: the six loop impedance loci
// (`computeAllLoopLoci`: six sliding DFTs, one complex division per loop and
// sample) on a generated recording of 1 million samples (6 channels, 50 Hz,
// 4 kHz sampling, a phase-A fault in the middle).
//
// Usage: velmor_distance_bench [--samples N] [--runs R]
// Prints the best and the median wall time over the runs; goal < 0.5 s.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/protection/distance.h"

using namespace velmor::protection;

int main(int argc, char** argv) {
    size_t samples = 1'000'000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--samples") == 0) samples = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    }
    const double fs = 4000, f = 50, pi = std::numbers::pi;
    std::vector<double> t(samples);
    std::vector<std::vector<double>> analog(6, std::vector<double>(samples));
    for (size_t k = 0; k < samples; ++k) {
        const double ts = static_cast<double>(k) / fs;
        t[k] = ts * 1000;
        const bool fault = k > samples / 2;
        for (int p = 0; p < 3; ++p) {
            const double sh = -2 * pi / 3 * p;
            const double vAmp = (fault && p == 0) ? 30000 : 90000;
            const double iAmp = (fault && p == 0) ? 5000 : 500;
            analog[static_cast<size_t>(p)][k] = vAmp * std::cos(2 * pi * f * ts + sh) + 0.001 * (k % 7);
            analog[static_cast<size_t>(p + 3)][k] = iAmp * std::cos(2 * pi * f * ts + sh - 1.2);
        }
    }
    LoopChannelSet ch;
    ch.va.index = 1, ch.vb.index = 2, ch.vc.index = 3, ch.ia.index = 4, ch.ib.index = 5, ch.ic.index = 6;
    const auto k0 = computeK0Factor(10, 80, 30, 75);
    std::vector<double> times;
    double checksum = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const LociMap loci = computeAllLoopLoci(analog, t, f, ch, k0, ALL_LOOPS, 1000, 1000);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(end - start).count());
        checksum += loci.at("AG").x[samples - 1];
    }
    std::sort(times.begin(), times.end());
    std::printf("six loci, %zu samples: best %.3f s, median %.3f s over %d runs (checksum %.3f)\n",
                samples, times.front(), times[times.size() / 2], runs, checksum);
    return 0;
}
