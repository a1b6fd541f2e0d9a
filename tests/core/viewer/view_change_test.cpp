/*
 * Checks that each ViewState edit returns a ViewChanges bit set naming exactly what it altered, or
 * NO_CHANGE when the state stayed the same. It also checks that edits with side effects keep the
 * state consistent: clearing cursors, shifting the zoom, bounding heights, copying scaling and
 * renumbering after a removal. Finally, it checks that parseViewerSettings reads a JSON record
 * into typed settings and keeps defaults wherever a member has the wrong kind.
 */
#include <gtest/gtest.h>

#include "core/viewer/view_change.h"
#include "core/viewer/viewer_settings.h"
#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;

// Gives a computed signal only an id and a color, which is enough for the removal and renumbering
// cases.
comtrade::ComputedSignal computed(std::string id) {
    comtrade::ComputedSignal c;
    c.id = std::move(id);
    c.color = "#888888";
    return c;
}

// Two analog channels shown and one computed signal; every table case starts from a fresh copy of
// this state.
ViewState baseState() {
    ViewState s;
    s.visibleAnalog = {0, 1};
    s.computedSignals = {computed("cs_1")};
    return s;
}

// Each edit reports exactly what it touched, and nothing when it found
// nothing to do, so views redraw only from real changes.
TEST(ViewChange, EditsReportWhatTheyChanged) {
    comtrade::Recording rec;
    rec.analogChannels = {analog("IA", "A"), analog("VA", "kV")};
    struct Case {
        const char* name;
        std::function<ViewChanges(ViewState&)> edit;
        ViewChanges expected;
    };
    // Renaming compares the trimmed text with the channel's name, so " IA " is no change.
    // Inversion reports scaling as well as channels. Resetting heights or clearing overrides that
    // were never set reports nothing.
    const std::vector<Case> cases = {
        {"cursor placed", [](ViewState& s) { return setCursorTime(s, 5.0); }, CURSOR_CHANGE},
        {"cursor unchanged", [](ViewState& s) { return setCursorTime(s, std::nullopt); },
         NO_CHANGE},
        {"A/B already off", [](ViewState& s) { return setDualCursorMode(s, false); }, NO_CHANGE},
        {"channel already shown", [](ViewState& s) { return setAnalogVisible(s, 1, true); },
         NO_CHANGE},
        {"channel hidden", [](ViewState& s) { return setAnalogVisible(s, 1, false); },
         CHANNELS_CHANGE},
        {"rename to own name", [&](ViewState& s) { return renameChannel(s, rec, 0, " IA "); },
         NO_CHANGE},
        {"rename", [&](ViewState& s) { return renameChannel(s, rec, 0, "Phase A"); },
         CHANNELS_CHANGE},
        {"solo keeps the shown set", [](ViewState& s) { return solo(s, 2, 0); }, CHANNELS_CHANGE},
        {"inversion changes the factors", [](ViewState& s) { return toggleInverted(s, 0); },
         SCALING_CHANGE | CHANNELS_CHANGE},
        {"reset heights with none set", [](ViewState& s) { return changeHeights(s, 2, 0); },
         NO_CHANGE},
        {"taller rows", [](ViewState& s) { return changeHeights(s, 2, 0.25); }, LAYOUT_CHANGE},
        {"remove unknown signal", [](ViewState& s) { return removeComputedSignal(s, "x"); },
         NO_CHANGE},
        {"remove signal", [](ViewState& s) { return removeComputedSignal(s, "cs_1"); },
         COMPUTED_CHANGE | CHANNELS_CHANGE},
        {"clear no overrides", [](ViewState& s) { return clearYOverrides(s); }, NO_CHANGE},
        {"override the fault window",
         [](ViewState& s) {
             return setGlobalFaultOverride(s, FaultWindowOverride{10, 50});
         },
         FAULT_WINDOW_CHANGE},
    };
    for (const auto& c : cases) {
        // A fresh state for each case keeps every expectation independent of earlier edits.
        ViewState s = baseState();
        EXPECT_EQ(c.edit(s), c.expected) << c.name;
    }
}

TEST(ViewChange, DualModeClearsBothCursorsAndReferenceShiftsTheZoom) {
    ViewState s;
    s.cursorA = 1;
    s.cursorB = 2;
    // Turning dual mode on clears both the A and B cursors, which is reported as a cursor change.
    EXPECT_EQ(setDualCursorMode(s, true), CURSOR_CHANGE);
    EXPECT_FALSE(s.cursorA || s.cursorB);

    s.xRange = std::pair{10.0, 20.0};
    // A 5 ms reference shifts the zoom window by the same amount, so 10–20 becomes 5–15 and layout
    // changes too. Setting the same reference again is no change.
    EXPECT_EQ(setTimeReference(s, 5.0), CURSOR_CHANGE | LAYOUT_CHANGE);
    EXPECT_EQ(s.xRange, (std::pair{5.0, 15.0}));
    EXPECT_EQ(setTimeReference(s, 5.0), NO_CHANGE);
}

