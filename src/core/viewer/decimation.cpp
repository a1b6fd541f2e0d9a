/*
 * Reduces sample traces to drawable points. decimationBudget and decimatedPointCount size the
 * target, and windowWithMargin and indexRange pick the sample window. decimateWindow then runs
 * LTTB on that window directly or, for windows more than eight times the target, first narrows it
 * to the per-bucket extremes held by a MinMaxPyramid. The pyramid also answers finite min/max
 * queries over any range through extent. Its levels store positions, not values, so every query
 * must be given the same values span the pyramid was built from.
 */
#include "core/viewer/decimation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace velmor::viewer {

namespace {

// LTTB over n points read through `at(i)` → (x, y).
template <typename At>
void lttbOver(size_t n, size_t threshold, At at, std::vector<double>& outX,
              std::vector<double>& outY) {
    // The output vectors are overwritten, never appended to.
    outX.clear();
    outY.clear();
    // Fewer than three output points cannot hold the first point, the last point and one bucket.
    // Such thresholds, and thresholds at or above n, copy every point unchanged.
    if (threshold >= n || threshold < 3) {
        outX.reserve(n);
        outY.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            const auto [x, y] = at(i);
            outX.push_back(x);
            outY.push_back(y);
        }
        return;
    }
    outX.reserve(threshold);
    outY.reserve(threshold);
    // Bucket width over the n − 2 interior points. For n = 102 and threshold = 12, every = 10:
    // bucket 0 covers indices 1..10, bucket 9 covers 91..100, and index 101 is kept as the last
    // point.
    const double every = static_cast<double>(n - 2) / static_cast<double>(threshold - 2);
    // ax, ay hold the previously chosen point, which is the fixed vertex A of each triangle; it
    // starts at the first point.
    auto [ax, ay] = at(0);
    outX.push_back(ax);
    outY.push_back(ay);
    for (size_t bucket = 0; bucket < threshold - 2; ++bucket) {
        // The next bucket's mean (the last point for the final bucket).
        const size_t nextFirst = static_cast<size_t>(std::floor((bucket + 1) * every)) + 1;
        const size_t nextLast =
            std::min(static_cast<size_t>(std::floor((bucket + 2) * every)) + 1, n);
        double meanX = 0, meanY = 0;
        size_t count = 0;
        // For the final bucket, nextFirst equals n − 1, so the third vertex is the last point
        // itself.
        if (nextFirst >= n - 1 || nextFirst >= nextLast) {
            std::tie(meanX, meanY) = at(n - 1);
            count = 1;
        } else {
            for (size_t i = nextFirst; i < nextLast; ++i) {
                const auto [x, y] = at(i);
                // Non-finite y values are left out of the mean so that a gap cannot turn the third
                // vertex into NaN. count stays 0 when the whole next bucket is non-finite.
                if (!std::isfinite(y))
                    continue;
                meanX += x;
                meanY += y;
                ++count;
            }
            if (count) {
                meanX /= static_cast<double>(count);
                meanY /= static_cast<double>(count);
            }
        }
        const size_t first = static_cast<size_t>(std::floor(bucket * every)) + 1;
        const size_t last =
            std::min(static_cast<size_t>(std::floor((bucket + 1) * every)) + 1, n - 1);
        size_t chosen = first;
        double best = -1;
        // The area search runs only when both A and the next-bucket mean are finite; otherwise
        // best stays −1.
        if (count && std::isfinite(ay)) {
            for (size_t i = first; i < last; ++i) {
                const auto [x, y] = at(i);
                // This is twice the area of the triangle (A, candidate, mean), taken from the
                // cross product; the factor ½ does not change the ranking. A NaN candidate gives a
                // NaN area, which never compares greater than best, so finite points win.
                const double area = std::abs((ax - meanX) * (y - ay) - (ax - x) * (meanY - ay));
                if (area > best) {
                    best = area;
                    chosen = i;
                }
            }
        }
        // Reached when nothing was compared or every area was NaN. If the bucket has no finite y
        // at all, chosen stays at first.
        if (best < 0) {
            // No comparable point: prefer the first finite one of the bucket.
            for (size_t i = first; i < last; ++i) {
                if (std::isfinite(at(i).second)) {
                    chosen = i;
                    break;
                }
            }
        }
        // The chosen point becomes vertex A for the next bucket.
        std::tie(ax, ay) = at(chosen);
        outX.push_back(ax);
        outY.push_back(ay);
    }
    // The last point is always kept, like the first.
    const auto [lx, ly] = at(n - 1);
    outX.push_back(lx);
    outY.push_back(ly);
}

}  // namespace

