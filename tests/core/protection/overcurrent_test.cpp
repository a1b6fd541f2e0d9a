/*
 * Tests the overcurrent module from the curve formulas up to the full recording analysis.
 * `operatingTime` and `evaluateStages` compute trip times per curve and pick the fastest picked-up
 * stage per phase. The TCC helpers turn stages into plot points, composite lines, axis ranges and
 * tick labels. `validateTripTime`, the digital-trip helpers and the trip-source functions measure
 * a recorded trip and judge it against the expected stage time. A synthetic three-phase recording
 * with a step on IA feeds `computeOvercurrentCurrents`, `currentsAt` and `analyzeOvercurrent`.
 */
#include "core/protection/overcurrent.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor::protection;

TEST(OvercurrentTest, OperatingTimesOfTheCurveTable) {
    // IEC standard inverse: 0.14/(10^0.02 − 1) = 0.14/0.04713 ≈ 2.971 s at ten times pickup with
    // TMS 1.
    EXPECT_NEAR(operatingTime(10, "SI", 1), 2.971, 5e-4);
    // At exactly pickup the inverse-curve denominator is zero, giving infinity (no trip). DT below
    // pickup also never trips.
    EXPECT_TRUE(std::isinf(operatingTime(1, "SI", 1)));
    EXPECT_TRUE(std::isinf(operatingTime(0.5, "DT", 0.2)));
    // Above pickup, DT returns its delay unchanged.
    EXPECT_DOUBLE_EQ(operatingTime(3, "DT", 0.2), 0.2);
    // Very inverse 13.5/(10 − 1) = 1.5. Extremely inverse 80/(10² − 1), scaled by 0.5. IEEE
    // extremely inverse 28.2/(5² − 1) + 0.1217.
    EXPECT_NEAR(operatingTime(10, "VI", 1), 1.5, 1e-12);
    EXPECT_NEAR(operatingTime(10, "EI", 0.5), 0.5 * 80.0 / 99.0, 1e-12);
    EXPECT_NEAR(operatingTime(5, "IEEE_EI", 1), 28.2 / 24 + 0.1217, 1e-12);
    // An unknown curve name never trips.
    EXPECT_TRUE(std::isinf(operatingTime(5, "XX", 1)));
    // A negative multiplier or delay would trip before the fault: no trip.
    EXPECT_TRUE(std::isinf(operatingTime(10, "SI", -1)));
    EXPECT_TRUE(std::isinf(operatingTime(10, "DT", -0.1)));
    EXPECT_EQ(OVERCURRENT_CURVES.size(), 8u);
    EXPECT_EQ(findOvercurrentCurve("LTI")->name, "IEC Long-Time Inverse");
}

TEST(OvercurrentTest, EvaluateStagesPicksTheFastestPickedUpStage) {
    OvercurrentSettings s;
    // The default phase stages are SI at 100 A (so 500 A gives a multiple of 5) and an
    // instantaneous DT stage that picks up at 2000 A but not at 500 A.
    auto r = evaluateStages(s.phaseStages, {{"A", 2000}, {"B", 500}, {"C", 50}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].fastestStageIdx, 1);  // DT instantaneous beats SI
    EXPECT_DOUBLE_EQ(r[0].fastestTimeS, 0);
    EXPECT_EQ(r[1].fastestStageIdx, 0);
    EXPECT_NEAR(r[1].perStage[0].ir, 5, 1e-12);
    EXPECT_FALSE(r[1].perStage[1].pickedUp);
    // At 50 A nothing picks up: the index is −1 and the time infinite.
    EXPECT_EQ(r[2].fastestStageIdx, -1);
    EXPECT_TRUE(std::isinf(r[2].fastestTimeS));
    // Pickup 0 never picks up.
    auto z = evaluateStages({{"SI", 0, 1}}, {{"A", 10}});
    EXPECT_EQ(z[0].perStage[0].ir, 0);
    EXPECT_FALSE(z[0].perStage[0].pickedUp);
}

