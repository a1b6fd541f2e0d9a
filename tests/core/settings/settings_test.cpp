/*
 * Checks how stored settings JSON becomes a Settings value and how it is changed. Loading merges
 * stored groups into DEFAULT_SETTINGS key by key, dropping unknown keys, fixing the version and
 * replacing values whose JSON kind differs from the default's; unreadable text gives the defaults
 * outright. updateGroup and resetGroup change one group, resetAll rebuilds everything, and all
 * three stamp updatedAt with the given time.
 */
#include "core/settings/settings.h"

#include <gtest/gtest.h>

using namespace velmor::settings;
using nlohmann::json;

// Text that does not parse, or parses to something other than an object, gives the defaults
// unchanged.
TEST(SettingsLoad, MissingOrUnparsableGivesDefaults) {
    EXPECT_EQ(loadSettings(std::nullopt), DEFAULT_SETTINGS);
    EXPECT_EQ(loadSettings("{not json"), DEFAULT_SETTINGS);
    EXPECT_EQ(loadSettings("[1,2]"), DEFAULT_SETTINGS);
    EXPECT_EQ(loadSettings("null"), DEFAULT_SETTINGS);
}

// A missing group is taken whole from the defaults, a missing nested key is filled from its
// default of 8, and stored values elsewhere, updatedAt included, are kept.
TEST(SettingsLoad, MissingGroupTakesDefaultsAndKeepsTheOthers) {
    json stored = DEFAULT_SETTINGS;
    stored.erase("viewer");
    stored["appearance"]["colorConvention"] = "ANSI";
    stored["analysis"]["faultDetection"].erase("noiseMultiplier");
    stored["analysis"]["faultDetection"]["guardCycles"] = 5;
    stored["updatedAt"] = 1234;
    const Settings s = loadSettings(stored.dump());
    EXPECT_EQ(s["viewer"], DEFAULT_SETTINGS["viewer"]);
    EXPECT_EQ(s["appearance"]["colorConvention"], "ANSI");
    EXPECT_EQ(s["analysis"]["faultDetection"]["noiseMultiplier"], 8);
    EXPECT_EQ(s["analysis"]["faultDetection"]["guardCycles"], 5);
    EXPECT_EQ(s["updatedAt"], 1234);
}

// The version is forced to 1 and unknown keys are dropped at every level; "system" as the theme
// becomes "light", while "dark" is kept as stored.
TEST(SettingsLoad, ExtraKeysDroppedVersionAndSystemThemeFixed) {
    const json stored = {{"version", 7},
                         {"legacy", true},
                         {"appearance", {{"theme", "system"}, {"oldKey", 3}}},
                         {"upload", {{"defaultFolderId", "f-1"}}}};
    const Settings s = mergeWithDefaults(stored);
    EXPECT_EQ(s["version"], 1);
    EXPECT_FALSE(s.contains("legacy"));
    EXPECT_FALSE(s["appearance"].contains("oldKey"));
    EXPECT_EQ(s["appearance"]["theme"], "light");
    EXPECT_EQ(s["upload"]["defaultFolderId"], "f-1");
    EXPECT_EQ(mergeWithDefaults({{"appearance", {{"theme", "dark"}}}})["appearance"]["theme"],
              "dark");
}

// A value of the wrong kind would reach readers that expect the default's
// kind; it falls back to the default instead.
TEST(SettingsLoad, WrongKindsFallBackToDefaults) {
    struct Case {
        json stored;
        std::vector<std::string> path;
        json expected;
    };
    // An integer is accepted where the default is a decimal, but 0 is not taken for a boolean; a
    // null or non-object group gives that whole group's defaults, and a number where the default
    // is null falls back to null.
    const std::vector<Case> cases = {
        {{{"viewer", {{"chartLineWidth", "wide"}}}}, {"viewer", "chartLineWidth"}, 1.5},
        {{{"viewer", {{"chartLineWidth", 2}}}}, {"viewer", "chartLineWidth"}, 2},
        {{{"viewer", {{"gridLines", 0}}}}, {"viewer", "gridLines"}, true},
        {{{"viewer", nullptr}}, {"viewer", "defaultTab"}, "waveforms"},
        {{{"analysis", {{"faultDetection", 3}}}}, {"analysis", "faultDetection", "guardCycles"}, 3},
        {{{"upload", {{"defaultFolderId", 12}}}}, {"upload", "defaultFolderId"}, nullptr},
        {{{"appearance", {{"theme", json::array()}}}}, {"appearance", "theme"}, "light"},
    };
    for (const auto& c : cases) {
        const Settings s = mergeWithDefaults(c.stored);
        const json* v = &s;
        // Walks down the path one key at a time to reach the value under test.
        for (const auto& k : c.path) v = &(*v)[k];
        EXPECT_EQ(*v, c.expected) << c.stored.dump();
    }
}

TEST(SettingsChange, UpdateGroupReplacesOnlyGivenMembers) {
    const Settings before = DEFAULT_SETTINGS;
    // Only listed members change: the unknown key is dropped, and "no" is refused for a boolean,
    // which keeps true.
    const Settings s = updateGroup(
        before, "viewer", {{"chartLineWidth", 2.5}, {"bogus", 1}, {"gridLines", "no"}}, 99);
    EXPECT_EQ(s["viewer"]["chartLineWidth"], 2.5);
    EXPECT_EQ(s["viewer"]["gridLines"], true);
    EXPECT_FALSE(s["viewer"].contains("bogus"));
    EXPECT_EQ(s["viewer"]["defaultTab"], "waveforms");
    EXPECT_EQ(s["updatedAt"], 99);
    EXPECT_EQ(s["appearance"], before["appearance"]);

    // A nested partial update merges too, leaving the sibling guardCycles at its default 3.
    const Settings fd =
        updateGroup(s, "analysis", {{"faultDetection", {{"noiseMultiplier", 4}}}}, 100);
    EXPECT_EQ(fd["analysis"]["faultDetection"]["noiseMultiplier"], 4);
    EXPECT_EQ(fd["analysis"]["faultDetection"]["guardCycles"], 3);
}

TEST(SettingsChange, ResetGroupAndResetAll) {
    Settings s = updateGroup(DEFAULT_SETTINGS, "viewer", {{"gridLines", false}}, 1);
    s = updateGroup(s, "appearance", {{"theme", "dark"}}, 2);
    s = updateGroup(s, "analysis", {{"faultDetection", {{"guardCycles", 9}}}}, 3);

    // Only the named group returns to defaults; the other groups keep their changes and updatedAt
    // takes the new time.
    const Settings viewerReset = resetGroup(s, "viewer", 4);
    EXPECT_EQ(viewerReset["viewer"], DEFAULT_SETTINGS["viewer"]);
    EXPECT_EQ(viewerReset["appearance"]["theme"], "dark");
    EXPECT_EQ(viewerReset["analysis"]["faultDetection"]["guardCycles"], 9);
    EXPECT_EQ(viewerReset["updatedAt"], 4);

    Settings all = resetAll(5);
    EXPECT_EQ(all["updatedAt"], 5);
    // Apart from the timestamp, resetAll equals the defaults exactly.
    all["updatedAt"] = 0;
    EXPECT_EQ(all, DEFAULT_SETTINGS);
}

TEST(Settings, ViewTabs) {
    // Tab ids are matched exactly, so a capitalised name is not a view tab.
    EXPECT_TRUE(isViewTab("fault-location"));
    EXPECT_FALSE(isViewTab("Waveforms"));
}
