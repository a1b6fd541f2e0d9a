/*
 * Tests for the page-level rules of the viewer: the view state a recording opens with, the first
 * cursor position, scale factors, time bounds, nominal frequency and fault window, and the line
 * impedance and channels fed to fault classification. Further tests cover protection ratios copied
 * from the scaling, tab choice and gating, the window title, sample-rate editing, the sidebar and
 * strip layout, grouped annotations and the fault badge text. Most tests start from flat(), a
 * recording whose samples are all zero, and change only the fields a rule reads.
 */
#include "core/viewer/page_rules.h"

#include <gtest/gtest.h>

#include "core/viewer/annotations.h"
#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;
using testing::digital;
using testing::makeRecording;

// Two analog and three digital channels, all constantly zero, at a 1000 Hz rate: n samples cover 0
// to n−1 ms.
comtrade::Recording flat(size_t n) {
    return makeRecording({analog("VA", "kV"), analog("IA", "A")},
                         {digital("TRIP"), digital("CB"), digital("SPARE")}, n, 1000,
                         [](size_t, double) { return 0.0; });
}

TEST(OpeningState, InitialStateOfARecording) {
    auto rec = flat(50);
    // A single 1 on the CB channel is enough to make that digital channel visible; TRIP and SPARE
    // stay hidden.
    rec.samples.digital[1][20] = 1;
    rec.analogChannels[1].primary = 400;
    rec.analogChannels[1].secondary = 1;
    EventMarkerFields marker{.id = "m1",
                             .createdAt = 1,
                             .label = "Event",
                             .color = "#ef4444",
                             .timeMs = 5,
                             .text = "from the file"};
    // The event marker is serialised into the file's info text under a [Public Record] heading,
    // and initialViewState must read it back as annotation m1.
    rec.metadata.infoText =
        "[Public Record]\n" + serializeAnnotationsAsINF({makeEventMarker(marker)});

    const ViewState s =
        initialViewState(rec, {.colorScheme = "ANSI", .groupBy = "type", .splitRatio = 0.6});
    EXPECT_EQ(s.visibleAnalog, (std::set<int>{0, 1}));
    EXPECT_EQ(s.visibleDigital, (std::set<int>{1}));
    EXPECT_EQ(s.scalingConfig, comtrade::extractScalingConfigFromFile(rec.analogChannels));
    ASSERT_EQ(s.annotations.size(), 1u);
    EXPECT_EQ(s.annotations[0].id, "m1");
    EXPECT_EQ(s.colorScheme, "ANSI");
    EXPECT_EQ(s.groupBy, "type");
    EXPECT_DOUBLE_EQ(s.splitRatio, 0.6);
    EXPECT_FALSE(s.cursorTime);

    // All digital channels constantly 0: none visible.
    EXPECT_TRUE(initialViewState(flat(50)).visibleDigital.empty());
}

TEST(OpeningState, InitialCursorRule) {
    const auto rec = flat(101);  // 0 … 100 ms
    // An explicit request of 42 ms is used as given; −1 asks for the midpoint of 0–100 ms, which
    // is 50.
    EXPECT_EQ(initialCursorTime(rec, std::nullopt, 42), 42);
    EXPECT_EQ(initialCursorTime(rec, std::nullopt, -1), 50);
    // A cursor already restored from saved state is kept, so no new time is proposed; with one
    // sample or none there is no span to place a cursor in.
    EXPECT_EQ(initialCursorTime(rec, 7.0, 42), std::nullopt);  // a restored cursor stays
    EXPECT_EQ(initialCursorTime(flat(1), std::nullopt, -1), std::nullopt);
    EXPECT_EQ(initialCursorTime(flat(0), std::nullopt, -1), std::nullopt);
}

TEST(PageValues, ScaleFactorsBoundsFrequencyAndFaultWindow) {
    auto rec = flat(11);
    // A nominal frequency of 0 is not used: the viewer falls back to 50 Hz.
    rec.metadata.nominalFrequency = 0;
    ViewState s = initialViewState(rec);
    // Inverting channel 1 turns its scale factor to −1, while channel 0 keeps 1.
    s.channelInverted = {1};
    const auto f = viewerScaleFactors(rec, s);
    EXPECT_DOUBLE_EQ(f.at(0), 1);
    EXPECT_DOUBLE_EQ(f.at(1), -1);
    EXPECT_EQ(timeBounds(rec), (std::pair<double, double>{0, 10}));
    EXPECT_EQ(timeBounds(flat(0)), (std::pair<double, double>{0, 0}));
    EXPECT_DOUBLE_EQ(viewerNominalFrequency(rec), 50);

    const protection::FaultTiming automatic{12, 80};
    // An override wins as a whole: its −1 end stays −1 and is not filled in from the automatic 80
    // ms; with neither source both ends are −1.
    EXPECT_EQ(effectiveFaultWindow(FaultWindowOverride{20, -1}, automatic),
              (protection::FaultTiming{20, -1}));
    EXPECT_EQ(effectiveFaultWindow(std::nullopt, automatic), automatic);
    EXPECT_EQ(effectiveFaultWindow(std::nullopt, std::nullopt), (protection::FaultTiming{-1, -1}));
}

