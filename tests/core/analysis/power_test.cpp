/*
 * Exercises the power analysis end to end: per-phase complex power from one voltage and one
 * current phasor, three-phase totals, automatic and saved pairing of voltage with current
 * channels, and instant and curve evaluation over synthetic recordings built with test_signals.h.
 * The usual path is resolvePowerConfig, then activePowerPairs, then computePowerAt or
 * computePowerCurves. PowerInputs carries the recording, the per-position scale factors and the
 * nominal frequency along that path. The two helpers below fill only the fields these calls read
 * here: channel name and unit, plus the recording's analog arrays and timestamps, where the array
 * at position i belongs to channel i.
 */
#include "core/analysis/power.h"

#include <gtest/gtest.h>

#include <cmath>

#include "test_signals.h"

using namespace velmor::analysis;
using namespace velmor::analysis::testing;
using velmor::comtrade::AnalogChannel;
using velmor::comtrade::ChannelScaleFactors;
using velmor::comtrade::Recording;

namespace {

AnalogChannel ch(std::string name, std::string unit) {
    AnalogChannel c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    return c;
}

Recording recording(std::vector<AnalogChannel> channels, std::vector<std::vector<double>> analog,
                    std::vector<double> t) {
    Recording r;
    r.analogChannels = std::move(channels);
    r.samples.analog = std::move(analog);
    r.samples.timestamps = std::move(t);
    return r;
}

}  // namespace

TEST(Power, PerPhaseExample) {
    // 63.5 kV at 0° with 400 A at −30° gives S = 63.5e3 × 400 = 25.4e6 VA, P = S·cos 30° ≈
    // 21.997e6, Q = S·sin 30° = 12.7e6 and pf ≈ 0.866; φ is the voltage angle minus the current
    // angle, 0 − (−30) = 30, so a current behind the voltage is lagging.
    const PowerResult r = calculatePhasePower({63.5, 0}, "kV", {400, -30}, "A");
    EXPECT_NEAR(r.S, 25.4e6, 1);
    EXPECT_NEAR(r.P, 22.0e6, 0.01e6);
    EXPECT_NEAR(r.Q, 12.7e6, 1);
    EXPECT_NEAR(r.pf, 0.866, 0.0005);
    EXPECT_EQ(r.leadLag, "lagging");
    EXPECT_NEAR(r.phi, 30, 1e-9);
    // P ≈ 21.997e6 W, kept to two decimals of megawatts, gives 22.00 MW.
    EXPECT_EQ(formatWithPrefix(r.P, "W"), "22.00 MW");
}

TEST(Power, LeadingAndUnity) {
    // The current is 40° ahead of the voltage, so φ = 0 − 40 = −40, Q = S·sin φ is negative, and
    // the result is leading.
    const PowerResult lead = calculatePhasePower({100, 0}, "V", {1, 40}, "A");
    EXPECT_LT(lead.Q, 0);
    EXPECT_EQ(lead.leadLag, "leading");
    EXPECT_NEAR(lead.phi, -40, 1e-9);
    // φ = 10 − 10.05 = −0.05° still counts as unity, so a small band around zero is classed unity
    // rather than leading.
    const PowerResult unity = calculatePhasePower({100, 10}, "V", {1, 10.05}, "A");
    EXPECT_EQ(unity.leadLag, "unity");
    // φ is brought into [−180, 180).
    EXPECT_NEAR(calculatePhasePower({1, 170}, "V", {1, -170}, "A").phi, -20, 1e-9);
    // 90 − (−90) = 180 comes back as −180, so 180 is the end of the range that is excluded.
    EXPECT_NEAR(calculatePhasePower({1, 90}, "V", {1, -90}, "A").phi, -180, 1e-9);
    // A zero voltage magnitude makes S zero, and pf is then reported as 0.
    EXPECT_EQ(calculatePhasePower({0, 0}, "V", {1, 0}, "A").pf, 0);
    // Unit prefixes scale values: m gives 0.001, and an upper-case K is still taken as kilo.
    EXPECT_EQ(unitMultiplier("mA"), 0.001);
    EXPECT_EQ(unitMultiplier("KA"), 1000);
    EXPECT_EQ(unitMultiplier("A"), 1);
}

