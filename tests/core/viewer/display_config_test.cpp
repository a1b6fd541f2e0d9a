/*
 * Checks how a ViewState is written to a versioned display-config JSON and read back. threePhase
 * and everyFieldSet build the recording and a state with every stored field set. toDisplayConfig
 * writes the state. restoreDisplayConfig rebuilds a state from the parsed JSON, the state to fall
 * back on and the recording, and returns it with warnings. Other tests cover unknown versions,
 * damaged members, rebuilding computed signals from their stored templates, and the split of the
 * state into a slow and a fast persistence snapshot.
 */
#include "core/viewer/display_config.h"

#include <gtest/gtest.h>

#include "core/viewer/annotations.h"
#include "core/viewer/page_rules.h"
#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;
using testing::cosine;
using testing::makeRecording;

// Channel c is cosine(t, 10, -120·c), so the three currents are spaced 120° apart.
comtrade::Recording threePhase() {
    auto rec = makeRecording({analog("IA", "A"), analog("IB", "A"), analog("IC", "A")}, {}, 200,
                             1000, [](size_t c, double t) { return cosine(t, 10, -120.0 * c); });
    // Only channel 0 gets a primary/secondary pair; the version-1 test compares scalingConfig with
    // what extractScalingConfigFromFile derives from these channels.
    rec.analogChannels[0].primary = 600;
    rec.analogChannels[0].secondary = 5;
    return rec;
}

// Builds a computed signal the way it is stored, without samples. A source index below the analog
// count names a channel; a higher one names a position in the computed-signal list, offset by that
// count.
comtrade::ComputedSignal stored(std::string id, std::string type, std::vector<int> sources) {
    comtrade::ComputedSignal s;
    s.id = id;
    s.name = "sig " + id;
    s.templateType = std::move(type);
    s.sourceChannelIndices = std::move(sources);
    s.color = "#123456";
    return s;
}

// A state that differs from the initial one in every stored field.
ViewState everyFieldSet(const comtrade::Recording& rec) {
    // Starting from the initial state gives every field a valid value before each one is changed
    // below.
    ViewState s = initialViewState(rec);
    s.visibleAnalog = {0, 2};
    s.visibleDigital = {};
    s.channelHeights = {{0, 1.5}, {3, 0.5}};
    s.channelYOverrides = {
        {0, {"fit"}}, {1, {"manual-scale", 2.5}}, {2, {"manual-range", 1, -3, 4}}};
    s.channelInverted = {1};
    s.channelRenames = {{0, "Phase A"}};
    s.channelColorOverrides = {{2, "#ff0000"}};
    s.colorScheme = "ANSI";
    s.cursorTime = 12.5;
    s.cursorA = 10;
    s.cursorB = std::nullopt;
    s.dualCursorMode = true;
    s.annotations = {makeEventMarker({.id = "e1",
                                      .createdAt = 3,
                                      .label = "Event",
                                      .color = "#ef4444",
                                      .timeMs = 40,
                                      .text = "x",
                                      .channelIndex = 1})};
    s.groupBy = "custom";
    // The group refers to "cs_1", the id of the computed signal set further down, so a group's
    // link to a signal is carried through the round trip.
    s.customGroups = {{"Currents", {0, 1}, std::vector<std::string>{"cs_1"}}};
    s.xRange = std::pair{5.0, 95.0};
    s.splitRatio = 0.5;
    s.timeReferenceMs = 2;
    s.distanceProtectionSettings.z1Mag = 7;
    // Dropping the last zone makes the zone list shorter than the default one.
    s.distanceProtectionSettings.zones.pop_back();
    s.distanceProtectionSettings.channelMap =
        protection::DistanceChannelMap{1, 2, 3, 4, 5, 6, "line-to-line"};
    s.overcurrentSettings.efStages = {protection::NEW_EF_STAGE};
    s.overcurrentSettings.channelOverride = protection::OvercurrentChannelOverride{0, 1, 2};
    s.differentialSettings.biasFactor = 0.3;
    s.differentialSettings.relaySettings.thresholds =
        std::vector<protection::RelayThreshold>{{2.5, "Idiff>>"}};
    s.differentialSettings.phaseConfigs = {{"A", 0, 1, std::optional<int>{}},
                                           {"B", 1, std::nullopt, {}}};
    s.differentialSettings.transformerSettings.tvKV = 11;
    s.faultLocationSettings.lineLength = 42;
    s.faultLocationSettings.r1 = 0.1;
    s.faultLocationSettings.faultType = "SLG-A";
    s.faultLocationSettings.sourceImpedance = protection::SourceImpedance{{2, 85}, {3, 80}};
    s.globalFaultOverride = FaultWindowOverride{20, 70};
    analysis::PowerConfig power;
    power.voltageMode = "line-to-line";
    power.llConfig = analysis::LLConfig{"VAB", std::nullopt, "VCA", "IA", "IB", "IC"};
    power.lnPairs = std::vector<analysis::LNPairConfig>{{"A", "VA", "IA"}};
    s.powerConfig = power;
    s.scalingConfig.displayMode = "secondary";
    s.userReport = nlohmann::json{{"title", "Report"}, {"blocks", nlohmann::json::array()}};
    // reverse_polarity of channel 0: after rebuilding, each sample is the negated sample of that
    // channel.
    s.computedSignals = {stored("cs_1", "reverse_polarity", {0})};
    s.faultIdSettings.overrides.groundingType = true;
    s.faultIdSettings.groundingType = "compensated";
    s.faultIdSettings.phaseRotation = "ACB";
    s.faultIdSettings.channels = {1, 2, 3, 4, 5, 6};
    s.directionalSettings.mode = "earth";
    s.directionalSettings.earthPreset = "custom";
    s.directionalSettings.earthCustomRca = -30;
    // -1 leaves the sixth slot of the override unassigned.
    s.directionalSettings.channelOverride = {0, 1, 2, 3, 4, -1};
    s.directionalSettings.window = std::pair{12.5, 80.0};
    return s;
}

