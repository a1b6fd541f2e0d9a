#include <gtest/gtest.h>

#include "core/viewer/chart_time.h"

using namespace velmor::viewer;

TEST(ChartTime, ZoomPanAndReference) {
    // Narrower than 0.1 ms returns to the full view.
    auto z = decideZoom(10, 10.05, TimeRange{0, 50});
    EXPECT_TRUE(z.changed);
    EXPECT_FALSE(z.xRange);
    // Within 0.5 ms of the held range at both ends: ignored.
    EXPECT_FALSE(decideZoom(10.3, 19.6, TimeRange{10, 20}).changed);
    z = decideZoom(20, 10.3, TimeRange{10, 30});
    EXPECT_TRUE(z.changed);
    EXPECT_EQ(*z.xRange, (TimeRange{10.3, 20}));

    EXPECT_EQ(panRange({10, 20}, 50, 100, 0, 100), (TimeRange{5, 15}));
    EXPECT_EQ(panRange({10, 20}, 1000, 100, 0, 100), (TimeRange{0, 10}));
    EXPECT_EQ(panRange({80, 90}, -500, 100, 0, 100), (TimeRange{90, 100}));

    // Reference at 20 ms: sample 25 ms is displayed at 5 ms; a held range
    // follows the reference so the same samples stay in view.
    EXPECT_DOUBLE_EQ(toDisplayed(25, 20.0), 5);
    EXPECT_DOUBLE_EQ(toSample(0, 20.0), 20);
    EXPECT_EQ(*shiftRangeForReference(TimeRange{0, 10}, std::nullopt, 20.0), (TimeRange{-20, -10}));
    EXPECT_EQ(*shiftRangeForReference(TimeRange{-20, -10}, 20.0, 5.0), (TimeRange{-5, 5}));
    EXPECT_FALSE(shiftRangeForReference(std::nullopt, 1.0, 2.0));
}

TEST(ChartTime, TransitionsSnappingAndNearestSample) {
    const std::vector<double> t = {0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> steady = {1, 1, 1, 1, 1, 1};
    const std::vector<uint8_t> toggles = {0, 0, 1, 1, 0, 0};
    const std::vector<uint8_t> same = {0, 0, 1, 1, 1, 1};
    const auto c0 = changePositions(steady), c1 = changePositions(toggles),
               c2 = changePositions(same);
    EXPECT_TRUE(c0.empty());
    EXPECT_EQ(mergeTransitions(t, {&c0, &c1, &c2}), (std::vector<double>{2, 4}));

    // 6 px at 2 px per ms is 3 ms; a click 4 px (2 ms) away snaps.
    const std::vector<double> transitions = {2, 4};
    EXPECT_DOUBLE_EQ(snapToTransition(6.0, transitions, 3), 4);
    EXPECT_DOUBLE_EQ(snapToTransition(2.9, transitions, 3), 2);
    EXPECT_DOUBLE_EQ(snapToTransition(10, transitions, 3), 10);

    EXPECT_EQ(nearestSampleIndex(t, 2.4), 2u);
    EXPECT_EQ(nearestSampleIndex(t, 2.5), 3u);  // a tie goes to the later sample
    EXPECT_EQ(nearestSampleIndex(t, -7), 0u);
    EXPECT_EQ(nearestSampleIndex(t, 70), 5u);
}

TEST(ChartTime, MergedGaps) {
    velmor::comtrade::RecordingMetadata m;
    m.isMerged = true;
    m.effectiveSampleRate = 1000;  // threshold 0.5 ms
    m.mergeSourceRanges = {{0, 100}, {30.4, 99.7}};
    auto gaps = mergedGaps(m, 0, 100);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].source, 1);
    EXPECT_EQ(gaps[0].shaded, (std::vector<TimeRange>{{0, 30.4}}));
    EXPECT_TRUE(inMergedGap(gaps, 1, 12));
    EXPECT_FALSE(inMergedGap(gaps, 0, 12));
    m.isMerged = false;
    EXPECT_TRUE(mergedGaps(m, 0, 100).empty());
}

