// The "Fault ID" tab's logic: formats, the shown segment and its evidence,
// the strip geometry, the ratio strip, the angle diagram, the comparison
// cards, the settings edits and the stored settings.

#include <gtest/gtest.h>

#include <limits>

#include "core/viewer/display_config.h"
#include "core/viewer/fault_id_view.h"
#include "core/viewer/page_rules.h"
#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using velmor::viewer::testing::analog;

namespace {

// An infinite change is what a row with a pre-fault value of 0 carries; the change text shows it
// as "NEW".
constexpr double INF = std::numeric_limits<double>::infinity();

// Builds a segment from its classification code, its span in ms, its scan-point count and its
// phases.
protection::FaultSegment segment(std::string code, double start, double end, int points,
                                 std::vector<std::string> phases = {}) {
    protection::FaultSegment s;
    s.classification = std::move(code);
    s.startMs = start;
    s.endMs = end;
    s.pointCount = points;
    s.phases = std::move(phases);
    return s;
}

// Evidence with only a confidence and a grounding label; the other members keep their defaults.
protection::FaultEvidence evidence(double confidence, std::string grounding = "Solidly Grounded") {
    protection::FaultEvidence e;
    e.confidence = confidence;
    e.groundingType.label = std::move(grounding);
    return e;
}

}  // namespace

// Changes are percentages. Above 1000 % the text turns into a multiple: 1400 % gives 1400 / 100 +
// 1 = 15, shown as "×15". Emphasis is on for 1000 % and -50 %, but not for +49.4 % or 0 %.
TEST(FaultIdView, ValueAndChangeTexts) {
    struct Case {
        double change;
        const char* text;
        bool emphasised;
    };
    for (const Case& c :
         {Case{INF, "NEW", true}, Case{1400, "×15", true}, Case{1000, "+1000%", true},
          Case{49.4, "+49%", false}, Case{-50, "-50%", true}, Case{0, "0%", false}}) {
        const auto t = faultChangeText(c.change);
        EXPECT_EQ(t.text, c.text) << c.change;
        EXPECT_EQ(t.emphasised, c.emphasised) << c.change;
    }
    // The card value keeps about three significant figures: 1234 becomes "1.2k", 150.4 becomes
    // "150", 12.34 becomes "12.3" and 1.234 becomes "1.23".
    EXPECT_EQ(faultCardValue(1234), "1.2k");
    EXPECT_EQ(faultCardValue(150.4), "150");
    EXPECT_EQ(faultCardValue(12.34), "12.3");
    EXPECT_EQ(faultCardValue(1.234), "1.23");
    // The time text has no space before "s", but the duration text does.
    EXPECT_EQ(faultIdTimeText(1250), "1.25s");
    EXPECT_EQ(faultIdTimeText(12.5), "12.5 ms");
    EXPECT_EQ(faultIdDurationText(1250), "1.25 s");
    // The headline is the type text cut before its parenthesised part; text without one is
    // returned whole.
    EXPECT_EQ(faultTypeHeadline("Single Line-to-Ground (A-G) — Sustainable SPEF"),
              "Single Line-to-Ground");
    EXPECT_EQ(faultTypeHeadline("Ground Fault"), "Ground Fault");
    EXPECT_EQ(faultMethodName("beta-ground"), "Beta angle method (compensated)");
    EXPECT_EQ(faultCodeFamily("SPEF-Arc").label, "SPEF");
    EXPECT_EQ(faultCodeFamily("LL-CA").color, "#f59e0b");
    EXPECT_EQ(faultCodeFamily("OpenConductor-Voltage").color, "#6b7280");
}

TEST(FaultIdView, FaultWindowOutsideTheRecording) {
    // A window counts as outside when it starts after the recording's end, or when its start is -1
    // and its end falls before the recording's start. A window that starts inside counts as
    // inside, and -1 for both ends means no window was found.
    EXPECT_TRUE(faultWindowOutsideRecording(1200, 1300, 0, 1000));
    EXPECT_TRUE(faultWindowOutsideRecording(-1, 50, 100, 1000));
    EXPECT_FALSE(faultWindowOutsideRecording(900, 1300, 0, 1000));  // starts inside
    EXPECT_FALSE(faultWindowOutsideRecording(-1, -1, 0, 1000));     // none found
}

