#include "core/protection/directional.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace velmor::protection;

namespace {
constexpr double PI = std::numbers::pi;

std::vector<double> sine(const std::vector<double>& t, double peak, double phaseDeg) {
    std::vector<double> x;
    for (double ms : t) x.push_back(peak * std::cos(2 * PI * 50 * ms / 1000 + phaseDeg * PI / 180));
    return x;
}
}  // namespace

TEST(DirectionalTest, EvaluateDirectionMargins) {
    struct Case {
        double currentAngle;
        const char* direction;
        double margin;
        bool lowMarginWarning;
    };
    // RCA 0, voltage at 0°: the relative angle is the current angle.
    const Case cases[] = {
        {75, "INDETERMINATE", 16.67, false},
        {60, "FORWARD", 33.33, false},
        {70, "FORWARD", 22.22, true},
        {-170, "REVERSE", 88.89, false},
        {0, "FORWARD", 100, false},
    };
    for (const auto& c : cases) {
        auto d = evaluateDirection({1, c.currentAngle}, {100, 0}, 0);
        EXPECT_EQ(d.direction, c.direction) << c.currentAngle;
        EXPECT_NEAR(d.marginPercent, c.margin, 1e-9) << c.currentAngle;
        EXPECT_EQ(!d.warnings.empty(), c.lowMarginWarning) << c.currentAngle;
    }
    auto low = evaluateDirection({1, 70}, {100, 0}, 0);
    EXPECT_EQ(low.warnings[0].rfind("Low margin (22.2%). Directional decision is sensitive to CT polarity.", 0), 0u);
    // RCA rotates the characteristic; angles wrap into (−180, 180].
    auto rot = evaluateDirection({2, -150}, {10, 120}, 30);
    EXPECT_NEAR(rot.directionalAngle, 90, 1e-9);
    EXPECT_NEAR(rot.relativeAngle, 60, 1e-9);
    EXPECT_NEAR(rot.torque, 10, 1e-9);
    auto zeroI = evaluateDirection({0, 0}, {1, 0}, 30);
    EXPECT_EQ(zeroI.direction, "INDETERMINATE");
    EXPECT_EQ(zeroI.warnings, std::vector<std::string>{"Zero operating current. No directional decision possible"});
    auto zeroV = evaluateDirection({1, 0}, {0, 0}, 0);
    EXPECT_EQ(zeroV.warnings[0], "Zero polarising voltage. Directional decision unreliable");
    EXPECT_DOUBLE_EQ(wrapAngle(-180), 180);
    EXPECT_DOUBLE_EQ(wrapAngle(540), 180);
    EXPECT_DOUBLE_EQ(wrapAngle(-190), 170);
}

TEST(DirectionalTest, SummaryAndWattmetricPoints) {
    std::vector<DirectionPoint> pts{{0, "FORWARD", 10, 1, 50}, {1, "REVERSE", 170, -1, 50},
                                    {2, "INDETERMINATE", 80, 0.1, 10}, {9, "REVERSE", 0, 0, 0}};
    auto v = summariseDirection(pts, 0, 2);  // equal forward and reverse counts → FORWARD
    EXPECT_EQ(v.direction, "FORWARD");
    EXPECT_EQ(v.totalCycles, 3);
    EXPECT_NEAR(v.percentage, 33.3, 1e-9);
    EXPECT_TRUE(v.isLowConfidence);
    auto none = summariseDirection(pts, 20, 30);
    EXPECT_EQ(none.direction, "INDETERMINATE");
    EXPECT_EQ(none.totalCycles, 0);
    // A 60 % share with mean margin 19 % is low confidence.
    std::vector<DirectionPoint> sixty;
    for (int i = 0; i < 5; ++i) sixty.push_back({double(i), i < 3 ? "FORWARD" : "REVERSE", 0, 0, 19});
    auto s = summariseDirection(sixty, 0, 10);
    EXPECT_DOUBLE_EQ(s.percentage, 60);
    EXPECT_TRUE(s.isLowConfidence);
    std::vector<DirectionPoint> w{{0, "FORWARD", 0, 0.005, 50}, {1, "FORWARD", 0, -0.02, 50}};
    applyWattmetricDirection(w);
    EXPECT_EQ(w[0].direction, "FORWARD");
    EXPECT_EQ(w[1].direction, "REVERSE");
}

