/*
 * Tests the relay differential-characteristic catalogue and the segment editor.
 * `RELAY_DEFINITIONS` gives each relay's id, manufacturer, defaults, settings, a `toSegments`
 * function and an optional `toThresholds` function. The lookup helpers group and find them. Preset
 * tests check the corner points each relay's defaults produce, including the SEL single-slope and
 * Siemens adaptive variants and the GE T60 spline. The editor tests drive a `SegmentEditor`
 * through add, select, update, delete and remove-all, where each segment starts at the previous
 * segment's end.
 */
#include "core/protection/relay.h"

#include <gtest/gtest.h>

using namespace velmor::protection;

namespace {
// Segments must form a chain: n segments take n + 1 points, and point i ends segment i − 1 and
// starts segment i. The 1e-3 tolerance covers rounded points such as 0.667.
void expectPoints(const std::vector<CharacteristicSegment>& s,
                  const std::vector<std::pair<double, double>>& points, double tol = 1e-3) {
    ASSERT_EQ(s.size() + 1, points.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].x1, points[i].first, tol) << "segment " << i;
        EXPECT_NEAR(s[i].y1, points[i].second, tol) << "segment " << i;
        EXPECT_NEAR(s[i].x2, points[i + 1].first, tol) << "segment " << i;
        EXPECT_NEAR(s[i].y2, points[i + 1].second, tol) << "segment " << i;
    }
}
}  // namespace

TEST(RelayTest, DefinitionsOrderAndManufacturers) {
    std::vector<std::string> ids;
    for (const auto& d : RELAY_DEFINITIONS) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"sel787", "sel487", "schneider", "siemens7ut4",
                                             "siemens7ut87", "siemensLineDiff", "abbTransformer",
                                             "abbLine", "geT60"}));
    // Manufacturers appear once each, in order of first appearance.
    EXPECT_EQ(getManufacturers(),
              (std::vector<std::string>{"SEL", "Schneider", "Siemens", "ABB / Hitachi", "GE"}));
    EXPECT_EQ(getRelaysByManufacturer("Siemens").size(), 3u);
    EXPECT_EQ(getRelayDefinition("abbLine")->defaults.at("EndSection1"), 1.25);
    EXPECT_FALSE(getRelayDefinition("nope"));
    // Only some relays have a default bias factor: 7UT87 has none, Schneider has 0.5.
    EXPECT_FALSE(getRelayDefinition("siemens7ut87")->defaultBiasFactor);
    EXPECT_EQ(*getRelayDefinition("schneider")->defaultBiasFactor, 0.5);
    EXPECT_EQ(relaySettingFieldLabel(getRelayDefinition("sel787")->settings[0]), "O87P (pickup) (pu)");
    EXPECT_EQ(relaySettingFieldLabel(getRelayDefinition("siemens7ut4")->settings[1]), "Slope 1");
}

TEST(RelayTest, PresetSegmentsAndThresholds) {
    const auto* schneider = getRelayDefinition("schneider");
    // Flat at 0.2 up to 0.667, then to (1, 0.3), then a slope of (3.5 − 0.3)/(5 − 1) = 0.8.
    expectPoints(schneider->toSegments(schneider->defaults),
                 {{0, 0.2}, {0.667, 0.2}, {1, 0.3}, {5, 3.5}});
    EXPECT_FALSE(schneider->toThresholds);

    const auto* sel = getRelayDefinition("sel787");
    // 0.3 up to 1.2, then slope 0.25 up to 1.5 at 6, then (10 − 1.5)/(18.143 − 6) ≈ 0.7 up to the
    // 10 cap, flat to 27.214.
    expectPoints(sel->toSegments(sel->defaults),
                 {{0, 0.3}, {1.2, 0.3}, {6, 1.5}, {18.143, 10}, {27.214, 10}});
    EXPECT_EQ(sel->toThresholds(sel->defaults), (std::vector<RelayThreshold>{{10, "U87P"}}));
    RelayValues noU = sel->defaults;
    // A zero U87P removes the unrestrained threshold.
    noU["U87P"] = 0;
    EXPECT_TRUE(sel->toThresholds(noU).empty());

    // SEL-487: the U87P knee; with U87P ≤ O87P one sloped line to max(5·knee, 10).
    const auto* sel487 = getRelayDefinition("sel487");
    // Knee 1/0.35 = 2.857, slope 0.35 up to 8 at 22.857, then flat.
    expectPoints(sel487->toSegments(sel487->defaults),
                 {{0, 1}, {2.857, 1}, {22.857, 8}, {34.286, 8}});
    // max(5 × 2.857, 10) = 14.286, where 0.35 × 14.286 = 5.
    expectPoints(selSingleSlopeToSegments({{"O87P", 1}, {"SLP1", 35}, {"U87P", 0.5}}),
                 {{0, 1}, {2.857, 1}, {14.286, 5}});

    const auto* s7ut4 = getRelayDefinition("siemens7ut4");
    // Slope (0.825 − 0.2)/2.5 = 0.25, then (4.575 − 0.825)/7.5 = 0.5.
    expectPoints(s7ut4->toSegments(s7ut4->defaults), {{0, 0.2}, {2.5, 0.825}, {10, 4.575}});
    EXPECT_EQ(s7ut4->toThresholds(s7ut4->defaults), (std::vector<RelayThreshold>{{7.5, "I-DIFF>>"}}));
    const auto* s7ut87 = getRelayDefinition("siemens7ut87");
    // Slope 0.3 from 0.67, then (5.999 − 0.749)/7.5 = 0.7.
    expectPoints(s7ut87->toSegments(s7ut87->defaults),
                 {{0, 0.2}, {0.67, 0.2}, {2.5, 0.749}, {10, 5.999}});
    // Flat until the threshold meets the diagonal, then slope 1 up to (10, 10).
    expectPoints(siemensAdaptiveToSegments({{"Threshold", 0.3}}), {{0, 0.3}, {0.3, 0.3}, {10, 10}});

    const auto* abb = getRelayDefinition("abbTransformer");
    // Slopes 0.4 from 1 to 3, then 0.8 up to 10.
    expectPoints(abb->toSegments(abb->defaults), {{0, 0.3}, {1, 0.3}, {3, 1.1}, {10, 6.7}});
    EXPECT_EQ(abb->toThresholds(abb->defaults)[0].label, "IdUnre");
}

