/*
 * Checks chart decimation. `decimatedPointCount` picks a point budget from the sample count, the
 * row count and an acceleration flag. `lttb` thins a series into caller vectors. `MinMaxPyramid`
 * indexes min/max per bucket; it answers range extents and supplies `candidates`. `decimateWindow`
 * uses the pyramid to thin an index window. The tests check that ends, spikes and gaps survive
 * each of these.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/viewer/decimation.h"

using namespace velmor::viewer;

TEST(ChartDecimation, PointBudgets) {
    struct Case {
        size_t n;
        int rows;
        bool accelerated;
        size_t expected;
    };
    // A series shorter than the budget keeps every point (5000 and 1500). With 200 rows both flags
    // give 2000.
    for (const auto& c : std::vector<Case>{{1'000'000, 3, true, 66'666},
                                           {1'000'000, 3, false, 4000},
                                           {1'000'000, 200, true, 2000},
                                           {1'000'000, 200, false, 2000},
                                           {5000, 3, false, 5000},
                                           {8001, 0, false, 4000},
                                           {1500, 1, true, 1500}}) {
        EXPECT_EQ(decimatedPointCount(c.n, c.rows, c.accelerated), c.expected)
            << c.n << " points, " << c.rows << " rows";
    }
}

TEST(ChartDecimation, LttbKeepsEndsSpikesAndGaps) {
    std::vector<double> x(1000), y(1000, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<double>(i);
    // The lone spike at 500 must be kept. The NaN run from 700 to 799 must leave a NaN in the
    // output so the drawn line breaks there.
    y[500] = 10;
    for (size_t i = 700; i < 800; ++i)
        y[i] = NAN;
    std::vector<double> ox, oy;
    lttb(x, y, 50, ox, oy);
    ASSERT_EQ(ox.size(), 50u);
    EXPECT_EQ(ox.front(), 0);
    EXPECT_EQ(ox.back(), 999);
    EXPECT_TRUE(std::is_sorted(ox.begin(), ox.end()));
    EXPECT_NE(std::find(ox.begin(), ox.end(), 500.0), ox.end());
    EXPECT_TRUE(std::any_of(oy.begin(), oy.end(), [](double v) { return std::isnan(v); }));
    // A target above the length returns all 1000 points.
    lttb(x, y, 5000, ox, oy);
    EXPECT_EQ(ox.size(), 1000u);
}

TEST(ChartDecimation, PyramidBucketsKeepTheFirstFiniteExtremes) {
    // One bucket per case: all missing, infinities beside finite values, a
    // repeated minimum and maximum, and signed zeros as the minimum.
    constexpr size_t B = MinMaxPyramid::BASE_BUCKET;
    // Four buckets of B samples each. Bucket 0 is all NaN; bucket 1 has infinities beside -2 and
    // 3; bucket 2 repeats -7 and 9; bucket 3 has +0 before -0 as its minimum.
    std::vector<double> v(4 * B, 1.0);
    std::fill(v.begin(), v.begin() + B, NAN);
    v[B + 3] = INFINITY;
    v[B + 4] = -INFINITY;
    v[B + 10] = -2;
    v[B + 20] = 3;
    v[2 * B + 5] = -7;
    v[2 * B + 9] = -7;
    v[2 * B + 11] = 9;
    v[2 * B + 30] = 9;
    v[3 * B + 6] = 0.0;
    v[3 * B + 8] = -0.0;
    v[3 * B + 40] = 4;
    const MinMaxPyramid pyramid(v);
    std::vector<uint32_t> out;
    // The expected indices are each bucket's first finite extremes. Infinities are skipped. The
    // later copies of -7 and 9 lose. -0.0 at B+8 loses to 0.0 at B+6 because the two compare
    // equal.
    pyramid.candidates(v, 0, v.size(), 4, out);
    for (const uint32_t expected : {B + 10, B + 20, 2 * B + 5, 2 * B + 11, 3 * B + 6, 3 * B + 40})
        EXPECT_NE(std::find(out.begin(), out.end(), expected), out.end()) << expected;
    for (const uint32_t unexpected : {B + 3, B + 4, 2 * B + 9, 2 * B + 30, 3 * B + 8})
        EXPECT_EQ(std::find(out.begin(), out.end(), unexpected), out.end()) << unexpected;
    // The totals ignore the infinities.
    EXPECT_DOUBLE_EQ(pyramid.total().min, -7);
    EXPECT_DOUBLE_EQ(pyramid.total().max, 9);
}

TEST(ChartDecimation, PyramidExtentMatchesScanAndWindowKeepsPeaks) {
    // A fixed seed keeps the random trials reproducible.
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, 1);
    const size_t n = 300'000;
    std::vector<double> t(n), v(n);
    for (size_t i = 0; i < n; ++i) {
        t[i] = i * 0.1;
        v[i] = noise(gen);
    }
    v[123'457] = 50;
    v[200'001] = -60;
    // A NaN in the data must not break the extents.
    v[5] = NAN;
    const MinMaxPyramid pyramid(v);
    EXPECT_DOUBLE_EQ(pyramid.total().max, 50);
    // Bounds range over 0..n inclusive, so empty ranges (a == b) and ranges ending at n are both
    // drawn.
    std::uniform_int_distribution<size_t> pick(0, n);
    for (int trial = 0; trial < 200; ++trial) {
        size_t a = pick(gen), b = pick(gen);
        if (a > b)
            std::swap(a, b);
        Extent scan;
        for (size_t i = a; i < b; ++i)
            scan.add(v[i]);
        const Extent fast = pyramid.extent(v, a, b);
        // An empty range, or one holding only the NaN, leaves both extents invalid.
        ASSERT_EQ(fast.valid, scan.valid);
        if (scan.valid) {
            ASSERT_EQ(fast.min, scan.min) << a << ".." << b;
            ASSERT_EQ(fast.max, scan.max) << a << ".." << b;
        }
    }
    std::vector<double> ox, oy;
    // The window holds both spikes, at 123457 and 200001, and they must come out in the 4000
    // points.
    decimateWindow(t, v, &pyramid, 1000, 290'000, 4000, ox, oy);
    ASSERT_EQ(ox.size(), 4000u);
    EXPECT_EQ(ox.front(), t[1000]);
    // The last point is t[289999], so the window's end index is exclusive.
    EXPECT_EQ(ox.back(), t[289'999]);
    EXPECT_TRUE(std::is_sorted(ox.begin(), ox.end()));
    EXPECT_EQ(*std::max_element(oy.begin(), oy.end()), 50);
    EXPECT_EQ(*std::min_element(oy.begin(), oy.end()), -60);

    const auto [first, last] = indexRange(t, 10.0, 20.0);
    // With t = i × 0.1, 10 ms and 20 ms fall on indices 100 and 200, and the expected last is 201.
    EXPECT_EQ(first, 100u);
    EXPECT_EQ(last, 201u);
    // For this 10 ms span the margin adds 0.5 ms at each end.
    EXPECT_EQ(windowWithMargin(10, 20), (std::pair<double, double>{9.5, 20.5}));
}
