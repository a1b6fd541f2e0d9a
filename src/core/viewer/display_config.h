#pragma once

// The persisted form of a recording's view state (`DisplayConfig`, version 2)
// and its restore procedure, including the rebuild of computed signals from
// their stored definitions.
//
// Guarantees: writing is deterministic (fields in a fixed order, so two equal
// states give equal text); reading never throws: fields of the wrong form are
// skipped and keep the value they had, so one damaged field does not lose the
// rest of a stored state.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr int DISPLAY_CONFIG_VERSION = 2;

// The stored record, fields in this order: version, visibleAnalog,
// visibleDigital, channelHeights, channelYOverrides, channelInverted,
// channelRenames, channelColorOverrides, colorScheme, cursorTime, cursorA,
// cursorB, dualCursorMode, annotations, groupBy, customGroups, xRange,
// splitRatio, timeReferenceMs, computedSignals (without samples),
// distanceProtectionSettings, overcurrentSettings, faultLocationSettings,
// globalFaultOverride (when set), powerConfig (when set), scalingConfig,
// differentialSettings, userReport (when set), faultIdSettings,
// directionalSettings.
nlohmann::ordered_json toDisplayConfig(const ViewState& state);

// A stored config is usable when it is an object whose `version` is 1 or 2.
bool isAcceptedDisplayConfig(const nlohmann::json& stored);

// The result of restoring: the state and the console warnings to write.
struct RestoredViewState {
    ViewState state;
    std::vector<std::string> warnings;
};

// Restores `stored` over `initial` (the state already initialised for
// `recording`). Every present field is copied; customGroups, timeReferenceMs,
// the protection settings, globalFaultOverride, powerConfig and userReport
// only when present; a missing scalingConfig is extracted from the file.
// Computed signals are rebuilt (rebuildComputedSignals). A config that is not
// accepted gives `initial` unchanged.
RestoredViewState restoreDisplayConfig(const nlohmann::json& stored, const ViewState& initial,
                                       const comtrade::Recording& recording);

// Rebuilds stored computed signals (definitions without samples) against the
// recording: legacy template names are mapped, passes repeat until no
// progress, signals that cannot be computed are dropped with
// "Could not restore computed signal:" and those left waiting with
// "Computed signal not restored (circular dependency?):". The survivors keep
// their order; their computed-signal sources are renumbered to the new
// positions.
struct ComputedSignalRebuild {
    std::vector<comtrade::ComputedSignal> rebuilt;
    std::vector<std::string> warnings;
};
ComputedSignalRebuild rebuildComputedSignals(const std::vector<comtrade::ComputedSignal>& stored,
                                             const comtrade::Recording& recording);

// The JSON form of a computed signal without its samples, and its reading
// (nothing when id or templateType is missing).
nlohmann::ordered_json computedSignalToJson(const comtrade::ComputedSignal& signal);
std::optional<comtrade::ComputedSignal> computedSignalFromJson(const nlohmann::json& json);

// The two persistence groups, as comparable snapshots: the page restarts the
// slow timer (2000 ms) when the slow snapshot changes and the fast timer
// (300 ms) when the fast one does.
inline constexpr int SLOW_SAVE_DELAY_MS = 2000;
inline constexpr int FAST_SAVE_DELAY_MS = 300;
// cursorTime, cursorA, cursorB, dualCursorMode, xRange, splitRatio, timeReferenceMs.
nlohmann::ordered_json slowPersistSnapshot(const ViewState& state);
// Everything else that is stored.
nlohmann::ordered_json fastPersistSnapshot(const ViewState& state);

}  // namespace velmor::viewer
