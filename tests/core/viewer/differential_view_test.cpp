// The "Differential Protection" tab's logic: start-up channel choices, the
// analysis in the display scale, its texts and ranges, the settings edits
// and the custom characteristic's rules.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/viewer/differential_view.h"
#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using velmor::viewer::testing::analog;
using velmor::viewer::testing::cosine;
using velmor::viewer::testing::digital;
using velmor::viewer::testing::makeRecording;

namespace {

// Two windings (names carry the winding number) with the same 1 A (RMS)
// current flowing through: in phase, so "I1 − I2" balances.
comtrade::Recording twoWindings(double lvScale = 1) {
    auto r =
        makeRecording({analog("IA-1", "A"), analog("IB-1", "A"), analog("IC-1", "A"),
                       analog("IA-2", "A"), analog("IB-2", "A"), analog("IC-2", "A")},
                      {digital("TRIP"), digital("CB CLOSED")}, 800, 4000, [&](size_t c, double t) {
                          const double phase = -120.0 * double(c % 3);
                          return cosine(t, std::sqrt(2.0) * (c < 3 ? 1 : lvScale), phase);
                      });
    // The trip operates at 100 ms; the breaker status never changes.
    for (size_t k = 400; k < 800; ++k)
        r.samples.digital[0][k] = 1;
    return r;
}

}  // namespace

TEST(DifferentialView, StartupChoosesChannelsAndKeepsStoredRows) {
    const auto rec = twoWindings();
    auto setup = differentialStartup(rec, protection::DEFAULT_DIFFERENTIAL_SETTINGS);
    EXPECT_EQ(setup.mode, COMPUTE_MODE);
    ASSERT_EQ(setup.settings.phaseConfigs.size(), 3u);
    EXPECT_EQ(setup.settings.phaseConfigs[1].phase, "B");
    EXPECT_EQ(setup.settings.phaseConfigs[1].hvChannelIndex, 1);
    EXPECT_EQ(setup.settings.phaseConfigs[1].lvChannelIndex, 4);
    EXPECT_EQ(setup.settings.tripSignals.selectedChannels, std::vector<int>{0});
    // Rows exist: "Apply 3 detected pairs" is not offered.
    EXPECT_FALSE(offersDetectedPairs(setup.settings, setup.detectedPairs));
    EXPECT_EQ(applyPairsLabel(3), "Apply 3 detected pairs");

    // Stored rows win over detection; an empty row offers the detected pairs.
    protection::DifferentialSettings stored;
    stored.phaseConfigs = {{"A", std::nullopt, std::nullopt, std::nullopt}};
    setup = differentialStartup(rec, stored);
    EXPECT_EQ(setup.settings.phaseConfigs, stored.phaseConfigs);
    EXPECT_TRUE(offersDetectedPairs(setup.settings, setup.detectedPairs));

    // The relay's own channels switch to "existing"; one current set alone
    // leaves one empty phase A row.
    const auto relay = makeRecording({analog("IDIFF A", "A"), analog("IBIAS A", "A")}, {}, 10, 1000,
                                     [](size_t, double) { return 1.0; });
    setup = differentialStartup(relay, {});
    EXPECT_EQ(setup.mode, EXISTING_MODE);
    ASSERT_EQ(setup.precomputed.size(), 1u);
    EXPECT_EQ(setup.precomputed[0].diffIndex, 0);
    EXPECT_EQ(setup.precomputed[0].biasIndex, 1);
    const auto oneSet = makeRecording({analog("IA", "A"), analog("IB", "A"), analog("IC", "A")}, {},
                                      10, 1000, [](size_t, double) { return 0.0; });
    setup = differentialStartup(oneSet, {});
    ASSERT_EQ(setup.settings.phaseConfigs.size(), 1u);
    EXPECT_EQ(setup.settings.phaseConfigs[0].phase, "A");
    EXPECT_FALSE(setup.settings.phaseConfigs[0].hvChannelIndex);
}

// A through current balances; the same recording with the LV channels shown
// inverted (display factor −1) reads twice the current as differential.
TEST(DifferentialView, AnalysisFollowsTheDisplayScale) {
    const auto rec = twoWindings();
    DifferentialRequest request;
    request.settings = differentialStartup(rec, {}).settings;
    auto a = analyzeDifferential(displayScaledRecording(rec, nullptr, true), request);
    ASSERT_EQ(a.results.size(), 3u);
    const size_t last = differentialSampleIndex(a, std::nullopt);
    EXPECT_EQ(last, 799u);
    EXPECT_NEAR(a.results[0].idiffRms[last], 0, 1e-6);
    EXPECT_NEAR(a.results[0].ibiasRms[last], 1, 1e-3);  // 0.5 × (1 + 1)
    EXPECT_EQ(a.summaries[0].classification.classification, "through_fault");
    ASSERT_TRUE(a.polarity);
    EXPECT_EQ(a.polarity->recommended, "subtract");
    ASSERT_EQ(a.trips.size(), 1u);
    EXPECT_EQ(a.trips[0].name, "TRIP");
    EXPECT_NEAR(a.trips[0].timeMs, 100, 1e-9);
    EXPECT_EQ(a.trips[0].color, "#f97316");
    EXPECT_EQ(differentialSummaryLine(a, last),
              "A: Idiff=0.000  Ibias=1.000  ratio=0.0%   B: Idiff=0.000  Ibias=1.000  ratio=0.0%"
              "   C: Idiff=0.000  Ibias=1.000  ratio=0.0%");

    const comtrade::ChannelScaleFactors inverted{{3, -1}, {4, -1}, {5, -1}};
    a = analyzeDifferential(displayScaledRecording(rec, &inverted, true), request);
    EXPECT_NEAR(a.results[1].idiffRms[last], 2, 1e-3);
    EXPECT_EQ(a.polarity->recommended, "add");
    const auto cards = classificationCards(a);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].verdict, "Internal Fault");
    EXPECT_EQ(cards[0].color, "#ef4444");
    EXPECT_EQ(cards[0].maxIdiff, "Max Idiff: 2.000 A");
    EXPECT_EQ(cards[0].maxRatio, "Max ratio: 200.0%");
    EXPECT_NE(cards[0].reasoning.find("OPERATE zone"), std::string::npos);

    // Axes: D = 1.15 × the largest Idiff (the default curve ends at 3.5), B ≥ 2·D.
    const auto ranges = differentialPlaneRanges(a, request.settings.relaySettings);
    EXPECT_NEAR(ranges.maxDiff, 1.15 * 3.5, 1e-9);
    EXPECT_NEAR(ranges.maxBias, 2 * 1.15 * 3.5, 1e-9);
    auto hidden = request.settings.relaySettings;
    hidden.showCurve = false;
    double largest = 0;  // the first cycle's filter start-up included
    for (const auto& r : a.results)
        largest = std::max(largest, *std::max_element(r.idiffRms.begin(), r.idiffRms.end()));
    EXPECT_GT(largest, 2);
    EXPECT_NEAR(differentialPlaneRanges(a, hidden).maxDiff, 1.15 * largest, 1e-9);

    const std::string csv = differentialCsv(a);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "Time (ms),Idiff A (A),Ibias A (A),Idiff B (A),Ibias B (A),Idiff C (A),Ibias C (A)");
}

