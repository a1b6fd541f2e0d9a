/*
 * Tests fault timing from the bottom up: the interpolated one-cycle delta x(t) − x(t − one cycle),
 * per-channel fault events built on it, the noise-channel screen, the inception and clearance for
 * a whole recording taken across channels, digital state changes, and the filter that keeps phase
 * channels. Signals are synthetic 50 Hz cosines at 4 kHz whose amplitude and phase change at known
 * instants, so each result is checked against those instants within a stated tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/protection/fault_timing.h"
#include "fault_test_signals.h"

namespace velmor::protection {
namespace {

using namespace test;

// One sample is 0.25 ms, which sets the scale of the tolerances below: 1 ms is four samples and
// 0.5 ms is two.
constexpr double FS = 4000;  // Hz: 80 samples per 50 Hz cycle

TEST(InterpolatedDelta, ZeroInFirstCycleAndForPeriodicSignal) {
    // A steady cosine equals itself one cycle earlier, so the delta is near zero. In the first 20
    // ms there is no sample a cycle back, and there it must be exactly 0.
    const auto t = timeAxis(100, FS);
    const auto x = piecewiseCosine(t, {{0, 100, 30}});
    const auto d = computeInterpolatedDelta(x, t, 50);
    ASSERT_EQ(d.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] < 20) EXPECT_EQ(d[i], 0) << i;
        else EXPECT_NEAR(d[i], 0, 1e-6) << i;
    }
}

TEST(InterpolatedDelta, InterpolatesBetweenUnevenSamples) {
    // x = t on an uneven axis: x(t) − x(t − 20) is exactly 20 wherever defined.
    std::vector<double> t;
    // The first step is 0.7 ms and the steps then alternate with 1.3 ms, so t − 20 seldom falls on
    // a sample and the delta must interpolate. Linear interpolation of x = t is exact, hence the
    // 1e-9 tolerance.
    for (double v = 0; v < 100; v += (t.size() % 2 ? 0.7 : 1.3)) t.push_back(v);
    const auto d = computeInterpolatedDelta(t, t, 50);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] >= 20) EXPECT_NEAR(d[i], 20, 1e-9) << t[i];
    }
}

TEST(InterpolatedDelta, EmptyAndMismatchedInputs) {
    EXPECT_TRUE(computeInterpolatedDelta({}, {}, 50).empty());
    const std::vector<double> x = {1, 2, 3}, t = {0, 1};
    // With mismatched lengths the output follows the time axis: three values on two times give two
    // deltas.
    EXPECT_EQ(computeInterpolatedDelta(x, t, 50).size(), 2u);
}

TEST(ChannelFaultEvents, StepUpAndBack) {
    const auto t = timeAxis(300, FS);
    // The channel steps tenfold with a 60° shift at 100 ms and returns at 180 ms. Inception must
    // be within 1 ms, but clearance is allowed a full cycle, 20 ms, of error.
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}, {180, 100, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventIndex, 1);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
    EXPECT_NEAR(events[0].clearanceMs, 180, 20.0);
}

TEST(ChannelFaultEvents, TwoFaultsSeparatedByQuietGiveTwoEvents) {
    const auto t = timeAxis(600, FS);
    // The quiet stretch from 160 ms to 350 ms splits the two steps into separate events, numbered
    // 1 and 2, each with its own clearance window.
    const auto x = piecewiseCosine(
        t, {{0, 100, 0}, {100, 1000, -60}, {160, 100, 0}, {350, 800, 40}, {420, 100, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
    EXPECT_NEAR(events[1].inceptionMs, 350, 1.0);
    EXPECT_EQ(events[1].eventIndex, 2);
    EXPECT_GT(events[0].clearanceMs, 150);
    EXPECT_LT(events[0].clearanceMs, 200);
    EXPECT_GT(events[1].clearanceMs, 400);
    EXPECT_LT(events[1].clearanceMs, 460);
}

TEST(ChannelFaultEvents, FaultThatNeverClears) {
    const auto t = timeAxis(300, FS);
    // With no return to the pre-fault level, the clearance stays at −1.
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
    EXPECT_EQ(events[0].clearanceMs, -1);
}

TEST(ChannelFaultEvents, QuietChannelsGiveNoEvents) {
    const auto t = timeAxis(300, FS);
    // A steady cosine, an all-zero channel and empty input each give no events.
    EXPECT_TRUE(detectChannelFaultEvents(piecewiseCosine(t, {{0, 100, 0}}), t, 50).empty());
    EXPECT_TRUE(detectChannelFaultEvents(std::vector<double>(t.size(), 0.0), t, 50).empty());
    EXPECT_TRUE(detectChannelFaultEvents({}, {}, 50).empty());
}

TEST(ChannelFaultEvents, DeadStartUsesRmsFallback) {
    // No pre-fault signal at all: the superimposed detector has no reference.
    const auto t = timeAxis(300, FS);
    const auto x = piecewiseCosine(t, {{0, 0, 0}, {120, 500, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_FALSE(events.empty());
    // The RMS fallback path is held to a looser window, 110 to 135 ms around the 120 ms step, than
    // the 1 ms used for the delta path.
    EXPECT_GT(events[0].inceptionMs, 110);
    EXPECT_LT(events[0].inceptionMs, 135);
}

TEST(ChannelFaultEvents, ShortRecordGivesOneEvent) {
    // 70 ms < guard (3 cycles) + 2 cycles: the short-record path.
    const auto t = timeAxis(70, FS);
    // The step lasts only from 30 ms to 50 ms, and one event starting between 25 ms and 45 ms is
    // accepted.
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {30, 1000, -60}, {50, 100, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(events[0].inceptionMs, 25);
    EXPECT_LT(events[0].inceptionMs, 45);
}

TEST(ChannelFaultEvents, UsableAsComputedSignalsDetector) {
    const auto t = timeAxis(300, FS);
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}, {180, 100, 0}});
    // The detector object must give the same event as calling detectChannelFaultEvents directly
    // with the same arguments.
    analysis::ChannelFaultEventDetector detector = channelFaultEventDetector();
    const auto events = detector(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
}

TEST(NoiseDominated, NoiseOnlyChannelIsIgnored) {
    const auto t = timeAxis(300, FS);
    // Gaussian noise of sigma 1 with the fixed default seed must be flagged, while a cosine with a
    // tenfold step must not.
    EXPECT_TRUE(timing_detail::isNoiseDominatedChannel(noise(t.size(), 1.0), t, 50));
    EXPECT_FALSE(timing_detail::isNoiseDominatedChannel(
        piecewiseCosine(t, {{0, 100, 0}, {100, 1000, 0}}), t, 50));
}

// The same phase-A fault as in the JSON test, from 100 ms; a negative clearMs means the fault
// never clears.
ThreePhaseRecording slgRecording(double clearMs) {
    const auto vPre = balanced(63.5), iPre = balanced(200, -20);
    PhaseState vF = vPre, iF = iPre;
    vF.a *= 0.3;
    iF.a = polarDeg(2000, -80);
    return makeRecording(vPre, vF, iPre, iF, 100, clearMs);
}

TEST(FaultTiming, SingleLineToGroundWindow) {
    const auto r = slgRecording(180);
    const auto ft = detectFaultTiming(r.analog, r.channels, r.t, 50);
    EXPECT_NEAR(ft.inceptionMs, 100, 1.0);
    // The fault current gives way to the load mid-wave at 180 ms.
    EXPECT_NEAR(ft.clearanceMs, 180, 0.5);
}

// Three-phase fault currents (and sagged voltages) from 100 ms whose poles
// interrupt them at given instants: the clearance is the instant the last
// current stops, not the half cycle later at which one-cycle estimates
// confirm it.
TEST(FaultTiming, ClearanceIsTheInstantTheLastCurrentStops) {
    const auto t = timeAxis(400, FS);
    const double shifts[3] = {0, -120, 120};
    auto faultCurrent = [&](int p, double ms) {
        return 3000 * std::sqrt(2.0) * std::cos(2 * PI * 50 * ms / 1000 + (shifts[p] - 80) * PI / 180);
    };
    // The first zero of phase p's fault current at or after `fromMs`.
    auto zeroAfter = [&](int p, double fromMs) {
        double ms = fromMs;
        while (faultCurrent(p, ms) * faultCurrent(p, ms + 0.001) > 0) ms += 0.001;
        return ms;
    };
    struct Case {
        const char* name;
        bool atZero;   // each pole at its first current zero after 200 ms, else all at 200 ms
        double noise;  // standard deviation, A (V for the voltages: a tenth of it)
    };
    for (const Case& c : {Case{"mid-wave", false, 0}, Case{"at current zeros", true, 0},
                          Case{"mid-wave with noise", false, 15},
                          Case{"at current zeros with noise", true, 15}}) {
        // `last` is the latest pole to stop. The voltages stay sagged to 20 kV until then, and it
        // is the clearance the test expects.
        double stops[3], last = 0;
        for (int p = 0; p < 3; ++p) {
            stops[p] = c.atZero ? zeroAfter(p, 200) : 200;
            last = std::max(last, stops[p]);
        }
        std::vector<std::vector<double>> analog(6, std::vector<double>(t.size()));
        // Six noise values per sample, one per channel, with seed 11 so each case can be repeated;
        // voltage channels take a tenth of their value.
        const auto ni = noise(t.size() * 6, c.noise, 11);
        for (size_t k = 0; k < t.size(); ++k) {
            for (int p = 0; p < 3; ++p) {
                const double w = 2 * PI * 50 * t[k] / 1000 + shifts[p] * PI / 180;
                const bool faulted = t[k] >= 100;
                analog[size_t(p)][k] = (faulted && t[k] < last ? 20 : 63.5) * std::sqrt(2.0) * std::cos(w) +
                                       ni[6 * k + size_t(p)] / 10;
                const double load = 200 * std::sqrt(2.0) * std::cos(w - 20 * PI / 180);
                // Each current is load before 100 ms, fault current until its pole stops, and zero
                // after that, so a cut in mid-wave jumps straight to zero.
                const double i = t[k] < 100 ? load : t[k] < stops[p] ? faultCurrent(p, t[k]) : 0.0;
                analog[size_t(p) + 3][k] = i + ni[6 * k + size_t(p) + 3];
            }
        }
        const std::vector<comtrade::AnalogChannel> ch = {
            channel("VA", "kV", 1), channel("VB", "kV", 2), channel("VC", "kV", 3),
            channel("IA", "A", 4),  channel("IB", "A", 5),  channel("IC", "A", 6)};
        const auto ft = detectFaultTiming(analog, ch, t, 50);
        EXPECT_NEAR(ft.inceptionMs, 100, 0.5) << c.name;
        EXPECT_NEAR(ft.clearanceMs, last, 0.5) << c.name;
    }
}

TEST(FaultTiming, NeverClearingFaultHasNoClearance) {
    const auto r = slgRecording(-1);
    const auto ft = detectFaultTiming(r.analog, r.channels, r.t, 50);
    EXPECT_NEAR(ft.inceptionMs, 100, 1.0);
    EXPECT_EQ(ft.clearanceMs, -1);
}

TEST(FaultTiming, NoiseChannelDoesNotMoveTheWindow) {
    auto r = slgRecording(180);
    const auto clean = detectFaultTiming(r.analog, r.channels, r.t, 50);
    // A phase-C current that is pure noise with a spike early on.
    r.analog[5] = noise(r.t.size(), 2.0);
    r.analog[5][200] = 12;
    const auto noisy = detectFaultTiming(r.analog, r.channels, r.t, 50);
    EXPECT_DOUBLE_EQ(noisy.inceptionMs, clean.inceptionMs);
}

TEST(FaultTiming, NoFaultAndNoChannels) {
    const auto vPre = balanced(63.5), iPre = balanced(200, -20);
    // The pre-fault and fault states are the same, so nothing changes. Empty channels or an empty
    // time axis must also give a default FaultTiming.
    const auto r = makeRecording(vPre, vPre, iPre, iPre, 100, 180);
    EXPECT_EQ(detectFaultTiming(r.analog, r.channels, r.t, 50), FaultTiming{});
    EXPECT_EQ(detectFaultTiming({}, {}, r.t, 50), FaultTiming{});
    EXPECT_EQ(detectFaultTiming(r.analog, r.channels, {}, 50), FaultTiming{});
}

TEST(FaultTiming, ChannelNamesSelectChannels) {
    const auto r = slgRecording(180);
    FaultTimingOptions opt;
    opt.channelNames = std::vector<std::string>{"VB"};  // a healthy phase: nothing happens
    EXPECT_EQ(detectFaultTiming(r.analog, r.channels, r.t, 50, opt).inceptionMs, -1);
    opt.channelNames = std::vector<std::string>{"nonexistent"};  // falls back to all channels
    EXPECT_NEAR(detectFaultTiming(r.analog, r.channels, r.t, 50, opt).inceptionMs, 100, 1.0);
}

TEST(DigitalEvents, SortedByTimeKeepingChannelOrder) {
    comtrade::RecordingSamples s;
    s.timestamps = {0, 1, 2, 3};
    // CB starts high, so its first sample is no event; it falls at 1 and rises at 2. TRIP rises at
    // 2. ONE has one sample and gives nothing. The tie at time 2 keeps channel order, so TRIP
    // comes before CB.
    s.digital = {{0, 0, 1, 1}, {1, 0, 1, 1}, {1}};
    std::vector<comtrade::DigitalChannel> ch(3);
    ch[0].name = "TRIP";
    ch[1].name = "CB";
    ch[2].name = "ONE";
    const auto ev = extractDigitalEvents(ch, s);
    const std::vector<DigitalEvent> expected = {
        {"CB", 1, "low"}, {"TRIP", 2, "high"}, {"CB", 2, "high"}};
    EXPECT_EQ(ev, expected);
}

TEST(StandardChannels, KeepsPhaseVoltagesAndCurrents) {
    std::vector<comtrade::AnalogChannel> ch = {channel("VA", "kV", 1), channel("IN", "A", 2),
                                               channel("IB", "A", 3), channel("Temp", "C", 4)};
    const std::vector<std::string> items = {"a", "b", "c", "d"};
    // Items are filtered in step with the channels: only VA and IB are kept, and IN and Temp are
    // dropped.
    const auto kept = filterStandardChannels(items, ch);
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

using namespace test;

TEST(FaultTiming, LateStragglerGivesWayToTheMedian) {
    // Three current channels; phase C keeps conducting long after A and B.
    const auto t = timeAxis(500, 4000);
    auto current = [&](double shift, double clearMs) {
        return piecewiseCosine(t, {{0, 200, shift - 20}, {100, 3000, shift - 80}, {clearMs, 200, shift - 20}});
    };
    // The currents stop at 180, 185 and 320 ms, so the median is 185. Phase C stops 135 ms, 6.75
    // cycles, after it, beyond five cycles, so 185 is expected.
    const std::vector<std::vector<double>> analog = {current(0, 180), current(-120, 185),
                                                     current(120, 320)};
    const std::vector<comtrade::AnalogChannel> ch = {channel("IA", "A", 1), channel("IB", "A", 2),
                                                     channel("IC", "A", 3)};
    const auto ft = detectFaultTiming(analog, ch, t, 50);
    EXPECT_NEAR(ft.inceptionMs, 100, 1);
    EXPECT_NEAR(ft.clearanceMs, 185, 0.5);
    // With the straggler within 5 cycles of the median the latest counts.
    const std::vector<std::vector<double>> close = {current(0, 180), current(-120, 185),
                                                    current(120, 230)};
    const auto ft2 = detectFaultTiming(close, ch, t, 50);
    EXPECT_NEAR(ft2.clearanceMs, 230, 0.5);
}

}  // namespace
}  // namespace velmor::protection
