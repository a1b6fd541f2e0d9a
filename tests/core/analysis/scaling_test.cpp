// Channel scaling (core/comtrade/scaling.h), kept with the analysis suite.

#include "core/comtrade/scaling.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace velmor::comtrade;

namespace {

// Builds an analog channel with its own primary:secondary ratio; isPrimary tells whether the
// recorded values are already on the primary side.
AnalogChannel channel(std::string name, std::string unit, double primary, double secondary,
                      bool isPrimary) {
    AnalogChannel c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.primary = primary;
    c.secondary = secondary;
    c.isPrimary = isPrimary;
    return c;
}

// A default configuration with only the display mode changed.
ScalingConfig mode(const char* displayMode) {
    ScalingConfig c;
    c.displayMode = displayMode;
    return c;
}

}  // namespace

TEST(Scaling, DefaultConfig) {
    EXPECT_EQ(DEFAULT_SCALING_CONFIG.displayMode, "primary");
    EXPECT_EQ(DEFAULT_SCALING_CONFIG.ctPrimary, 1);
    EXPECT_EQ(DEFAULT_SCALING_CONFIG.vtSecondary, 1);
    EXPECT_FALSE(DEFAULT_SCALING_CONFIG.ratiosFromFile);
    EXPECT_FALSE(DEFAULT_SCALING_CONFIG.mixedRatios);
    EXPECT_FALSE(DEFAULT_SCALING_CONFIG.channelOverrides);
}

TEST(Scaling, ChannelOwnRatio) {
    const AnalogChannel ia = channel("IA", "A", 2000, 1, false);
    // IA is recorded on the secondary side with 2000:1, so showing primary multiplies by 2000 and
    // showing secondary leaves the values alone.
    EXPECT_EQ(getChannelScaleFactor(ia, mode("primary")), 2000);
    EXPECT_EQ(getChannelScaleFactor(ia, mode("secondary")), 1);
    const AnalogChannel va = channel("VA", "V", 400000, 100, true);
    // VA is recorded on the primary side with 400000:100, so showing secondary divides by the
    // ratio of 4000 and showing primary leaves the values alone.
    EXPECT_DOUBLE_EQ(getChannelScaleFactor(va, mode("secondary")), 1.0 / 4000);
    EXPECT_EQ(getChannelScaleFactor(va, mode("primary")), 1);
}

TEST(Scaling, GlobalRatios) {
    ScalingConfig cfg = mode("primary");
    cfg.ctPrimary = 600;
    cfg.ctSecondary = 5;
    // A channel whose own ratio is 1:1 falls back to the global CT ratio, 600 / 5 = 120; a zero
    // secondary gives 1 instead of a division by zero.
    EXPECT_EQ(getChannelScaleFactor(channel("IA", "A", 1, 1, false), cfg), 120);
    cfg.ctSecondary = 0;
    EXPECT_EQ(getChannelScaleFactor(channel("IA", "A", 1, 1, false), cfg), 1);
    // Neither current nor voltage: 1.
    cfg.ctSecondary = 5;
    // A unit that is neither current nor voltage, here Hz, is not scaled.
    EXPECT_EQ(getChannelScaleFactor(channel("F", "Hz", 1, 1, false), cfg), 1);
}

TEST(Scaling, OverrideNeedsThePosition) {
    ScalingConfig cfg = mode("primary");
    cfg.channelOverrides = std::map<int, ChannelRatio>{{3, {1200, 1}}};
    const AnalogChannel ia = channel("IA", "A", 2000, 1, false);
    // Overrides are keyed by channel position and apply only when that position is passed. Without
    // a position, or at another position, the channel's own 2000:1 applies.
    EXPECT_EQ(getChannelScaleFactor(ia, cfg, 3), 1200);
    EXPECT_EQ(getChannelScaleFactor(ia, cfg), 2000);
    EXPECT_EQ(getChannelScaleFactor(ia, cfg, 2), 2000);
    // An override with a zero side is skipped.
    cfg.channelOverrides = std::map<int, ChannelRatio>{{3, {1200, 0}}};
    EXPECT_EQ(getChannelScaleFactor(ia, cfg, 3), 2000);
}

