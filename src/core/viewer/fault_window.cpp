/*
 * Sorts analog channels into unit groups for the fault-detection dialog, builds the dialog's
 * label, check-state and footer texts, and turns a Detect run into annotations. In global mode
 * detectGlobalFaultWindow swaps out the old global-fault markers for inception and clearance
 * markers taken from the automatic timing, and returns the override that matches them. In channel
 * mode channelFaultMarkers runs per-channel event detection and builds orange inception and green
 * clearance markers. The remaining functions adjust the shared globalFaultOverride when a global
 * marker is dragged, deleted or edited from a protection tab. applyProtectionTabEdit writes both
 * the override and the matching markers' times into ViewState.
 */
#include "core/viewer/fault_window.h"

#include <algorithm>
#include <cctype>

#include "core/comtrade/text.h"
#include "core/viewer/annotations.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Case-insensitive substring test on the label; globalMarkerField and applyProtectionTabEdit use
// it to tell inception markers from clearance ones.
bool labelHas(const Annotation& a, std::string_view word) {
    return comtrade::toLowerAscii(a.label).find(word) != std::string::npos;
}

// A missing id factory leaves the id empty; the "global-fault" source is what
// isGlobalFaultMarker-based filtering elsewhere in this file keys on.
Annotation globalMarker(const IdFactory& newId, double nowMs, const char* label, const char* color,
                        double timeMs, const char* text) {
    EventMarkerFields marker;
    marker.id = newId ? newId() : std::string();
    marker.createdAt = nowMs;
    marker.label = label;
    marker.color = color;
    marker.timeMs = timeMs;
    marker.text = text;
    marker.source = "global-fault";
    marker.cardOffsetX = 0;
    marker.cardOffsetY = 4;
    return makeEventMarker(marker);
}

}  // namespace

// The unit is lowercased first, so "KV" and "Volts" both land in Voltages; because voltage tests
// run first, a unit matching both tests, such as "voltamps", is a voltage.
std::string faultChannelGroupOf(std::string_view unit) {
    const std::string u = comtrade::toLowerAscii(unit);
    if (u == "v" || u == "kv" || u == "mv" || u.find("volt") != std::string::npos)
        return "Voltages";
    if (u == "a" || u == "ka" || u == "ma" || u.find("amp") != std::string::npos)
        return "Currents";
    return "Other";
}

std::vector<FaultChannelGroup> groupFaultDetectionChannels(
    const std::vector<comtrade::AnalogChannel>& channels) {
    // Starting from the three named groups fixes the output order regardless of channel order, and
    // each channel joins exactly one group because the names differ.
    std::vector<FaultChannelGroup> groups{{"Voltages", {}}, {"Currents", {}}, {"Other", {}}};
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string g = faultChannelGroupOf(channels[i].unit);
        for (auto& group : groups) {
            if (group.name == g)
                group.channels.push_back(static_cast<int>(i));
        }
    }
    // Removes groups that received no channel, so a recording with only currents yields a single
    // group.
    std::erase_if(groups, [](const FaultChannelGroup& g) { return g.channels.empty(); });
    return groups;
}

std::set<int> preselectedFaultChannels(const std::vector<comtrade::AnalogChannel>& channels) {
    std::set<int> out;
    for (size_t i = 0; i < channels.size(); ++i) {
        if (faultChannelGroupOf(channels[i].unit) == "Currents")
            out.insert(static_cast<int>(i));
    }
    return out;
}

std::string faultGroupLabel(std::string_view name, size_t selected, size_t size) {
    return std::string(name) + " (" + std::to_string(selected) + "/" + std::to_string(size) + ")";
}

GroupCheck faultGroupCheck(size_t selected, size_t size) {
    // The size > 0 guard sends an empty group to Unchecked instead of Checked; a selected count
    // above the size still reads as Checked.
    if (size > 0 && selected >= size)
        return GroupCheck::Checked;
    return selected == 0 ? GroupCheck::Unchecked : GroupCheck::Partial;
}

std::string faultDialogFooter(bool globalMode, size_t selectedCount) {
    if (globalMode)
        return "Detects on all current channels";
    // For example, 1 gives "1 channel selected" and 0 gives "0 channels selected".
    return std::to_string(selectedCount) + " channel" + (selectedCount == 1 ? "" : "s") +
           " selected";
}