// Examples: 4 rows give 50000 points; 200 rows give 1000, which is raised to the 2000 floor. Rows
// ≤ 0 count as 1.
size_t decimationBudget(int rows) {
    return std::max<size_t>(2000, static_cast<size_t>(200000 / std::max(1, rows)));
}

size_t decimatedPointCount(size_t n, int rows, bool accelerated) {
    const size_t budget = decimationBudget(rows);
    // Without acceleration, n = 10000 with budget 50000 gives 4000. n = 8000 is not above the
    // limit, so it stays 8000 when it fits the budget.
    if (!accelerated && n > 8000)
        return std::min<size_t>(4000, budget);
    return n > budget ? budget : n;
}

std::pair<double, double> windowWithMargin(double a, double b) {
    // Example: [100, 200] becomes [95, 205].
    const double margin = 0.05 * (b - a);
    return {a - margin, b + margin};
}

std::pair<size_t, size_t> indexRange(std::span<const double> times, double from, double to) {
    // Both ends are inclusive: times equal to from or to fall inside. When to < from, the
    // upper_bound starting at first yields an empty range.
    const auto first = std::lower_bound(times.begin(), times.end(), from);
    const auto last = std::upper_bound(first, times.end(), to);
    return {static_cast<size_t>(first - times.begin()), static_cast<size_t>(last - times.begin())};
}

void lttb(std::span<const double> x, std::span<const double> y, size_t threshold,
          std::vector<double>& outX, std::vector<double>& outY) {
    // Spans of different lengths are cut to the shorter one.
    const size_t n = std::min(x.size(), y.size());
    lttbOver(
        n, threshold,
        [&](size_t i) {
            return std::pair{x[i], y[i]};
        },
        outX, outY);
}

