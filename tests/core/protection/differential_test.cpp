/*
 * Exercises the transformer differential code on synthetic 50 Hz cosines: vector-group
 * compensation and taps, phasor differential and bias currents, the piecewise relay
 * characteristic, fault classification, channel pairing by name, relay presets, inrush assessment
 * and the recording-level entry points. The helpers build millisecond time axes and current
 * channels that differ only by name and phase, so each expected value can be traced from the
 * amplitudes and angles given.
 */
#include "core/protection/differential.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace velmor::protection;
using velmor::comtrade::AnalogChannel;

namespace {
constexpr double PI = std::numbers::pi;

// Returns n sample times in milliseconds; at the default 1 kHz the step is 1 ms, so 200 samples
// span four 50 Hz cycles.
std::vector<double> timeAxis(int n, double fs = 1000) {
    std::vector<double> t;
    for (int k = 0; k < n; ++k) t.push_back(k * 1000.0 / fs);
    return t;
}

// The frequency is fixed at 50 Hz; a peak of 100·√2 gives an rms of 100, which the expected phasor
// values rely on.
std::vector<double> sine(const std::vector<double>& t, double peak, double phaseDeg) {
    std::vector<double> x;
    for (double ms : t) x.push_back(peak * std::cos(2 * PI * 50 * ms / 1000 + phaseDeg * PI / 180));
    return x;
}

// Pair and precomputed-channel detection read only the name and phase, so these are the only
// fields that vary.
AnalogChannel current(const std::string& name, const std::string& phase = "") {
    AnalogChannel c;
    c.name = name;
    c.unit = "A";
    c.phase = phase;
    return c;
}
}  // namespace

TEST(DifferentialTest, VectorGroupsTapsAndDefaults) {
    const auto dyn11 = getVectorGroupCompensation("Dyn11");
    EXPECT_TRUE(dyn11.hasShift);
    EXPECT_EQ(dyn11.angle, 30);
    const double k = 1 / std::sqrt(3.0);
    EXPECT_DOUBLE_EQ(dyn11.matLV[0][2], -k);  // M2 on the LV side
    EXPECT_DOUBLE_EQ(dyn11.matHV[0][1], -k);  // M1 on the HV side
    EXPECT_FALSE(getVectorGroupCompensation("Yy0").hasShift);
    EXPECT_FALSE(getVectorGroupCompensation("Xx9").hasShift);
    EXPECT_TRUE(getZeroSeqDefaults("Dyn11").zeroSeqFilterLV);
    EXPECT_FALSE(getZeroSeqDefaults("Dyn11").zeroSeqFilterHV);
    EXPECT_TRUE(getZeroSeqDefaults("YNyn0").zeroSeqFilterHV);
    TransformerSettings t;
    EXPECT_FALSE(needsThreePhaseCompensation(t));
    t.zeroSeqFilterLV = true;
    EXPECT_TRUE(needsThreePhaseCompensation(t));
    // tapHV matches 1000 × 100 / (√3 × 400) = 144.338, a zero second voltage yields a tap of 1,
    // and 33 gives 1000 × 100 / (√3 × 33) ≈ 1749.5.
    auto taps = computeTaps(100, 400, 0, 33.0);
    EXPECT_NEAR(taps.tapHV, 144.338, 1e-3);
    EXPECT_EQ(taps.tapLV, 1);
    EXPECT_NEAR(*taps.tapTV, 1749.5, 0.1);
    EXPECT_EQ(VECTOR_GROUP_OPTIONS.size(), 11u);
    // The default characteristic is the Schneider preset.
    EXPECT_EQ(DEFAULT_RELAY_SETTINGS.segments.size(), 3u);
    EXPECT_NEAR(DEFAULT_RELAY_SETTINGS.segments.back().y2, 3.5, 1e-12);
}

