#pragma once

// Reducing a trace to the points the chart draws: the visible window plus
// 5 % margins, the per-trace point budget, largest-triangle-three-buckets
// selection, and a min/max pyramid built once per channel so that a view of
// millions of samples is reduced in time proportional to the budget, not to
// the window.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velmor::viewer {

// Points per trace: max(2000, floor(200000 ÷ max(1, rows))).
size_t decimationBudget(int rows);

// How many points a trace of n points is drawn with. Without the accelerated
// renderer a trace of more than 8000 points goes down to min(4000, budget);
// otherwise a trace above the budget goes down to the budget.
size_t decimatedPointCount(size_t n, int rows, bool accelerated);

// [a − 5 %, b + 5 %] of the span.
std::pair<double, double> windowWithMargin(double a, double b);

// Indices [first, last) of the sorted times that fall inside [from, to].
std::pair<size_t, size_t> indexRange(std::span<const double> times, double from, double to);

// Largest-triangle-three-buckets on (x, y): keeps the first and last points
// and one point per bucket of the n − 2 in between. Non-finite y values are
// never preferred over finite ones; a bucket of only non-finite values keeps
// its first point, so gaps stay gaps. With threshold ≥ n (or < 3) every
// point is kept.
void lttb(std::span<const double> x, std::span<const double> y, size_t threshold,
          std::vector<double>& outX, std::vector<double>& outY);

// Finite extent of a range of values.
struct Extent {
    double min = 0;
    double max = 0;
    bool valid = false;

    void add(double v) {
        if (!std::isfinite(v))
            return;
        if (!valid) {
            min = max = v;
            valid = true;
        } else {
            if (v < min)
                min = v;
            if (v > max)
                max = v;
        }
    }
    void add(const Extent& other) {
        if (!other.valid)
            return;
        add(other.min);
        add(other.max);
    }
};

// Per-channel min/max pyramid. Level 0 holds, for each run of BASE_BUCKET
// samples, the positions of its smallest and largest finite value; each
// further level merges pairs of the level below. Built once per channel
// (typically on a worker thread); reads are const and thread-safe.
class MinMaxPyramid {
public:
    static constexpr size_t BASE_BUCKET = 64;

    MinMaxPyramid() = default;
    explicit MinMaxPyramid(std::span<const double> values);

    bool empty() const { return m_levels.empty(); }
    const Extent& total() const { return m_total; }

    // Finite extent of values[first, last).
    Extent extent(std::span<const double> values, size_t first, size_t last) const;

    // Candidate positions inside [first, last) that keep every bucket's
    // extremes, in ascending order, at about 2 × wanted points (at least
    // `wanted` buckets). Includes first and last − 1.
    void candidates(std::span<const double> values, size_t first, size_t last, size_t wanted,
                    std::vector<uint32_t>& out) const;

    size_t memoryBytes() const;

private:
    struct Level {
        size_t bucket = 0;  // samples per bucket
        std::vector<uint32_t> minIndex;
        std::vector<uint32_t> maxIndex;
    };
    std::vector<Level> m_levels;
    Extent m_total;
};

// The drawn points of one trace over values[first, last): every point when
// they fit the target, else LTTB, pre-reduced through the pyramid when the
// window holds many times the target.
void decimateWindow(std::span<const double> times, std::span<const double> values,
                    const MinMaxPyramid* pyramid, size_t first, size_t last, size_t target,
                    std::vector<double>& outX, std::vector<double>& outY);

}  // namespace velmor::viewer