MinMaxPyramid::MinMaxPyramid(std::span<const double> values) {
    const size_t n = values.size();
    // Empty input leaves no levels, so empty() is true and extent falls back to scanning.
    if (n == 0)
        return;
    Level base;
    base.bucket = BASE_BUCKET;
    // Ceiling division, so the last bucket may be partial: n = 130 gives buckets of 64, 64 and 2
    // samples.
    const size_t buckets = (n + BASE_BUCKET - 1) / BASE_BUCKET;
    base.minIndex.resize(buckets);
    base.maxIndex.resize(buckets);
    constexpr double INF = std::numeric_limits<double>::infinity();
    for (size_t b = 0; b < buckets; ++b) {
        const size_t first = b * BASE_BUCKET;
        const size_t last = std::min(n, first + BASE_BUCKET);
        // The bucket's finite extremes by value first (a branch-free pass in
        // four independent lanes; NaN and ±inf are replaced by the neutral
        // bound), then the first position holding each: the same samples a
        // scan keeping the first strict minimum and maximum picks.
        double low[4] = {INF, INF, INF, INF}, high[4] = {-INF, -INF, -INF, -INF};
        size_t i = first;
        for (; i + 4 <= last; i += 4) {
            for (int k = 0; k < 4; ++k) {
                const double v = values[i + k];
                // fabs(v) < INF is false for ±inf and for NaN, so only finite values reach the
                // lanes.
                const bool finite = std::fabs(v) < INF;
                const double forLow = finite ? v : INF, forHigh = finite ? v : -INF;
                low[k] = forLow < low[k] ? forLow : low[k];
                high[k] = forHigh > high[k] ? forHigh : high[k];
            }
        }
        // The tail of fewer than four samples feeds lane 0 only.
        for (; i < last; ++i) {
            const double v = values[i];
            const bool finite = std::fabs(v) < INF;
            low[0] = finite && v < low[0] ? v : low[0];
            high[0] = finite && v > high[0] ? v : high[0];
        }
        const double lowest = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
        const double highest = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
        // A bucket with no finite value keeps both positions at its first sample. The merges above
        // and Extent::add test finiteness, so such a bucket never contributes a value.
        size_t lo = first, hi = first;
        const bool found = lowest != INF;
        if (found) {
            // Each loop stops inside the bucket, because the extreme was taken from it.
            while (values[lo] != lowest)
                ++lo;
            while (values[hi] != highest)
                ++hi;
            // total() gathers only finite bucket extremes, which gives the whole channel's finite
            // range.
            m_total.add(lowest);
            m_total.add(highest);
        }
        base.minIndex[b] = static_cast<uint32_t>(lo);
        base.maxIndex[b] = static_cast<uint32_t>(hi);
    }
    m_levels.push_back(std::move(base));
    // Levels are added until a single bucket spans everything: 3 base buckets give levels of 3, 2
    // and 1 entries.
    while (m_levels.back().minIndex.size() > 1) {
        const Level& below = m_levels.back();
        Level up;
        up.bucket = below.bucket * 2;
        const size_t count = (below.minIndex.size() + 1) / 2;
        up.minIndex.resize(count);
        up.maxIndex.resize(count);
        for (size_t b = 0; b < count; ++b) {
            uint32_t lo = below.minIndex[2 * b], hi = below.maxIndex[2 * b];
            // An odd trailing bucket is carried up unchanged. On ties the left position wins,
            // because only a strictly smaller or larger value replaces it. A non-finite left side
            // is replaced by the right one.
            if (2 * b + 1 < below.minIndex.size()) {
                const uint32_t lo2 = below.minIndex[2 * b + 1], hi2 = below.maxIndex[2 * b + 1];
                if (!std::isfinite(values[lo]) ||
                    (std::isfinite(values[lo2]) && values[lo2] < values[lo]))
                    lo = lo2;
                if (!std::isfinite(values[hi]) ||
                    (std::isfinite(values[hi2]) && values[hi2] > values[hi]))
                    hi = hi2;
            }
            up.minIndex[b] = lo;
            up.maxIndex[b] = hi;
        }
        m_levels.push_back(std::move(up));
    }
}

Extent MinMaxPyramid::extent(std::span<const double> values, size_t first, size_t last) const {
    Extent e;
    last = std::min(last, values.size());
    if (first >= last)
        return e;
    // Ranges shorter than two base buckets are scanned directly.
    if (m_levels.empty() || last - first < 2 * BASE_BUCKET) {
        for (size_t i = first; i < last; ++i)
            e.add(values[i]);
        return e;
    }
    // b0 rounds first up and b1 rounds last down to whole buckets. For first 10 and last 300:
    // samples 10..63 and 256..299 are scanned, and buckets 1..3 (samples 64..255) come from the
    // pyramid.
    size_t b0 = (first + BASE_BUCKET - 1) / BASE_BUCKET;
    size_t b1 = last / BASE_BUCKET;
    for (size_t i = first; i < std::min(last, b0 * BASE_BUCKET); ++i)
        e.add(values[i]);
    for (size_t i = std::max(first, b1 * BASE_BUCKET); i < last; ++i)
        e.add(values[i]);
    // Bottom-up walk over the levels, as in a segment tree.
    for (size_t level = 0; level < m_levels.size() && b0 < b1; ++level) {
        const Level& l = m_levels[level];
        auto take = [&](size_t b) {
            e.add(values[l.minIndex[b]]);
            e.add(values[l.maxIndex[b]]);
        };
        // At the top level the remaining buckets are taken one by one, since there is no level
        // above to merge into.
        if (level + 1 == m_levels.size()) {
            for (size_t b = b0; b < b1; ++b)
                take(b);
            break;
        }
        // An odd left bound or an odd right end cannot pair at the next level. That bucket is
        // taken here and the bound moved inward before both are halved.
        if (b0 & 1)
            take(b0++);
        if (b1 & 1)
            take(--b1);
        b0 /= 2;
        b1 /= 2;
    }
    return e;
}

