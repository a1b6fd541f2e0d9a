/*
 * Holds the default settings record and the pure functions that merge stored JSON onto it and
 * change it. mergeValue walks the defaults tree, so the defaults decide which keys exist, and
 * sameKind decides whether a stored leaf is kept. mergeWithDefaults and loadSettings pass a whole
 * record through it, and updateGroup passes each changed member through it before writing.
 * normalize runs after each merge to pin `version` and map a "system" theme to "light". Every
 * function copies its input, and no state is kept beyond the two default constants.
 */
#include "core/settings/settings.h"

#include <algorithm>

namespace velmor::settings {

using nlohmann::json;

// As an object default this group merges key by key, so a stored record missing one threshold gets
// that default and keeps its other stored values.
const json DEFAULT_FAULT_DETECTION = {
    {"inceptionThreshold", 0.15},   {"superimposedThreshold", 0.1},
    {"clearanceThreshold", 0.1},    {"minFaultDurationMs", 10},
    {"transitionDropThreshold", 0.5}, {"unbalanceThreshold", 0.1},
    {"groundThreshold", 0.15},      {"phaseDropThreshold", 0.7},
    {"currentRiseThreshold", 1.5},  {"guardCycles", 3},
    {"persistenceCount", 2},        {"noiseMultiplier", 8},
    {"segmentMinPersistence", 3},
};

// Its keys are the only ones a merge keeps. Integer and fractional defaults both accept any
// number, so a stored nominalFrequency of 60.5 survives. The null defaultFolderId accepts text or
// null.
const Settings DEFAULT_SETTINGS = {
    {"version", 1},
    {"appearance",
     {{"theme", "light"},
      {"colorConvention", "IEC"},
      {"chartFontSize", 11},
      {"defaultSidebarWidth", 224}}},
    {"viewer",
     {{"defaultDragMode", "zoom"},
      {"defaultYScaleMode", "proportional"},
      {"defaultHoverValueMode", "instant"},
      {"defaultDigitalVisibility", true},
      {"defaultTab", "waveforms"},
      {"defaultChannelGrouping", "none"},
      {"defaultSplitRatio", 0.75},
      {"chartLineWidth", 1.5},
      {"gridLines", true}}},
    {"analysis",
     {{"harmonicsVoltageClass", "below_69kv"},
      {"harmonicsMaxOrder", 25},
      {"harmonicsDefaultView", "spectrum"},
      {"nominalFrequency", 50},
      {"faultDetection", DEFAULT_FAULT_DETECTION}}},
    {"annotations",
     {{"defaultColor", "#3b82f6"}, {"defaultType", "text-note"}, {"autoAnnotateFaults", false}}},
    {"dashboard",
     {{"defaultSortOrder", "created_at"}, {"defaultViewMode", "list"}, {"recordsPerPage", 25}}},
    {"upload", {{"defaultFolderId", nullptr}, {"autoOpenSingleFile", true}}},
    {"updatedAt", 0},
};

bool isViewTab(std::string_view id) {
    return std::find(VIEW_TABS.begin(), VIEW_TABS.end(), id) != VIEW_TABS.end();
}

bool isSettingsGroup(std::string_view group) {
    return std::find(SETTINGS_GROUPS.begin(), SETTINGS_GROUPS.end(), group) !=
           SETTINGS_GROUPS.end();
}

namespace {

// Numbers compare as one kind, so integer and floating JSON values are interchangeable; every
// other kind must match exactly.
bool sameKind(const json& def, const json& value) {
    if (def.is_null()) return value.is_null() || value.is_string();
    if (def.is_number()) return value.is_number();
    return def.type() == value.type();
}

// Example: default {"a":1,"b":"x"} with stored {"a":2,"b":3,"c":4} gives {"a":2,"b":"x"}: "c" is
// unknown and 3 is not text.
json mergeValue(const json& def, const json& stored) {
    if (def.is_object()) {
        json out = json::object();
        for (auto it = def.begin(); it != def.end(); ++it) {
            // When stored is not an object, every key falls back to its default, because the
            // lookup result is used only for objects.
            auto s = stored.is_object() ? stored.find(it.key()) : stored.end();
            if (stored.is_object() && s != stored.end())
                out[it.key()] = mergeValue(it.value(), *s);
            else
                out[it.key()] = it.value();
        }
        return out;
    }
    // Leaves, arrays included, are taken whole, so a stored array replaces a default array without
    // its elements being checked.
    return sameKind(def, stored) ? stored : def;
}

void normalize(Settings& s) {
    s["version"] = 1;
    if (s["appearance"]["theme"] == "system") s["appearance"]["theme"] = "light";
}

}  // namespace

Settings mergeWithDefaults(const json& stored) {
    // A stored value that is not an object, such as an array or a number, yields the plain
    // defaults.
    Settings out = mergeValue(DEFAULT_SETTINGS, stored.is_object() ? stored : json::object());
    normalize(out);
    return out;
}

Settings loadSettings(const std::optional<std::string>& storedText) {
    if (!storedText) return DEFAULT_SETTINGS;
    // With exceptions off, bad text gives a discarded value instead of throwing.
    json parsed = json::parse(*storedText, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return DEFAULT_SETTINGS;
    return mergeWithDefaults(parsed);
}

Settings updateGroup(const Settings& settings, std::string_view group, const json& changes,
                     int64_t nowMs) {
    Settings out = settings;
    const std::string key(group);
    // An unknown group or changes that are not an object skip straight to the timestamp.
    if (isSettingsGroup(group) && changes.is_object()) {
        const json& defaults = DEFAULT_SETTINGS[key];
        json& target = out[key];
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            auto def = defaults.find(it.key());
            // Members the group's defaults lack are ignored.
            if (def == defaults.end()) continue;
            // A partial fault-detection record fills in from the current values.
            json merged = def->is_object() ? mergeValue(target.value(it.key(), *def), it.value())
                                           : mergeValue(*def, it.value());
            // Object members are always written; a change that is not an object merges to the
            // current values and so leaves them as they were. A leaf of the wrong kind is skipped.
            if (def->is_object() || sameKind(*def, it.value())) target[it.key()] = merged;
        }
        normalize(out);
    }
    // Stamped even when no member changed.
    out["updatedAt"] = nowMs;
    return out;
}

Settings resetGroup(const Settings& settings, std::string_view group, int64_t nowMs) {
    Settings out = settings;
    // An unknown group leaves the copy untouched apart from the timestamp.
    if (isSettingsGroup(group)) out[std::string(group)] = DEFAULT_SETTINGS[std::string(group)];
    out["updatedAt"] = nowMs;
    return out;
}

Settings resetAll(int64_t nowMs) {
    Settings out = DEFAULT_SETTINGS;
    out["updatedAt"] = nowMs;
    return out;
}

}  // namespace velmor::settings