TEST(OvercurrentTest, TccCurvePoints) {
    // DT is drawn as two points, from 1.001× pickup to 10000×. The zero delay is placed at 0.001
    // s.
    auto dt = tccCurvePoints("DT", 0);
    ASSERT_EQ(dt.size(), 2u);
    EXPECT_DOUBLE_EQ(dt[0].multiple, 1.001);
    EXPECT_DOUBLE_EQ(dt[0].timeS, 0.001);
    EXPECT_DOUBLE_EQ(dt[1].multiple, 10000);
    // SI is sampled at 400 non-decreasing multiples from just above 1 up to 10000. Times near
    // pickup are capped at 10000 s, and sample 119 lands on 1.5×.
    auto si = tccCurvePoints("SI", 1);
    EXPECT_EQ(si.size(), 400u);
    EXPECT_GT(si.front().multiple, 1);
    EXPECT_LE(si.front().timeS, 10000);  // capped near pickup
    EXPECT_NEAR(si[119].multiple, 1.5, 1e-9);
    EXPECT_NEAR(si.back().multiple, 10000, 1e-6);
    for (size_t i = 1; i < si.size(); ++i) EXPECT_GE(si[i].multiple, si[i - 1].multiple);
}

TEST(OvercurrentTest, DefaultStagesCompositeCharacteristic) {
    OvercurrentSettings s;
    // The default stages are S1, SI at 100 A, and S2, DT at 1000 A. 60000 A is the right end of
    // the plot.
    auto lines = compositeTccLines(s.phaseStages, {"S1", "S2"}, 60000);
    ASSERT_EQ(lines.size(), 2u);
    // S1 follows the inverse curve up to S2's pickup.
    EXPECT_EQ(lines[0].name, "S1 IEC Standard Inverse (Is=100A)");
    EXPECT_DOUBLE_EQ(lines[0].current.back(), 1000);
    // S1 stops at 1000 A, ten times its pickup, where SI takes 2.971 s.
    EXPECT_NEAR(lines[0].timeS.back(), 2.971, 5e-4);
    for (double c : lines[0].current) EXPECT_LE(c, 1000);
    // S2 drops from the S1 time to the instantaneous line at 1000 A.
    EXPECT_EQ(lines[1].name, "S2 DT (INST)");
    // Three points: a vertical drop at 1000 A from the S1 time to 0.001 s, then a flat run out to
    // 60000 A.
    ASSERT_EQ(lines[1].current.size(), 3u);
    EXPECT_DOUBLE_EQ(lines[1].current[0], 1000);
    EXPECT_GT(lines[1].timeS[0], 2.9);
    EXPECT_DOUBLE_EQ(lines[1].timeS[1], 0.001);
    EXPECT_DOUBLE_EQ(lines[1].current[2], 60000);
    // A DT stage slower than an inverse stage already at its pickup is not drawn.
    auto hidden = compositeTccLines({{"VI", 100, 0.01}, {"DT", 1000, 5}}, {"S1", "S2"}, 60000);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].stageIndex, 0u);
}

TEST(OvercurrentTest, AxisRangeAndTicks) {
    OvercurrentSettings s;
    // With the default stages and a 2000 A phase current the axis runs from 80 to 60000 A. With no
    // stages or currents, the earth-fault axis gives 8 to 300 A.
    auto r = tccCurrentAxisRange(s.phaseStages, {2000}, false);
    EXPECT_DOUBLE_EQ(r.lower, 80);
    EXPECT_DOUBLE_EQ(r.upper, 60000);
    auto ef = tccCurrentAxisRange({}, {}, true);
    EXPECT_DOUBLE_EQ(ef.lower, 8);
    EXPECT_DOUBLE_EQ(ef.upper, 300);
    // 80 to 60000 A spans log10(750) ≈ 2.9 decades. The first 1-2-5 tick at or above 80 is 100,
    // and the last at or below 60000 is 50000, shown as "50k".
    auto ticks = tccCurrentTicks(80, 60000);  // ~2.9 decades: 1, 2, 5
    ASSERT_FALSE(ticks.empty());
    EXPECT_DOUBLE_EQ(ticks.front().value, 100);
    EXPECT_EQ(ticks.back().label, "50k");
    auto fine = tccCurrentTicks(0.3, 2.5);
    EXPECT_EQ(fine.front().label, "0.3");
    // 2e6 is abbreviated as "2M" while 5000 stays in full, and fractions keep their decimals.
    EXPECT_EQ(formatTccTickLabel(2e6), "2M");
    EXPECT_EQ(formatTccTickLabel(5000), "5000");
    EXPECT_EQ(formatTccTickLabel(0.25), "0.25");
}