TEST(FaultIdView, UnitsComeFromTheFirstMatchingChannel) {
    // Units are taken from the first channel whose unit reads as a voltage or a current, after
    // trimming. "MW" is passed over and the later "V" is ignored. With no match the units are "V"
    // and "A".
    const auto units = faultIdUnits(
        {analog("P", "MW"), analog("VA", " kV "), analog("IA", "kA"), analog("VB", "V")});
    EXPECT_EQ(units.voltage, "kV");
    EXPECT_EQ(units.current, "kA");
    const auto none = faultIdUnits({analog("X", "Hz")});
    EXPECT_EQ(none.voltage, "V");
    EXPECT_EQ(none.current, "A");
}

TEST(FaultIdView, DefaultSegmentAndItsGrounding) {
    protection::ClassificationTimeline t;
    t.segments = {segment("SLG-A", 0, 10, 9), segment("DLG-AB", 10, 20, 3),
                  segment("DLG-AB", 20, 30, 4)};
    // Highest confidence wins, the first on a tie.
    t.segmentEvidence = {evidence(0.4, "N/A — no ground fault"), evidence(0.8, "Cannot infer — x"),
                         evidence(0.8, "Compensated (Petersen coil)")};
    t.evidence = evidence(0.1, "Timeline grounding");
    // The segment confidences are 0.4, 0.8 and 0.8, so index 1 wins the tie as the first of the
    // highest.
    EXPECT_EQ(defaultFaultSegment(t), 1);
    // Any segment's evidence carries the first usable grounding assessment.
    const auto shown = shownFaultEvidence(t, 0);
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(shown->confidence, 0.4);
    EXPECT_EQ(shown->groundingType.label, "Compensated (Petersen coil)");

    // No usable assessment: the default segment's.
    t.segmentEvidence[2].groundingType.label = "N/A — no ground fault";
    // Once no segment has a usable label, the label of the default segment (1) is shown.
    EXPECT_EQ(shownFaultEvidence(t, 0)->groundingType.label, "Cannot infer — x");

    // Without a per-segment list: the most points, and the timeline's evidence.
    t.segmentEvidence.clear();
    // Segment 0 has the most points (9 against 3 and 4), and the timeline's evidence then serves
    // every index. With that evidence reset, nothing is shown.
    EXPECT_EQ(defaultFaultSegment(t), 0);
    EXPECT_EQ(shownFaultEvidence(t, 2)->groundingType.label, "Timeline grounding");
    t.evidence.reset();
    EXPECT_FALSE(shownFaultEvidence(t, 0));
    EXPECT_EQ(defaultFaultSegment(protection::ClassificationTimeline{}), -1);
}