// Rows without both channels are ignored; none complete gives no result.
TEST(DifferentialView, IncompleteRowsGiveNoResult) {
    const auto rec = twoWindings();
    DifferentialRequest request;
    request.settings.phaseConfigs = {{"A", 0, std::nullopt, std::nullopt}};
    const auto a = analyzeDifferential(rec, request);
    EXPECT_TRUE(a.results.empty());
    EXPECT_EQ(differentialSummaryLine(a, 0), "");
}

TEST(DifferentialView, SettingsEdits) {
    protection::DifferentialSettings s;
    s = withVectorGroup(s, "Dyn11");
    EXPECT_FALSE(s.transformerSettings.zeroSeqFilterHV);
    EXPECT_TRUE(s.transformerSettings.zeroSeqFilterLV);
    s.phaseConfigs = {{"A", 0, 3, std::nullopt}};
    s = withPhaseAdded(withPhaseAdded(withPhaseAdded(s)));
    ASSERT_EQ(s.phaseConfigs.size(), 3u);  // no fourth row
    EXPECT_EQ(s.phaseConfigs[2].phase, "C");
    s = withPhaseRemoved(s, 1);
    EXPECT_EQ(s.phaseConfigs[1].phase, "C");
    EXPECT_EQ(withPhaseAdded(s).phaseConfigs[2].phase, "B");
    s = withThirdWinding(s, 0);
    EXPECT_TRUE(s.phaseConfigs[0].tvChannelIndex.has_value());
    EXPECT_EQ(s.transformerSettings.tvKV, 33.0);
    EXPECT_EQ(s.transformerSettings.tvVectorGroup, "Yy0");
    EXPECT_FALSE(withoutThirdWinding(s, 0).phaseConfigs[0].tvChannelIndex.has_value());
    for (double bad : {0.0, -5.0, std::nan("")})
        EXPECT_FALSE(acceptedRating(bad)) << bad;
    EXPECT_EQ(acceptedRating(40), 40.0);
    EXPECT_EQ(tapText(174.955), "Tap: 175.0 A");
    EXPECT_EQ(vectorGroupLabel({"Dyn11", "+30°"}), "Dyn11 (+30°)");

    ViewState state;
    EXPECT_EQ(setDifferentialSettings(state, s), PROTECTION_CHANGE);
    EXPECT_EQ(setDifferentialSettings(state, s), NO_CHANGE);
}

// The editor refuses entries that would make the characteristic overlap or
// descend, with its message, and leaves the list as it was.
TEST(DifferentialView, CustomSegmentRules) {
    struct Case {
        protection::EditorPoint end;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{3, 2}, nullptr},
        {{2, 3}, nullptr},  // vertical
        {{1, 2}, SEGMENT_OVERLAP_TEXT},
        {{3, 0.5}, SEGMENT_DESCENDING_TEXT},
        {{2, 1}, protection::SEGMENT_SAME_POINTS_TEXT},
        {{3, -1}, protection::SEGMENT_NEGATIVE_TEXT},
    };
    for (const auto& c : cases) {
        protection::SegmentEditor e;
        e.end = {2, 1};
        ASSERT_TRUE(addCustomSegment(e));  // (0,0)→(2,1), start locked at (2,1)
        e.end = c.end;
        EXPECT_EQ(addCustomSegment(e), c.error == nullptr) << c.end.x << "," << c.end.y;
        EXPECT_EQ(e.error, c.error ? c.error : "");
        EXPECT_EQ(e.segments.size(), c.error ? 1u : 2u);
    }
    // An update that would make a later segment run backwards is refused too.
    protection::SegmentEditor e;
    e.end = {1, 1};
    ASSERT_TRUE(addCustomSegment(e));
    e.end = {2, 2};
    ASSERT_TRUE(addCustomSegment(e));
    protection::segmentEditorSelect(e, 0);
    e.end = {3, 1.5};
    EXPECT_FALSE(updateCustomSegment(e));
    EXPECT_EQ(e.error, SEGMENT_OVERLAP_TEXT);
    EXPECT_EQ(e.segments[0].x2, 1);
}