TEST(OvercurrentTest, ValidateTripTime) {
    OvercurrentSettings s;
    // Instantaneous stage: 45 ms passes, 90 ms is slow.
    auto pass = validateTripTime(100, 145, s.phaseStages, {{"A", 2000}});
    ASSERT_TRUE(pass);
    EXPECT_EQ(pass->verdict, "PASS");
    EXPECT_TRUE(pass->instantaneous);
    EXPECT_EQ(pass->stageIdx, 1);
    EXPECT_EQ(validateTripTime(100, 190, s.phaseStages, {{"A", 2000}})->verdict, "SLOW");
    // A trip before inception, or a current that picks up no stage, gives no verdict.
    EXPECT_FALSE(validateTripTime(100, 50, s.phaseStages, {{"A", 2000}}));
    EXPECT_FALSE(validateTripTime(100, 150, s.phaseStages, {{"A", 50}}));
    // Expected 0.2 s: 0.25 s is slow (tolerance 0.03 s), 0.22 s passes, 0.1 s is fast.
    std::vector<OvercurrentStage> dt{{"DT", 100, 0.2}};
    EXPECT_EQ(validateTripTime(0, 250, dt, {{"A", 500}})->verdict, "SLOW");
    // (0.22 − 0.2)/0.2 = 10 % error, still within tolerance.
    auto ok = validateTripTime(0, 220, dt, {{"A", 500}});
    EXPECT_EQ(ok->verdict, "PASS");
    EXPECT_NEAR(ok->errorPercent, 10, 1e-9);
    EXPECT_EQ(validateTripTime(0, 100, dt, {{"A", 500}})->verdict, "FAST");
}

TEST(OvercurrentTest, DigitalTripAndEvaluationInstant) {
    std::vector<double> t{0, 1, 2, 3, 4};
    std::vector<unsigned char> s{0, 0, 1, 1, 0};
    // With 0 as the third argument, the first change is 0→1 at index 2, which is 2 ms.
    EXPECT_EQ(digitalTripTimeMs(s, t, 0), 2);
    // With 1 as the third argument, the expected time is 4 ms, the 1→0 change at index 4, not the
    // change at index 2.
    EXPECT_EQ(digitalTripTimeMs(s, t, 1), 4);  // starts off-normal: the first real change
    std::vector<unsigned char> flat{0, 0, 0, 0, 0};
    // A channel that never changes gives no trip time.
    EXPECT_FALSE(digitalTripTimeMs(flat, t, 0));
    // Inception at 10 ms plus two 20 ms cycles at 50 Hz gives 50 ms.
    EXPECT_EQ(*overcurrentEvaluationTime(t, std::nullopt, 10.0, 50), 50);
    // Without inception or an explicit time, the result here is 2 ms, the middle timestamp of `t`.
    EXPECT_EQ(*overcurrentEvaluationTime(t, std::nullopt, std::nullopt, 50), 2);
    EXPECT_EQ(nearestIndexForward(t, 2.6), 3u);
}

