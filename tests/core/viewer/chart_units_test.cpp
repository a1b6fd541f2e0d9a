/*
 * Tests the axis and readout formatting helpers: choosing an SI prefix for an axis from a
 * magnitude and its base unit, writing tick labels with as many decimals as the tick step needs,
 * formatting hover values with their unit, choosing the decimals of the cursor time tag, and
 * deciding whether single samples are marked. Each test passes plain numbers to one free function
 * and compares what comes back, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/viewer/chart_units.h"

using namespace velmor::viewer;

TEST(ChartUnits, AxisUnitTakesAnSiPrefix) {
    struct Case {
        double magnitude;
        std::string unit;
        AxisUnit expected;
    };
    // A prefix already on the unit is folded in: 400 kV keeps factor 1, 0.2 kV drops to V with
    // factor 1e-3, and 5000 kV climbs to MV with 1e3. Hz and pu never take a prefix, an empty unit
    // can still take "k", and a zero or NaN magnitude falls back to factor 1.
    const Case cases[] = {
        {100000, "V", {1e3, "kV"}},   {1.5e6, "V", {1e6, "MV"}}, {1200, "A", {1e3, "kA"}},
        {999, "A", {1, "A"}},         {0.05, "A", {1e-3, "mA"}}, {2e-5, "A", {1e-6, "\u00b5A"}},
        {400, "kV", {1, "kV"}},       {0.2, "kV", {1e-3, "V"}},  {5000, "kV", {1e3, "MV"}},
        {2e6, "kVA", {1e6, "GVA"}},   {50, "Hz", {1, "Hz"}},     {5000, "pu", {1, "pu"}},
        {100000, "", {1e3, "k"}},     {0.5, "", {1, ""}},        {0, "V", {1, "V"}},
        {std::nan(""), "A", {1, "A"}}};
    for (const auto& c : cases)
        EXPECT_EQ(axisUnitFor(c.magnitude, c.unit), c.expected) << c.magnitude << " " << c.unit;
}

TEST(ChartUnits, TickLabelsHaveTheDecimalsOfTheirStep) {
    const AxisUnit kv{1e3, "kV"};
    EXPECT_EQ(axisTickLabel(100000, 50000, kv), "100");
    EXPECT_EQ(axisTickLabel(-100000, 50000, kv), "-100");
    EXPECT_EQ(axisTickLabel(1500, 500, kv), "1.5");
    EXPECT_EQ(axisTickLabel(1250, 250, kv), "1.25");
    EXPECT_EQ(axisTickLabel(-0.0000001, 50000, kv), "0");  // never "-0"
    // A 500 V step is 0.5 kV, which needs one decimal, so the same tiny negative value reads "0.0"
    // here.
    EXPECT_EQ(axisTickLabel(-0.0000001, 500, kv), "0.0");
    EXPECT_EQ(axisTickLabel(20, 10, AxisUnit{}), "20");
    EXPECT_EQ(axisTickLabel(0.002, 0.001, AxisUnit{1e-3, "mA"}), "2");
}

TEST(ChartUnits, HoverValuesNameTheirUnit) {
    EXPECT_EQ(formatValueWithUnit(100.04, "A"), "100.0 A");
    // -123456.7 V moves to kV and keeps three decimals; the A, Hz and kV cases around it keep one.
    EXPECT_EQ(formatValueWithUnit(-123456.7, "V"), "-123.457 kV");
    EXPECT_EQ(formatValueWithUnit(0.05, "kV"), "50.0 V");
    EXPECT_EQ(formatValueWithUnit(49.96, "Hz"), "50.0 Hz");
    EXPECT_EQ(formatValueWithUnit(7, ""), "7.0");
    EXPECT_EQ(formatValueWithUnit(0, "A"), "0.0 A");
    // A non-finite value shows a dash in place of a number and unit.
    EXPECT_EQ(formatValueWithUnit(std::numeric_limits<double>::infinity(), "A"), "\u2014");
}

TEST(ChartUnits, CursorTagTellsSamplesApartAtDeepZoom) {
    // 10 kHz samples 0.1 ms apart: one decimal while they crowd together,
    // two once they stand apart on screen.
    EXPECT_EQ(cursorTimeDecimals(0.1, 10), 1);
    // The same 0.1 ms period gains a decimal when the second argument grows from 10 to 100.
    EXPECT_EQ(cursorTimeDecimals(0.1, 100), 2);
    EXPECT_EQ(cursorTimeDecimals(1.0 / 4.8, 100), 1);  // 4.8 kHz: 0.2, 0.4, 0.6 … differ
    EXPECT_EQ(cursorTimeDecimals(1.0 / 12.8, 100), 2);
    // Even a tiny period with a huge second argument stops at six decimals; a zero period falls
    // back to one.
    EXPECT_EQ(cursorTimeDecimals(1e-9, 1e12), 6);
    EXPECT_EQ(cursorTimeDecimals(0, 100), 1);
    // Neighbouring samples at the decimals chosen never read the same.
    for (const double period : {0.3, 0.15, 0.078125, 0.0208333}) {
        const int d = cursorTimeDecimals(period, 1000);
        // The smallest step the chosen decimals can show, 10^-d; two neighbouring sample times
        // rounded to it must land on different integers.
        const double unit = std::pow(10.0, -d);
        for (int i = 0; i < 50; ++i)
            EXPECT_NE(std::round(i * period / unit), std::round((i + 1) * period / unit))
                << period << " " << i;
    }
}

TEST(ChartUnits, SamplesAreMarkedWhenFewAreVisible) {
    EXPECT_TRUE(marksSamples(50, 800));
    EXPECT_FALSE(marksSamples(200, 800));
    // Zero visible samples gives no marks, like the 200-sample case.
    EXPECT_FALSE(marksSamples(0, 800));
}
