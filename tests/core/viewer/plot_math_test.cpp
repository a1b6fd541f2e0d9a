/*
 * Tests the pure geometry and formatting helpers behind the viewer's charts: round linear and log
 * ticks, range widening, equal-aspect R–X boxes, phasor radius scaling, nearest-point hover
 * search, number text and legend visibility. Most tests run a table of inputs and expected outputs
 * through one helper, so a new case is one more row. NaN is defined once because several tables
 * use it as the invalid input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/viewer/chart_time.h"
#include "core/viewer/plot_legend.h"
#include "core/viewer/plot_math.h"

using namespace velmor::viewer;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A time range a..b drawn over px pixels, with the tick labels expected for it.
struct TickCase {
    double a, b, px;
    std::vector<std::string> labels;
};

}  // namespace

TEST(PlotMath, NiceStepIsOneTwoFive) {
    struct Case {
        double span;
        int intervals;
        double step;
    } cases[] = {
        {636, 10, 100}, {636, 5, 200},   {100, 5, 20}, {100, 4, 50},  {1, 10, 0.1},
        {0.3, 5, 0.1},  {0.03, 2, 0.02}, {7, 1, 10},   {1e6, 3, 5e5}, {100, 0, 100},
        {0, 5, 0},      {-1, 5, 0},      {NaN, 5, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(niceStep(c.span, c.intervals), c.step) << c.span << "/" << c.intervals;
    // Decimals are just enough to show the step: 0.2 needs one, 0.05 needs two.
    EXPECT_EQ(decimalsForStep(100), 0);
    EXPECT_EQ(decimalsForStep(0.5), 1);
    EXPECT_EQ(decimalsForStep(0.2), 1);
    EXPECT_EQ(decimalsForStep(0.05), 2);
    EXPECT_EQ(decimalsForStep(1e-3), 3);
}

TEST(PlotMath, TimeTicksAreRoundValues) {
    // The waveform time scale: 63.6 ms steps become 100 ms ones.
    const TickCase cases[] = {
        {0, 636, 800, {"0", "100", "200", "300", "400", "500", "600"}},
        {-20, 80, 400, {"-20", "0", "20", "40", "60", "80"}},
        {0, 1, 400, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
        {12.34, 12.5, 400, {"12.35", "12.40", "12.45", "12.50"}},
        {-0.3, 0.3, 480, {"-0.3", "-0.2", "-0.1", "0.0", "0.1", "0.2", "0.3"}},
        {500, 0, 160, {"0", "500"}},  // reversed range
        {5, 5, 400, {}},              // empty span
    };
    // Each case checks the labels, one value per label, and that timeScaleTicks returns the same
    // values as timeAxisTicks.
    for (const auto& c : cases) {
        const TimeTicks ticks = timeAxisTicks(c.a, c.b, c.px);
        EXPECT_EQ(ticks.labels, c.labels) << c.a << ".." << c.b;
        EXPECT_EQ(ticks.values.size(), ticks.labels.size());
        EXPECT_EQ(timeScaleTicks(c.a, c.b, c.px), ticks.values);
    }
    // Values are exact multiples: 0.3 is the double 0.3, not 3 × 0.1.
    const auto fine = niceTicks(0, 1, 1000, 80);
    EXPECT_DOUBLE_EQ(fine.step, 0.1);
    EXPECT_EQ(fine.values[3], 0.3);
    // A tiny negative value rounds to zero without a minus sign.
    EXPECT_EQ(formatTick(-0.0001, 2), "0.00");
    // The same rounding as niceStep: 636 / 5 = 127.2 becomes 200.
    EXPECT_DOUBLE_EQ(timeAxisStep(636, 5), 200);
}

// niceRange widens to round ends: 0..97 becomes 0..100 and -3..47 becomes -10..50. A flat range is
// padded, 5..5 to 4.4..5.6 and 0..0 to -1..1, and a NaN end yields 0..1.
TEST(PlotMath, NiceRangeWidensToRoundEnds) {
    struct Case {
        double lo, hi;
        std::pair<double, double> range;
    } cases[] = {
        {0, 97, {0, 100}},  {-3, 47, {-10, 50}}, {0.12, 0.87, {0, 1}},
        {5, 5, {4.4, 5.6}}, {0, 0, {-1, 1}},     {NaN, 1, {0, 1}},
    };
    for (const auto& c : cases) {
        const auto r = niceRange(c.lo, c.hi);
        EXPECT_NEAR(r.first, c.range.first, 1e-9) << c.lo << ".." << c.hi;
        EXPECT_NEAR(r.second, c.range.second, 1e-9) << c.lo << ".." << c.hi;
    }
}

TEST(PlotMath, LogTicksFollowTheDecadeSpan) {
    struct Case {
        double lower, upper;
        std::vector<double> ticks;
    } cases[] = {
        // Within one decade: every mantissa 1–9.
        {80, 700, {80, 90, 100, 200, 300, 400, 500, 600, 700}},
        // Up to two decades: 1, 2, 3, 5.
        {80, 3000, {100, 200, 300, 500, 1000, 2000, 3000}},
        // Beyond: 1, 2, 5. 0.99 × lower and 1.01 × upper still count.
        {80, 30000, {100, 200, 500, 1000, 2000, 5000, 10000, 20000}},
        {101, 2e5, {100, 200, 500, 1000, 2000, 5000, 1e4, 2e4, 5e4, 1e5, 2e5}},
        {0.4, 300, {0.5, 1, 2, 5, 10, 20, 50, 100, 200}},
        {0, 10, {}},
        {10, 10, {}},
    };
    // Sizes are asserted first, so the element loop never indexes past the shorter vector.
    for (const auto& c : cases) {
        const auto ticks = logAxisTicks(c.lower, c.upper);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lower << ".." << c.upper;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_DOUBLE_EQ(ticks[i], c.ticks[i]) << c.lower << ".." << c.upper;
    }
    // Only powers of ten inside the range are kept: 0.002..5000 gives 0.01 up to 1000.
    EXPECT_EQ(logDecadeTicks(0.002, 5000), (std::vector<double>{0.01, 0.1, 1, 10, 100, 1000}));
}

// From 10000 up, labels take a k or M suffix; 5000 and smaller whole values stay plain, and values
// below 1 keep extra digits, 0.5 as "0.50".
TEST(PlotMath, LogTickLabels) {
    struct Case {
        double v;
        const char* label;
    } cases[] = {
        {3e6, "3M"},     {1e6, "1M"},      {2.5e6, "2.5M"}, {50000, "50k"}, {10000, "10k"},
        {5000, "5000"},  {300, "300"},     {1, "1"},        {0.5, "0.50"},  {0.2, "0.20"},
        {0.03, "0.030"}, {0.025, "0.025"}, {1.5, "1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logTickLabel(c.v), c.label) << c.v;
}

TEST(PlotMath, LogRanges) {
    const double values[] = {0.01, NaN, -3, 10, 0};
    const auto r = logAutoRange(values);
    EXPECT_NEAR(std::log10(r.first), -2.15, 1e-12);
    EXPECT_NEAR(std::log10(r.second), 1.15, 1e-12);
    const double single[] = {100};
    EXPECT_NEAR(std::log10(logAutoRange(single).first), 1.9, 1e-12);
    EXPECT_EQ(logAutoRange({}), (std::pair<double, double>{1, 10}));

    // Current axis of the time–current characteristic.
    const double pickups[] = {100, 1000};
    const double currents[] = {2500};
    // The lower end is 0.8 × the smallest pickup (80); the upper is 30 × the largest current, 2500
    // → 75000, or without currents 30 × the largest pickup, 1000 → 30000. With no data the range
    // is 80..3000, and the flag set gives 8..300, or 1.6..300 for a pickup of 2.
    EXPECT_EQ(overcurrentCurrentRange(pickups, currents, false),
              (std::pair<double, double>{80, 75000}));
    EXPECT_EQ(overcurrentCurrentRange(pickups, {}, false), (std::pair<double, double>{80, 30000}));
    EXPECT_EQ(overcurrentCurrentRange({}, {}, false), (std::pair<double, double>{80, 3000}));
    EXPECT_EQ(overcurrentCurrentRange({}, {}, true), (std::pair<double, double>{8, 300}));
    const double small[] = {2};
    EXPECT_EQ(overcurrentCurrentRange(small, {}, true), (std::pair<double, double>{1.6, 300}));
}

// The X span 14 over 400 px gives 0.035 units per pixel; 800 px then need 28 R units, centred on
// 2.5, hence -11.5..16.5.
TEST(PlotMath, EqualAspectHoldsTheWantedBox) {
    struct Case {
        PlotBox wanted;
        double w, h;
        PlotBox fitted;
    } cases[] = {
        // A wide plot widens the R range around its centre.
        {{-5, 10, -4, 10}, 800, 400, {-11.5, 16.5, -4, 10}},
        // A tall plot widens the X range.
        {{-5, 10, -4, 10}, 300, 600, {-5, 10, -12, 18}},
        {{-1, 1, -1, 1}, 500, 500, {-1, 1, -1, 1}},
        // Degenerate inputs come back unchanged.
        {{0, 0, 0, 1}, 500, 500, {0, 0, 0, 1}},
        {{0, 1, 0, 1}, 0, 500, {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        const PlotBox b = fitEqualAspect(c.wanted, c.w, c.h);
        EXPECT_NEAR(b.xMin, c.fitted.xMin, 1e-9);
        EXPECT_NEAR(b.xMax, c.fitted.xMax, 1e-9);
        EXPECT_NEAR(b.yMin, c.fitted.yMin, 1e-9);
        EXPECT_NEAR(b.yMax, c.fitted.yMax, 1e-9);
        // Equal units per pixel are checked only for the non-degenerate cases, since degenerate
        // ones come back unchanged.
        if (c.w > 0 && c.h > 0 && c.wanted.xMax > c.wanted.xMin) {
            EXPECT_NEAR((b.xMax - b.xMin) / c.w, (b.yMax - b.yMin) / c.h, 1e-12);
        }
    }
    EXPECT_EQ(rxDefaultBox(20), (PlotBox{-10, 20, -8, 20}));
}

TEST(PlotMath, PhasorScaling) {
    // 63.5 kV voltages and a 10 kA fault current: currents drawn ×5.08.
    PhasorScale s = phasorScale(63500, 10000, RadialScale::Linear);
    // The gain is 0.8 × 63500 / 10000 = 5.08, and the radius is 1.2 × 63500 = 76200.
    EXPECT_NEAR(s.currentGain, 5.08, 1e-12);
    EXPECT_NEAR(s.radius, 76200, 1e-9);
    EXPECT_EQ(phasorScaleCaption(s, true, true), "Currents scaled x5.08");
    EXPECT_EQ(phasorScaleCaption(s, true, false), "");
    // Currents are drawn times the gain, 10000 → 50800; voltages use their magnitude, so -63500
    // draws as 63500.
    EXPECT_NEAR(phasorLength(10000, true, s), 50800, 1e-9);
    EXPECT_NEAR(phasorLength(-63500, false, s), 63500, 1e-9);
    // The inverse of the current scaling: 0.8 × 76200 = 60960, divided by 5.08, is 12000.
    EXPECT_NEAR(magnitudeAtRadius(0.8 * s.radius, true, s), 12000, 1e-9);
    EXPECT_TRUE(showCurrentLabel(20000, 63500, s));
    EXPECT_FALSE(showCurrentLabel(15000, 63500, s));

    // Current-only: the plot spans ±1.2 × maxI, currents unscaled.
    s = phasorScale(0, 400, RadialScale::Linear);
    EXPECT_DOUBLE_EQ(s.currentGain, 1);
    EXPECT_DOUBLE_EQ(s.radius, 480);
    // With neither voltage nor current, the radius falls back to 10.
    EXPECT_DOUBLE_EQ(phasorScale(0, 0, RadialScale::Linear).radius, 10);

    s = phasorScale(99, 9999, RadialScale::Log);
    // In log mode the radius is 1.2 × log10(1 + 9999) = 4.8, and 99 draws as log10(100) = 2 for
    // voltage and current alike.
    EXPECT_DOUBLE_EQ(s.radius, 4.8);
    EXPECT_DOUBLE_EQ(phasorLength(99, false, s), 2);
    EXPECT_DOUBLE_EQ(phasorLength(99, true, s), 2);
    // Radius 3 maps back to 10^3 − 1 = 999.
    EXPECT_NEAR(magnitudeAtRadius(3, true, s), 999, 1e-9);
    EXPECT_TRUE(showCurrentLabel(1, 99, s));
    EXPECT_EQ(phasorScaleCaption(s, true, true), "Log radial scale: log\u2081\u2080(1 + |p|)");
    EXPECT_DOUBLE_EQ(phasorScale(0, 0, RadialScale::Log).radius, 1);

    struct Corner {
        double angle;
        LabelCorner corner;
    } corners[] = {
        {0, LabelCorner::TopRight},      {89.9, LabelCorner::TopRight},
        {90, LabelCorner::TopLeft},      {180, LabelCorner::BottomLeft},
        {270, LabelCorner::BottomRight}, {-30, LabelCorner::BottomRight},
        {-120, LabelCorner::BottomLeft}, {450, LabelCorner::TopLeft},
        {-1e-17, LabelCorner::TopRight}, {NaN, LabelCorner::TopRight},
    };
    // Angles are taken modulo 360, so 450 acts as 90 and -30 as 330. A quadrant boundary belongs
    // to the next quadrant counter-clockwise, 90 giving TopLeft, and NaN falls to TopRight.
    for (const auto& c : corners)
        EXPECT_EQ(labelCornerForAngle(c.angle), c.corner) << c.angle;
}

TEST(PlotMath, NearestPointAndHoverNumbers) {
    const PixelPoint points[] = {{0, 0}, {10, 0}, {NaN, 5}, {10, 10}, {20, 0}};
    // Only points within 20 px count, and the NaN point is skipped. From (15, 0), indices 1 and 4
    // are both 5 px away, and the first wins.
    EXPECT_EQ(nearestPoint(points, {9, 1}, 20), 1u);
    EXPECT_EQ(nearestPoint(points, {11, 9}, 20), 3u);
    EXPECT_EQ(nearestPoint(points, {15, 0}, 20), 1u);  // tie: the first
    EXPECT_FALSE(nearestPoint(points, {100, 100}, 20));
    EXPECT_FALSE(nearestPoint({}, {0, 0}, 20));

    // Fixed text keeps four significant digits; 2e-6 switches to exponent form, and NaN shows an
    // em dash.
    EXPECT_EQ(formatSignificant(1234.5678), "1235");
    EXPECT_EQ(formatSignificant(0.5), "0.5");
    EXPECT_EQ(formatSignificant(-12.3456), "-12.35");
    EXPECT_EQ(formatSignificant(0), "0");
    EXPECT_EQ(formatSignificant(2e-6), "2.000e-06");
    EXPECT_EQ(formatSignificant(NaN), "\u2014");
}

TEST(PlotLegend, ClickTogglesDoubleClickIsolatesAndRestores) {
    LegendState s = legendAllVisible(4);
    s = legendToggle(s, 1);
    EXPECT_EQ(s.visible, (std::vector<bool>{true, false, true, true}));
    s = legendToggle(s, 1);
    EXPECT_EQ(s, legendAllVisible(4));
    // An index outside the entries returns the state unchanged, as legendIsolate does below.
    EXPECT_EQ(legendToggle(s, 9), s);

    // Double-click isolates; again on the isolated entry restores all.
    s = legendIsolate(s, 2);
    EXPECT_EQ(s.visible, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(legendIsolate(s, 2), legendAllVisible(4));
    // Double-click on another entry isolates that one instead.
    EXPECT_EQ(legendIsolate(s, 0).visible, (std::vector<bool>{true, false, false, false}));
    // A hidden entry that is double-clicked is isolated (shown alone).
    s = legendToggle(legendAllVisible(3), 1);
    EXPECT_EQ(legendIsolate(s, 1).visible, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(legendIsolate(s, 7), s);
}