TEST(OvercurrentTest, CurrentsFromARecording) {
    velmor::comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    const char* names[] = {"IA", "IB", "IC"};
    for (int p = 0; p < 3; ++p) {
        velmor::comtrade::AnalogChannel ch;
        ch.index = p + 1;
        ch.name = names[p];
        ch.unit = "A";
        rec.analogChannels.push_back(ch);
        rec.samples.analog.emplace_back();
    }
    for (int k = 0; k < 200; ++k) {
        const double ms = k;
        rec.samples.timestamps.push_back(ms);
        for (int p = 0; p < 3; ++p) {
            // IA steps from 100 A to 2000 A RMS at 100 ms. The √2 makes these RMS values of the
            // generated peaks.
            const double amp = (p == 0 && ms >= 100) ? 2000 : 100;
            rec.samples.analog[static_cast<size_t>(p)].push_back(
                std::sqrt(2.0) * amp * std::cos(2 * M_PI * 50 * ms / 1000 - 2 * M_PI / 3 * p));
        }
    }
    auto c = computeOvercurrentCurrents(rec, std::nullopt);
    ASSERT_TRUE(c);
    // With no override, the three channels are found in order as 0, 1, 2.
    EXPECT_EQ(c->channels, (std::array<int, 3>{0, 1, 2}));
    auto at = currentsAt(*c, 150);
    EXPECT_NEAR(at[0].currentRMS, 2000, 100);  // the N+1-sample window overshoots slightly
    EXPECT_NEAR(at[1].currentRMS, 100, 5);
    // Before the step the balanced currents cancel. After it, IB + IC = −100 A at IA's angle, so
    // 3I0 = 2000 − 100 = 1900 A.
    EXPECT_NEAR(residualCurrentAt(*c, 150), 1900, 100);  // 3I0 = IA step
    EXPECT_NEAR(residualCurrentAt(*c, 50), 0, 5);
    auto r = evaluateStages(OvercurrentSettings{}.phaseStages, at);
    EXPECT_EQ(r[0].fastestStageIdx, 1);
    // An incomplete override falls back to detection; no current channels gives nothing.
    EXPECT_TRUE(computeOvercurrentCurrents(rec, OvercurrentChannelOverride{0, 1, 9}));
    velmor::comtrade::Recording none;
    EXPECT_FALSE(computeOvercurrentCurrents(none, std::nullopt));

    // The whole analysis: evaluated at inception + 2 cycles, the clearance
    // 40 ms after inception checked against the instantaneous stage.
    OvercurrentSettings settings;
    settings.tripSource = {"current", -1};
    // Inception 100 ms and clearance 140 ms: the evaluation at 100 + 2 × 20 ms is also 140 ms.
    const auto a = analyzeOvercurrent(rec, settings, {100.0, 140.0, std::nullopt});
    ASSERT_TRUE(a.evaluation);
    EXPECT_DOUBLE_EQ(a.evaluation->timeMs, 140);
    EXPECT_EQ(a.evaluation->phases[0].fastestStageIdx, 1);
    EXPECT_EQ(a.evaluation->earthFault.phase, "3I0");
    EXPECT_EQ(a.trip.text, "Trip: Current clearance at 140.0 ms");
    ASSERT_TRUE(a.trip.validation);
    // The 40 ms clearance is judged against the instantaneous stage that IA's 2000 A picks up.
    EXPECT_EQ(a.trip.validation->verdict, "PASS");
    // An empty recording yields no currents section.
    EXPECT_FALSE(analyzeOvercurrent(none, settings, {}).currents);
}

TEST(OvercurrentTest, TripSourcesAndTexts) {
    velmor::comtrade::Recording rec;
    rec.samples.timestamps = {0, 1, 2, 3};
    velmor::comtrade::DigitalChannel trip;
    trip.name = "52a";
    rec.digitalChannels.push_back(trip);
    rec.samples.digital.push_back({0, 0, 1, 1});
    // A default-constructed source has no type, so no time can be measured.
    TripSource none;
    EXPECT_FALSE(overcurrentTripTimeMs(none, rec, 1.0, 2.0));
    EXPECT_EQ(overcurrentTripText(none, rec, std::nullopt), "Trip: Not configured");
    TripSource current{"current", -1};
    // A current source returns the clearance time given, but only when an inception is also given.
    EXPECT_EQ(overcurrentTripTimeMs(current, rec, 1.0, 2.5), 2.5);
    EXPECT_FALSE(overcurrentTripTimeMs(current, rec, std::nullopt, 2.5));
    EXPECT_EQ(overcurrentTripText(current, rec, 2.5), "Trip: Current clearance at 2.5 ms");
    TripSource digital{"digital", 0};
    // Digital source 0 is "52a", whose first change (0→1) is at 2 ms.
    const auto t = overcurrentTripTimeMs(digital, rec, std::nullopt, std::nullopt);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(overcurrentTripText(digital, rec, t), "Trip: '52a' at 2.0 ms");
    EXPECT_EQ(overcurrentTripText(digital, rec, std::nullopt), "Trip: No event detected");
    // An index past the digital channels gives no time.
    EXPECT_FALSE(overcurrentTripTimeMs(TripSource{"digital", 5}, rec, std::nullopt, std::nullopt));
}