// The expected list is not alphabetical, so this holds only if the written object keeps the order
// in which fields are added.
TEST(DisplayConfig, FieldsAreWrittenInTheirOrder) {
    const auto rec = threePhase();
    const auto j = toDisplayConfig(everyFieldSet(rec));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected{"version",
                                            "visibleAnalog",
                                            "visibleDigital",
                                            "channelHeights",
                                            "channelYOverrides",
                                            "channelInverted",
                                            "channelRenames",
                                            "channelColorOverrides",
                                            "colorScheme",
                                            "cursorTime",
                                            "cursorA",
                                            "cursorB",
                                            "dualCursorMode",
                                            "annotations",
                                            "groupBy",
                                            "customGroups",
                                            "xRange",
                                            "splitRatio",
                                            "timeReferenceMs",
                                            "computedSignals",
                                            "distanceProtectionSettings",
                                            "overcurrentSettings",
                                            "faultLocationSettings",
                                            "globalFaultOverride",
                                            "powerConfig",
                                            "scalingConfig",
                                            "differentialSettings",
                                            "userReport",
                                            "faultIdSettings",
                                            "directionalSettings"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(j["version"], 2);
    // Channel heights are written as [index, height] pairs, while Y overrides are keyed by the
    // channel index as a string.
    EXPECT_EQ(j["channelHeights"].dump(), "[[0,1.5],[3,0.5]]");
    EXPECT_EQ(j["channelYOverrides"]["1"].dump(), R"({"kind":"manual-scale","factor":2.5})");
    // Computed signals are written without their samples.
    EXPECT_FALSE(j["computedSignals"][0].contains("data"));

    // In an untouched state the optional members are left out entirely, but an unset cursorTime is
    // written as null.
    const auto bare = toDisplayConfig(initialViewState(rec));
    EXPECT_FALSE(bare.contains("globalFaultOverride"));
    EXPECT_FALSE(bare.contains("powerConfig"));
    EXPECT_FALSE(bare.contains("userReport"));
    EXPECT_TRUE(bare["cursorTime"].is_null());
}

TEST(DisplayConfig, RoundTripRestoresEveryField) {
    const auto rec = threePhase();
    const ViewState original = everyFieldSet(rec);
    // The round trip goes through text, the same path as a stored config.
    const auto text = toDisplayConfig(original).dump();
    const auto restored =
        restoreDisplayConfig(nlohmann::json::parse(text), initialViewState(rec), rec);
    // No warning means the one computed signal was rebuilt from its template.
    EXPECT_TRUE(restored.warnings.empty());
    // Rebuilt signals carry their samples; compare them apart.
    ASSERT_EQ(restored.state.computedSignals.size(), 1u);
    EXPECT_EQ(restored.state.computedSignals[0].data.size(), rec.samples.size());
    EXPECT_DOUBLE_EQ(restored.state.computedSignals[0].data[5], -rec.samples.analog[0][5]);
    // The rebuilt signal carries samples that the original lacks, so the rest of the state is
    // compared with the signals removed from both sides.
    ViewState a = original, b = restored.state;
    a.computedSignals.clear();
    b.computedSignals.clear();
    EXPECT_EQ(toDisplayConfig(a).dump(), toDisplayConfig(b).dump());
    // Writing again gives the same text.
    EXPECT_EQ(toDisplayConfig(restored.state).dump(), text);
}

// The initial state carries a marker of its own, so the test can see whether a stored field
// replaced it.
TEST(DisplayConfig, VersionsAndMissingFields) {
    const auto rec = threePhase();
    ViewState initial = initialViewState(rec);
    initial.annotations = {makeEventMarker({.id = "inf", .label = "From inf"})};

    // An unknown version is not restored at all: the result writes out exactly as the initial
    // state.
    auto v3 = toDisplayConfig(everyFieldSet(rec));
    v3["version"] = 3;
    EXPECT_EQ(toDisplayConfig(restoreDisplayConfig(v3, initial, rec).state).dump(),
              toDisplayConfig(initial).dump());
    // A config must be a JSON object with a numeric version; an array and a version given as the
    // string "2" are both refused.
    EXPECT_FALSE(isAcceptedDisplayConfig(nlohmann::json::array()));
    EXPECT_FALSE(isAcceptedDisplayConfig(nlohmann::json{{"version", "2"}}));

    // An old record: version 1, only a few fields, no scaling.
    const nlohmann::json v1 = {{"version", 1},
                               {"visibleAnalog", {1}},
                               {"cursorTime", 33},
                               {"channelInverted", {0, 2}},
                               {"annotations", nlohmann::json::array()}};
    // Version 1 is accepted, and fields it lacks keep their values from the initial state.
    const auto r = restoreDisplayConfig(v1, initial, rec).state;
    EXPECT_EQ(r.visibleAnalog, std::set<int>{1});
    EXPECT_EQ(r.cursorTime, 33);
    EXPECT_EQ(r.channelInverted, (std::set<int>{0, 2}));
    EXPECT_TRUE(r.annotations.empty());  // stored state wins over the .inf block
    // With no stored scalingConfig, the scaling comes from the recording's own channels.
    EXPECT_EQ(r.scalingConfig, comtrade::extractScalingConfigFromFile(rec.analogChannels));
}

TEST(DisplayConfig, DamagedFieldsKeepTheirValueAndTheRestIsRestored) {
    const auto rec = threePhase();
    const nlohmann::json stored = {
        {"version", 2},
        {"visibleAnalog", "all"},
        {"channelRenames", {{"x", "bad key"}, {"1", "Phase B"}}},
        {"splitRatio", 0.4},
        {"scalingConfig", {{"displayMode", 7}}},
        {"distanceProtectionSettings", {{"z1Mag", "ten"}, {"z0Mag", 44}}}};
    const auto r = restoreDisplayConfig(stored, initialViewState(rec), rec);
    // "all" is not an index list, so visibleAnalog keeps its initial value of all three channels
    // while the valid fields beside it are restored.
    EXPECT_EQ(r.state.visibleAnalog, (std::set<int>{0, 1, 2}));
    // Renames are read entry by entry: the non-numeric key "x" is dropped and the entry for
    // channel 1 kept.
    EXPECT_EQ(r.state.channelRenames, (std::map<int, std::string>{{1, "Phase B"}}));
    EXPECT_DOUBLE_EQ(r.state.splitRatio, 0.4);
    // Within the nested distance settings, only the damaged z1Mag falls back to the default; z0Mag
    // from the same object is restored.
    EXPECT_DOUBLE_EQ(r.state.distanceProtectionSettings.z1Mag, protection::DEFAULT_SETTINGS.z1Mag);
    EXPECT_DOUBLE_EQ(r.state.distanceProtectionSettings.z0Mag, 44);
}

// With three analog channels, source 5 is list position 2 (c) and source 4 is position 1 (b). So a
// waits for c, b fails on its template, and d fails because b failed. That gives two warnings and
// the rebuilt list [a, c]. c moves to position 1, so a's source becomes 3 + 1.
TEST(ComputedSignalRebuild, LaterDependenciesLegacyNamesAndRenumbering) {
    const auto rec = threePhase();  // analog count 3
    // [0] depends on [2] (built in a later pass), [1] has an unknown template,
    // [2] is a legacy sequence signal, [3] depends on the failed [1].
    const std::vector<comtrade::ComputedSignal> list{
        stored("a", "multiply_constant", {5}), stored("b", "no_such_template", {0}),
        stored("c", "positive_sequence", {0, 1, 2}), stored("d", "reverse_polarity", {4})};
    // The legacy name positive_sequence comes back as positive_sequence_td with outputMode 1.
    const auto r = rebuildComputedSignals(list, rec);
    ASSERT_EQ(r.rebuilt.size(), 2u);
    EXPECT_EQ(r.rebuilt[0].id, "a");
    EXPECT_EQ(r.rebuilt[1].id, "c");
    EXPECT_EQ(r.rebuilt[1].templateType, "positive_sequence_td");
    EXPECT_EQ(r.rebuilt[1].params->at("outputMode"), 1);
    EXPECT_EQ(r.rebuilt[0].sourceChannelIndices, std::vector<int>{3 + 1});  // c is now at 1
    EXPECT_EQ(r.rebuilt[0].data.size(), rec.samples.size());
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0].rfind("Could not restore computed signal:", 0), 0u) << r.warnings[0];
    EXPECT_EQ(r.warnings[1].rfind("Could not restore computed signal:", 0), 0u) << r.warnings[1];
}