TEST(DifferentialTest, PhasorsPolarityBiasAndThirdWinding) {
    const auto t = timeAxis(200);
    const auto hv = sine(t, 100 * std::sqrt(2.0), 0);
    const auto lv = sine(t, 100 * std::sqrt(2.0), 0);
    DifferentialInputs in;
    auto sub = computeDifferentialPhasors(hv, lv, t, 50, in);
    // Identical HV and LV currents cancel in the default polarity, so idiff is zero and the bias
    // is the mean of the two magnitudes.
    EXPECT_NEAR(sub.idiffRms[150], 0, 1e-9);
    EXPECT_NEAR(sub.ibiasRms[150], 100, 1e-9);  // 0.5 × (100 + 100)
    // Sample 3 lies inside the first cycle, where no full window exists yet, so the result is held
    // at zero.
    EXPECT_EQ(sub.idiffRms[3], 0);              // short window
    in.polarity = "add";
    EXPECT_NEAR(computeDifferentialPhasors(hv, lv, t, 50, in).idiffRms[150], 200, 1e-9);
    // "max" bias ignores the bias factor.
    in.biasMethod = "max";
    in.biasFactor = 7;
    EXPECT_NEAR(computeDifferentialPhasors(hv, lv, t, 50, in).ibiasRms[150], 100, 1e-9);
    // A third winding always adds, whatever the polarity.
    DifferentialInputs three;
    const auto tv = sine(t, 50 * std::sqrt(2.0), 180);
    // LV and TV each carry 50 A rms in antiphase to the 100 A HV current, so the sum of all three
    // windings, 100 − 50 − 50, cancels.
    auto r3 = computeDifferentialPhasors(hv, sine(t, 50 * std::sqrt(2.0), 180), t, 50, three,
                                         std::span<const double>(tv));
    EXPECT_NEAR(r3.idiffRms[150], 0, 1e-9);
    ASSERT_TRUE(r3.tvRms);
    // Polarity recommendation: LV CT wired the other way round.
    auto rec = autoDetectPolarity(hv, sine(t, 100 * std::sqrt(2.0), 180), t, 50, DifferentialInputs{});
    EXPECT_EQ(rec.recommended, "add");
    EXPECT_NEAR(rec.addRatio, 0, 1e-9);
}

TEST(DifferentialTest, Dyn11CompensatesTheLowVoltageSide) {
    const auto t = timeAxis(200);
    std::vector<std::vector<double>> analog;
    for (int p = 0; p < 3; ++p) analog.push_back(sine(t, 100, -120.0 * p));        // HV
    for (int p = 0; p < 3; ++p) analog.push_back(sine(t, 100, -120.0 * p + 30));   // LV leads 30°
    // Each row gives a phase name, an HV index, an LV index and no third winding.
    std::array<PhaseConfig, 3> cfg{PhaseConfig{"A", 0, 3, std::nullopt},
                                   PhaseConfig{"B", 1, 4, std::nullopt},
                                   PhaseConfig{"C", 2, 5, std::nullopt}};
    ThreePhaseCompensation comp;
    comp.vectorGroup = "Dyn11";
    comp.zeroSeqFilterLV = getZeroSeqDefaults("Dyn11").zeroSeqFilterLV;
    auto r = computeDifferentialThreePhase(cfg, analog, t, 50, DifferentialInputs{}, comp);
    ASSERT_TRUE(r);
    for (const auto& ph : *r) EXPECT_NEAR(ph.idiffRms[150], 0, 1e-6) << ph.phase;
    // Without compensation the 30° shift leaves a differential current.
    comp.vectorGroup = "Yy0";
    auto plain = computeDifferentialThreePhase(cfg, analog, t, 50, DifferentialInputs{}, comp);
    // Uncompensated, the 30° shift leaves 70.7 A rms × 2·sin(15°) ≈ 36.6 A.
    EXPECT_GT((*plain)[0].idiffRms[150], 30);
    // Once any row lacks an LV channel, the three-phase computation returns nothing at all.
    cfg[1].lvChannelIndex.reset();
    EXPECT_FALSE(computeDifferentialThreePhase(cfg, analog, t, 50, DifferentialInputs{}, comp));
}

TEST(DifferentialTest, CharacteristicEvaluationAndCurvePoints) {
    const auto segs = DEFAULT_RELAY_SETTINGS.segments;  // (0,0.2)(0.667,0.2)(1,0.3)(5,3.5)
    // A bias below the first segment takes that segment's start value.
    EXPECT_DOUBLE_EQ(evaluateCharacteristic(-1, segs), 0.2);
    // Bias 3 lies on the (1, 0.3)–(5, 3.5) segment with slope 3.2 / 4 = 0.8.
    EXPECT_NEAR(evaluateCharacteristic(3, segs), 0.3 + 0.8 * 2, 1e-12);
    EXPECT_NEAR(evaluateCharacteristic(7, segs), 3.5 + 0.8 * 2, 1e-12);  // slope extended
    EXPECT_EQ(evaluateCharacteristic(7, {}), 0);
    // At a zero-width segment the value is its end point, 0.9.
    EXPECT_EQ(evaluateCharacteristic(1, {{0, 0.2, 0.5, 0.2}, {1, 0.3, 1, 0.9}}), 0.9);  // zero width
    // 0.7 falls in the gap between the segments, and the earlier segment's end value holds.
    EXPECT_EQ(evaluateCharacteristic(0.7, {{0, 0.2, 0.5, 0.2}, {1, 0.3, 1, 0.9}}), 0.2);  // gap
    auto pts = getCharacteristicCurvePoints(segs, 4);
    ASSERT_EQ(pts.ibias.size(), 5u);
    // With segments present, the curve runs to 7.5, beyond both the last segment end of 5 and the
    // argument 4; without segments it spans only 0 to 4.
    EXPECT_DOUBLE_EQ(pts.ibias.back(), 7.5);
    EXPECT_NEAR(pts.idiff.back(), 3.5 + 0.8 * 2.5, 1e-12);
    auto empty = getCharacteristicCurvePoints({}, 4);
    EXPECT_EQ(empty.ibias, (std::vector<double>{0, 4}));
}