TEST(DirectionalTest, PhaseAndEarthFaultOnWaveforms) {
    std::vector<double> t;
    for (int k = 0; k < 400; ++k) t.push_back(k * 0.5);  // 2 kHz, 200 ms
    // Currents lag their phase voltages by 60°: quadrature angle 30° → at RCA 30 dead forward.
    const auto va = sine(t, 100, 0), vb = sine(t, 100, -120), vc = sine(t, 100, 120);
    const auto ia = sine(t, 10, -60), ib = sine(t, 10, -180), ic = sine(t, 10, 60);
    ThreePhaseSamples s{va, vb, vc, ia, ib, ic};
    auto v = phaseFaultWindowVerdict(s, t, 50, 30, 0, 200);
    EXPECT_EQ(v.direction, "FORWARD");
    EXPECT_EQ(v.forwardCount, v.totalCycles);
    EXPECT_FALSE(v.isLowConfidence);
    auto pts = scanDirection(ia, va, t, 50, 0);
    EXPECT_EQ(pts.size(), 9u);  // 20 ms … 180 ms (last sample 199.5 ms), one per cycle
    EXPECT_DOUBLE_EQ(pts.front().timeMs, 20);
    // Earth fault on phase A in front of the relay: VA collapses, so 3V0 points
    // against the pre-fault VA, and the residual current (counted into the
    // line) lags −3V0 by the source angle. Reversing the residual current
    // reverses the verdict; the wattmetric variant agrees.
    const auto vaFault = sine(t, 20, 0);
    const auto ir = sine(t, 5, -75), irBack = sine(t, 5, 105);
    ThreePhaseSamples e{vaFault, vb, vc, ia, ib, ic};
    auto ev = earthFaultWindowVerdict(e, std::span<const double>(ir), t, 50, -45, false, 0, 200);
    EXPECT_EQ(ev.direction, "FORWARD");
    EXPECT_NEAR(ev.meanAngle, -75, 1e-6);
    EXPECT_EQ(earthFaultWindowVerdict(e, std::span<const double>(irBack), t, 50, -45, false, 0, 200).direction,
              "REVERSE");
    const auto irResistive = sine(t, 5, -5);
    EXPECT_EQ(earthFaultWindowVerdict(e, std::span<const double>(irResistive), t, 50, 0, true, 0, 200).direction,
              "FORWARD");
    // Without a residual channel the phase currents' sum gives the same verdict.
    ThreePhaseSamples sum{vaFault, vb, vc, ir, std::vector<double>(t.size()), std::vector<double>(t.size())};
    EXPECT_EQ(earthFaultWindowVerdict(sum, std::nullopt, t, 50, -45, false, 0, 200).direction, "FORWARD");
}

TEST(DirectionalTest, InstantDecisionsResidualsAndEarthing) {
    const Phasor va{63.5, 0}, vb{63.5, -120}, vc{63.5, 120};
    const Phasor ia{5, -60}, ib{5, -180}, ic{5, 60};
    auto inst = phaseFaultDirectionAt(va, vb, vc, ia, ib, ic, 30);
    EXPECT_EQ(inst.overall, "FORWARD");
    EXPECT_NEAR(inst.a.directionalAngle, 30, 1e-9);

    // Phase-A earth fault: VA collapsed to 10 V, IA 100 A lagging 80°.
    const Phasor vaf{10, 0}, iaf{100, -80}, small{0, 0};
    auto q = computeResidualQuantities(vaf, vb, vc, iaf, small, small, std::nullopt, -45, false);
    EXPECT_NEAR(q.residualCurrent.magnitude, 100, 1e-9);
    EXPECT_NEAR(q.zeroSeqCurrent.magnitude, 33.333, 1e-3);
    EXPECT_NEAR(q.residualVoltage.magnitude, 53.5, 1e-9);
    EXPECT_NEAR(q.zeroSeqImpedance.magnitude, (53.5 / 3) / (100.0 / 3), 1e-3);
    EXPECT_EQ(q.decision.direction, "FORWARD");  // 3I0 at −80° against −3V0 at 0°
    EXPECT_NEAR(q.decision.polariseVoltage.angle, 0, 1e-9);
    // A residual channel records 3I0: the same fault seen through one.
    auto viaResidual = computeResidualQuantities(vaf, vb, vc, small, small, small, iaf, -45, false);
    EXPECT_NEAR(viaResidual.residualCurrent.magnitude, 100, 1e-9);
    EXPECT_NEAR(viaResidual.zeroSeqImpedance.magnitude, q.zeroSeqImpedance.magnitude, 1e-9);
    EXPECT_EQ(viaResidual.decision.direction, "FORWARD");
    auto none = computeResidualQuantities(va, vb, vc, ia, ib, ic, std::nullopt, -45, false);
    EXPECT_TRUE(std::isinf(none.zeroSeqImpedance.magnitude));
    // Wattmetric: active power decides; with P0 ≈ 0 the decision is withheld.
    auto watt = computeResidualQuantities(vaf, vb, vc, {100, 90}, small, small, std::nullopt, 0, true);
    EXPECT_EQ(watt.decision.direction, "INDETERMINATE");
    EXPECT_EQ(watt.decision.warnings.back().rfind("Wattmetric P₀ ≈ 0 (", 0), 0u);
    // The faulted feeder carries the earthing path's active current back
    // toward the busbar: 3I0 near −3V0, P0 negative.
    auto wattFwd = computeResidualQuantities(vaf, vb, vc, {100, 10}, small, small, std::nullopt, 0, true);
    EXPECT_LT(wattFwd.zeroSeqActivePower, 0);
    EXPECT_EQ(wattFwd.decision.direction, "FORWARD");
    auto wattRev = computeResidualQuantities(vaf, vb, vc, {100, 170}, small, small, std::nullopt, 0, true);
    EXPECT_EQ(wattRev.decision.direction, "REVERSE");

    // Solid earthing: the earthing path (−V0/I0 at 80°) alone would suggest a
    // coil, but the large earth current and the low |Z0| outweigh it.
    auto earth = inferEarthingType(q, 63.5, 100);
    ASSERT_TRUE(earth);
    EXPECT_EQ(earth->earthingType, "solidly_earthed");
    EXPECT_EQ(earth->presetId, "solidly_earthed_dist");
    EXPECT_EQ(earth->rcaDeg, -45);
    // The earthing path's angle is read from −V0/I0 for a fault in front:
    // resistive through a neutral resistor, inductive through a coil,
    // capacitive in an insulated network.
    struct PathCase { double currentAngle; const char* evidence; };
    for (const PathCase& c : {PathCase{-2, "(resistive → resistance earthing)"},
                              PathCase{-90, "(inductive → Petersen coil)"},
                              PathCase{90, "(capacitive → insulated neutral)"}}) {
        auto path = computeResidualQuantities(vaf, vb, vc, {3, c.currentAngle}, small, small, std::nullopt, 0, false);
        auto inferred = inferEarthingType(path, 63.5, 100);
        ASSERT_TRUE(inferred);
        EXPECT_NE(inferred->evidence.front().find(c.evidence), std::string::npos) << inferred->evidence.front();
    }
    EXPECT_FALSE(inferEarthingType(none, 63.5, 5));
}

