/*
 * Tests the fault-window helpers. They cover grouping and preselecting channels in the
 * fault-detection dialog with its labels and footer, and whole-recording detection that swaps
 * earlier global-fault markers for fresh inception and clearance markers plus an override. They
 * also cover markers found per chosen channel, and how moving, reverting or editing a global
 * marker from a protection tab updates the override and the annotations. Each test takes a new id
 * factory from counter(), so ids start again at "id1".
 */
#include "core/viewer/fault_window.h"

#include <gtest/gtest.h>

#include "core/viewer/annotations.h"
#include "core/viewer/page_rules.h"
#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;

// The count lives in a shared_ptr, so every copy of the returned lambda advances one counter and
// yields "id1", "id2" and so on.
IdFactory counter() {
    auto n = std::make_shared<int>(0);
    return [n] { return "id" + std::to_string(++*n); };
}

TEST(FaultDialogChoices, GroupsPreselectionAndTexts) {
    // The expected groups put the kV, Volts and mV channels (0, 4, 6) first and the A, kA and Amps
    // channels (1, 3, 5) second. Hz and unitless (2, 7) come last.
    const std::vector<comtrade::AnalogChannel> ch{
        analog("VA", "kV"),    analog("IA", "A"),    analog("F", "Hz"),   analog("IN", "kA"),
        analog("V0", "Volts"), analog("I2", "Amps"), analog("VAB", "mV"), analog("X", "")};
    const auto groups = groupFaultDetectionChannels(ch);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Voltages");
    EXPECT_EQ(groups[0].channels, (std::vector<int>{0, 4, 6}));
    EXPECT_EQ(groups[1].channels, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(groups[2].channels, (std::vector<int>{2, 7}));
    // Preselection is exactly the current group.
    EXPECT_EQ(preselectedFaultChannels(ch), (std::set<int>{1, 3, 5}));
    // Groups with no channels are dropped, so a lone current channel gives one group.
    EXPECT_EQ(groupFaultDetectionChannels({analog("IA", "A")}).size(), 1u);

    EXPECT_EQ(faultGroupLabel("Currents", 3, 4), "Currents (3/4)");
    // Tri-state from selected over total: none is Unchecked, some is Partial, all is Checked.
    EXPECT_EQ(faultGroupCheck(0, 4), GroupCheck::Unchecked);
    EXPECT_EQ(faultGroupCheck(2, 4), GroupCheck::Partial);
    EXPECT_EQ(faultGroupCheck(4, 4), GroupCheck::Checked);
    // With the first flag set the count is ignored; otherwise the count is shown, singular only
    // for 1.
    EXPECT_EQ(faultDialogFooter(true, 3), "Detects on all current channels");
    EXPECT_EQ(faultDialogFooter(false, 1), "1 channel selected");
    EXPECT_EQ(faultDialogFooter(false, 0), "0 channels selected");
}

TEST(GlobalFaultDetection, ReplacesGlobalMarkersAndSetsTheOverride) {
    // Only the marker whose source is "global-fault" is replaced; the user's marker survives.
    const Annotation old =
        makeEventMarker({.id = "old", .label = "Fault Inception", .source = "global-fault"});
    const Annotation mine = makeEventMarker({.id = "mine", .label = "Event"});

    auto r =
        detectGlobalFaultWindow({old, mine}, protection::FaultTiming{40, 95}, 400, counter(), 7);
    // The kept user marker stays first, then the new inception and clearance; "old" is gone.
    ASSERT_EQ(r.annotations.size(), 3u);
    EXPECT_EQ(r.annotations[0].id, "mine");
    EXPECT_EQ(r.annotations[1].label, "Fault Inception");
    EXPECT_EQ(r.annotations[1].fields["text"], "Global fault inception");
    EXPECT_EQ(r.annotations[1].fields["cardOffsetY"], 4);
    EXPECT_EQ(r.annotations[2].fields["timeMs"], 95);
    EXPECT_EQ(r.annotations[2].color, "#ef4444");
    EXPECT_EQ(r.override, (FaultWindowOverride{40, 95}));

    // Clearance not found: 100 ms after inception, never later than 10 ms before the end.
    r = detectGlobalFaultWindow({}, protection::FaultTiming{40, -1}, 400, counter(), 7);
    EXPECT_EQ(r.annotations[1].fields["timeMs"], 140);
    EXPECT_EQ(r.annotations[1].color, "#f59e0b");
    EXPECT_EQ(r.annotations[1].fields["text"],
              "Global fault clearance (not detected, drag to set)");
    // 350 + 100 = 450 exceeds 400 − 10 = 390, so the clearance is clamped to 390, and the override
    // carries the clamped value.
    r = detectGlobalFaultWindow({}, protection::FaultTiming{350, -1}, 400, counter(), 7);
    EXPECT_EQ(r.annotations[1].fields["timeMs"], 390);
    EXPECT_EQ(r.override, (FaultWindowOverride{350, 390}));

    // No timing removes the earlier global markers without adding any, and both override fields
    // are -1.
    r = detectGlobalFaultWindow({old}, std::nullopt, 400, counter(), 7);
    EXPECT_TRUE(r.annotations.empty());
    EXPECT_EQ(r.override, (FaultWindowOverride{-1, -1}));
}

TEST(ChannelFaultDetection, MarkersPerEventOnTheChosenChannels) {
    const auto rec = testing::faultRecording();
    // Channel 3 of the fault recording is IA. Its inception must land within 5 ms of 100 ms,
    // tagged "computed" and carrying the channel index.
    const auto markers =
        channelFaultMarkers(rec, {3}, 50, protection::DEFAULT_FAULT_DETECTION, counter(), 1);
    ASSERT_GE(markers.size(), 1u);
    const Annotation& inception = markers[0];
    EXPECT_EQ(inception.label, "Inception (IA)");
    EXPECT_EQ(inception.color, "#f97316");
    EXPECT_EQ(inception.fields["text"], "IA fault inception");
    EXPECT_EQ(inception.fields["channelIndex"], 3);
    EXPECT_EQ(inception.source, "computed");
    EXPECT_NEAR(inception.fields["timeMs"].get<double>(), 100, 5);
    // A clearance marker may not be found, so it is checked only when present.
    if (markers.size() > 1) {
        EXPECT_EQ(markers[1].label, "Clearance (IA)");
        EXPECT_EQ(markers[1].color, "#22c55e");
    }
    // A channel without a disturbance adds nothing.
    EXPECT_TRUE(channelFaultMarkers(rec, {0}, 50, protection::DEFAULT_FAULT_DETECTION, counter(), 1)
                    .empty());
}

TEST(GlobalMarkerEdits, MoveRevertAndProtectionTabEdits) {
    // Times are shown with one decimal (12.34 gives "12.3"). The flag switches between naming the
    // three tabs and mentioning all tabs plus the waveform cursors.
    EXPECT_EQ(applyToAllText("inception", 12.34, false),
              "Update fault inception to 12.3 ms across Fault Location, Distance Protection, and "
              "Overcurrent tabs.");
    EXPECT_EQ(applyToAllText("clearance", 80, true),
              "Update fault clearance to 80.0 ms across all protection tabs and update the "
              "waveform cursors.");
    // With no prior override, moving the clearance leaves inception at -1, meaning unset.
    EXPECT_EQ(overrideAfterMarkerMove(std::nullopt, "clearance", 90),
              (FaultWindowOverride{-1, 90}));

    const Annotation inc = makeEventMarker(
        {.id = "i", .label = "Fault Inception", .timeMs = 40, .source = "global-fault"});
    Annotation clr = inc;
    clr.id = "c";
    clr.label = "Fault Clearance";
    EXPECT_EQ(globalMarkerField(inc), "inception");
    EXPECT_EQ(globalMarkerField(clr), "clearance");
    const FaultWindowOverride both{40, 90};
    // Reverting the clearance while an inception marker remains keeps 40 and unsets the clearance.
    // With no markers left, the override itself goes away.
    EXPECT_EQ(overrideAfterMarkerRevert(both, {inc}, "clearance"), (FaultWindowOverride{40, -1}));
    EXPECT_EQ(overrideAfterMarkerRevert(both, {}, "clearance"), std::nullopt);

    ViewState s;
    s.annotations = {inc, clr};
    s.globalFaultOverride = both;
    // Only the inception marker moves to 55. clr was copied from inc, so it still reads 40, and
    // the clearance stays 90 in the override.
    applyProtectionTabEdit(s, "inception", 55);
    EXPECT_EQ(s.globalFaultOverride, (FaultWindowOverride{55, 90}));
    EXPECT_EQ(annotationTimeMs(s.annotations[0]), 55);
    EXPECT_EQ(annotationTimeMs(s.annotations[1]), 40);
}

}  // namespace
}  // namespace velmor::viewer