TEST(DifferentialTest, ClassificationAndSummary) {
    const size_t n = 1000;
    std::vector<double> t;
    DifferentialResult r;
    for (size_t k = 0; k < n; ++k) {
        t.push_back(static_cast<double>(k));
        r.idiffRms.push_back(0.01);
        r.ibiasRms.push_back(1);
    }
    // The first 5 % of 1000 samples is 50 samples, so this spike at sample 10 must not become the
    // maximum.
    r.idiffRms[10] = 50;  // inside the ignored first 5 %
    for (size_t k = 600; k < 700; ++k) r.idiffRms[k] = 2, r.ibiasRms[k] = 1.2;
    auto s = computeSummaryStats(r, t, DEFAULT_RELAY_SETTINGS.segments);
    EXPECT_DOUBLE_EQ(s.maxIdiff, 2);
    // The maximum is reported at its first sample, 600 ms.
    EXPECT_DOUBLE_EQ(s.maxIdiffTimeMs, 600);
    EXPECT_NEAR(s.preFaultIdiffAvg, 0.01, 1e-12);
    EXPECT_EQ(s.classification.classification, "internal");
    EXPECT_EQ(s.classification.confidence, "high");
    // At bias 1.2 the threshold is 0.3 + 0.8 × 0.2 = 0.46, and (2 − 0.46) / 0.46 ≈ 3.35, printed
    // as 335%.
    EXPECT_EQ(s.classification.reasoning[0],
              "Max Idiff (2.000 A) exceeds characteristic threshold (0.460 A) by 335%. "
              "Operating point is in the OPERATE zone.");
    // Empty custom characteristic: threshold 0, any positive maximum is internal.
    auto empty = classifyDifferentialFault(r, t, std::vector<CharacteristicSegment>{});
    EXPECT_EQ(empty.classification, "internal");
    // Without a characteristic: ratio rules.
    auto byRatio = classifyDifferentialFault(r, t);
    EXPECT_EQ(byRatio.classification, "internal");
    // Without a characteristic the peak ratio 2 / 1.2 ≈ 1.67 decides, and this value rates only
    // medium confidence.
    EXPECT_EQ(byRatio.confidence, "medium");  // 1.667
    EXPECT_EQ(byRatio.reasoning[0],
              "Peak Idiff/Ibias ratio = 1.67 (approaches 2.0 expected for internal fault with β=0.5).");
    DifferentialResult through = r;
    // A large bias with idiff capped at 0.05 everywhere reads as a through fault.
    for (size_t k = 600; k < 700; ++k) through.idiffRms[k] = 0.05, through.ibiasRms[k] = 10;
    for (size_t k = 0; k < n; ++k) through.idiffRms[k] = std::min(through.idiffRms[k], 0.05);
    auto tf = classifyDifferentialFault(through, t);
    EXPECT_EQ(tf.classification, "through_fault");
    EXPECT_EQ(tf.confidence, "high");
    DifferentialResult zero;
    zero.idiffRms.assign(n, 0);
    zero.ibiasRms.assign(n, 0);
    auto none = classifyDifferentialFault(zero, t, DEFAULT_RELAY_SETTINGS.segments);
    EXPECT_EQ(none.reasoning[0], "No significant bias current detected in the recording.");
}