TEST(FaultIdView, StripMapsTheRecordingSpan) {
    protection::ClassificationTimeline t;
    t.segments = {segment("SLG-A", 105, 150, 9), segment("DLG-AB", 150, 180, 6)};
    // The recording spans 0–1000 ms, so the fault band from 100 to 200 ms sits at left 0.1 with
    // width 0.1.
    const auto s = faultStripLayout(t, 100, 200, 0, 1000);
    EXPECT_EQ(s.spanText, "0.0 ms – 1.00s");
    ASSERT_TRUE(s.faultBand);
    EXPECT_DOUBLE_EQ(s.faultBand->left, 0.1);
    EXPECT_DOUBLE_EQ(s.faultBand->width, 0.1);
    ASSERT_EQ(s.segments.size(), 2u);
    // The first starts at the inception, the last ends at the clearance.
    EXPECT_DOUBLE_EQ(s.segments[0].bar.left, 0.1);
    // The first bar starts at the inception rather than at its own 105 ms. The last bar ends at
    // the clearance rather than at 180 ms, so its mid time is (150 + 200) / 2 = 175.
    EXPECT_DOUBLE_EQ(s.segments[1].bar.left + s.segments[1].bar.width, 0.2);
    EXPECT_DOUBLE_EQ(s.segments[1].midMs, 175);
    EXPECT_EQ(s.segments[0].spanText, "100.0 ms – 150.0 ms");
    ASSERT_EQ(s.legend.size(), 2u);
    EXPECT_EQ(s.legend[1].label, "DLG");

    // One family: no legend. A window outside the recording is clamped to
    // its end and still visible; no clearance: the band ends at the last segment.
    t.segments = {segment("SLG-A", 5000, 5100, 4), segment("SLG-A", 5100, 5200, 4)};
    // A clearance of -1 draws no clearance line. Segments beyond the recording are drawn at its
    // end, with a width of at least 0.005 and a right edge no further than 1.
    const auto outside = faultStripLayout(t, 5000, -1, 0, 1000);
    EXPECT_TRUE(outside.legend.empty());
    EXPECT_FALSE(outside.clearanceLine);
    for (const auto& seg : outside.segments) {
        EXPECT_GE(seg.bar.width, 0.005);
        EXPECT_LE(seg.bar.left + seg.bar.width, 1.0 + 1e-12);
    }
    // A recording of a single instant maps everything to 0 without dividing by 0.
    const auto instant = faultStripLayout(t, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(instant.segments[0].bar.left, 0);
}

TEST(FaultIdView, RatioCellsAndTheirColours) {
    protection::FaultEvidence e;
    e.i2i1Ratio = 0.6;   // above 5·10 %: red, "Severe"
    e.i0i1Ratio = 0.2;   // above 15 %: amber, "Ground"
    e.i0i2Ratio = 1.0;   // inside the SLG band
    e.v0v1Ratio = 0.05;  // green, "None"
    e.fidsAlpha = -118;
    e.fidsPhase = "B";
    // Six cells in this order: I₂/I₁, I₀/I₁, I₀/I₂, V₂/V₁, V₀/V₁, then the angle cell. Ratios
    // against I₁ and V₁ are shown as percentages, and I₀/I₂ as a plain ratio.
    const auto cells = faultRatioCells(e, "Single Line-to-Ground (B-G)");
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0].value, "60.0%");
    EXPECT_EQ(cells[0].interpretation, "Severe");
    EXPECT_EQ(cells[0].color, "#ef4444");
    EXPECT_EQ(cells[1].interpretation, "Ground");
    EXPECT_EQ(cells[1].color, "#f59e0b");
    EXPECT_EQ(cells[2].value, "1.00");
    EXPECT_EQ(cells[2].interpretation, "SLG");
    EXPECT_EQ(cells[3].value, "—");  // V₂/V₁ unknown: muted
    EXPECT_EQ(cells[3].color, std::string(MUTED_COLOR));
    EXPECT_EQ(cells[4].interpretation, "None");
    // The angle cell names the FIDS phase and takes that phase's colour.
    EXPECT_EQ(cells[5].label, "FIDS ∠");
    EXPECT_EQ(cells[5].value, "-118°");
    EXPECT_EQ(cells[5].interpretation, "Phase B");
    EXPECT_EQ(cells[5].color, "#1976D2");

    // A line-to-line fault with only a beta angle reads in beta mode.
    protection::FaultEvidence ll;
    ll.betaAngle = 178;
    const auto llCells = faultRatioCells(ll, "Line-to-Line (B-C)");
    EXPECT_EQ(llCells.back().label, "Beta ∠");
    EXPECT_EQ(llCells.back().interpretation, "LL pair");
    EXPECT_EQ(llCells.size(), 5u);  // no I₀/I₂
}

