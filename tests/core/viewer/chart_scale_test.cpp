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

TEST(ChartScale, GroupedRowsDrawOverriddenMembersThroughTransforms) {
    const ChartRow row = rowOf({{0, "A"}, {1, "A"}, {2, "A"}});
    const std::map<int, Extent> window = {
        {0, extent(-10, 10)}, {1, extent(-20, 0)}, {2, extent(1, 2)}};
    const std::map<std::string, YRange> shared = {{"a", {-100, 100}}};
    const std::map<int, YOverride> overrides = {{1, {"manual-scale", 3}},
                                                {2, {"manual-range", 1, 0, 4}}};

    auto scale = computeRowScale(row, true, "proportional", overrides, window, shared);
    EXPECT_EQ(scale.range, (YRange{-100, 100}));
    EXPECT_EQ(scale.transformFor(0), LinearTransform{});
    EXPECT_EQ(scale.transformFor(1), (LinearTransform{3, 0}));
    EXPECT_EQ(scale.transformFor(2), (LinearTransform{50, -100}));  // [0, 4] onto [-100, 100]

    scale = computeRowScale(row, true, "fit", {}, window, shared);
    EXPECT_EQ(scale.range, (YRange{-23, 13}));

    // A vertical zoom over a transformed member stores untransformed values.
    const YOverride ov = verticalZoomOverride(0, -50, LinearTransform{50, -100});
    EXPECT_EQ(ov.kind, "manual-range");
    EXPECT_DOUBLE_EQ(ov.min, 1);
    EXPECT_DOUBLE_EQ(ov.max, 2);
}