GlobalFaultDetection detectGlobalFaultWindow(
    const std::vector<Annotation>& annotations,
    const std::optional<protection::FaultTiming>& automatic, double lastSampleMs,
    const IdFactory& newId, double nowMs) {
    GlobalFaultDetection out;
    // Existing global-fault markers are dropped, so running Detect again replaces them instead of
    // stacking duplicates; every other annotation is kept in order.
    for (const auto& a : annotations) {
        if (!isGlobalFaultMarker(a))
            out.annotations.push_back(a);
    }
    // With no automatic timing both times read −1, so no marker is added and the override becomes
    // (−1, −1).
    const protection::FaultTiming timing = automatic.value_or(protection::FaultTiming{-1, -1});
    if (timing.inceptionMs >= 0) {
        out.annotations.push_back(globalMarker(newId, nowMs, "Fault Inception", "#ef4444",
                                               timing.inceptionMs, "Global fault inception"));
    }
    double clearance = -1;
    if (timing.clearanceMs >= 0) {
        clearance = timing.clearanceMs;
        out.annotations.push_back(globalMarker(newId, nowMs, "Fault Clearance", "#ef4444",
                                               clearance, "Global fault clearance"));
    } else if (timing.inceptionMs >= 0) {
        // Undetected clearance is estimated as 100 ms after inception but no later than 10 ms
        // before the last sample, and drawn amber; for example, inception 50 ms with the last
        // sample at 120 ms gives min(150, 110) = 110 ms.
        clearance = std::min(timing.inceptionMs + 100, lastSampleMs - 10);
        out.annotations.push_back(
            globalMarker(newId, nowMs, "Fault Clearance", "#f59e0b", clearance,
                         "Global fault clearance (not detected, drag to set)"));
    }
    // The override carries the estimated clearance as well, so the protection tabs use the same
    // window the markers show.
    out.override = {timing.inceptionMs, clearance};
    return out;
}

std::vector<Annotation> channelFaultMarkers(const comtrade::Recording& recording,
                                            const std::set<int>& channels, double frequency,
                                            const protection::FaultDetectionThresholds& thresholds,
                                            const IdFactory& newId, double nowMs) {
    std::vector<Annotation> out;
    const auto& ts = recording.samples.timestamps;
    // Indexes beyond either the channel list or the sample arrays are skipped without a marker.
    for (int c : channels) {
        if (c < 0 || static_cast<size_t>(c) >= recording.analogChannels.size() ||
            static_cast<size_t>(c) >= recording.samples.analog.size()) {
            continue;
        }
        const std::string& name = recording.analogChannels[c].name;
        const auto events = protection::detectChannelFaultEvents(recording.samples.analog[c], ts,
                                                                 frequency, thresholds);
        for (const auto& e : events) {
            if (e.inceptionMs < 0)
                continue;
            // Event numbers are appended only when a channel has several events, for example "
            // #2".
            const std::string suffix =
                events.size() > 1 ? " #" + std::to_string(e.eventIndex) : std::string();
            EventMarkerFields marker;
            marker.createdAt = nowMs;
            marker.channelIndex = c;
            marker.source = "computed";
            marker.id = newId ? newId() : std::string();
            marker.label = "Inception" + suffix + " (" + name + ")";
            marker.color = "#f97316";
            marker.timeMs = e.inceptionMs;
            marker.text = name + " fault inception" + suffix;
            out.push_back(makeEventMarker(marker));
            // The same fields object is reused, so channel index, source and creation time carry
            // over and only id, label, colour, time and text change; a clearance of 0 or less adds
            // no marker.
            if (e.clearanceMs > 0) {
                marker.id = newId ? newId() : std::string();
                marker.label = "Clearance" + suffix + " (" + name + ")";
                marker.color = "#22c55e";
                marker.timeMs = e.clearanceMs;
                marker.text = name + " fault clearance" + suffix;
                out.push_back(makeEventMarker(marker));
            }
        }
    }
    return out;
}

std::string globalMarkerField(const Annotation& marker) {
    // Any label without "inception" counts as clearance.
    return labelHas(marker, "inception") ? "inception" : "clearance";
}

std::string applyToAllText(std::string_view field, double timeMs, bool fromProtectionTab) {
    return "Update fault " + std::string(field) + " to " + fixedText(timeMs, 1) + " ms " +
           (fromProtectionTab
                ? "across all protection tabs and update the waveform cursors."
                : "across Fault Location, Distance Protection, and Overcurrent tabs.");
}

FaultWindowOverride overrideAfterMarkerMove(const std::optional<FaultWindowOverride>& current,
                                            std::string_view field, double timeMs) {
    // Only the named field changes; any field other than "inception" writes the clearance time.
    FaultWindowOverride o = current.value_or(FaultWindowOverride{});
    if (field == "inception") {
        o.inceptionMs = timeMs;
    } else {
        o.clearanceMs = timeMs;
    }
    return o;
}

std::optional<FaultWindowOverride> overrideAfterMarkerRevert(
    const std::optional<FaultWindowOverride>& current, const std::vector<Annotation>& remaining,
    std::string_view field) {
    // With no global marker left, or no override to begin with, the override is dropped entirely
    // instead of keeping a (−1, −1) window.
    const bool anyGlobal = std::any_of(remaining.begin(), remaining.end(), isGlobalFaultMarker);
    if (!anyGlobal || !current)
        return std::nullopt;
    FaultWindowOverride o = *current;
    if (field == "inception") {
        o.inceptionMs = -1;
    } else {
        o.clearanceMs = -1;
    }
    return o;
}

void applyProtectionTabEdit(ViewState& state, std::string_view field, double timeMs) {
    // The override is set first; then every global marker whose label contains the field name,
    // such as "Fault Clearance" for "clearance", is moved to the same time.
    state.globalFaultOverride = overrideAfterMarkerMove(state.globalFaultOverride, field, timeMs);
    for (auto& a : state.annotations) {
        if (isGlobalFaultMarker(a) && labelHas(a, field))
            a.fields["timeMs"] = timeMs;
    }
}

}  // namespace velmor::viewer