TEST(ViewChange, HeightsStepWithinBoundsAndScalingCopiesRatios) {
    ViewState s;
    s.visibleAnalog = {0};
    // Twenty steps of 0.25 stop at 3.75, the upper bound.
    for (int i = 0; i < 20; ++i)
        changeHeights(s, 1, 0.25);
    EXPECT_DOUBLE_EQ(s.channelHeights.at(0), 3.75);
    // A step of 0 resets the heights by removing the entries rather than storing a value.
    changeHeights(s, 1, 0);
    EXPECT_TRUE(s.channelHeights.empty());

    comtrade::ScalingConfig scaling;
    scaling.ctPrimary = 600;
    scaling.ctSecondary = 5;
    // Scaling also copies the CT ratios into the distance protection and fault location settings,
    // so those parts report changes too. Applying the same scaling again reports none.
    EXPECT_EQ(setScaling(s, scaling), SCALING_CHANGE | PROTECTION_CHANGE | FAULT_WINDOW_CHANGE);
    EXPECT_DOUBLE_EQ(s.distanceProtectionSettings.ctPrimary, 600);
    EXPECT_DOUBLE_EQ(s.faultLocationSettings.ctSecondary, 5);
    EXPECT_EQ(setScaling(s, scaling), NO_CHANGE);
}

TEST(ViewerSettings, ReadsTypedValuesAndKeepsDefaultsForDamagedMembers) {
    const ViewerSettings defaults = parseViewerSettings(settings::DEFAULT_SETTINGS);
    // Parsing the default record yields exactly the default-constructed settings.
    EXPECT_EQ(defaults, ViewerSettings{});

    nlohmann::json record = settings::DEFAULT_SETTINGS;
    record["appearance"]["theme"] = "dark";
    record["viewer"]["chartLineWidth"] = "wide";  // wrong kind: the default stays
    record["viewer"]["defaultTab"] = "phasors";
    record["analysis"]["faultDetection"]["inceptionThreshold"] = 0.3;
    const ViewerSettings s = parseViewerSettings(record);
    EXPECT_TRUE(s.dark());
    // 1.5 is the default kept in place of the wrong-typed width.
    EXPECT_DOUBLE_EQ(s.chartLineWidth, 1.5);
    EXPECT_EQ(s.defaultTab, "phasors");
    EXPECT_DOUBLE_EQ(s.faultDetection.inceptionThreshold, 0.3);

    record["analysis"]["faultDetection"]["guardCycles"] = "three";
    // A damaged member resets the whole faultDetection group, so the threshold set above to 0.3
    // returns to its default of 0.15.
    EXPECT_DOUBLE_EQ(parseViewerSettings(record).faultDetection.inceptionThreshold, 0.15);
    // A record that is not an object yields all defaults.
    EXPECT_EQ(parseViewerSettings(nlohmann::json("not a record")), ViewerSettings{});
}

// Removing a signal keeps the other signals' sources naming the same
// signals, so that a restore rebuilds each from what it was made of.
TEST(ViewChange, RemovingASignalRenumbersLaterSources) {
    ViewState s;
    s.computedSignals = {computed("a"), computed("b"), computed("c"), computed("d")};
    s.computedSignals[2].sourceChannelIndices = {0, 2 + 1};      // c from analog 0 and b
    s.computedSignals[3].sourceChannelIndices = {2 + 0, 2 + 2};  // d from a and c
    s.channelHeights = {{0, 2.0}, {2 + 1, 3.0}, {2 + 3, 1.5}};   // analog 0, b and d
    s.channelYOverrides = {{2 + 2, YOverride{"fit", 1, 0, 0}}};  // c
    // Removing b (position 1 after two analog channels) shifts later indices down by one and
    // points sources at b to −1. It also drops b's height and moves d's height and c's override
    // down one; the height change adds LAYOUT_CHANGE.
    EXPECT_EQ(removeComputedSignal(s, "b", 2), COMPUTED_CHANGE | CHANNELS_CHANGE | LAYOUT_CHANGE);
    ASSERT_EQ(s.computedSignals.size(), 3u);
    EXPECT_EQ(s.computedSignals[1].sourceChannelIndices, (std::vector<int>{0, -1}));
    EXPECT_EQ(s.computedSignals[2].sourceChannelIndices, (std::vector<int>{2 + 0, 2 + 1}));
    EXPECT_EQ(s.channelHeights, (std::map<int, double>{{0, 2.0}, {2 + 2, 1.5}}));
    ASSERT_EQ(s.channelYOverrides.size(), 1u);
    EXPECT_EQ(s.channelYOverrides.begin()->first, 2 + 1);
    // An unknown id changes nothing.
    EXPECT_EQ(removeComputedSignal(s, "zz", 2), NO_CHANGE);
}

}  // namespace
}  // namespace velmor::viewer