TEST(DifferentialTest, ChannelPairsStemsAndPrecomputedChannels) {
    std::vector<AnalogChannel> winding{current("IA1"), current("IB1"), current("IC1"),
                                       current("IA2"), current("IB2"), current("IC2")};
    // Numeric winding suffixes pair at high confidence, matching phase B's IB1 at index 1 with IB2
    // at index 4.
    auto p = detectDifferentialPairs(winding);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].phase, "B");
    EXPECT_EQ(p[1].hvIndex, 1);
    EXPECT_EQ(p[1].lvIndex, 4);
    EXPECT_EQ(p[1].confidence, "high");

    std::vector<AnalogChannel> sides{current("IA HV"), current("IA LV"), current("IB HV"),
                                     current("IB LV")};
    // HV/LV words pair at only medium confidence.
    auto s = detectDifferentialPairs(sides);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].lvIndex, 1);
    EXPECT_EQ(s[0].confidence, "medium");

    std::vector<AnalogChannel> stems{current("Feeder IA"), current("Feeder IB"), current("Feeder IC"),
                                     current("Bus IA"),    current("Bus IB"),    current("Bus IC")};
    // Two different prefixes with the same phase letters pair position by position: Feeder IC at 2
    // with Bus IC at 5.
    auto st = detectDifferentialPairs(stems);
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[2].hvIndex, 2);
    EXPECT_EQ(st[2].lvIndex, 5);

    // The phase letter becomes '*'; "L2" shows that a phase number 2 is also taken as phase B; a
    // name without the phase stays unchanged.
    EXPECT_EQ(computeChannelStem("IA HV", 'A'), "I* HV");
    EXPECT_EQ(computeChannelStem("Bus B phase", 'B'), "Bus * phase");
    EXPECT_EQ(computeChannelStem("L2 current", 'B'), "L* current");
    EXPECT_EQ(computeChannelStem("Total", 'A'), "Total");
    EXPECT_TRUE(detectDifferentialPairs({current("IA")}).empty());

    // Diff and bias channels are recognised under several spellings and grouped by phase, giving
    // one row per phase.
    std::vector<AnalogChannel> pre{current("IDIFF A", "A"), current("IBIAS A", "A"),
                                   current("I_diff B", "B"), current("Restraint B", "B")};
    auto d = detectPrecomputedChannels(pre);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->diffChannels.size(), 2u);
    auto cfg = autoConfigurePrecomputed(*d);
    ASSERT_EQ(cfg.size(), 2u);
    EXPECT_EQ(cfg[1].diffIndex, 2);
    EXPECT_EQ(cfg[1].biasIndex, 3);
    EXPECT_FALSE(detectPrecomputedChannels(winding));
}

TEST(DifferentialTest, RelaySettingsMigrationAndChoice) {
    RelaySettings legacy;
    // Without stored preset values, migration fills them from the curve mode.
    legacy.presetValues.reset();
    legacy.curveMode = "schneider";
    auto m = migrateRelaySettings(legacy);
    EXPECT_EQ(m.presetValues->at("K1"), 30);
    EXPECT_EQ(m.presetValues->at("K2"), 80);
    // The mode "sel" is renamed to "sel787" and gets its own preset values.
    legacy.curveMode = "sel";
    auto sel = migrateRelaySettings(legacy);
    EXPECT_EQ(sel.curveMode, "sel787");
    EXPECT_EQ(sel.presetValues->at("IRS1"), 6);
    legacy.curveMode = "custom";
    EXPECT_TRUE(migrateRelaySettings(legacy).presetValues->empty());

    DifferentialSettings s;
    // This choice sets the bias method and thresholds but keeps the bias factor, because the
    // preset has no factor of its own.
    applyRelayChoice(s, "abbTransformer");
    EXPECT_EQ(s.relaySettings.curveMode, "abbTransformer");
    EXPECT_EQ(s.biasMethod, "max");
    EXPECT_EQ(s.biasFactor, 0.5);  // no default factor: unchanged
    ASSERT_TRUE(s.relaySettings.thresholds);
    EXPECT_EQ((*s.relaySettings.thresholds)[0].value, 10);
    // A value is applied by name to the matching threshold.
    applyRelayValue(s, "IdUnre", 12);
    EXPECT_EQ((*s.relaySettings.thresholds)[0].value, 12);
    applyRelayChoice(s, "sel787");
    EXPECT_EQ(s.biasFactor, 1);
    applyRelayChoice(s, "custom");
    // "custom" clears the segments and resets the bias method to "sum".
    EXPECT_TRUE(s.relaySettings.segments.empty());
    EXPECT_EQ(s.biasMethod, "sum");

    // Five indices are reduced to three evenly spread ones, keeping both ends.
    EXPECT_EQ(downsampleIndices(5, 3), (std::vector<size_t>{0, 2, 4}));
    std::vector<double> t{0, 1, 2, 3};
    EXPECT_EQ(findNearestSampleIndex(t, 2.4), 2u);
    std::vector<unsigned char> st{0, 0, 1, 1};
    // The first change is at index 2, reported as its time of 2 ms.
    EXPECT_EQ(firstStateChangeMs(st, t), 2);
}