TEST(FaultIdView, AngleDiagramSectorsAndCaptions) {
    protection::FaultEvidence e;
    e.fidsAlpha = 112;
    // 112° falls in the third sector, which reads as Phase C, and the arrow takes that phase's
    // colour.
    auto d = faultAngleDiagram(e, "Single Line-to-Ground (C-G)");
    EXPECT_EQ(d.title, "FIDS Angle");
    EXPECT_EQ(d.caption, "∠(I₂) − ∠(I₀) = 112° → Phase C");
    EXPECT_TRUE(d.sectors[2].holdsAngle);
    EXPECT_EQ(d.arrowColor, "#388E3C");

    // The C-A sector of beta mode sits across −60°; 180° and −180° are one sector.
    protection::FaultEvidence ll;
    ll.betaAngle = -179;
    d = faultAngleDiagram(ll, "Line-to-Line (B-C)");
    EXPECT_EQ(d.title, "Beta Angle");
    EXPECT_EQ(d.caption, "∠(I₂) − ∠(I₁) = -179° → B-C pair");

    // An angle that lies in no sector leaves the phase out of the caption and draws the arrow
    // grey.
    e.fidsAlpha = 60;  // between sectors
    d = faultAngleDiagram(e, "Ground Fault");
    EXPECT_EQ(d.caption, "∠(I₂) − ∠(I₀) = 60°");
    EXPECT_EQ(d.arrowColor, "#8a9f9d");

    // With no FIDS angle, the caption depends on the noise floor: a positive value points to the
    // floor, 0 to a lack of data.
    e.fidsAlpha.reset();
    e.noiseFloorA = 3;
    EXPECT_EQ(faultAngleDiagram(e, "").caption, "FIDS unavailable: below noise floor");
    e.noiseFloorA = 0;
    EXPECT_EQ(faultAngleDiagram(e, "").caption, "FIDS unavailable: insufficient data");

    // The arguments are an angle and a radius.
    const auto [x, y] = angleDiagramPoint(90, 100);  // clockwise from up: right
    EXPECT_NEAR(x, 100, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
}

TEST(FaultIdView, ComparisonCards) {
    // Each row holds a phase, its pre-fault value, its fault value and its change in %.
    const std::vector<protection::PhaseComparisonRow> rows{
        {"A", 400, 4000, 900}, {"B", 400, 410, 2.5}, {"C", 0, 30, INF}, {"0", 10, 1200, 11900}};
    const auto card = faultPhaseCard(rows, {"A"}, true, "A");
    EXPECT_EQ(card.title, "Currents");
    EXPECT_TRUE(card.showPreFault);
    ASSERT_EQ(card.rows.size(), 4u);
    EXPECT_TRUE(card.rows[0].faulted);
    EXPECT_FALSE(card.rows[1].faulted);
    EXPECT_EQ(card.rows[0].faultText, "4.0k A");
    EXPECT_EQ(card.rows[2].change.text, "NEW");
    // The residual row shows 3·I₀; bars are scaled to the card's largest value.
    EXPECT_EQ(card.rows[3].label, "3I₀");
    EXPECT_EQ(card.rows[3].faultText, "3.6k A");
    EXPECT_EQ(card.rows[3].change.text, "×120");
    // Bars are divided by the card's largest value, the A fault current of 4000: the residual's
    // 3600 gives 0.9, and A's pre-fault 400 gives 0.1.
    EXPECT_DOUBLE_EQ(card.rows[0].faultFraction, 1);
    EXPECT_DOUBLE_EQ(card.rows[3].faultFraction, 0.9);
    EXPECT_DOUBLE_EQ(card.rows[0].preFraction, 0.1);
    EXPECT_GE(card.rows[2].faultFraction, 0.005);

    // Without pre-fault values the pre text is empty. The residual voltage row is labelled V₀ and
    // shown as stored, not tripled.
    const auto voltages = faultPhaseCard({{"A", 0, 50, INF}, {"0", 0, 5, 0}}, {}, false, "kV");
    EXPECT_FALSE(voltages.showPreFault);
    EXPECT_EQ(voltages.rows[1].label, "V₀");
    EXPECT_EQ(voltages.rows[1].faultText, "5.00 kV");
    EXPECT_TRUE(voltages.rows[0].preText.empty());
    EXPECT_EQ(faultPhaseCard({}, {}, false, "V").emptyText, "Current-only recording");
}

TEST(FaultIdView, DistortionLinesSkipNormalPhases) {
    // Phases classed "normal" get no line. The tooltip rounds H2/H1 to one decimal, so 35.26
    // becomes 35.3 %.
    const auto lines = faultDistortionLines(
        {{"A", 35.26, "ct-saturation"}, {"B", 2, "normal"}, {"C", 4, "dc-offset"}});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "A: asymmetric CT saturation");
    EXPECT_EQ(lines[0].tooltip, "H2/H1 = 35.3%");
    EXPECT_EQ(lines[1].text, "C: DC offset transient");
    EXPECT_EQ(lines[1].color, "#1976D2");
}

