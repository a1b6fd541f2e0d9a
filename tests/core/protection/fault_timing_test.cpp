#include <gtest/gtest.h>

#include <cmath>

#include "core/protection/fault_timing.h"
#include "fault_test_signals.h"

namespace velmor::protection {
namespace {

using namespace test;

constexpr double FS = 4000;  // Hz: 80 samples per 50 Hz cycle

TEST(InterpolatedDelta, ZeroInFirstCycleAndForPeriodicSignal) {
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
    for (double v = 0; v < 100; v += (t.size() % 2 ? 0.7 : 1.3)) t.push_back(v);
    const auto d = computeInterpolatedDelta(t, t, 50);
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] >= 20) EXPECT_NEAR(d[i], 20, 1e-9) << t[i];
    }
}

TEST(InterpolatedDelta, EmptyAndMismatchedInputs) {
    EXPECT_TRUE(computeInterpolatedDelta({}, {}, 50).empty());
    const std::vector<double> x = {1, 2, 3}, t = {0, 1};
    EXPECT_EQ(computeInterpolatedDelta(x, t, 50).size(), 2u);
}

TEST(ChannelFaultEvents, StepUpAndBack) {
    const auto t = timeAxis(300, FS);
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}, {180, 100, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventIndex, 1);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
    EXPECT_NEAR(events[0].clearanceMs, 180, 20.0);
}

TEST(ChannelFaultEvents, TwoFaultsSeparatedByQuietGiveTwoEvents) {
    const auto t = timeAxis(600, FS);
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
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
    EXPECT_EQ(events[0].clearanceMs, -1);
}

TEST(ChannelFaultEvents, QuietChannelsGiveNoEvents) {
    const auto t = timeAxis(300, FS);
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
    EXPECT_GT(events[0].inceptionMs, 110);
    EXPECT_LT(events[0].inceptionMs, 135);
}

TEST(ChannelFaultEvents, ShortRecordGivesOneEvent) {
    // 70 ms < guard (3 cycles) + 2 cycles: the short-record path.
    const auto t = timeAxis(70, FS);
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {30, 1000, -60}, {50, 100, 0}});
    const auto events = detectChannelFaultEvents(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(events[0].inceptionMs, 25);
    EXPECT_LT(events[0].inceptionMs, 45);
}

TEST(ChannelFaultEvents, UsableAsComputedSignalsDetector) {
    const auto t = timeAxis(300, FS);
    const auto x = piecewiseCosine(t, {{0, 100, 0}, {100, 1000, -60}, {180, 100, 0}});
    analysis::ChannelFaultEventDetector detector = channelFaultEventDetector();
    const auto events = detector(x, t, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].inceptionMs, 100, 1.0);
}

TEST(NoiseDominated, NoiseOnlyChannelIsIgnored) {
    const auto t = timeAxis(300, FS);
    EXPECT_TRUE(timing_detail::isNoiseDominatedChannel(noise(t.size(), 1.0), t, 50));
    EXPECT_FALSE(timing_detail::isNoiseDominatedChannel(
        piecewiseCosine(t, {{0, 100, 0}, {100, 1000, 0}}), t, 50));
}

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
    EXPECT_NEAR(ft.clearanceMs, 180, 20.0);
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
    const std::vector<std::vector<double>> analog = {current(0, 180), current(-120, 185),
                                                     current(120, 320)};
    const std::vector<comtrade::AnalogChannel> ch = {channel("IA", "A", 1), channel("IB", "A", 2),
                                                     channel("IC", "A", 3)};
    const auto ft = detectFaultTiming(analog, ch, t, 50);
    EXPECT_NEAR(ft.inceptionMs, 100, 1);
    EXPECT_GT(ft.clearanceMs, 180);
    EXPECT_LT(ft.clearanceMs, 215);
    // With the straggler within 5 cycles of the median the latest counts.
    const std::vector<std::vector<double>> close = {current(0, 180), current(-120, 185),
                                                    current(120, 230)};
    const auto ft2 = detectFaultTiming(close, ch, t, 50);
    EXPECT_GT(ft2.clearanceMs, 230);
    EXPECT_LT(ft2.clearanceMs, 260);
}

}  // namespace
}  // namespace velmor::protection