void MinMaxPyramid::candidates(std::span<const double> values, size_t first, size_t last,
                               size_t wanted, std::vector<uint32_t>& out) const {
    out.clear();
    last = std::min(last, values.size());
    if (first >= last)
        return;
    const size_t span = last - first;
    const Level* chosen = nullptr;
    // Levels grow in bucket size, so the last match is the coarsest level with at least `wanted`
    // buckets over the span. For span 1000000 and wanted 2000, bucket 256 gives 3906 buckets while
    // 512 gives only 1953, so 256 is chosen.
    for (const Level& l : m_levels) {
        if (span / l.bucket >= std::max<size_t>(wanted, 1))
            chosen = &l;
    }
    // When even the base level has too few buckets, every index is returned.
    if (!chosen) {
        for (size_t i = first; i < last; ++i)
            out.push_back(static_cast<uint32_t>(i));
        return;
    }
    const size_t b = chosen->bucket;
    const size_t b0 = (first + b - 1) / b;
    const size_t b1 = last / b;
    out.reserve(2 * (b1 - b0) + 4);
    auto pushEdge = [&](size_t from, size_t to) {
        // A partial bucket at an edge: its own extremes, found by a scan.
        if (from >= to)
            return;
        size_t lo = from, hi = from;
        for (size_t i = from; i < to; ++i) {
            if (!std::isfinite(values[i]))
                continue;
            if (!std::isfinite(values[lo]) || values[i] < values[lo])
                lo = i;
            if (!std::isfinite(values[hi]) || values[i] > values[hi])
                hi = i;
        }
        // The edge's start, its extremes in time order and its end are appended. Any index not
        // beyond out.back() is skipped, so the list stays strictly ascending with no duplicates.
        for (const size_t i : {from, std::min(lo, hi), std::max(lo, hi), to - 1}) {
            if (out.empty() || out.back() < i)
                out.push_back(static_cast<uint32_t>(i));
        }
    };
    pushEdge(first, std::min(last, b0 * b));
    for (size_t k = b0; k < b1; ++k) {
        const uint32_t lo = chosen->minIndex[k], hi = chosen->maxIndex[k];
        // Each whole bucket adds its min and max in time order, with the same ascending check.
        const uint32_t i1 = std::min(lo, hi), i2 = std::max(lo, hi);
        if (out.empty() || out.back() < i1)
            out.push_back(i1);
        if (out.back() < i2)
            out.push_back(i2);
    }
    pushEdge(std::max(first, b1 * b), last);
    // Ensures last − 1 closes the list even when the right edge was empty.
    if (out.back() != last - 1)
        out.push_back(static_cast<uint32_t>(last - 1));
}

size_t MinMaxPyramid::memoryBytes() const {
    size_t bytes = 0;
    for (const Level& l : m_levels)
        bytes += (l.minIndex.capacity() + l.maxIndex.capacity()) * sizeof(uint32_t);
    return bytes;
}

void decimateWindow(std::span<const double> times, std::span<const double> values,
                    const MinMaxPyramid* pyramid, size_t first, size_t last, size_t target,
                    std::vector<double>& outX, std::vector<double>& outY) {
    // The window is clamped to the shorter of times and values; an empty window yields empty
    // outputs.
    last = std::min({last, times.size(), values.size()});
    if (first >= last) {
        outX.clear();
        outY.clear();
        return;
    }
    const size_t n = last - first;
    // The pyramid is used only above eight times the target: a target of 2000 needs more than
    // 16000 samples.
    if (pyramid && !pyramid->empty() && n > 8 * target) {
        std::vector<uint32_t> picks;
        pyramid->candidates(values, first, last, target, picks);
        // Gather once: the picks lie far apart in memory, and LTTB reads
        // each point several times.
        std::vector<double> px(picks.size()), py(picks.size());
        for (size_t i = 0; i < picks.size(); ++i) {
            px[i] = times[picks[i]];
            py[i] = values[picks[i]];
        }
        // The picks include first and last − 1, so LTTB on them keeps the window's end points.
        lttb(px, py, target, outX, outY);
        return;
    }
    // Reads the window in place through the first offset instead of copying it.
    lttbOver(
        n, target,
        [&](size_t i) {
            return std::pair{times[first + i], values[first + i]};
        },
        outX, outY);
}

}  // namespace velmor::viewer