TEST(DirectionalTest, NegativeSequenceAndPresets) {
    const Phasor va{63.5, 0}, vb{63.5, -120}, vc{63.5, 120};
    auto balanced = negativeSequenceDirection(va, vb, vc, {5, -30}, {5, -150}, {5, 90});
    EXPECT_EQ(balanced.direction, "INDETERMINATE");
    EXPECT_EQ(balanced.warnings[0], "Negligible V2 and I2. No negative-sequence fault detected");
    // An A-B fault; reversing the currents reverses the decision.
    auto ab = negativeSequenceDirection({40, -20}, {40, -100}, vc, {20, -80}, {20, 100}, {0, 0});
    auto back = negativeSequenceDirection({40, -20}, {40, -100}, vc, {20, 100}, {20, -80}, {0, 0});
    EXPECT_NE(ab.direction, "INDETERMINATE");
    EXPECT_NE(ab.direction, back.direction);
    EXPECT_NEAR(std::abs(ab.angle - back.angle), 180, 1e-6);
    EXPECT_GT(ab.signalStrength, 0);
    EXPECT_EQ(PHASE_FAULT_RCA_PRESETS[0].label, "90°-30° (30° RCA)");
    EXPECT_EQ(findRcaPreset(EARTH_FAULT_RCA_PRESETS, DEFAULT_EARTH_RCA_PRESET)->rcaDeg, -45);
    EXPECT_EQ(parseCustomRca("120"), 95);
    EXPECT_EQ(parseCustomRca("abc"), 0);
}

TEST(DirectionalTest, ComputedSignalDecisions) {
    velmor::comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    for (int k = 0; k < 200; ++k) rec.samples.timestamps.push_back(k * 0.5);
    rec.samples.analog = {sine(rec.samples.timestamps, 10, -60), sine(rec.samples.timestamps, 100, 0)};
    velmor::comtrade::ComputedSignal angle;
    angle.templateType = "directional_angle";
    angle.sourceChannelIndices = {0, 1};
    auto d = computedSignalDirection(rec, {angle}, 80);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rcaDeg, 30);
    EXPECT_NEAR(d->directionalAngle, -60, 1e-6);
    EXPECT_EQ(d->direction, "INDETERMINATE");  // relative −60 − 30 = −90: on the boundary
    angle.params = std::map<std::string, double>{{"rca", -45}};
    EXPECT_NEAR(computedSignalDirection(rec, {angle}, 80)->relativeAngle, -15, 1e-6);
    velmor::comtrade::ComputedSignal p0;
    p0.templateType = "zero_seq_active_power_2ch";
    p0.sourceChannelIndices = {1, 0};  // voltage first, current second
    auto e = zeroSequencePowerSignalDirection(rec, {p0}, 80, -45);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->directionalAngle, 120, 1e-6);  // the current against −V_res
    EXPECT_FALSE(computedSignalDirection(rec, {p0}, 80));
}
