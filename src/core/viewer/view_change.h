#pragma once

// Changes of a recording's view state as pure functions. Each takes the state
// (and what it needs of the recording) and returns the set of things that
// changed, so that the page and its tabs redraw from that set instead of
// comparing whole states. A function that finds nothing to change returns
// `NO_CHANGE` and leaves the state as it was.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/comtrade/recording.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

// What a change touched. Readers redraw what depends on these bits only.
enum ViewChange : unsigned {
    NO_CHANGE = 0,
    CURSOR_CHANGE = 1u << 0,    // main cursor, A/B, dual mode, time reference
    CHANNELS_CHANGE = 1u << 1,  // visibility, renames, colours, Y overrides, groups
    SCALING_CHANGE = 1u << 2,   // scaling record or inversion: display factors
    ANNOTATIONS_CHANGE = 1u << 3,
    FAULT_WINDOW_CHANGE = 1u << 4,  // override, automatic timing or classification
    LAYOUT_CHANGE = 1u << 5,        // zoom, heights, split
    CHOICES_CHANGE = 1u << 6,       // page choices (drag mode, tab, ...)
    COMPUTED_CHANGE = 1u << 7,      // computed-signal list
    SETTINGS_CHANGE = 1u << 8,      // the user's settings record
    RECORDING_CHANGE = 1u << 9,     // another recording (or its rate edited)
    PROTECTION_CHANGE = 1u << 10,   // a protection tab's settings or the power configuration
    REPORT_CHANGE = 1u << 11,       // the report document
    EVERYTHING_CHANGE = 0xffffu,
};
using ViewChanges = unsigned;

// A change asked for by a view (a tab, a panel): applied by the page, which
// then tells every view what changed.
using ViewEdit = std::function<ViewChanges(ViewState&)>;

ViewChanges setCursorTime(ViewState& state, std::optional<double> time);
ViewChanges setCursorA(ViewState& state, std::optional<double> time);
ViewChanges setCursorB(ViewState& state, std::optional<double> time);
// Switching A/B on clears both cursors.
ViewChanges setDualCursorMode(ViewState& state, bool on);
ViewChanges clearCursors(ViewState& state);
ViewChanges setXRange(ViewState& state, std::optional<std::pair<double, double>> range);
// The held zoom window shifts so that the same samples stay in view.
ViewChanges setTimeReference(ViewState& state, std::optional<double> referenceMs);

ViewChanges setAnalogVisible(ViewState& state, int index, bool visible);
ViewChanges setDigitalVisible(ViewState& state, int index, bool visible);
ViewChanges setComputedVisible(ViewState& state, const std::string& id, bool visible);
// Every analog channel and computed signal shown or hidden.
ViewChanges showAllAnalog(ViewState& state, size_t analogCount, bool show);
ViewChanges showAllDigital(ViewState& state, size_t digitalCount, bool show);
ViewChanges setVisibleDigital(ViewState& state, const std::set<int>& visible);
// Only the channel or computed signal with `key` stays shown.
ViewChanges solo(ViewState& state, size_t analogCount, int key);
ViewChanges toggleInverted(ViewState& state, int index);
// An empty name or the channel's own name removes the rename.
ViewChanges renameChannel(ViewState& state, const comtrade::Recording& recording, int key,
                          const std::string& name);
// Analog keys take an override (none clears it); a computed signal's colour
// is its own and cannot be cleared.
ViewChanges setChannelColor(ViewState& state, size_t analogCount, int key,
                            const std::optional<std::string>& color);
ViewChanges setYOverride(ViewState& state, int key, const std::optional<YOverride>& yOverride);
ViewChanges clearYOverrides(ViewState& state);
// Also copies the CT and VT ratios into the protection settings.
ViewChanges setScaling(ViewState& state, const comtrade::ScalingConfig& config);
ViewChanges setCustomGroups(ViewState& state, std::vector<CustomGroup> groups);
// Clears the heights; `dropGrouped` removes the annotations made in a grouped view.
ViewChanges setGroupBy(ViewState& state, const std::string& groupBy, bool dropGrouped);
// A step of the visible channels' heights (0 resets them all), rounded to
// tenths within 0.25–3.75.
ViewChanges changeHeights(ViewState& state, size_t analogCount, double step);
ViewChanges setChannelHeights(ViewState& state, const std::map<int, double>& changed);
ViewChanges setSplitRatio(ViewState& state, double ratio);

ViewChanges addComputedSignal(ViewState& state, comtrade::ComputedSignal signal);
ViewChanges removeComputedSignal(ViewState& state, const std::string& id);
// The same, keeping the computed-signal sources (analog count + position) of
// the other signals naming the same signals: later positions move down one,
// and a source that was the removed signal becomes −1 (names nothing, so a
// restore drops that signal rather than rebuilding it from another one).
// Heights and Y-scale overrides of later signals move with their signals.
ViewChanges removeComputedSignal(ViewState& state, const std::string& id, size_t analogCount);

ViewChanges addAnnotations(ViewState& state, const std::vector<Annotation>& annotations);
ViewChanges replaceAnnotation(ViewState& state, const Annotation& updated);
ViewChanges removeAnnotation(ViewState& state, const std::string& id);
ViewChanges setAnnotations(ViewState& state, std::vector<Annotation> annotations);
ViewChanges setGlobalFaultOverride(ViewState& state, std::optional<FaultWindowOverride> value);
// The report document as stored (none: no report yet).
ViewChanges setUserReport(ViewState& state, std::optional<nlohmann::json> report);

}  // namespace velmor::viewer
