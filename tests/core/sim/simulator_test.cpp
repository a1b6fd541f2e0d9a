/*
 * Runs whole simulations through simulate and simulateWithTruth and checks the recorded waveforms
 * against closed-form results from solveLineSteadyState. These results cover continuity and
 * exponential decay of the fault offset, point-on-wave inception, post-fault phasors, pole opening
 * at current zeros and the remote end's view of the same fault. Other tests cover the protection
 * digital channels, the metadata, channel naming and secondary scaling, seeded noise, CT
 * saturation, evolving and open-conductor faults, the truth record and scenario validation. The
 * test_support helpers find sample indices by time and take one-cycle DFT phasors of a channel,
 * which lets expectations be written in milliseconds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/sim/line_model.h"
#include "core/sim/simulator.h"
#include "test_support.h"

namespace velmor::sim {
namespace {

using testing::angleBetween;
using testing::cyclePhasor;
using testing::sampleAt;

// All elements share one X/R, so every current transient has one time constant.
Scenario uniformXOverR(FaultType type, double xOverR) {
    // Only the local source feeds the fault and the load is almost zero, so the fault current is
    // set by the source and the line. Every impedance has reactance X and resistance X/xOverR.
    // Inception at 60.3 ms lies off the sample grid. The trip delay ends after the 300 ms
    // recording, so the breaker never opens, and 12800 Hz gives 256 samples per 50 Hz cycle.
    Scenario s;
    s.remote.enabled = false;
    s.load.activeMw = 0.01;
    s.load.reactiveMvar = 0;
    s.local.z1 = {8.0 / xOverR, 8.0};
    s.local.z0 = {16.0 / xOverR, 16.0};
    s.line.z1PerKm = {0.35 / xOverR, 0.35};
    s.line.z0PerKm = {1.1 / xOverR, 1.1};
    s.fault.type = type;
    s.fault.inceptionMs = 60.3;
    s.protection.tripDelayMs = 400;
    s.durationMs = 300;
    s.sampleRateHz = 12800;
    return s;
}

// Returns the samples of one analog channel; at() throws on a bad index instead of reading past
// the end.
const std::vector<double>& channel(const SimulationResult& r, int position) {
    return r.recording.samples.analog.at(position);
}

// The fault current is continuous at inception and its offset decays with
// τ = X/(ωR): after subtracting the exact post-fault steady state, what is left
// is (i_pre(t0) − i_post(t0))·e^{−(t−t0)/τ}.
TEST(Simulator, FaultCurrentIsContinuousAndItsOffsetDecaysWithXOverR) {
    // The two ratios give two time constants: with τ = X/(ωR) at 50 Hz, X/R = 5 gives about 15.9
    // ms and X/R = 15 about 47.7 ms.
    for (double xOverR : {5.0, 15.0}) {
        const Scenario s = uniformXOverR(FaultType::ABC, xOverR);
        const auto result = simulateWithTruth(s);
        // pre and post are the exact steady states without and with the fault; their difference at
        // t0 is the offset the transient must start with for the current to stay continuous.
        const auto pre = solveLineSteadyState(s, std::nullopt, 0);
        const auto post = solveLineSteadyState(s, FaultType::ABC, 0);
        const double omega = 2 * std::numbers::pi * s.frequencyHz;
        const double tau = xOverR / omega;
        const double t0 = result.truth.inceptionMs / 1000;
        EXPECT_NEAR(result.truth.inceptionMs, 60.3, 1e-9);
        const auto& times = result.recording.samples.timestamps;
        for (int p = 0; p < 3; ++p) {
            SCOPED_TRACE(xOverR);
            auto steady = [&](const Phasor3& ph, double t) {
                // The steady-state phasors are RMS, shown by the voltage check in the metadata
                // test, so √2 turns them into the instantaneous value of the sinusoid at time t.
                return (ph[p] * std::sqrt(2.0) * std::polar(1.0, omega * t)).real();
            };
            const double offset0 = steady(pre.relayCurrent, t0) - steady(post.relayCurrent, t0);
            const double peak = std::abs(post.relayCurrent[p]) * std::sqrt(2.0);
            const auto& i = channel(result, result.truth.currentChannels[p]);
            double worst = 0;
            // The comparison runs from inception to 250 ms, inside the 300 ms recording.
            for (size_t k = sampleAt(times, t0 * 1000); k < sampleAt(times, 250); ++k) {
                const double t = times[k] / 1000;
                const double expected = steady(post.relayCurrent, t) + offset0 * std::exp(-(t - t0) / tau);
                worst = std::max(worst, std::abs(i[k] - expected));
            }
            EXPECT_LT(worst, 2e-3 * peak);
            // The measured time constant from two points of the residual.
            const size_t k1 = sampleAt(times, t0 * 1000 + 5), k2 = sampleAt(times, t0 * 1000 + 25);
            const double r1 = i[k1] - steady(post.relayCurrent, times[k1] / 1000);
            const double r2 = i[k2] - steady(post.relayCurrent, times[k2] / 1000);
            // The estimate is taken only when the initial offset exceeds 20% of the peak, because
            // a small residual would make the log ratio dominated by error; whether it does
            // depends on each phase's angle at inception.
            if (std::abs(offset0) > 0.2 * peak) {
                const double measured = (times[k2] - times[k1]) / 1000 / std::log(r1 / r2);
                EXPECT_NEAR(measured, tau, 0.01 * tau);
            }
        }
    }
}

// Inception at a chosen point on wave: a fault at the voltage zero of a highly
// inductive loop gives nearly the full offset, one at the voltage peak almost none.
TEST(Simulator, PointOnWaveSetsInceptionAndOffset) {
    // Returns the largest phase-A current over 256 samples, one cycle at 12800 Hz, after
    // inception, divided by the post-fault steady-state peak: 1 means a symmetrical wave and 2 a
    // fully offset one with no decay.
    auto offsetRatio = [](double angle) {
        Scenario s = uniformXOverR(FaultType::AG, 20);
        s.fault.pointOnWaveDeg = angle;
        const auto r = simulateWithTruth(s);
        const double omega = 2 * std::numbers::pi * s.frequencyHz;
        const double t0 = r.truth.inceptionMs / 1000;
        // The point-on-wave setting moves inception forward from 60.3 ms to the next instant the
        // voltage reaches the angle, so it lies within one 20 ms cycle.
        EXPECT_GE(r.truth.inceptionMs, 60.3);
        EXPECT_LT(r.truth.inceptionMs, 60.3 + 20);
        // The fault-point voltage of phase A has the requested angle at inception.
        const auto full = solveLineSteadyState(s, std::nullopt, 0).faultVoltage[0];
        // The angle of the healthy fault-point voltage plus ωt0 is that voltage's phase at
        // inception; std::remainder wraps the difference into ±180 degrees before comparing.
        const double phase = testing::degrees(std::arg(full) + omega * t0);
        EXPECT_NEAR(std::remainder(phase - angle, 360.0), 0.0, 1e-6);
        const auto& times = r.recording.samples.timestamps;
        const auto& ia = r.recording.samples.analog[r.truth.currentChannels[0]];
        const size_t k0 = sampleAt(times, r.truth.inceptionMs);
        const auto post = solveLineSteadyState(s, FaultType::AG, 0);
        double peak = 0;
        for (size_t k = k0; k < k0 + 256; ++k) peak = std::max(peak, std::abs(ia[k]));
        return peak / (std::abs(post.relayCurrent[0]) * std::sqrt(2.0));
    };
    // With X/R = 20, τ is about 64 ms, so most of the offset is still present during the cycle
    // that offsetRatio scans.
    EXPECT_GT(offsetRatio(90), 1.7);   // voltage zero (rising), full offset
    EXPECT_LT(offsetRatio(0), 1.15);   // voltage peak, little offset
}

// Post-fault phasors of the recording equal the exact steady state, and the
// breaker clears each pole at a current zero after its contacts part.
TEST(Simulator, RecordingMatchesSteadyStateAndPolesOpenAtCurrentZeros) {
    Scenario s;
    s.fault.type = FaultType::BCG;
    s.fault.resistanceOhm = 3;
    s.fault.inceptionMs = 80;
    s.protection.tripDelayMs = 250;
    s.protection.breakerOpeningMs = 35;
    s.durationMs = 500;
    s.sampleRateHz = 4000;
    const auto r = simulateWithTruth(s);
    const auto& times = r.recording.samples.timestamps;
    const auto post = solveLineSteadyState(s, FaultType::BCG, 3);
    // The phasors end at 360 ms, 280 ms after inception and just before the contacts part at 365
    // ms, so the cycle is pure post-fault steady state.
    const size_t end = sampleAt(times, 360);
    for (int p = 0; p < 3; ++p) {
        const auto v = cyclePhasor(r.recording.samples.analog[r.truth.voltageChannels[p]], times, 50, 4000, end);
        const auto i = cyclePhasor(r.recording.samples.analog[r.truth.currentChannels[p]], times, 50, 4000, end);
        // The voltage errors are bounded relative to phase A's voltage and the current errors
        // relative to faulted phase B's current, so a smaller unfaulted-phase quantity is held to
        // the same absolute limit.
        EXPECT_LT(std::abs(v - post.relayVoltage[p]), 2e-3 * std::abs(post.relayVoltage[0])) << p;
        EXPECT_LT(std::abs(i - post.relayCurrent[p]), 2e-3 * std::abs(post.relayCurrent[1])) << p;
    }

    // The contacts part at inception + trip delay + breaker opening: 80 + 250 + 35 = 365 ms.
    const double parting = 80 + 250 + 35;
    double last = 0;
    for (int p = 0; p < 3; ++p) {
        const double opened = r.truth.localPoleOpenMs[p];
        ASSERT_FALSE(std::isnan(opened));
        EXPECT_GE(opened, parting);
        EXPECT_LT(opened, parting + 10.5);  // next zero within half a cycle
        last = std::max(last, opened);
        const auto& i = r.recording.samples.analog[r.truth.currentChannels[p]];
        // The +1 A keeps the bounds usable for a phase whose current is small.
        const double peak = std::abs(post.relayCurrent[p]) * std::sqrt(2.0) + 1;
        // Approaching zero: the last sample before opening is on the way down.
        const size_t k = sampleAt(times, opened) - 1;
        const double slope = 2 * std::numbers::pi * 50 * peak;  // largest |di/dt| of the sinusoid
        // The last sample before opening can lie no further from zero than the steepest slope
        // times the time left until the zero, with a 5% and 1 A margin.
        EXPECT_LE(std::abs(i[k]), 1.05 * slope * (opened - times[k]) / 1000 + 1);
        // From the second sample after index k onward the pole carries no current; the sample at k
        // + 1 is not checked.
        for (size_t j = k + 2; j < times.size(); ++j) ASSERT_LT(std::abs(i[j]), 1e-3 * peak) << j;
    }
    // Clearance is the time the last pole opens, which is the maximum collected above.
    EXPECT_DOUBLE_EQ(r.truth.clearanceMs, last);
    // The faulted poles interrupt at their own current zeros, not together.
    EXPECT_GT(std::abs(r.truth.localPoleOpenMs[1] - r.truth.localPoleOpenMs[2]), 0.5);
}

TEST(Simulator, DigitalChannelsFollowTheProtectionTiming) {
    Scenario s;
    s.fault.inceptionMs = 100;
    s.protection.pickupDelayMs = 12;
    s.protection.tripDelayMs = 30;
    const auto r = simulateWithTruth(s);
    const auto& times = r.recording.samples.timestamps;
    ASSERT_EQ(r.recording.digitalChannels.size(), 3u);
    EXPECT_EQ(r.recording.digitalChannels[0].name, "PICKUP");
    EXPECT_EQ(r.recording.digitalChannels[1].name, "TRIP");
    EXPECT_EQ(r.recording.digitalChannels[2].name, "CB OPEN");
    auto firstHigh = [&](int d) {
        const auto& v = r.recording.samples.digital[d];
        for (size_t k = 0; k < v.size(); ++k) {
            if (v[k]) return times[k];
        }
        return -1.0;
    };
    // Pickup rises 12 ms and trip 30 ms after the 100 ms inception; 0.25 ms is one sample at the
    // 4000 Hz rate the other tests use for the default scenario.
    EXPECT_NEAR(firstHigh(0), 112, 0.25);
    EXPECT_NEAR(firstHigh(1), 130, 0.25);
    EXPECT_NEAR(firstHigh(2), r.truth.clearanceMs, 0.25);
    EXPECT_GE(firstHigh(2), r.truth.clearanceMs);
    // Pickup and trip reset after clearance; the breaker stays open.
    EXPECT_EQ(r.recording.samples.digital[0].back(), 0);
    EXPECT_EQ(r.recording.samples.digital[1].back(), 0);
    EXPECT_EQ(r.recording.samples.digital[2].back(), 1);
    // The recording's trigger is the pickup instant, 112 ms after its start.
    EXPECT_NEAR(r.recording.metadata.triggerTime - r.recording.metadata.startTime, 112, 1e-6);
}

TEST(Simulator, MetadataDescribesTheRecording) {
    Scenario s;
    s.frequencyHz = 60;
    s.sampleRateHz = 1920;
    s.durationMs = 250;
    s.stationName = "NORTH 132";
    s.deviceId = "REL 7";
    s.startTime = "2024-03-14T09:21:37.123";
    const auto rec = simulate(s);
    const auto& m = rec.metadata;
    // 250 ms at 1920 Hz is 480 intervals, so there are 481 samples including both t = 0 and t =
    // 250 ms; timestamps are in milliseconds.
    EXPECT_EQ(rec.samples.size(), 481u);
    EXPECT_DOUBLE_EQ(rec.samples.timestamps[1], 1000.0 / 1920);
    EXPECT_DOUBLE_EQ(m.durationMs, rec.samples.timestamps.back());
    EXPECT_DOUBLE_EQ(m.effectiveSampleRate, 1920);
    ASSERT_EQ(m.sampleRates.size(), 1u);
    EXPECT_EQ(m.sampleRates[0].endSample, 481);
    EXPECT_EQ(m.nominalFrequency, 60);
    EXPECT_EQ(m.stationName, "NORTH 132");
    EXPECT_EQ(m.totalAnalogChannels, 6);
    EXPECT_EQ(m.totalDigitalChannels, 3);
    EXPECT_EQ(m.channelNames, (std::vector<std::string>{"VA", "VB", "VC", "IA", "IB", "IC", "PICKUP", "TRIP", "CB OPEN"}));
    // startTime is the wall-clock string read as UTC milliseconds, the same value parseWallClockMs
    // returns for it.
    EXPECT_DOUBLE_EQ(m.startTime, 1710408097123.0);
    ASSERT_EQ(rec.samples.analog.size(), 6u);
    for (const auto& a : rec.samples.analog) EXPECT_EQ(a.size(), 481u);
    EXPECT_EQ(rec.analogChannels[0].unit, "V");
    EXPECT_EQ(rec.analogChannels[3].unit, "A");
    EXPECT_EQ(rec.analogChannels[3].phase, "A");
    // At 60 Hz a one-cycle DFT of the healthy pre-fault voltage gives the source-side voltage.
    const auto v = cyclePhasor(rec.samples.analog[0], rec.samples.timestamps, 60, 1920, 64);
    EXPECT_NEAR(std::abs(v), 132e3 / std::sqrt(3.0), 0.05 * 132e3 / std::sqrt(3.0));
}

TEST(Simulator, ChannelStylesAndSecondaryValues) {
    Scenario s;
    s.channels.style = "l123";
    s.channels.voltages = "line-to-line";
    s.channels.residualCurrent = true;
    s.channels.names = {{"TRIP", "Trip L1-L2-L3"}};
    const auto primary = simulateWithTruth(s);
    // The l123 style names the phases L1 to L3 and renders pickup as START; line-to-line voltages
    // appear as UL12, UL23 and UL31, the residual current as IN, and the names map replaces only
    // the TRIP label.
    EXPECT_EQ(primary.recording.metadata.channelNames,
              (std::vector<std::string>{"UL12", "UL23", "UL31", "IL1", "IL2", "IL3", "IN", "START", "Trip L1-L2-L3",
                                        "CB OPEN"}));
    Scenario phase = s;
    phase.channels.voltages = "phase";
    const auto pn = simulate(phase);
    const auto& a = primary.recording.samples.analog;
    // UL12 must equal VA − VB from the phase-voltage run, and IN must equal the sum of the three
    // phase currents; every 97th sample is checked.
    for (size_t k = 0; k < a[0].size(); k += 97) {
        EXPECT_NEAR(a[0][k], pn.samples.analog[0][k] - pn.samples.analog[1][k], 1e-6);
        EXPECT_NEAR(a[6][k], a[3][k] + a[4][k] + a[5][k], 1e-6);
    }

    s.measurement.recordSecondary = true;
    const auto secondary = simulate(s);
    // vt and ct are primary-to-secondary ratios; multiplying secondary samples by them must
    // recover the primary ones.
    const double vt = s.measurement.vtPrimary / s.measurement.vtSecondary;
    const double ct = s.measurement.ctPrimary / s.measurement.ctSecondary;
    EXPECT_FALSE(secondary.analogChannels[0].isPrimary);
    EXPECT_TRUE(primary.recording.analogChannels[0].isPrimary);
    // The current channel records the CT ratings 1200 and 1 from the default measurement settings.
    EXPECT_DOUBLE_EQ(secondary.analogChannels[3].primary, 1200);
    EXPECT_DOUBLE_EQ(secondary.analogChannels[3].secondary, 1);
    for (size_t k = 0; k < a[0].size(); k += 53) {
        EXPECT_NEAR(secondary.samples.analog[0][k] * vt, a[0][k], 1e-6 * 132e3);
        EXPECT_NEAR(secondary.samples.analog[4][k] * ct, a[4][k], 1e-6 * 1e4);
    }
}

TEST(Simulator, NoiseIsSeededAndSized) {
    Scenario s;
    s.fault.enabled = false;
    s.durationMs = 200;
    const auto clean = simulate(s);
    s.measurement.noise.enabled = true;
    s.measurement.noise.seed = 42;
    s.measurement.noise.voltagePercent = 0.5;
    const auto a = simulate(s);
    const auto b = simulate(s);
    s.measurement.noise.seed = 43;
    const auto c = simulate(s);
    EXPECT_EQ(a.samples.analog, b.samples.analog);
    // A different seed must change the noise, which shows the seed is actually used.
    EXPECT_NE(a.samples.analog[0], c.samples.analog[0]);
    double sq = 0;
    const auto& x = a.samples.analog[0];
    for (size_t k = 0; k < x.size(); ++k) sq += std::pow(x[k] - clean.samples.analog[0][k], 2);
    const double sigma = std::sqrt(sq / x.size());
    // With the fault disabled the difference is noise only; its σ should be 0.5% of the
    // phase-voltage peak, 132 kV·√2/√3 ≈ 107.8 kV, which gives about 539 V.
    const double expected = 0.005 * 132e3 * std::sqrt(2.0) / std::sqrt(3.0);
    EXPECT_NEAR(sigma, expected, 0.1 * expected);
}

// A saturating CT reproduces the first part of the fault current and then
// loses it while the offset drives the core into saturation; it is exact
// again once the offset has decayed.
TEST(Simulator, CtSaturationDistortsOnlyWhileTheCoreIsSaturated) {
    // X/R = 25 keeps the offset for long (τ ≈ 80 ms); with the smaller 600 A CT primary, a 60 V
    // knee and a 2 Ω burden, the core saturates during the offset.
    Scenario s = uniformXOverR(FaultType::AG, 25);
    s.fault.pointOnWaveDeg = 90;  // full offset
    s.measurement.ctPrimary = 600;
    const auto ideal = simulateWithTruth(s);
    s.measurement.ctSaturation.enabled = true;
    s.measurement.ctSaturation.kneeVoltage = 60;
    s.measurement.ctSaturation.burdenOhm = 2;
    const auto saturated = simulateWithTruth(s);
    const auto& times = ideal.recording.samples.timestamps;
    const int ia = ideal.truth.currentChannels[0];
    const auto& x = ideal.recording.samples.analog[ia];
    const auto& y = saturated.recording.samples.analog[ia];
    const size_t k0 = sampleAt(times, ideal.truth.inceptionMs);
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    // Before the fault (load current): negligible error.
    for (size_t k = 0; k < k0; ++k) ASSERT_NEAR(y[k], x[k], 1e-2 * peak + 1);
    // The first 2 ms after inception are reproduced.
    for (size_t k = k0; k < sampleAt(times, ideal.truth.inceptionMs + 2); ++k) EXPECT_NEAR(y[k], x[k], 0.05 * peak);
    // Later in the first cycles the secondary loses a large part of the current.
    double worst = 0;
    // The largest error over the first 60 ms, three cycles, must exceed 30% of the ideal peak.
    for (size_t k = k0; k < sampleAt(times, ideal.truth.inceptionMs + 60); ++k) worst = std::max(worst, std::abs(x[k] - y[k]));
    EXPECT_GT(worst, 0.3 * peak);
}

TEST(Simulator, EvolvingFaultChangesTheFaultedPhases) {
    Scenario s;
    s.fault.type = FaultType::AG;
    // 40 ms after inception the fault evolves from AG to ABG; the optional third field is left
    // empty.
    s.fault.evolution = {{40, FaultType::ABG, std::nullopt}};
    s.protection.tripDelayMs = 100;
    const auto r = simulateWithTruth(s);
    ASSERT_EQ(r.truth.stages.size(), 2u);
    EXPECT_EQ(r.truth.stages[1].faultType, "ABG");
    EXPECT_NEAR(r.truth.stages[1].startMs, r.truth.inceptionMs + 40, 1e-9);
    EXPECT_EQ(r.truth.faultType, "AG");
    const auto& times = r.recording.samples.timestamps;
    const auto& ib = r.recording.samples.analog[r.truth.currentChannels[1]];
    // Phase B is measured 38 ms after inception, still in the AG stage, and 95 ms after it, 55 ms
    // into the ABG stage; the 100 ms trip delay keeps the breaker closed at both points.
    const double before = std::abs(cyclePhasor(ib, times, 50, 4000, sampleAt(times, r.truth.inceptionMs + 38)));
    const double after = std::abs(cyclePhasor(ib, times, 50, 4000, sampleAt(times, r.truth.inceptionMs + 95)));
    const auto abg = solveLineSteadyState(s, FaultType::ABG, 0);
    EXPECT_GT(after, 3 * before);
    EXPECT_NEAR(after, std::abs(abg.relayCurrent[1]), 0.05 * std::abs(abg.relayCurrent[1]));
}

TEST(Simulator, SinglePoleTripAndOpenConductor) {
    Scenario s;
    s.protection.singlePoleTrip = true;
    auto r = simulateWithTruth(s);
    // With single-pole tripping on the default AG fault, only pole A opens; NaN marks a pole that
    // never opened.
    EXPECT_FALSE(std::isnan(r.truth.localPoleOpenMs[0]));
    EXPECT_TRUE(std::isnan(r.truth.localPoleOpenMs[1]));
    EXPECT_TRUE(std::isnan(r.truth.localPoleOpenMs[2]));
    EXPECT_DOUBLE_EQ(r.truth.clearanceMs, r.truth.localPoleOpenMs[0]);
    // Healthy phases keep their load current.
    const auto& ib = r.recording.samples.analog[r.truth.currentChannels[1]];
    // Two samples are summed because either one may lie near a current zero.
    EXPECT_GT(std::abs(ib.back()) + std::abs(ib[ib.size() - 20]), 1.0);

    Scenario open;
    open.fault.type = FaultType::OpenC;
    open.fault.inceptionMs = 100;
    // A 1000 ms trip delay keeps protection from opening the breaker, so only the open conductor
    // acts on the currents.
    open.protection.tripDelayMs = 1000;
    r = simulateWithTruth(open);
    const auto& times = r.recording.samples.timestamps;
    const auto& ic = r.recording.samples.analog[r.truth.currentChannels[2]];
    const auto& ia = r.recording.samples.analog[r.truth.currentChannels[0]];
    // From 15 ms after the 100 ms inception, phase C carries no current.
    for (size_t k = sampleAt(times, 115); k < times.size(); ++k) ASSERT_LT(std::abs(ic[k]), 1e-3) << k;
    // A phasor over the final cycle shows that phase A still carries load current.
    EXPECT_GT(std::abs(cyclePhasor(ia, times, 50, 4000, times.size())), 50);
    EXPECT_EQ(r.truth.faultType, "OPEN-C");
    EXPECT_EQ(r.truth.faultedPhases, "C");
}

TEST(Simulator, TruthDescribesTheFault) {
    Scenario s;
    s.fault.type = FaultType::CA;
    s.fault.distanceKm = 62.5;
    s.fault.resistanceOhm = 2;
    const auto t = simulateWithTruth(s).truth;
    EXPECT_EQ(t.kind, "line");
    EXPECT_EQ(t.faultType, "CA");
    // The faulted phases are listed in A-B-C order, so CA gives "AC".
    EXPECT_EQ(t.faultedPhases, "AC");
    EXPECT_FALSE(t.groundInvolved);
    EXPECT_DOUBLE_EQ(t.distanceKm, 62.5);
    // 62.5 km giving 0.625 means the default line is 100 km long.
    EXPECT_DOUBLE_EQ(t.distanceFraction, 0.625);
    EXPECT_DOUBLE_EQ(t.inceptionMs, 100);
    EXPECT_GT(t.clearanceMs, 100 + 30 + 40);
    EXPECT_EQ(t.voltageChannels, (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(t.currentChannels, (std::array<int, 3>{3, 4, 5}));
}

TEST(Simulator, RejectsAnInvalidScenario) {
    Scenario s;
    s.sampleRateHz = 100;  // two samples per cycle
    EXPECT_THROW(simulate(s), std::invalid_argument);
    s = Scenario{};
    s.fault.distanceKm = 150;
    // try/catch is used instead of EXPECT_THROW so the message can be compared.
    try {
        simulate(s);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Scenario error: fault.distanceKm must lie on the line (0 to line.lengthKm)");
    }
}

}  // namespace
}  // namespace velmor::sim

namespace velmor::sim {
namespace {

// Both ends of one fault: in the fault's steady state the fault-point
// voltage computed from each end's bus voltage and the current it sends into
// the line agrees (positive sequence, lumped line), and a recorder started
// later sees the same samples moved onto its own axis.
TEST(Simulator, RemoteEndAndLaterStartSeeTheSameFault) {
    Scenario s;
    s.fault.type = FaultType::BCG;
    s.fault.resistanceOhm = 5;
    s.fault.distanceKm = 30;
    s.protection.tripDelayMs = 400;
    s.durationMs = 300;
    s.sampleRateHz = 4000;
    const auto local = simulateWithTruth(s);
    Scenario r = s;
    r.measurement.end = "remote";
    r.measurement.startOffsetMs = 37.5;  // 150 samples
    const auto remote = simulateWithTruth(r);
    EXPECT_EQ(remote.truth.recordedEnd, "remote");
    // Inception is reported on the recorder's own time axis, so a recorder that starts 37.5 ms
    // later sees it 37.5 ms earlier.
    EXPECT_NEAR(remote.truth.inceptionMs, local.truth.inceptionMs - 37.5, 1e-9);
    EXPECT_NE(remote.recording.metadata.headerText->find("remote end"), std::string::npos);

    const auto& tl = local.recording.samples.timestamps;
    const auto& tr = remote.recording.samples.timestamps;
    // Both windows end at the same absolute instant, 250 ms on the local axis.
    const size_t endL = sampleAt(tl, 250), endR = sampleAt(tr, 250 - 37.5);
    const double f = s.frequencyHz, rate = s.sampleRateHz;
    auto seq1 = [&](const SimulationResult& sim, const std::array<int, 3>& ch, const std::vector<double>& t,
                    size_t end) {
        Phasor3 abc;
        for (int p = 0; p < 3; ++p) abc[p] = cyclePhasor(channel(sim, ch[p]), t, f, rate, end);
        // The later recorder's axis starts 37.5 ms later: refer its angles
        // to the same instant as the local ones.
        return toSequence(abc)[1];
    };
    // rot turns the remote phasors back by ω·37.5 ms, which is 675 degrees at 50 Hz, so their
    // angles refer to the local axis.
    const auto rot = std::polar(1.0, -2 * std::numbers::pi * f * 37.5 / 1000);
    const Complex vS = seq1(local, local.truth.voltageChannels, tl, endL);
    const Complex iS = seq1(local, local.truth.currentChannels, tl, endL);
    const Complex vR = seq1(remote, remote.truth.voltageChannels, tr, endR) * rot;
    const Complex iR = seq1(remote, remote.truth.currentChannels, tr, endR) * rot;
    // The fault at 30 km splits the 100 km line into 30 km from the local end and 70 km from the
    // remote end.
    const Complex zS = s.line.z1PerKm * 30.0, zR = s.line.z1PerKm * 70.0;
    // Subtracting each end's line drop from its bus voltage gives the fault-point voltage as seen
    // from that end.
    const Complex vfS = vS - zS * iS, vfR = vR - zR * iR;
    EXPECT_LT(std::abs(vfS - vfR), 1e-3 * std::abs(vS)) << vfS << " vs " << vfR;
    // The remote end feeds the fault too: its current flows into the line.
    EXPECT_GT(std::real(iR * std::conj(iS)), 0);
}

}  // namespace
}  // namespace velmor::sim
