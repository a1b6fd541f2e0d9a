#include <gtest/gtest.h>

#include "core/viewer/chart_scale.h"

using namespace velmor::viewer;

namespace {

Extent extent(double a, double b) {
    Extent e;
    e.add(a);
    e.add(b);
    return e;
}

ChartRow rowOf(std::vector<std::pair<int, std::string>> members) {
    ChartRow row;
    for (const auto& [key, unit] : members)
        row.channels.push_back({key, "ch", "#000", unit, false});
    return row;
}

}  // namespace

TEST(ChartScale, PaddingAndScaledExtents) {
    EXPECT_EQ(paddedRange(extent(-10, 10)), (YRange{-12, 12}));
    EXPECT_EQ(paddedRange(extent(5, 5)), (YRange{4.9, 5.1}));
    EXPECT_EQ(paddedRange(Extent{}), (YRange{-0.1, 1.1}));
    const Extent flipped = scaledExtent(extent(-1, 3), -2);
    EXPECT_EQ(flipped.min, -6);
    EXPECT_EQ(flipped.max, 2);
}

TEST(ChartScale, SingleChannelRowsFollowModeAndOverrides) {
    // Two current channels share one proportional range; a voltage has its own.
    const std::vector<ChartRow> rows = {rowOf({{0, "A"}}), rowOf({{1, "a"}}), rowOf({{2, "kV"}})};
    const std::map<int, Extent> whole = {
        {0, extent(-100, 100)}, {1, extent(-50, 20)}, {2, extent(0, 10)}};
    const std::map<int, Extent> window = {
        {0, extent(-10, 10)}, {1, extent(-5, 5)}, {2, extent(2, 4)}};
    const auto shared = proportionalRanges(rows, whole);
    EXPECT_EQ(shared.at("a"), (YRange{-120, 120}));

    struct Case {
        const char* name;
        std::string mode;
        std::optional<YOverride> ov;
        int row;
        YRange expected;
    };
    const std::vector<Case> cases = {
        {"proportional", "proportional", std::nullopt, 1, {-120, 120}},
        {"global fit", "fit", std::nullopt, 1, {-6, 6}},
        {"fit override", "proportional", YOverride{"fit"}, 0, {-12, 12}},
        {"manual range", "fit", YOverride{"manual-range", 1, -3, 7}, 0, {-3, 7}},
        // The base straddles zero: ± largest end × factor.
        {"manual scale ×0.5", "proportional", YOverride{"manual-scale", 0.5}, 0, {-60, 60}},
        // Never narrower than the channel's data in the window.
        {"manual scale ×0.01", "proportional", YOverride{"manual-scale", 0.01}, 0, {-10, 10}},
        // A base off zero scales about its centre: fit of [2, 4] is [1.8, 4.2].
        {"manual scale off zero", "fit", YOverride{"manual-scale", 2}, 2, {0.6, 5.4}},
    };
    for (const auto& c : cases) {
        std::map<int, YOverride> overrides;
        if (c.ov)
            overrides[rows[c.row].channels[0].key] = *c.ov;
        const auto got =
            computeRowScale(rows[c.row], false, c.mode, overrides, window, shared).range;
        EXPECT_NEAR(got.min, c.expected.min, 1e-9) << c.name;
        EXPECT_NEAR(got.max, c.expected.max, 1e-9) << c.name;
    }
}

TEST(ChartScale, GroupedRowsGiveEachUnitAndEachOverrideAnAxis) {
    // Two currents following the global mode, a voltage, and a current with
    // a manual range narrower than its data (the data would have been
    // squashed onto the shared axis and read as saturation).
    const ChartRow row = rowOf({{0, "A"}, {1, "A"}, {2, "V"}, {3, "A"}});
    const std::map<int, Extent> window = {
        {0, extent(-10, 10)}, {1, extent(-20, 0)}, {2, extent(1, 2)}, {3, extent(-50, 50)}};
    const std::map<std::string, YRange> shared = {{"a", {-100, 100}}, {"v", {-5, 5}}};
    const std::map<int, YOverride> overrides = {{3, {"manual-range", 1, -10, 10}}};

    auto scale = computeRowScale(row, true, "proportional", overrides, window, shared);
    EXPECT_EQ(scale.axes, (std::vector<RowAxis>{{"A", {-100, 100}, {0, 1}, ""},
                                                {"V", {-5, 5}, {2}, ""},
                                                {"A", {-10, 10}, {3}, "ch"}}));
    EXPECT_EQ(scale.range, (YRange{-100, 100}));
    EXPECT_EQ(scale.transformFor(0), LinearTransform{});
    EXPECT_EQ(scale.transformFor(2), (LinearTransform{20, 0}));  // ±5 V onto ±100
    EXPECT_EQ(scale.transformFor(3), (LinearTransform{10, 0}));  // ±10 A onto ±100
    EXPECT_EQ(scale.clipped, (std::set<int>{3}));

    // A manual scale on its own axis reads like a channel's own row.
    scale =
        computeRowScale(row, true, "proportional", {{0, {"manual-scale", 0.5}}}, window, shared);
    EXPECT_EQ(scale.axes.front(), (RowAxis{"A", {-100, 100}, {1, 3}, ""}));
    EXPECT_EQ(scale.axes.back(), (RowAxis{"A", {-50, 50}, {0}, "ch"}));
    EXPECT_EQ(scale.transformFor(0), (LinearTransform{2, 0}));
    EXPECT_TRUE(scale.clipped.empty());

    // Fit mode: each unit's axis fits its own members.
    scale = computeRowScale(row, true, "fit", {}, window, shared);
    ASSERT_EQ(scale.axes.size(), 2u);
    EXPECT_EQ(scale.axes[0].range, (YRange{-60, 60}));
    EXPECT_NEAR(scale.axes[1].range.min, 0.9, 1e-12);
    EXPECT_NEAR(scale.axes[1].range.max, 2.1, 1e-12);
    EXPECT_TRUE(scale.clipped.empty());

    // A channel's own row with a manual range is marked clipped, not clamped.
    const ChartRow single = rowOf({{3, "A"}});
    scale = computeRowScale(single, false, "proportional", overrides, window, shared);
    EXPECT_EQ(scale.range, (YRange{-10, 10}));
    EXPECT_EQ(scale.clipped, (std::set<int>{3}));

    // A vertical zoom over a transformed member stores untransformed values.
    const YOverride ov = verticalZoomOverride(0, -50, LinearTransform{50, -100});
    EXPECT_EQ(ov.kind, "manual-range");
    EXPECT_DOUBLE_EQ(ov.min, 1);
    EXPECT_DOUBLE_EQ(ov.max, 2);
}