TEST(ChartTime, NavigatorTexts) {
    EXPECT_EQ(formatDuration(1234), "1.23 s");
    EXPECT_EQ(formatDuration(250), "250 ms");
    EXPECT_EQ(formatDuration(12.5), "12.5 ms");
    EXPECT_EQ(formatDuration(1.25), "1.25 ms");
    EXPECT_EQ(formatDuration(0.125), "0.125 ms");

    auto s = navigatorState(std::nullopt, {0, 2000});
    EXPECT_TRUE(s.full);
    EXPECT_EQ(navigatorLabel(s), "2.00 s");
    EXPECT_EQ(navigatorTooltip(s, false), "Full view \u2014 2.00 s recording");

    s = navigatorState(TimeRange{100, 600}, {0, 2000});
    EXPECT_FALSE(s.full);
    EXPECT_DOUBLE_EQ(s.barLeft, 0.05);
    EXPECT_DOUBLE_EQ(s.barWidth, 0.25);
    EXPECT_EQ(navigatorTooltip(s, true),
              "Showing 500 ms of 2.00 s (25.0%)\n100 ms \u2192 600 ms\n"
              "Drag to pan \u00b7 drag edges to resize \u00b7 double-click to reset");

    s = navigatorState(TimeRange{100, 100.3}, {0, 2000});
    EXPECT_TRUE(s.degenerate);
    EXPECT_DOUBLE_EQ(s.barWidth, 0.012);
    EXPECT_EQ(navigatorLabel(s), "0.300 ms \u26a0");
    EXPECT_EQ(navigatorTooltip(s, false),
              "Zoomed to 0.300 ms (0.015% of recording) \u2014 likely a stray zoom");

    EXPECT_TRUE(navigatorState(TimeRange{0.5, 1999.5}, {0, 2000}).full);
    EXPECT_FALSE(navigatorPan({0.5, 1999.5}, 10, {0, 2000}));
    EXPECT_EQ(*navigatorPan({100, 200}, 5000, {0, 2000}), (TimeRange{1900, 2000}));
    EXPECT_EQ(*navigatorResize({100, 200}, true, 199.99, {0, 2000}), (TimeRange{199.9, 200}));
}

TEST(ChartTime, NavigatorBarKeepsABodyAndResizesNeverCollapse) {
    using enum NavigatorGrip;
    struct Case {
        double x, left, width;
        NavigatorGrip expected;
    };
    // A 40 px bar at 20 px with 10 px edge zones; then a 1.3 px bar (the
    // minimum width at deep zoom), which is all body, 10 px wide.
    const Case cases[] = {{18, 20, 40, LeftEdge},  {24, 20, 40, LeftEdge}, {26, 20, 40, Body},
                          {58, 20, 40, RightEdge}, {66, 20, 40, None},     {10, 20, 40, None},
                          {50.6, 50, 1.3, Body},   {46, 50, 1.3, Body},    {55, 50, 1.3, Body},
                          {57, 50, 1.3, None},     {30, 20, 19, Body}};
    for (const auto& c : cases)
        EXPECT_EQ(navigatorGripAt(c.x, c.left, c.width, 10), c.expected) << c.x << " " << c.width;
    // An edge dragged past the other keeps the minimum span asked for...
    EXPECT_EQ(*navigatorResize({100, 600}, false, 0, {0, 2000}, 350), (TimeRange{100, 450}));
    EXPECT_EQ(*navigatorResize({100, 600}, true, 2000, {0, 2000}, 350), (TimeRange{250, 600}));
    // ...but never widens a window that is already narrower.
    EXPECT_EQ(*navigatorResize({100, 101}, false, 0, {0, 2000}, 350), (TimeRange{100, 101}));
}

TEST(ChartTime, ChangePositionsAcrossSteadyStretchesAndTheTail) {
    std::vector<uint8_t> s(37, 0);
    for (const size_t i : {1, 8, 9, 16, 30, 35, 36})
        s[i] = 1;
    const std::vector<uint32_t> expected{1, 2, 8, 10, 16, 17, 30, 31, 35};
    EXPECT_EQ(changePositions(s), expected);
    EXPECT_TRUE(changePositions(std::vector<uint8_t>(100, 1)).empty());
    EXPECT_TRUE(changePositions({}).empty());
}