TEST(RelayTest, GeT60Curve) {
    const auto* ge = getRelayDefinition("geT60");
    auto s = ge->toSegments(ge->defaults);
    // The spline's end height is 0.5 + 1.845 = 2.345 and the last slope runs to 15.
    ASSERT_EQ(s.size(), 13u);  // pickup, slope, 10 Hermite pieces, last slope
    EXPECT_NEAR(s[0].x2, 1.2, 1e-12);
    EXPECT_NEAR(s[1].y2, 0.5, 1e-12);
    EXPECT_NEAR(s[11].y2, 0.5 + (0.25 + 0.98) / 2 * 3, 1e-12);
    EXPECT_NEAR(s[12].x2, 15, 1e-12);
    // Each segment must start where the previous one ends.
    for (size_t i = 1; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].x1, s[i - 1].x2, 1e-12);
        EXPECT_NEAR(s[i].y1, s[i - 1].y2, 1e-12);
    }
    // Slope 1 so small that Pickup/Slope1 exceeds Break1: one segment to Break1.
    RelayValues v = ge->defaults;
    // Slope 1 is taken in percent here: 0.3/0.10 = 3 > 2, so the first segment runs flat to Break1
    // and one segment fewer results.
    v["Slope1"] = 10;
    v["Pickup"] = 0.3;
    v["Break1"] = 2;
    auto flat = geT60ToSegments(v);
    EXPECT_EQ(flat.size(), 12u);
    EXPECT_EQ(flat[0], (CharacteristicSegment{0, 0.3, 2, 0.3}));
}

TEST(RelayTest, SegmentEditorRules) {
    SegmentEditor e;
    EXPECT_FALSE(isStartLocked(e));
    // The default editor runs from (0, 0) to (1, 1), slope 1.00. A vertical segment shows ∞.
    EXPECT_EQ(segmentSlopeText(e.start, e.end), "1.00");
    EXPECT_EQ(segmentSlopeText({1, 0}, {1, 2}), "∞");
    // After an add, the start is locked to the previous end (1, 1) and the end moves one x unit
    // further.
    ASSERT_TRUE(segmentEditorAdd(e));
    EXPECT_TRUE(isStartLocked(e));
    EXPECT_DOUBLE_EQ(e.start.x, 1);
    EXPECT_DOUBLE_EQ(e.end.x, 2);
    e.end = {3, 1.5};
    ASSERT_TRUE(segmentEditorAdd(e));
    e.end = {5, 4};
    ASSERT_TRUE(segmentEditorAdd(e));
    // Index 1 runs from the end of index 0 at (1, 1) to the new end.
    EXPECT_EQ(segmentListText(e.segments[1]), "from (1.00, 1.00) to (3.00, 1.50)");

    // Errors leave the list unchanged.
    e.end = {-1, 2};
    EXPECT_FALSE(segmentEditorAdd(e));
    EXPECT_EQ(e.error, "All values must be non-negative.");
    e.end = e.start;
    EXPECT_FALSE(segmentEditorAdd(e));
    EXPECT_EQ(e.error, "Start and end points must be different.");
    EXPECT_EQ(e.segments.size(), 3u);

    // Editing the first segment unlocks the start; an update moves later starts.
    segmentEditorSelect(e, 0);
    EXPECT_FALSE(isStartLocked(e));
    // Selecting segment 0 unlocks its start, and the label counts the two segments after it.
    EXPECT_EQ(segmentDeleteLabel(e), "Delete (+2 after)");
    e.end = {0.5, 0.8};
    ASSERT_TRUE(segmentEditorUpdate(e));
    // Updating a segment moves the next segment's start to the new end, keeping the chain joined.
    EXPECT_EQ(e.segments[1].x1, 0.5);
    EXPECT_EQ(e.segments[1].y1, 0.8);
    // Deleting the second segment removes it and every later one.
    segmentEditorSelect(e, 1);
    EXPECT_TRUE(isStartLocked(e));
    // While a segment is selected, remove-all does nothing.
    segmentEditorRemoveAll(e);  // refused while editing
    EXPECT_EQ(e.segments.size(), 3u);
    // Deleting index 1 also removes index 2, and leaves the editor out of selection, so remove-all
    // then empties the list.
    segmentEditorDelete(e);
    EXPECT_EQ(e.segments.size(), 1u);
    segmentEditorRemoveAll(e);
    EXPECT_TRUE(e.segments.empty());
    EXPECT_FALSE(isStartLocked(e));
}
