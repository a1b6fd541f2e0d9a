#pragma once

// Internal: the one-pass window machinery behind `slidingDFT` and the
// window-based computed signals.
//
// forEachSlidingDft visits every sample n of a channel with the fundamental
// sums of its window c..n−1 (c advanced while t[c] < t[n] − T, never past n):
//   H = Σ v·cos(ωt), D = Σ v·sin(ωt)   (t in seconds)
// maintained by adding the entering sample and subtracting the leaving ones.
// The sums are recomputed exactly whenever the accumulated rounding could
// exceed 1e-11 of the window's Σ|v| (so they stay within 1e-9 of a direct
// summation) and whenever a non-finite value has left the window. A NaN in
// the window gives NaN sums; an infinity makes the sums be evaluated directly,
// so their signs are those of the direct sum.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "core/analysis/fast_math.h"

namespace velmor::analysis::detail {

// visit(n, scale, H, D) for every n whose window is not short (m = n − c ≥ 2
// and t[n] − t[c] ≥ 0.8 T), with scale = √2 / m (so H·scale and −D·scale are
// the RMS-scaled rectangular parts); skipped(n) for the others. After each
// run of samples, blockDone(first, end) says that first..end−1 have all been
// visited or skipped (the runs cover 0..N−1 in order), so a caller can finish
// them while they are still in cache.
template <class Visit, class Skip, class BlockDone>
void forEachSlidingDft(std::span<const double> values, std::span<const double> t, double f,
                       Visit&& visit, Skip&& skipped, BlockDone&& blockDone) {
    const size_t n = std::min(values.size(), t.size());
    if (n == 0)
        return;
    constexpr size_t B = PhaseSweep::kBlock;
    const double T = 1000.0 / f;
    const double minSpan = 0.8 * T;
    PhaseSweep sweep(t.first(n), 2 * std::numbers::pi * f);
    SampleRing<2> ring;
    double cs[B], sn[B];
    double H = 0, D = 0;
    double absSum = 0;  // Σ|v| over the window's finite values: the scale of H and D
    double peak = 0;    // largest absSum since the last exact summation
    double ops = 0;     // updates since the last exact summation
    // One past the newest sample holding a NaN / an infinity (0: none so far).
    // The window c..n−1 holds one exactly when the mark is above c.
    size_t nanMark = 0, infMark = 0;
    // Samples from this index on entered the running sums after the last exact
    // summation; a non-finite one among them has spoilt the sums.
    size_t anchor = 0;
    size_t c = 0;
    size_t lastM = 0;
    double scale = 0;
    const double* v = values.data();
    const double* tt = t.data();

    auto exactSums = [&](size_t to) {
        H = 0;
        D = 0;
        absSum = 0;
        for (size_t k = c; k < to; ++k) {
            const double x = v[k];
            if (!std::isfinite(x))
                continue;
            const double* slot = ring.slot(k);
            H += slot[0];
            D += slot[1];
            absSum += std::fabs(x);
        }
        peak = absSum;
        ops = 0;
        anchor = to;
    };

    skipped(0);
    // Block by block over the samples that enter the window: sample k enters
    // at step idx = k + 1.
    for (size_t kb = 0; kb + 1 < n; kb += B) {
        const size_t ke = std::min(kb + B, n - 1);
        sweep.fill(kb, ke, cs, sn);
        ring.reserveSpan(c, ke - 1);
        double* ringData = ring.data();
        const size_t mask = ring.mask();
        for (size_t k = kb; k < ke; ++k) {
            const size_t idx = k + 1;
            const double x = v[k];
            const double p = x * cs[k - kb], q = x * sn[k - kb];
            double* slot = ringData + 2 * (k & mask);
            slot[0] = p;
            slot[1] = q;
            H += p;
            D += q;
            const double ax = std::fabs(x);
            absSum += ax <= DBL_MAX ? ax : 0.0;
            peak = std::max(peak, absSum);
            if (!(ax <= DBL_MAX)) [[unlikely]] {
                if (x != x)
                    nanMark = idx;
                else
                    infMark = idx;
            }
            ops += 1;
            const double limit = tt[idx] - T;
            while (c < idx && tt[c] < limit) {
                const double* out = ringData + 2 * (c & mask);
                H -= out[0];
                D -= out[1];
                const double ay = std::fabs(v[c]);
                absSum -= ay <= DBL_MAX ? ay : 0.0;
                ops += 1;
                ++c;
            }
            const size_t m = idx - c;
            if (m < 2 || tt[idx] - tt[c] < minSpan) {
                skipped(idx);
                continue;
            }
            if (m != lastM) {
                lastM = m;
                scale = std::numbers::sqrt2 / double(m);
            }
            const size_t badMark = std::max(nanMark, infMark);
            if (badMark <= c) [[likely]] {
                if (badMark > anchor || ops * DBL_EPSILON * peak > 1e-11 * absSum || !(absSum >= 0))
                    exactSums(idx);
                visit(idx, scale, H, D);
            } else if (nanMark > c) {
                constexpr double nan = std::numeric_limits<double>::quiet_NaN();
                visit(idx, scale, nan, nan);
            } else {
                double h = 0, d = 0;
                for (size_t j = c; j < idx; ++j) {
                    const double* slot = ring.slot(j);
                    h += slot[0];
                    d += slot[1];
                }
                visit(idx, scale, h, d);
            }
        }
        blockDone(kb == 0 ? 0 : kb + 1, ke + 1);
    }
    if (n == 1)
        blockDone(0, 1);
}

// The same without the end-of-run notice.
template <class Visit, class Skip>
void forEachSlidingDft(std::span<const double> values, std::span<const double> t, double f,
                       Visit&& visit, Skip&& skipped) {
    forEachSlidingDft(values, t, f, visit, skipped, [](size_t, size_t) {});
}

}  // namespace velmor::analysis::detail
