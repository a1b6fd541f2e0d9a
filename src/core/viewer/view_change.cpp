/*
 * Applies edits to a ViewState in place and reports which ViewChange bits were touched, or
 * NO_CHANGE when the new value equals the old one. Most setters go through the local assign
 * helper, which compares before writing. Set membership goes through setMember. Maps such as
 * heights, Y overrides and colours are indexed by channel key, where computed signal j has key
 * analogCount + j, so functions that address computed signals take analogCount. The index-aware
 * removeComputedSignal renumbers heights, Y overrides and the other signals' source indices that
 * follow the removed key.
 */
#include "core/viewer/view_change.h"

#include <algorithm>
#include <cmath>

#include "core/comtrade/text.h"
#include "core/viewer/chart_time.h"
#include "core/viewer/page_rules.h"

namespace velmor::viewer {

namespace {

// Writes only when the value differs, so a no-op leaves the state untouched and returns NO_CHANGE;
// T needs ==, which the view_state.h structs default.
template <typename T>
ViewChanges assign(T& field, T value, ViewChanges changes) {
    if (field == value)
        return NO_CHANGE;
    field = std::move(value);
    return changes;
}

}  // namespace

ViewChanges setCursorTime(ViewState& state, std::optional<double> time) {
    return assign(state.cursorTime, time, CURSOR_CHANGE);
}

ViewChanges setCursorA(ViewState& state, std::optional<double> time) {
    return assign(state.cursorA, time, CURSOR_CHANGE);
}

ViewChanges setCursorB(ViewState& state, std::optional<double> time) {
    return assign(state.cursorB, time, CURSOR_CHANGE);
}

ViewChanges setDualCursorMode(ViewState& state, bool on) {
    if (state.dualCursorMode == on)
        return NO_CHANGE;
    state.dualCursorMode = on;
    // Switching off keeps A and B as they were; either switch reports CURSOR_CHANGE.
    if (on) {
        state.cursorA.reset();
        state.cursorB.reset();
    }
    return CURSOR_CHANGE;
}

ViewChanges clearCursors(ViewState& state) {
    // Bitwise | does not short-circuit, so all three setters run and the result is the union of
    // their bits.
    return setCursorTime(state, std::nullopt) | setCursorA(state, std::nullopt) |
           setCursorB(state, std::nullopt);
}

ViewChanges setXRange(ViewState& state, std::optional<std::pair<double, double>> range) {
    return assign(state.xRange, range, LAYOUT_CHANGE);
}

ViewChanges setTimeReference(ViewState& state, std::optional<double> referenceMs) {
    if (state.timeReferenceMs == referenceMs)
        return NO_CHANGE;
    // Reads the old reference, so it must run before timeReferenceMs is overwritten below;
    // LAYOUT_CHANGE is added only when the shifted window differs from the held one, while
    // CURSOR_CHANGE is reported for any new reference.
    const auto shifted = shiftRangeForReference(state.xRange, state.timeReferenceMs, referenceMs);
    const ViewChanges layout = shifted != state.xRange ? LAYOUT_CHANGE : NO_CHANGE;
    state.xRange = shifted;
    state.timeReferenceMs = referenceMs;
    return CURSOR_CHANGE | layout;
}

namespace {

// Inserts or erases index so that its membership matches member; a request matching the current
// membership returns NO_CHANGE.
ViewChanges setMember(std::set<int>& set, int index, bool member, ViewChanges changes) {
    const bool had = set.count(index) > 0;
    if (had == member)
        return NO_CHANGE;
    if (member)
        set.insert(index);
    else
        set.erase(index);
    return changes;
}

// Builds {0, …, count−1}, e.g. count 3 gives {0, 1, 2}; count 0 gives an empty set.
std::set<int> allIndices(size_t count) {
    std::set<int> all;
    for (size_t i = 0; i < count; ++i)
        all.insert(int(i));
    return all;
}

}  // namespace

ViewChanges setAnalogVisible(ViewState& state, int index, bool visible) {
    return setMember(state.visibleAnalog, index, visible, CHANNELS_CHANGE);
}

ViewChanges setDigitalVisible(ViewState& state, int index, bool visible) {
    return setMember(state.visibleDigital, index, visible, CHANNELS_CHANGE);
}

ViewChanges setComputedVisible(ViewState& state, const std::string& id, bool visible) {
    ViewChanges changes = NO_CHANGE;
    // Matches by id, so every computed signal with that id is updated; an unknown id returns
    // NO_CHANGE.
    for (auto& signal : state.computedSignals) {
        if (signal.id == id && signal.visible != visible) {
            signal.visible = visible;
            changes = CHANNELS_CHANGE;
        }
    }
    return changes;
}

ViewChanges showAllAnalog(ViewState& state, size_t analogCount, bool show) {
    // Replaces the analog set wholesale, then sets each computed signal's own visible flag, since
    // computed visibility lives on the signal and not in visibleAnalog.
    ViewChanges changes = assign(state.visibleAnalog,
                                 show ? allIndices(analogCount) : std::set<int>{}, CHANNELS_CHANGE);
    for (auto& signal : state.computedSignals) {
        if (signal.visible != show) {
            signal.visible = show;
            changes |= CHANNELS_CHANGE;
        }
    }
    return changes;
}

ViewChanges showAllDigital(ViewState& state, size_t digitalCount, bool show) {
    return assign(state.visibleDigital, show ? allIndices(digitalCount) : std::set<int>{},
                  CHANNELS_CHANGE);
}

ViewChanges setVisibleDigital(ViewState& state, const std::set<int>& visible) {
    return assign(state.visibleDigital, visible, CHANNELS_CHANGE);
}

// Example with analogCount 4 and two computed signals: key 2 leaves visibleAnalog {2} and both
// signals hidden; key 5 empties visibleAnalog and shows only signal 1; a key outside both ranges
// hides everything.
ViewChanges solo(ViewState& state, size_t analogCount, int key) {
    std::set<int> analog;
    if (key >= 0 && key < int(analogCount))
        analog.insert(key);
    ViewChanges changes = assign(state.visibleAnalog, analog, CHANNELS_CHANGE);
    for (size_t j = 0; j < state.computedSignals.size(); ++j) {
        const bool visible = int(analogCount + j) == key;
        if (state.computedSignals[j].visible != visible) {
            state.computedSignals[j].visible = visible;
            changes |= CHANNELS_CHANGE;
        }
    }
    return changes;
}

ViewChanges toggleInverted(ViewState& state, int index) {
    // erase returns 1 when the index was inverted, so this flips membership; the bits are reported
    // unconditionally because a toggle always changes the set.
    if (!state.channelInverted.erase(index))
        state.channelInverted.insert(index);
    return SCALING_CHANGE | CHANNELS_CHANGE;
}

ViewChanges renameChannel(ViewState& state, const comtrade::Recording& recording, int key,
                          const std::string& name) {
    const std::string trimmed = comtrade::trim(name);
    // Keys outside the analog channels compare with an empty name, so for them only an empty
    // trimmed name removes the rename.
    const std::string original = key >= 0 && key < int(recording.analogChannels.size())
                                     ? recording.analogChannels[size_t(key)].name
                                     : std::string();
    if (trimmed.empty() || trimmed == original)
        return state.channelRenames.erase(key) ? CHANNELS_CHANGE : NO_CHANGE;
    auto it = state.channelRenames.find(key);
    if (it != state.channelRenames.end() && it->second == trimmed)
        return NO_CHANGE;
    state.channelRenames[key] = trimmed;
    return CHANNELS_CHANGE;
}

ViewChanges setChannelColor(ViewState& state, size_t analogCount, int key,
                            const std::optional<std::string>& color) {
    // Keys at or above analogCount address computed signal key − analogCount and write its colour
    // directly; a missing colour or a position past the end of computedSignals is ignored.
    if (key >= int(analogCount)) {
        const size_t position = size_t(key) - analogCount;
        if (position >= state.computedSignals.size() || !color)
            return NO_CHANGE;
        return assign(state.computedSignals[position].color, *color, CHANNELS_CHANGE);
    }
    if (!color)
        return state.channelColorOverrides.erase(key) ? CHANNELS_CHANGE : NO_CHANGE;
    auto it = state.channelColorOverrides.find(key);
    if (it != state.channelColorOverrides.end() && it->second == *color)
        return NO_CHANGE;
    state.channelColorOverrides[key] = *color;
    return CHANNELS_CHANGE;
}

ViewChanges setYOverride(ViewState& state, int key, const std::optional<YOverride>& yOverride) {
    if (!yOverride)
        return state.channelYOverrides.erase(key) ? CHANNELS_CHANGE : NO_CHANGE;
    auto it = state.channelYOverrides.find(key);
    if (it != state.channelYOverrides.end() && it->second == *yOverride)
        return NO_CHANGE;
    state.channelYOverrides[key] = *yOverride;
    return CHANNELS_CHANGE;
}

ViewChanges clearYOverrides(ViewState& state) {
    if (state.channelYOverrides.empty())
        return NO_CHANGE;
    state.channelYOverrides.clear();
    return CHANNELS_CHANGE;
}

ViewChanges setScaling(ViewState& state, const comtrade::ScalingConfig& config) {
    ViewChanges changes = assign(state.scalingConfig, config, SCALING_CHANGE);
    // syncProtectionRatios runs even when the scaling was equal; its own result decides whether
    // the protection and fault-window bits are added.
    if (syncProtectionRatios(state))
        changes |= PROTECTION_CHANGE | FAULT_WINDOW_CHANGE;
    return changes;
}

ViewChanges setCustomGroups(ViewState& state, std::vector<CustomGroup> groups) {
    return assign(state.customGroups, std::move(groups), CHANNELS_CHANGE);
}

ViewChanges setGroupBy(ViewState& state, const std::string& groupBy, bool dropGrouped) {
    if (state.groupBy == groupBy)
        return NO_CHANGE;
    state.groupBy = groupBy;
    // A new grouping always reports CHANNELS_CHANGE; heights are cleared, with LAYOUT_CHANGE only
    // if any existed.
    ViewChanges changes = CHANNELS_CHANGE;
    if (!state.channelHeights.empty()) {
        state.channelHeights.clear();
        changes |= LAYOUT_CHANGE;
    }
    if (dropGrouped) {
        auto kept = withoutGroupedAnnotations(state.annotations);
        // The filtered list replaces the annotations only when withoutGroupedAnnotations actually
        // removed some.
        if (kept.size() != state.annotations.size()) {
            state.annotations = std::move(kept);
            changes |= ANNOTATIONS_CHANGE;
        }
    }
    return changes;
}

// Works on a copy and commits through assign so that an unchanged map reports NO_CHANGE. The keys
// are the visible analog channels plus every computed signal, visible or not.
ViewChanges changeHeights(ViewState& state, size_t analogCount, double step) {
    auto heights = state.channelHeights;
    if (step == 0) {
        heights.clear();
    } else {
        std::set<int> keys = state.visibleAnalog;
        for (size_t j = 0; j < state.computedSignals.size(); ++j)
            keys.insert(int(analogCount + j));
        for (int key : keys) {
            const auto it = heights.find(key);
            const double current = it != heights.end() ? it->second : 1.0;
            // Example: an absent height (1.0) with step 0.25 gives 12.5, which rounds to 13, so
            // the height becomes 1.3. A height of 3.7 with step 0.1 rounds to 3.8 and is clamped
            // to 3.75.
            const double next = std::clamp(std::round((current + step) * 10) / 10, 0.25, 3.75);
            // Exactly 1.0 is dropped, so the map holds only non-default heights.
            if (next == 1.0)
                heights.erase(key);
            else
                heights[key] = next;
        }
    }
    return assign(state.channelHeights, std::move(heights), LAYOUT_CHANGE);
}

ViewChanges setChannelHeights(ViewState& state, const std::map<int, double>& changed) {
    auto heights = state.channelHeights;
    // Listed keys are overwritten and others kept; nothing is removed here, even a value of 1.
    for (const auto& [key, value] : changed)
        heights[key] = value;
    return assign(state.channelHeights, std::move(heights), LAYOUT_CHANGE);
}

ViewChanges setSplitRatio(ViewState& state, double ratio) {
    return assign(state.splitRatio, ratio, LAYOUT_CHANGE);
}

ViewChanges addComputedSignal(ViewState& state, comtrade::ComputedSignal signal) {
    // Appending gives the new signal key analogCount plus the old list size; a change is always
    // reported.
    state.computedSignals.push_back(std::move(signal));
    return COMPUTED_CHANGE | CHANNELS_CHANGE;
}

ViewChanges removeComputedSignal(ViewState& state, const std::string& id) {
    // Removes every signal with that id and renumbers nothing.
    const auto removed = std::erase_if(
        state.computedSignals, [&](const comtrade::ComputedSignal& c) { return c.id == id; });
    return removed ? COMPUTED_CHANGE | CHANNELS_CHANGE : NO_CHANGE;
}

ViewChanges removeComputedSignal(ViewState& state, const std::string& id, size_t analogCount) {
    const auto at = std::find_if(state.computedSignals.begin(), state.computedSignals.end(),
                                 [&](const comtrade::ComputedSignal& c) { return c.id == id; });
    if (at == state.computedSignals.end())
        return NO_CHANGE;
    // Example: analogCount 3 and removing position 1 gives key 4. Sources naming 4 become −1, and
    // sources naming 5 become 4. Analog sources below 4 stay as they are.
    const int removed =
        static_cast<int>(analogCount) + static_cast<int>(at - state.computedSignals.begin());
    state.computedSignals.erase(at);
    for (auto& signal : state.computedSignals)
        for (int& index : signal.sourceChannelIndices) {
            if (index == removed)
                index = -1;
            else if (index > removed)
                --index;
        }
    // Per-key layout follows its signal: the removed key's entry goes, later
    // keys move down one.
    const auto shiftKeys = [removed](auto& byKey) {
        // Builds a fresh map of the same type; shifting keys in place would collide with the entry
        // at the next key.
        std::remove_reference_t<decltype(byKey)> shifted;
        for (auto& [key, value] : byKey) {
            if (key < removed)
                shifted.emplace(key, std::move(value));
            else if (key > removed)
                shifted.emplace(key - 1, std::move(value));
        }
        byKey = std::move(shifted);
    };
    shiftKeys(state.channelHeights);
    shiftKeys(state.channelYOverrides);
    return COMPUTED_CHANGE | CHANNELS_CHANGE | LAYOUT_CHANGE;
}

ViewChanges addAnnotations(ViewState& state, const std::vector<Annotation>& annotations) {
    if (annotations.empty())
        return NO_CHANGE;
    state.annotations.insert(state.annotations.end(), annotations.begin(), annotations.end());
    return ANNOTATIONS_CHANGE;
}

ViewChanges replaceAnnotation(ViewState& state, const Annotation& updated) {
    // Only the first annotation with the matching id is compared and replaced; an unknown id
    // returns NO_CHANGE.
    for (auto& a : state.annotations) {
        if (a.id == updated.id) {
            if (a == updated)
                return NO_CHANGE;
            a = updated;
            return ANNOTATIONS_CHANGE;
        }
    }
    return NO_CHANGE;
}

ViewChanges removeAnnotation(ViewState& state, const std::string& id) {
    // Removes every annotation with that id.
    return std::erase_if(state.annotations, [&](const Annotation& a) { return a.id == id; })
               ? ANNOTATIONS_CHANGE
               : NO_CHANGE;
}

ViewChanges setAnnotations(ViewState& state, std::vector<Annotation> annotations) {
    return assign(state.annotations, std::move(annotations), ANNOTATIONS_CHANGE);
}

ViewChanges setGlobalFaultOverride(ViewState& state, std::optional<FaultWindowOverride> value) {
    return assign(state.globalFaultOverride, value, FAULT_WINDOW_CHANGE);
}

ViewChanges setUserReport(ViewState& state, std::optional<nlohmann::json> report) {
    return assign(state.userReport, std::move(report), REPORT_CHANGE);
}

}  // namespace velmor::viewer