TEST(PageValues, LineImpedanceForClassification) {
    protection::FaultLocationSettings s;
    s.z1Mag = 10;
    s.z1Angle = 80;
    s.z0Mag = 30;
    s.z0Angle = 80;
    // A line length of 0 gives no impedance; the same happens below when z1Mag is 0.
    s.lineLength = 0;
    EXPECT_FALSE(classificationLineImpedance(s));
    s.lineLength = 25;
    auto z = classificationLineImpedance(s);
    ASSERT_TRUE(z);
    EXPECT_DOUBLE_EQ(z->z1Angle, 80);
    // k0 = (Z0 − Z1) / (3·Z1); with equal angles this is (30 − 10) / 30 = 2/3 at 0°.
    EXPECT_NEAR(z->k0Mag, 2.0 / 3.0, 1e-12);  // (3 − 1) / 3, θ = 0
    EXPECT_NEAR(z->k0Angle, 0, 1e-12);
    // Z0/Z1 is now 3∠90°, so k0 = (3j − 1) / 3 = −1/3 + j.
    s.z0Angle = 170;  // θ = 90°: re = −1/3, im = 1
    z = classificationLineImpedance(s);
    EXPECT_NEAR(z->k0Mag, std::sqrt(1.0 / 9 + 1), 1e-12);
    EXPECT_NEAR(z->k0Angle, std::atan2(1.0, -1.0 / 3) * 180 / std::numbers::pi, 1e-9);
    s.z1Mag = 0;
    EXPECT_FALSE(classificationLineImpedance(s));
}

TEST(PageValues, AutomaticFaultIdChannelsUnlessOverridden) {
    const auto rec = testing::faultRecording();  // VA VB VC IA IB IC, numbered 1…6
    auto settings =
        withAutomaticFaultIdChannels(protection::DEFAULT_FAULT_ID_SETTINGS, rec.analogChannels);
    // Channel numbers are 1-based, so the six channels of the fault recording map to 1…6.
    EXPECT_EQ(settings.channels, (protection::ChannelIndices{1, 2, 3, 4, 5, 6}));

    auto currentsOnly = rec.analogChannels;
    currentsOnly.erase(currentsOnly.begin(), currentsOnly.begin() + 3);
    settings = withAutomaticFaultIdChannels(protection::DEFAULT_FAULT_ID_SETTINGS, currentsOnly);
    // Without voltage channels the three voltage slots are −1, and the currents, now first in the
    // list, become 1, 2, 3.
    EXPECT_EQ(settings.channels, (protection::ChannelIndices{-1, -1, -1, 1, 2, 3}));

    protection::FaultIdSettings mine;
    mine.overrides.channels = true;
    mine.channels = {6, 5, 4, 3, 2, 1};
    // With the channels override set, the user's reversed order is kept unchanged.
    EXPECT_EQ(withAutomaticFaultIdChannels(mine, rec.analogChannels).channels, mine.channels);
}

TEST(PageValues, ProtectionRatiosFollowTheScaling) {
    ViewState s;
    s.scalingConfig.ctPrimary = 600;
    s.scalingConfig.vtPrimary = 33000;
    // The first sync copies the CT and VT primaries into the distance and fault-location settings
    // and reports a change; the CT secondary is 1. The second sync finds nothing to copy and
    // returns false.
    EXPECT_TRUE(syncProtectionRatios(s));
    EXPECT_EQ(s.distanceProtectionSettings.ctPrimary, 600);
    EXPECT_EQ(s.faultLocationSettings.vtPrimary, 33000);
    EXPECT_EQ(s.faultLocationSettings.ctSecondary, 1);
    EXPECT_FALSE(syncProtectionRatios(s));
}

