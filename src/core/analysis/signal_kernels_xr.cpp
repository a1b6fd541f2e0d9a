/*
 * Estimates the X/R ratio of a channel from how fast its DC offset decays. halfCycleBlocks cuts
 * the samples (times in ms) into consecutive blocks about half a cycle long, keeping each block's
 * max, min and mid time; a block's DC offset is the absolute midpoint of its max and min. xrRatio
 * finds the block with the largest DC offset, over the whole record or within each fault event the
 * options detect. For every block from there on, it writes xrFit's result for the blocks up to
 * that one onto the block's samples, and leaves other samples at 0.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/analysis/fast_math.h"
#include "core/analysis/phasor.h"
#include "core/analysis/signal_kernels.h"
#include "core/analysis/sliding_core.h"

// X/R ratio from the decay of the DC offset over half-cycle blocks.

namespace velmor::analysis::signal_kernels {

// ---- half-cycle blocks (rules 12, 13) --------------------------------------

std::vector<HalfCycleBlock> halfCycleBlocks(std::span<const double> x, std::span<const double> t,
                                            double f) {
    std::vector<HalfCycleBlock> blocks;
    const size_t n = std::min(x.size(), t.size());
    // Half a period in ms, e.g. f = 50 gives 10 ms.
    const double half = 1000.0 / f / 2;
    size_t l = 0;
    while (l + 1 < n) {
        size_t o = l + 1;
        // A block spans at least half a period, or runs to the last sample, and holds at least two
        // samples; a single sample left at the end joins no block.
        while (o < n - 1 && t[o] < t[l] + half)
            ++o;
        HalfCycleBlock b;
        b.first = l;
        b.last = o;
        b.mid = (t[l] + t[o]) / 2;
        double mx = -std::numeric_limits<double>::infinity(),
               mn = std::numeric_limits<double>::infinity();
        bool nan = false;
        for (size_t k = l; k <= o; ++k) {
            if (std::isnan(x[k]))
                nan = true;
            mx = std::max(mx, x[k]);
            mn = std::min(mn, x[k]);
        }
        // The flag is needed because std::max and std::min ignore a NaN that comes second, so a
        // NaN would otherwise be silently skipped.
        b.max = nan ? NaN : mx;
        b.min = nan ? NaN : mn;
        blocks.push_back(b);
        l = o + 1;
    }
    return blocks;
}

// X/R from the least-squares slope of ln(dc) over blocks[from..to].
double xrFit(const std::vector<HalfCycleBlock>& blocks, size_t from, size_t to, double f) {
    double n = 0, su = 0, sy = 0, suu = 0, suy = 0;
    double firstMid = 0;
    bool haveFirst = false;
    for (size_t j = from; j <= to; ++j) {
        const double dc = std::fabs((blocks[j].max + blocks[j].min) / 2);
        // Offsets at or below 0.01, or NaN, would make the log meaningless; times are measured
        // from the first block used, to keep u small.
        if (!(dc > 0.01))
            continue;
        if (!haveFirst) {
            firstMid = blocks[j].mid;
            haveFirst = true;
        }
        const double u = blocks[j].mid - firstMid, y = std::log(dc);
        n += 1;
        su += u;
        sy += y;
        suu += u * u;
        suy += u * y;
    }
    if (n < 2)
        return 0;
    const double den = n * suu - su * su;
    if (!(std::fabs(den) > 1e-12))
        return 0;
    // Slope of ln(dc) per ms; with dc ∝ exp(−t/τ), τ = −1/slope ms and X/R = 2πf·τ in seconds,
    // e.g. slope −0.02 gives τ = 0.05 s and, at 50 Hz, X/R ≈ 15.7.
    const double slope = (n * suy - su * sy) / den;
    if (!(slope < -1e-6))
        return 0;
    const double xr = (-1 / slope / 1000) * 2 * PI * f;
    // Results that are not finite or lie outside 0..100 give 0, the same as "no fit".
    if (!std::isfinite(xr) || xr < 0 || xr > 100)
        return 0;
    return xr;
}

void xrRatio(std::span<const double> x, std::span<const double> t, double f,
             const ComputeOptions& options, std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    const std::vector<HalfCycleBlock> blocks = halfCycleBlocks(x, t, f);
    if (blocks.empty())
        return;
    auto dcOf = [&](size_t j) { return std::fabs((blocks[j].max + blocks[j].min) / 2); };
    // Per-block fits from the largest-dc block of [from, to] to `to`.
    // Blocks holding NaN are left out of the choice and of the fits.
    auto process = [&](size_t from, size_t to) {
        // to + 1 marks that no block without NaN was found.
        size_t best = to + 1;
        for (size_t j = from; j <= to; ++j)
            if (!std::isnan(dcOf(j)) && (best > to || dcOf(j) > dcOf(best)))
                best = j;
        if (best > to)
            return;
        const double p2p = blocks[best].max - blocks[best].min;
        // The largest offset must be at least 5 % of that block's peak-to-peak, with at least four
        // blocks from it to `to`.
        if (dcOf(best) < 0.05 * p2p || to - best + 1 < 4)
            return;
        for (size_t j = best; j <= to; ++j) {
            // The block `best` alone has one point, so its samples get 0.
            const double v = xrFit(blocks, best, j, f);
            for (size_t k = blocks[j].first; k <= blocks[j].last; ++k)
                out[k] = v;
        }
    };
    std::vector<FaultEvent> events;
    if (options.detectChannelFaultEvents)
        events = options.detectChannelFaultEvents(x, t, f);
    if (events.empty()) {
        process(0, blocks.size() - 1);
        return;
    }
    // End time for events whose clearanceMs is −1.
    const double lastTime = t[std::min(x.size(), t.size()) - 1];
    for (const FaultEvent& e : events) {
        const double end = e.clearanceMs == -1 ? lastTime : e.clearanceMs;
        std::vector<size_t> inside;
        for (size_t j = 0; j < blocks.size(); ++j)
            if (blocks[j].mid >= e.inceptionMs && blocks[j].mid <= end)
                inside.push_back(j);
        // Blocks are in time order, so the indices in `inside` form one contiguous run.
        if (inside.size() < 4)
            continue;
        process(inside.front(), inside.back());
    }
}

}  // namespace velmor::analysis::signal_kernels