TEST(Scaling, FactorsMapWithInversion) {
    std::vector<AnalogChannel> list{channel("IA", "A", 2000, 1, false),
                                    channel("VA", "V", 1, 1, true)};
    // The third argument lists positions to invert: VA's factor of 1 becomes −1, while IA keeps
    // 2000.
    const auto factors = buildChannelScaleFactors(list, mode("primary"), {1});
    EXPECT_EQ(factors.at(0), 2000);
    EXPECT_EQ(factors.at(1), -1);
}

TEST(Scaling, ExtractMixedRatios) {
    std::vector<AnalogChannel> list{
        channel("IA", "A", 600, 1, false), channel("IB", "A", 600, 1, false),
        channel("IC", "A", 800, 1, false), channel("VA", "kV", 0, 0, true),
        channel("F", "Hz", 5, 1, true)};
    // The first current ratio found, 600:1, becomes the global CT ratio. IC's 800:1 differs, so
    // the ratios are mixed and each current and voltage channel gets an override; the Hz channel
    // gets none.
    const ScalingConfig c = extractScalingConfigFromFile(list);
    EXPECT_EQ(c.displayMode, "primary");
    EXPECT_EQ(c.ctPrimary, 600);
    EXPECT_EQ(c.ctSecondary, 1);
    EXPECT_TRUE(c.ratiosFromFile);
    EXPECT_TRUE(c.mixedRatios);
    ASSERT_TRUE(c.channelOverrides);
    EXPECT_EQ(c.channelOverrides->size(), 4u);  // every current and voltage channel
    EXPECT_EQ(c.channelOverrides->at(2), (ChannelRatio{800, 1}));
    EXPECT_EQ(c.channelOverrides->at(3), (ChannelRatio{1, 1}));  // 0 sides replaced by 1
}

TEST(Scaling, ExtractWithoutRatios) {
    // When every ratio is 1:1 there are no ratios from the file, and the result equals the default
    // configuration.
    std::vector<AnalogChannel> list{channel("IA", "A", 1, 1, false),
                                    channel("VA", "V", 1, 1, false)};
    const ScalingConfig c = extractScalingConfigFromFile(list);
    EXPECT_FALSE(c.ratiosFromFile);
    EXPECT_FALSE(c.mixedRatios);
    EXPECT_FALSE(c.channelOverrides);
    EXPECT_EQ(c, DEFAULT_SCALING_CONFIG);
}

TEST(Scaling, ExtractChannelWithoutRatioMixesBeforeOrAfter) {
    // Without a ratio before the first one found...
    std::vector<AnalogChannel> before{channel("IA", "A", 1, 1, false),
                                      channel("IB", "A", 600, 1, false)};
    EXPECT_TRUE(extractScalingConfigFromFile(before).mixedRatios);
    // ... or after it.
    std::vector<AnalogChannel> after{channel("IA", "A", 600, 1, false),
                                     channel("IB", "A", 1, 1, false)};
    EXPECT_TRUE(extractScalingConfigFromFile(after).mixedRatios);
    // Voltage and current are judged independently.
    std::vector<AnalogChannel> split{channel("IA", "A", 600, 1, false),
                                     channel("VA", "V", 1, 1, false),
                                     channel("IB", "A", 600, 1, false)};
    // VA without a ratio does not make the currents mixed, and the VT ratio stays at 1.
    const ScalingConfig c = extractScalingConfigFromFile(split);
    EXPECT_FALSE(c.mixedRatios);
    EXPECT_TRUE(c.ratiosFromFile);
    EXPECT_EQ(c.vtPrimary, 1);
}