TEST(DifferentialTest, InrushAssessment) {
    // Energisation at 100 ms: unipolar peaked pulses with long gaps on all phases.
    const auto t = timeAxis(400, 2000);
    std::vector<std::vector<double>> inrush(3), fault(3);
    for (int p = 0; p < 3; ++p) {
        for (double ms : t) {
            const double c = std::cos(2 * PI * 50 * ms / 1000 - 2 * PI / 3 * p);
            // Only the part of the cosine above 0.4 is kept, giving one-sided pulses with
            // zero-current gaps from 100 ms on.
            inrush[static_cast<size_t>(p)].push_back(ms < 100 ? 0 : 1000 * std::max(0.0, c - 0.4));
            // Phase A steps to 2000 A after 100 ms while the other phases stay at 100 A, giving a
            // continuous waveform with no gaps.
            const double amp = (ms < 100 || p > 0) ? 100 : 2000;
            fault[static_cast<size_t>(p)].push_back(amp * c);
        }
    }
    auto a = detectTransformerInrush(inrush, t, 50, 100, {0, 1, 2});
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isInrush);
    EXPECT_EQ(a->confidence, "high");
    ASSERT_EQ(a->phases.size(), 3u);
    EXPECT_TRUE(a->phases[0].gapDetected);
    EXPECT_GT(a->phases[0].h2Ratio, 15);
    EXPECT_EQ(a->evidence[1].rfind("3/3 phases with H2/H1 > 10% — three-phase inrush signature", 0), 0u);

    auto f = detectTransformerInrush(fault, t, 50, 100, {0, 1, 2});
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->isInrush);
    EXPECT_EQ(f->confidence, "none");
    EXPECT_EQ(f->evidence[2],
              "No zero-current gap on any phase — waveform is continuous (consistent with a real "
              "fault or CT saturation, not inrush)");
    // A window shorter than a cycle gives nothing.
    EXPECT_FALSE(detectTransformerInrush(inrush, t, 50, 195, {0, 1, 2}));
}

TEST(DifferentialTest, TapsRowsAndComputeMode) {
    std::vector<AnalogChannel> ch{current("IA HV"), current("IA LV")};
    // The HV channel is marked as secondary with a 600:1 ratio, while the LV channel keeps its
    // default.
    ch[0].isPrimary = false;
    ch[0].primary = 600;
    ch[0].secondary = 1;
    std::vector<PhaseConfig> rows{{"A", 0, 1, std::nullopt}};
    TransformerSettings tr;
    EXPECT_EQ(differentialTaps(tr, rows, ch).tapHV, 1);  // compensation off
    tr.enabled = true;
    const auto taps = differentialTaps(tr, rows, ch);
    // The secondary-valued HV tap is the primary tap divided by the CT ratio of 600.
    EXPECT_NEAR(taps.tapHV, computeTaps(100, 400, 132).tapHV / 600, 1e-12);
    EXPECT_NEAR(taps.tapLV, computeTaps(100, 400, 132).tapLV, 1e-12);  // primary-flagged channel
    EXPECT_EQ(nextPhaseName(rows), "B");
    rows.push_back({"B"});
    rows.push_back({"C"});
    // After A, B and C the names fall back to numbered ones, "P4".
    EXPECT_EQ(nextPhaseName(rows), "P4");

    velmor::comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    rec.samples.timestamps = timeAxis(100);
    rec.analogChannels = {current("I1"), current("I2")};
    rec.samples.analog = {sine(rec.samples.timestamps, 10, 0), sine(rec.samples.timestamps, 10, 0)};
    DifferentialSettings s;
    // Row B has no LV channel, so only row A yields a result.
    s.phaseConfigs = {{"A", 0, 1, std::nullopt}, {"B", 0, std::nullopt, std::nullopt}};
    auto results = computeDifferentialResults(rec, s);
    ASSERT_EQ(results.size(), 1u);  // the incomplete row is ignored
    EXPECT_NEAR(results[0].idiffRms[80], 0, 1e-9);
    auto existing = precomputedResults(rec, {{"A", 0, 1}, {"B", 0, std::nullopt}});
    ASSERT_EQ(existing.size(), 1u);
    // Precomputed rows read the channel directly: the diff channel's first sample is 10·cos 0 =
    // 10.
    EXPECT_EQ(existing[0].idiffRms[0], 10);
}