TEST(Tabs, ViewTabsAndInitialTab) {
    EXPECT_TRUE(isViewTab("analysis"));
    EXPECT_FALSE(isViewTab("protection"));
    // "analysis" is accepted as a view tab but stored under the name "waveforms".
    EXPECT_EQ(normalizeViewTab("analysis"), "waveforms");
    // The first candidate that names a valid tab wins; when none is valid, the result is
    // "waveforms".
    EXPECT_EQ(initialViewTab("power", "phasors", "readout"), "power");
    EXPECT_EQ(initialViewTab("bogus", "phasors", "readout"), "phasors");
    EXPECT_EQ(initialViewTab(std::nullopt, std::nullopt, "analysis"), "waveforms");
    EXPECT_EQ(initialViewTab(std::nullopt, "x", "y"), "waveforms");
    EXPECT_EQ(railItemForTab("distance"), "protection");
    EXPECT_EQ(railGroups()[2].items[1].stripLabel, "Fault Loc.");
    // Distance needs a gate only above 50000 samples, so 50000 itself passes; phasors is never
    // gated here, even at 90000.
    EXPECT_TRUE(needsHeavyTabGate("distance", 50001));
    EXPECT_FALSE(needsHeavyTabGate("distance", 50000));
    EXPECT_FALSE(needsHeavyTabGate("phasors", 90000));
    EXPECT_FALSE(tabHosting("waveforms").showsStrip);
    EXPECT_TRUE(tabHosting("waveforms").showsStatusBar);
    EXPECT_FALSE(tabHosting("report").showsStatusBar);
}

TEST(Tabs, DefaultProtectionTabAndDimmedReasons) {
    using testing::analog;
    const std::vector<comtrade::AnalogChannel> oneSet{analog("IA", "A"), analog("IB", "A"),
                                                      analog("IC", "A")};
    auto a = tabAvailability(oneSet);
    // Three phase currents without voltages default to overcurrent; distance and directional are
    // dimmed for lack of voltages, differential for lack of a second current set.
    EXPECT_EQ(defaultProtectionTab(a), "overcurrent");
    EXPECT_EQ(dimmedTabReason("distance", a), "Needs voltage channels");
    EXPECT_EQ(dimmedTabReason("directional", a), "Needs voltage channels");
    EXPECT_EQ(dimmedTabReason("differential", a), "Needs two sets of phase currents");
    EXPECT_FALSE(dimmedTabReason("overcurrent", a));

    a = tabAvailability(testing::faultRecording().analogChannels);
    EXPECT_EQ(defaultProtectionTab(a), "distance");
    EXPECT_FALSE(dimmedTabReason("distance", a));

    // Two current sets without voltages default to differential; with no availability at all, the
    // default is overcurrent.
    EXPECT_EQ(defaultProtectionTab(TabAvailability{false, 2}), "differential");
    EXPECT_EQ(defaultProtectionTab(std::nullopt), "overcurrent");
}

TEST(PageTexts, WindowTitleAndSampleRateEdit) {
    auto rec = flat(10);
    // Only the final .cfg extension is dropped, so "fault.2024.cfg" keeps its inner dot; without a
    // file name the station name is used, then "Recording", and without a recording only the
    // program name.
    EXPECT_EQ(viewerWindowTitle(&rec, "fault.2024.cfg"), "fault.2024 - Velmor");
    EXPECT_EQ(viewerWindowTitle(&rec, ""), "Station - Velmor");
    rec.metadata.stationName.clear();
    EXPECT_EQ(viewerWindowTitle(&rec, ""), "Recording - Velmor");
    EXPECT_EQ(viewerWindowTitle(nullptr, "x.cfg"), "Velmor");

    // Zero, negative, non-numeric, empty, overflowing and unit-suffixed entries are all refused;
    // surrounding spaces are trimmed.
    for (const char* bad : {"0", "-5", "text", "", "1e999", "12 Hz"}) {
        EXPECT_FALSE(parseSampleRateEdit(bad)) << bad;
    }
    EXPECT_EQ(parseSampleRateEdit(" 2400 "), 2400);

    // The new rate replaces the first rate entry and becomes the effective rate.
    auto m = withSampleRate(rec.metadata, 2400, 10);
    EXPECT_EQ(m.sampleRates.front().rate, 2400);
    EXPECT_EQ(m.effectiveSampleRate, 2400);
    rec.metadata.sampleRates.clear();
    // With no rate entries, a single entry is created that ends at the recording's sample count,
    // 10.
    m = withSampleRate(rec.metadata, 800, 10);
    ASSERT_EQ(m.sampleRates.size(), 1u);
    EXPECT_EQ(m.sampleRates[0].endSample, 10);
}