TEST(Scaling, ComputedSignalFactors) {
    const ChannelScaleFactors factors{{0, 4000}, {1, 400}};
    ComputedSignal s;
    s.sourceChannelIndices = {0, 1};
    s.templateType = "active_power";
    // With factors 4000 and 400 on the two sources, active power multiplies them (1.6e6) and fault
    // impedance divides the first by the second (10). Frequency is not scaled, and subtraction
    // takes the first source's factor.
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 1600000);
    s.templateType = "fault_impedance";
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 10);
    s.templateType = "frequency";
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 1);
    s.templateType = "subtraction";
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 4000);
    // No factor map at all gives 1.
    EXPECT_EQ(getComputedSignalScaleFactor(s, nullptr), 1);
    s.sourceChannelIndices = {7, 1};  // a missing factor counts 1
    s.templateType = "reactive_power";
    // Position 7 has no factor and counts as 1, so the reactive power factor is 1 × 400.
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 400);
    const ChannelScaleFactors zero{{0, 5}, {1, 0}};
    s.sourceChannelIndices = {0, 1};
    s.templateType = "impedance_x";
    // A zero divisor factor gives 1 instead of an infinite ratio, and an empty source list also
    // gives 1.
    EXPECT_EQ(getComputedSignalScaleFactor(s, &zero), 1);
    s.sourceChannelIndices.clear();
    EXPECT_EQ(getComputedSignalScaleFactor(s, &factors), 1);
}

TEST(Scaling, NameOverridesToPositions) {
    std::vector<AnalogChannel> list{channel(" IA ", "A", 1, 1, true),
                                    channel("IB", "A", 1, 1, true)};
    // Names are trimmed before matching, so ' IA ' takes position 0; IC matches no channel and is
    // dropped.
    const auto m = mapNameOverridesToIndex({{"IA", {600, 5}}, {"IC", {1, 1}}}, list);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at(0), (ChannelRatio{600, 5}));
}

TEST(Scaling, ArraysMagnitudesPhasorsPeaks) {
    const std::vector<double> v{1, -2, 3};
    std::vector<double> storage;
    const auto same = scaleFloat64Array(std::span<const double>(v), 1, storage);
    // A factor of 1 hands back the input itself, while any other factor returns newly scaled
    // values.
    EXPECT_EQ(same.data(), v.data());  // no copy
    const auto scaled = scaleFloat64Array(std::span<const double>(v), -2, storage);
    EXPECT_EQ(std::vector<double>(scaled.begin(), scaled.end()), (std::vector<double>{-2, 4, -6}));
    // Magnitudes scale by the size of the factor: 5 × |−3| = 15.
    EXPECT_EQ(scaleMagnitude(5, -3), 15);
    // A negative factor adds 180° to the angle and wraps it again: 170 + 180 = 350 becomes −10, 0
    // becomes 180 and −90 becomes 90.
    const ScaledPhasor p = scalePhasor(100, 170, -2);
    EXPECT_EQ(p.magnitude, 200);
    EXPECT_NEAR(p.angle, -10, 1e-12);
    EXPECT_EQ(scalePhasor(1, 0, -1).angle, 180);
    EXPECT_EQ(scalePhasor(1, -90, -1).angle, 90);
    // A negative factor swaps which peak is which: the positive peak becomes −3 × −2 = 6 and the
    // negative peak becomes 5 × −2 = −10.
    const Peaks pk = scalePeaks(5, -3, -2);
    EXPECT_EQ(pk.peakPos, 6);
    EXPECT_EQ(pk.peakNeg, -10);
    const Peaks pk2 = scalePeaks(5, -3, 2);
    EXPECT_EQ(pk2.peakPos, 10);
    EXPECT_EQ(pk2.peakNeg, -6);
}

TEST(Scaling, JsonRoundTrip) {
    ScalingConfig c = mode("secondary");
    c.ctPrimary = 600;
    c.ctSecondary = 5;
    c.mixedRatios = true;
    c.channelOverrides = std::map<int, ChannelRatio>{{2, {800, 1}}};
    const nlohmann::json j = c;
    // Override keys become JSON object keys written as text, and the whole configuration reads
    // back equal.
    EXPECT_EQ(j["channelOverrides"]["2"]["primary"], 800);
    EXPECT_EQ(j.get<ScalingConfig>(), c);
    // An absent override map is left out of the JSON rather than written as null.
    EXPECT_FALSE(nlohmann::json(DEFAULT_SCALING_CONFIG).contains("channelOverrides"));
}
