#include <gtest/gtest.h>

#include <cmath>

#include "core/sim/simulator.h"
#include "test_support.h"

namespace velmor::sim {
namespace {

using testing::angleBetween;
using testing::cyclePhasor;
using testing::sampleAt;

Scenario transformerCase(const std::string& event) {
    Scenario s;
    s.kind = "transformer";
    s.transformer.event = event;
    s.sampleRateHz = 4000;
    s.durationMs = 400;
    return s;
}

struct PhaseShiftCase {
    const char* group;
    double lvLeadsDeg;
};

// Under load the LV current leads the HV current by the vector group's shift,
// and the ampere-turns balance.
TEST(TransformerSimulation, LoadCurrentsShowTheVectorGroupShift) {
    for (const PhaseShiftCase c : {PhaseShiftCase{"Dyn11", 30}, {"Dyn1", -30}, {"YNd11", 30}, {"Yd1", -30}, {"Yy0", 0}, {"Dd0", 0}}) {
        SCOPED_TRACE(c.group);
        Scenario s = transformerCase("through");
        s.fault.enabled = false;
        s.transformer.vectorGroup = c.group;
        const auto r = simulateWithTruth(s);
        EXPECT_EQ(r.truth.event, "none");
        const auto& times = r.recording.samples.timestamps;
        for (int p = 0; p < 3; ++p) {
            const auto hv = cyclePhasor(r.recording.samples.analog[r.truth.currentChannels[p]], times, 50, 4000, times.size());
            const auto lv = cyclePhasor(r.recording.samples.analog[r.truth.lvCurrentChannels[p]], times, 50, 4000, times.size());
            EXPECT_NEAR(angleBetween(lv, hv), c.lvLeadsDeg, 0.5);
            EXPECT_NEAR(std::abs(lv) / std::abs(hv), 132.0 / 33.0, 0.02 * 4);
        }
    }
}

// Energising with residual flux at the voltage zero: the HV currents show the
// high second harmonic, the peaked shape and the near-zero gaps of inrush.
TEST(TransformerSimulation, EnergisationGivesInrush) {
    Scenario s = transformerCase("energisation");
    s.transformer.energiseMs = 50;
    // Phase A at 240° puts the A–B winding voltage at its rising zero, where
    // the flux it drives adds to the +0.7 pu residual flux of that limb.
    s.fault.pointOnWaveDeg = 240;
    const auto r = simulateWithTruth(s);
    EXPECT_EQ(r.truth.event, "energisation");
    // At 50 ms phase A is at 2.5 cycles (180°); 240° follows 60° later.
    const double t0 = r.truth.inceptionMs;
    EXPECT_NEAR(t0, 50 + 60.0 / 360 * 20, 1e-9);
    const auto& times = r.recording.samples.timestamps;
    const double rated = 40e6 / (std::sqrt(3.0) * 132e3);
    int highH2 = 0;
    double meanH2 = 0;
    double largestPeak = 0, largestGap = 0;
    for (int p = 0; p < 3; ++p) {
        const auto& i = r.recording.samples.analog[r.truth.currentChannels[p]];
        // Before energisation: nothing flows.
        for (size_t k = 0; k < sampleAt(times, t0 - 0.3); ++k) ASSERT_LT(std::abs(i[k]), 0.01);
        const size_t end = sampleAt(times, t0 + 40);
        const auto h1 = cyclePhasor(i, times, 50, 4000, end, 1);
        const auto h2 = cyclePhasor(i, times, 50, 4000, end, 2);
        const double ratio = std::abs(h2) / std::abs(h1);
        if (ratio > 0.15) ++highH2;
        meanH2 += ratio / 3;
        double peak = 0;
        for (size_t k = sampleAt(times, t0); k < sampleAt(times, t0 + 80); ++k) peak = std::max(peak, std::abs(i[k]));
        size_t near = 0, count = 0;
        for (size_t k = sampleAt(times, t0); k < sampleAt(times, t0 + 80); ++k, ++count) near += std::abs(i[k]) < 0.08 * peak;
        largestPeak = std::max(largestPeak, peak);
        largestGap = std::max(largestGap, static_cast<double>(near) / count);
    }
    EXPECT_GE(highH2, 2);
    EXPECT_GT(meanH2, 0.25);
    EXPECT_GT(largestPeak, 2 * rated * std::sqrt(2.0));
    EXPECT_GT(largestGap, 0.15);
    // The LV breaker is open: no LV current.
    for (int p = 0; p < 3; ++p) {
        for (double x : r.recording.samples.analog[r.truth.lvCurrentChannels[p]]) ASSERT_LT(std::abs(x), 0.5);
    }
    // The breaker-open input shows the breaker closing.
    const auto& cb = r.recording.samples.digital[2];
    EXPECT_EQ(cb.front(), 1);
    EXPECT_EQ(cb.back(), 0);
}

// An internal fault draws current through the HV winding only; a through
// fault passes through both windings with balanced ampere-turns.
TEST(TransformerSimulation, InternalAndThroughFaults) {
    for (const char* event : {"internal", "through"}) {
        SCOPED_TRACE(event);
        Scenario s = transformerCase(event);
        s.fault.type = FaultType::ABC;
        s.fault.inceptionMs = 100;
        s.protection.tripDelayMs = 200;
        const auto r = simulateWithTruth(s);
        const auto& times = r.recording.samples.timestamps;
        const size_t end = sampleAt(times, 280);
        const double rated = 40e6 / (std::sqrt(3.0) * 132e3);
        for (int p = 0; p < 3; ++p) {
            const auto hv = cyclePhasor(r.recording.samples.analog[r.truth.currentChannels[p]], times, 50, 4000, end);
            const auto lv = cyclePhasor(r.recording.samples.analog[r.truth.lvCurrentChannels[p]], times, 50, 4000, end);
            EXPECT_GT(std::abs(hv), 3 * rated);
            if (std::string(event) == "internal") {
                EXPECT_LT(std::abs(lv) * 33 / 132, 0.02 * std::abs(hv));
            } else {
                EXPECT_NEAR(std::abs(lv) * 33 / 132, std::abs(hv), 0.02 * std::abs(hv));
            }
        }
        EXPECT_FALSE(std::isnan(r.truth.clearanceMs));
        EXPECT_GE(r.truth.clearanceMs, 100 + 200 + 40);
        EXPECT_EQ(r.recording.metadata.channelNames[3], "IA-1");
        EXPECT_EQ(r.recording.metadata.channelNames[6], "IA-2");
    }
}

}  // namespace
}  // namespace velmor::sim