TEST(PageLayout, SidebarWidthFollowsTheLongestName) {
    auto rec = makeRecording({analog("VA", "kV"), analog("Feeder 12 phase A current", "A")}, {}, 2,
                             1000, [](size_t, double) { return 0.0; });
    // L = 25 + 1 + 3 = 29 → 7·29 + 12 = 215
    EXPECT_EQ(readoutSidebarWidth(&rec, {}, false), 93 + 258 + 215);
    // The flag widens the middle column from 258 to 328; the name column is unchanged.
    EXPECT_EQ(readoutSidebarWidth(&rec, {}, true), 93 + 328 + 215);
    comtrade::ComputedSignal longer{.name = std::string(40, 'x'), .unit = "Ω"};
    // A computed signal's 40-character name gives 7·44 + 12 = 320 and wins over the channel names.
    EXPECT_EQ(readoutSidebarWidth(&rec, {longer}, false), 93 + 258 + 7 * 44 + 12);
    auto tiny = makeRecording({analog("V", "")}, {}, 2, 1000, [](size_t, double) { return 0.0; });
    // "V" with no unit gives 7·5 + 12 = 47, which is raised to the 60 minimum.
    EXPECT_EQ(readoutSidebarWidth(&tiny, {}, false), 93 + 258 + 60);
    EXPECT_EQ(readoutSidebarWidth(nullptr, {}, false), 360);
}

TEST(PageLayout, WaveformStripHeights) {
    const double H = 1000;
    // For a 1000-pixel height, the strip opens at 300 by default, and a stored height is kept
    // within 150–600 (15 %–60 %).
    EXPECT_DOUBLE_EQ(stripShowHeight(std::nullopt, H), 300);
    EXPECT_DOUBLE_EQ(stripShowHeight(900.0, H), 600);
    EXPECT_DOUBLE_EQ(stripShowHeight(50.0, H), 150);
    // During a drag the height is only clamped, to 0–600, with no 15 % floor.
    EXPECT_DOUBLE_EQ(stripDragHeight(-20, H), 0);
    EXPECT_DOUBLE_EQ(stripDragHeight(800, H), 600);

    // On release the 15 % floor applies, with a twist: a release at 5 % collapses the strip to 0
    // and remembers the height it had before the drag, but only if that height was itself at least
    // 15 %.
    auto r = stripReleaseHeight(100, 300, H);  // 10 % snaps to 15 %
    EXPECT_DOUBLE_EQ(r.height, 150);
    r = stripReleaseHeight(50, 300, H);  // 5 % collapses, remembering 300
    EXPECT_DOUBLE_EQ(r.height, 0);
    EXPECT_EQ(r.rememberedHeight, 300);
    r = stripReleaseHeight(50, 100, H);  // from below 15 %: nothing remembered
    EXPECT_FALSE(r.rememberedHeight);
    EXPECT_DOUBLE_EQ(stripReleaseHeight(420, 300, H).height, 420);
}

TEST(PageTexts, GroupedAnnotations) {
    Annotation grouped{.id = "a", .type = "text-note", .createdInGroup = true};
    Annotation plain{.id = "b", .type = "text-note"};
    // Each grouped entry is counted, so the duplicate counts twice.
    EXPECT_EQ(groupedAnnotationCount({grouped, plain, grouped}), 2u);
    EXPECT_EQ(withoutGroupedAnnotations({grouped, plain}).size(), 1u);
    EXPECT_EQ(removeGroupedAnnotationsText(1),
              "1 annotation created in the grouped view will be removed when you switch back to "
              "separated channels.");
    // The text switches to the plural "annotations" for more than one.
    EXPECT_EQ(removeGroupedAnnotationsText(3).substr(0, 14), "3 annotations ");
}

TEST(PageTexts, FaultBadgeNamesTheEarthFaultPhase) {
    EXPECT_EQ(pageFaultTypeLabel(std::nullopt), "Unknown");
    protection::ClassificationTimeline t;
    // A timeline with no segments is labelled like a missing one.
    EXPECT_EQ(pageFaultTypeLabel(t), "Unknown");
    protection::FaultSegment spef{"SPEF-Sustainable", {"B"}, "Single Line-to-Ground", 200, 900, 40};
    spef.character = protection::EarthFaultCharacter::Sustainable;
    t.segments = {spef};
    // A sustainable single-phase earth fault adds the faulted phase as "B-G" after a middle dot.
    EXPECT_EQ(pageFaultTypeLabel(t), "SPEF-Sustainable · B-G");
    t.segments = {{"SLG-A", {"A"}, "Single Line-to-Ground", 100, 130, 3},
                  {"Unknown", {}, "Unknown", 130, 140, 3},
                  {"DLG-AB", {"A", "B"}, "Double Line-to-Ground", 140, 180, 4}};
    // The Unknown segment is left out, and the remaining segments are joined in time order with
    // arrows.
    EXPECT_EQ(pageFaultTypeLabel(t), "SLG-A → DLG-AB");
}

}  // namespace
}  // namespace velmor::viewer