// x (source 4, which is y) and y (source 3, which is x) wait on each other, so both are reported
// as circular. neg (-1), far (9, past the last position 8) and few (a subtraction with one source)
// each fail outright. Only ok is rebuilt.
TEST(ComputedSignalRebuild, FailuresAndCircularDependencies) {
    const auto rec = threePhase();
    const std::vector<comtrade::ComputedSignal> list{
        stored("x", "reverse_polarity", {4}),    stored("y", "reverse_polarity", {3}),
        stored("neg", "reverse_polarity", {-1}), stored("far", "reverse_polarity", {9}),
        stored("few", "subtraction", {0}),       stored("ok", "subtraction", {0, 1})};
    const auto r = rebuildComputedSignals(list, rec);
    ASSERT_EQ(r.rebuilt.size(), 1u);
    EXPECT_EQ(r.rebuilt[0].id, "ok");
    size_t failed = 0, circular = 0;
    for (const auto& w : r.warnings) {
        if (w.rfind("Could not restore computed signal:", 0) == 0)
            ++failed;
        if (w.rfind("Computed signal not restored (circular dependency?):", 0) == 0)
            ++circular;
    }
    EXPECT_EQ(failed, 3u);
    EXPECT_EQ(circular, 2u);
}

// Each field reaches just one snapshot: cursorTime and xRange change the slow one only, while
// renames and scalingConfig change the fast one only.
TEST(Persistence, SlowAndFastGroupsSeeOnlyTheirFields) {
    const auto rec = threePhase();
    ViewState a = initialViewState(rec);
    ViewState b = a;
    b.cursorTime = 10;
    b.xRange = std::pair{1.0, 2.0};
    EXPECT_NE(slowPersistSnapshot(a), slowPersistSnapshot(b));
    EXPECT_EQ(fastPersistSnapshot(a), fastPersistSnapshot(b));
    b = a;
    b.channelRenames[0] = "x";
    b.scalingConfig.displayMode = "secondary";
    EXPECT_EQ(slowPersistSnapshot(a), slowPersistSnapshot(b));
    EXPECT_NE(fastPersistSnapshot(a), fastPersistSnapshot(b));
}

}  // namespace
}  // namespace velmor::viewer
