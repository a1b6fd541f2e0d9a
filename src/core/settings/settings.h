#pragma once

// The user's settings record: its defaults, how a stored record is merged
// onto them, and the three ways it changes. All functions are pure: they take
// a record and return a new one, so the store decides when to publish and save.
//
// The record is JSON shaped exactly as it is stored under "velmor-settings":
// a `version`, the groups `appearance`, `viewer`, `analysis`, `annotations`,
// `dashboard`, `upload`, and `updatedAt` (ms since 1970).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::settings {

using Settings = nlohmann::json;

constexpr std::array<std::string_view, 6> SETTINGS_GROUPS = {
    "appearance", "viewer", "analysis", "annotations", "dashboard", "upload"};

constexpr std::array<std::string_view, 14> VIEW_TABS = {
    "waveforms", "fault-id",      "phasors",     "compute",        "power",
    "directional", "differential", "distance",  "overcurrent",    "fault-location",
    "harmonics", "readout",       "report",      "analysis"};

extern const nlohmann::json DEFAULT_FAULT_DETECTION;
extern const Settings DEFAULT_SETTINGS;

bool isViewTab(std::string_view id);
bool isSettingsGroup(std::string_view group);

// The stored value merged onto the defaults. Only keys the defaults have are
// kept; nested objects merge key by key; a stored value replaces the default
// only when it has the default's kind (text, number, boolean, object, list;
// a null default accepts text or null), so a damaged or hand-edited record can
// never put a value of the wrong kind in front of a reader. `version` is
// always 1 and a theme of "system" reads as "light".
Settings mergeWithDefaults(const nlohmann::json& stored);

// Loading from the stored text: missing or unparsable text gives the defaults.
Settings loadSettings(const std::optional<std::string>& storedText);

// The group's members replaced by those given in `changes` (other members of
// the group unchanged), `updatedAt` = nowMs. Members of the wrong kind or
// unknown to the group are ignored. An unknown group leaves the record as it
// is, apart from `updatedAt`.
Settings updateGroup(const Settings& settings, std::string_view group,
                     const nlohmann::json& changes, int64_t nowMs);

// The group replaced by its defaults, `updatedAt` = nowMs.
Settings resetGroup(const Settings& settings, std::string_view group, int64_t nowMs);

// The defaults with `updatedAt` = nowMs.
Settings resetAll(int64_t nowMs);

}  // namespace velmor::settings