TEST(FaultIdView, SettingsEdits) {
    const std::vector<comtrade::AnalogChannel> channels{
        analog("VA", "kV"), analog("VB", "kV"), analog("VC", "kV"),  analog("IA", "A"),
        analog("IB", "A"),  analog("IC", "A"),  analog("FREQ", "Hz")};
    // Choosing one channel keeps the others on their detected channels.
    auto s =
        withFaultIdChannel(protection::DEFAULT_FAULT_ID_SETTINGS, FaultIdChannel::IB, 6, channels);
    EXPECT_TRUE(s.overrides.channels);
    EXPECT_EQ(s.channels, (protection::ChannelIndices{1, 2, 3, 4, 6, 6}));
    // Choosing 0 clears the slot to -1.
    s = withFaultIdChannel(s, FaultIdChannel::VC, 0, channels);
    EXPECT_EQ(s.channels.vc, -1);

    // Each with… edit sets its own override flag along with the value.
    s = withGroundingType(s, "compensated");
    EXPECT_TRUE(s.overrides.groundingType);
    s = withSlgDlgMethod(s, "rf-comparison");
    EXPECT_TRUE(s.overrides.slgDlgMethod);
    s.phaseRotation = "ACB";
    s.voltageType = "line-to-line";
    // The reset clears every override and puts each option back to its default, including
    // phaseRotation and voltageType, which were set directly.
    const auto reset = resetFaultIdSettings(s);
    EXPECT_EQ(reset.overrides, protection::FaultIdOverrides{});
    EXPECT_EQ(reset.groundingType, "auto");
    EXPECT_EQ(reset.phaseRotation, "ABC");
    EXPECT_EQ(reset.slgDlgMethod, "phase-comparison");
    EXPECT_EQ(reset.voltageType, "auto");
    // Only the override decides: the reset settings classify as the defaults.
    EXPECT_FALSE(protection::classificationOptionsFromSettings(reset).channelIndices);

    // Only the three kV channels are offered as voltages, and a rename replaces the channel's name
    // in the label.
    const auto voltageOptions = faultVoltageOptions(channels, {{0, "Bus VA"}});
    ASSERT_EQ(voltageOptions.size(), 3u);
    EXPECT_EQ(voltageOptions[0].label, "1: Bus VA");
    // A "k" unit may be kV or kA: such channels are offered in both lists.
    EXPECT_EQ(faultCurrentOptions(channels, {}).size(), 6u);

    EXPECT_EQ(rfComparisonNote(false),
              "R_F uses line impedance from Fault Location settings (not configured; falls back "
              "to phase comparison)");
    EXPECT_EQ(rfComparisonNote(true), "R_F uses line impedance from Fault Location settings");

    ViewState state;
    // Setting the same settings reports NO_CHANGE; different ones report PROTECTION_CHANGE.
    EXPECT_EQ(setFaultIdSettings(state, state.faultIdSettings), NO_CHANGE);
    EXPECT_EQ(setFaultIdSettings(state, reset), PROTECTION_CHANGE);
}

TEST(FaultIdView, StoredSettingsSurviveAndDamagedOnesAreIgnored) {
    // One current channel of zeros is enough, since only the settings are stored and read back.
    const auto rec = velmor::viewer::testing::makeRecording({analog("IA", "A")}, {}, 10, 1000,
                                                            [](size_t, double) { return 0.0; });
    ViewState state = initialViewState(rec);
    state.faultIdSettings = withGroundingType(state.faultIdSettings, "ungrounded");
    const auto stored = nlohmann::json::parse(toDisplayConfig(state).dump());
    EXPECT_EQ(restoreDisplayConfig(stored, initialViewState(rec), rec).state.faultIdSettings,
              state.faultIdSettings);

    auto damaged = stored;
    // One invalid member sends the whole block back to the defaults, so the stored "ungrounded"
    // choice is lost as well. The damaged-fields display-config test shows distance settings
    // handled member by member instead.
    damaged["faultIdSettings"]["phaseRotation"] = "XYZ";
    EXPECT_EQ(restoreDisplayConfig(damaged, initialViewState(rec), rec).state.faultIdSettings,
              protection::DEFAULT_FAULT_ID_SETTINGS);
}

TEST(FaultIdView, Exports) {
    protection::ClassificationTimeline t;
    t.segments = {segment("LL-AB", 100, 160.5, 12, {"A", "B"})};
    t.segments[0].type = "Line-to-Line (A-B)";
    auto e = evidence(0.75);
    e.method = "beta";
    e.decisionTrail = {{1, "I₂/I₁ = 55.0%", "Asymmetric fault", "confirmed"},
                       {2, "Classification complete", "Result: Line-to-Line (A-B)", "confirmed"}};
    t.segmentEvidence = {e};
    // Phases are joined by a space, the duration is end minus start (160.5 − 100 = 60.5), and the
    // method "beta" is written as its full name.
    EXPECT_EQ(faultSegmentsCsv(t),
              "Segment,Code,Type,Phases,Start (ms),End (ms),Duration (ms),Scan points,"
              "Confidence,Method\n"
              "1,LL-AB,Line-to-Line (A-B),A B,100,160.5,60.5,12,0.75,Beta angle method\n");
    EXPECT_EQ(decisionTrailCsv(e),
              "Step,Test,Conclusion,Status\n1,I₂/I₁ = 55.0%,Asymmetric fault,confirmed\n"
              "2,Classification complete,Result: Line-to-Line (A-B),confirmed\n");
    // A "confirmed" step is drawn with a tick and in green.
    const auto lines = faultTrailLines(e);
    EXPECT_EQ(lines.back().marker, "✓");
    EXPECT_EQ(lines.front().color, "#22c55e");
    e.transformerCoupling = protection::TransformerCoupling{true, "AB", "C", 1.94};
    // The coupling ratio is written to one decimal: 1.94 becomes "1.9×".
    EXPECT_EQ(transformerCouplingText(e),
              "Transformer coupling: IA & IB co-phasal, IC anti-phase at 1.9×");
}