TEST(Power, ThreePhaseTotals) {
    PowerResult a, b, c;
    // Totals sum P and Q over the given phases: P = 3e6 and Q = 0.5e6 − 0.5e6 + 0 = 0, so S = √(P²
    // + Q²) = 3e6, pf = 1, φ = 0 and the result is unity.
    a.P = b.P = c.P = 1e6;
    a.Q = 0.5e6;
    b.Q = -0.5e6;
    c.Q = 0;
    const auto t = calculateThreePhaseTotals({a, b, c});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->P, 3e6);
    EXPECT_EQ(t->Q, 0);
    EXPECT_EQ(t->S, 3e6);
    EXPECT_EQ(t->pf, 1);
    EXPECT_EQ(t->leadLag, "unity");
    EXPECT_EQ(t->phi, 0);
    // With every phase absent there is no total; otherwise absent phases are skipped, so one
    // present phase gives its own P as the total.
    EXPECT_FALSE(calculateThreePhaseTotals({std::nullopt, std::nullopt}));
    const auto partial = calculateThreePhaseTotals({a, std::nullopt});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->P, 1e6);
}

TEST(Power, AutomaticPairing) {
    // Two voltages of phase A pair with the same current.
    const auto p = autoPairPowerChannels(
        {ch("VB", "V"), ch("VA", "V"), ch("IA", "A"), ch("VA2", "V"), ch("IB", "A")});
    EXPECT_EQ(p.mode, "phase-to-ground");
    ASSERT_EQ(p.lnPairs.size(), 3u);
    EXPECT_EQ(p.lnPairs[0].voltage.name, "VA");
    EXPECT_EQ(p.lnPairs[1].voltage.name, "VA2");
    EXPECT_EQ(p.lnPairs[1].current.name, "IA");
    EXPECT_EQ(p.lnPairs[2].phase, "B");
    EXPECT_EQ(p.lnPairs[2].voltage.index, 0);
    // Line-to-line with two voltages.
    const auto ll = autoPairPowerChannels(
        {ch("VAB", "kV"), ch("VBC", "kV"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")});
    // Two line-to-line voltages with three currents select line-to-line mode; llConfig holds
    // channel names and leaves the unrecorded VCA empty.
    EXPECT_EQ(ll.mode, "line-to-line");
    ASSERT_TRUE(ll.llConfig);
    EXPECT_EQ(*ll.llConfig->vAB, "VAB");
    EXPECT_FALSE(ll.llConfig->vCA);
    EXPECT_EQ(*ll.llConfig->iC, "IC");
    // One line-to-line voltage with one current is not enough for line-to-line mode, and there is
    // no phase-to-ground voltage, so the result is phase-to-ground with no pairs.
    const auto none = autoPairPowerChannels({ch("VAB", "kV"), ch("IA", "A")});
    EXPECT_EQ(none.mode, "phase-to-ground");
    EXPECT_TRUE(none.lnPairs.empty());
}

TEST(Power, WorkingConfiguration) {
    const std::vector<AnalogChannel> channels{ch("VA", "V"), ch("IA", "A"), ch("VB", "V"),
                                              ch("IB", "A")};
    // Without a saved configuration the automatic pairs are used: VA with IA and VB with IB.
    WorkingPowerConfig w = resolvePowerConfig(std::nullopt, channels);
    EXPECT_EQ(w.mode, "phase-to-ground");
    EXPECT_TRUE(w.autoPairs);
    EXPECT_EQ(w.lnPairs.size(), 2u);
    // An automatic working configuration writes no lnPairs, so pairing is worked out again from
    // the channels on the next load.
    EXPECT_FALSE(makePowerConfig(w, {}, "3φ").lnPairs);
    PowerConfig saved;
    saved.lnPairs = std::vector<LNPairConfig>{{"B", "VB", "IA"}, {"C", "VC", "IC"}};
    // Saved pairs are matched by channel name. Pairs that name a missing channel are dropped,
    // while the B/VB/IA pair is kept as saved, with IA found at position 1.
    w = resolvePowerConfig(saved, channels);
    EXPECT_FALSE(w.autoPairs);
    ASSERT_EQ(w.lnPairs.size(), 1u);  // VC/IC no longer exist
    EXPECT_EQ(w.lnPairs[0].current.index, 1);
    // Once pairs are not automatic they are written back by name, exactly as saved.
    EXPECT_EQ(makePowerConfig(w, {}, "B").lnPairs->at(0), (LNPairConfig{"B", "VB", "IA"}));
    saved.lnPairs = std::vector<LNPairConfig>{{"C", "VC", "IC"}};
    w = resolvePowerConfig(saved, channels);
    EXPECT_TRUE(w.autoPairs);  // none left: the automatic pairs
    EXPECT_EQ(w.lnPairs.size(), 2u);
    // A saved voltage mode is taken as it is, even though these channel names are phase-to-ground
    // ones.
    saved.voltageMode = "line-to-line";
    EXPECT_EQ(resolvePowerConfig(saved, channels).mode, "line-to-line");
    // With A and B taken, the proposal is phase C using the first voltage channel in the list, VA;
    // with no current channel at all there is nothing to propose.
    const auto next = nextPowerPair(w.lnPairs, channels);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->phase, "C");
    EXPECT_EQ(next->voltage.name, "VA");
    EXPECT_FALSE(nextPowerPair({}, {ch("VA", "V")}));
}

TEST(Power, PhaseToGroundAtInstantWithScaling) {
    // 400 samples at 1 kHz span 0–399 ms, which is 20 samples per 50 Hz cycle.
    const auto t = uniformTimes(400, 1000);
    // Peaks of 63.5√2 kV and 4√2 A are 63.5 kV and 4 A RMS; the factor of 100 at position 1 turns
    // the current into 400 A, which matches the per-phase example with S = 25.4e6 VA.
    auto rec = recording({ch("VA", "kV"), ch("IA", "A")},
                         {sample(t, cosine(63.5 * std::sqrt(2.0), 50)),
                          sample(t, cosine(4 * std::sqrt(2.0), 50, -30))},
                         t);
    const ChannelScaleFactors factors{{1, 100}};  // CT 100:1 shown in primary
    const PowerInputs in{rec, factors, 50};
    const WorkingPowerConfig w = resolvePowerConfig(std::nullopt, rec.analogChannels);
    const auto pairs = activePowerPairs(w, rec.analogChannels);
    // Evaluated at 200, which here is both sample 200 and 200 ms; with a single pair the total
    // equals that phase.
    const PowerSnapshot s = computePowerAt(in, w, pairs, 200);
    ASSERT_EQ(s.perPhase.size(), 1u);
    ASSERT_TRUE(s.perPhase[0]);
    EXPECT_NEAR(s.perPhase[0]->S, 25.4e6, 1e-3);
    EXPECT_NEAR(s.total->P, 25.4e6 * std::cos(PI / 6), 1e-3);
    // An inverted current (factor −100) turns the power around.
    const ChannelScaleFactors inverted{{1, -100}};
    // A negative factor flips the current's sign, a 180° shift, so P changes sign while its size
    // stays the same.
    const PowerInputs in2{rec, inverted, 50};
    EXPECT_NEAR(computePowerAt(in2, w, pairs, 200).total->P, -25.4e6 * std::cos(PI / 6), 1e-3);
}

TEST(Power, LineToLineDerivation) {
    // The phase-neutral voltages are 100 V RMS at 0°, −120° and 120°, so VAB = 100√3 at 30° and
    // VBC = 100√3 at −90°. Each 10 A current lags its phase voltage by 20° (−20, −140, 100),
    // giving P = 100 × 10 × cos 20° ≈ 939.7 W per phase.
    const auto t = uniformTimes(400, 1000);
    const double s3 = std::sqrt(3.0), r2 = std::sqrt(2.0);
    // Phase-neutral 100 V RMS balanced; only VAB and VBC recorded.
    auto rec =
        recording({ch("VAB", "V"), ch("VBC", "V"), ch("IA", "A"), ch("IB", "A"), ch("IC", "A")},
                  {sample(t, cosine(100 * s3 * r2, 50, 30)),
                   sample(t, cosine(100 * s3 * r2, 50, -90)), sample(t, cosine(10 * r2, 50, -20)),
                   sample(t, cosine(10 * r2, 50, -140)), sample(t, cosine(10 * r2, 50, 100))},
                  t);
    const ChannelScaleFactors none;
    const PowerInputs in{rec, none, 50};
    WorkingPowerConfig w = resolvePowerConfig(std::nullopt, rec.analogChannels);
    ASSERT_EQ(w.mode, "line-to-line");
    auto pairs = activePowerPairs(w, rec.analogChannels);
    ASSERT_EQ(pairs.size(), 3u);
    // The phase A voltage is the derived one named DERIVED_VAN, and it takes its unit from the
    // line-to-line channels.
    EXPECT_EQ(pairs[0].voltage.name, DERIVED_VAN);
    EXPECT_EQ(pairs[0].voltage.unit, "V");
    EXPECT_EQ(*pairs[2].voltageType, "derived-from-line-to-line");
    const PowerSnapshot s = computePowerAt(in, w, pairs, 150);
    for (const auto& p : s.perPhase) {
        ASSERT_TRUE(p);
        EXPECT_NEAR(p->P, 1000 * std::cos(20 * PI / 180), 1e-6);
        EXPECT_NEAR(p->phi, 20, 1e-9);
    }
    // Removing IC leaves two rows.
    w.llConfig.iC.reset();
    pairs = activePowerPairs(w, rec.analogChannels);
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(powerScopes(pairs), (std::vector<std::string>{"3φ", "A", "B"}));
    EXPECT_EQ(effectivePowerScope("C", pairs), "3φ");
    EXPECT_EQ(effectivePowerScope("B", pairs), "B");
    // No unit-giving L-L channel: no pairs.
    w.llConfig.vAB = "gone";
    EXPECT_TRUE(activePowerPairs(w, rec.analogChannels).empty());
}

TEST(Power, CurvesStrideAndDelta) {
    // These three cases fit a stride of ⌈n / 1200⌉, which keeps a curve at about 1200 points or
    // fewer.
    EXPECT_EQ(powerCurveStride(1200), 1u);
    EXPECT_EQ(powerCurveStride(5000), 5u);
    EXPECT_EQ(powerCurveStride(1201), 2u);
    const auto t = uniformTimes(5000, 1000);
    auto rec = recording({ch("VA", "V"), ch("IA", "A")},
                         {sample(t, cosine(100, 50)), sample(t, cosine(10, 50))}, t);
    const ChannelScaleFactors none;
    const PowerInputs in{rec, none, 50};
    const WorkingPowerConfig w = resolvePowerConfig(std::nullopt, rec.analogChannels);
    const auto curves = computePowerCurves(in, w, activePowerPairs(w, rec.analogChannels));
    // 5000 samples with stride 5 give 1000 points; point 1 is sample 5, at 5 ms.
    ASSERT_EQ(curves.size(), 1000u);
    EXPECT_EQ(curves[1].timeMs, 5);
    ASSERT_TRUE(curves[0].total);  // the first sample has an empty window: phasors of 0
    EXPECT_EQ(curves[0].total->S, 0);
    // Point 500 is sample 2500; a voltage peak of 100 and a current peak of 10, in phase, give P =
    // 100 × 10 / 2 = 500 W.
    EXPECT_NEAR(curves[500].total->P, 500, 1e-9);
    PowerResult a, b;
    a.P = 10;
    b.P = 25;
    b.Q = -3;
    b.pf = 0.5;
    // Each delta is second minus first, and fields left unset in a count as zero here: dP = 25 −
    // 10, dQ = −3 − 0, dPF = 0.5 − 0.
    const auto d = powerCursorDelta(a, b);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dP, 15);
    EXPECT_EQ(d->dQ, -3);
    EXPECT_EQ(d->dPF, 0.5);
    // If either side is absent there is no delta.
    EXPECT_FALSE(powerCursorDelta(std::nullopt, b));
}

TEST(Power, FormatWithPrefix) {
    // The prefix steps by thousands to bring the magnitude into [1, 1000) and keeps two decimals;
    // the sign stays in front.
    EXPECT_EQ(formatWithPrefix(12340, "W"), "12.34 kW");
    EXPECT_EQ(formatWithPrefix(2.5e6, "VA"), "2.50 MVA");
    EXPECT_EQ(formatWithPrefix(-1500, "VAr"), "-1.50 kVAr");
    EXPECT_EQ(formatWithPrefix(0.0005, "W"), "0.50 mW");
    EXPECT_EQ(formatWithPrefix(0, "W"), "0.00 W");
    // The prefix is chosen from the unrounded value, which is below 1000, so rounding afterwards
    // can print 1000.00 without moving to k.
    EXPECT_EQ(formatWithPrefix(999.999, "W"), "1000.00 W");
    // Non-finite values print as a dash.
    EXPECT_EQ(formatWithPrefix(std::nan(""), "W"), "—");
    EXPECT_EQ(formatWithPrefix(INFINITY, "W"), "—");
    EXPECT_EQ(formatFixed(0.125, 2), "0.13");  // an exact tie rounds away from zero, as toFixed
    EXPECT_EQ(formatFixed(-0.125, 2), "-0.13");
    EXPECT_EQ(formatFixed(1.005, 2), "1.00");  // 1.005 is stored below the tie
    // A negative value that rounds to zero keeps its sign.
    EXPECT_EQ(formatFixed(-0.001, 2), "-0.00");
    // Ties with no decimals also round away from zero, so 2.5 becomes 3.
    EXPECT_EQ(formatFixed(2.5, 0), "3");
}

TEST(Power, NaNSamplesLeaveThePairWithoutResult) {
    const auto t = uniformTimes(400, 1000);
    // Two phases, each with 100 V and 10 A peaks in phase, give P = 500 W per phase, or 1000 W in
    // total when both are valid.
    auto rec = recording({ch("VA", "V"), ch("IA", "A"), ch("VB", "V"), ch("IB", "A")},
                         {sample(t, cosine(100, 50)), sample(t, cosine(10, 50)),
                          sample(t, cosine(100, 50, -120)), sample(t, cosine(10, 50, -120))},
                         t);
    // A gap in IB around 200 ms: phase B has no result there, the totals
    // hold phase A only, and every other instant is untouched.
    for (size_t k = 195; k < 200; ++k)
        rec.samples.analog[3][k] = std::nan("");
    const ChannelScaleFactors none;
    // The result must not depend on the fourth PowerInputs field, monotonic, so both settings are
    // run.
    for (const bool monotonic : {false, true}) {
        const PowerInputs in{rec, none, 50, monotonic};
        const WorkingPowerConfig w = resolvePowerConfig(std::nullopt, rec.analogChannels);
        const auto pairs = activePowerPairs(w, rec.analogChannels);
        const PowerSnapshot s = computePowerAt(in, w, pairs, 200);
        ASSERT_EQ(s.perPhase.size(), 2u);
        ASSERT_TRUE(s.perPhase[0]);
        // The window used at 200 takes in some of the NaN samples 195–199, so phase B has no
        // result while phase A still gives 500 W; at 300 the window is clear and both phases
        // count.
        EXPECT_FALSE(s.perPhase[1]);
        ASSERT_TRUE(s.total);
        EXPECT_NEAR(s.total->P, 500, 1e-9);
        EXPECT_NEAR(computePowerAt(in, w, pairs, 300).total->P, 1000, 1e-9);
    }
}
