#pragma once

// The "Fault Detection Channels" choices and what Detect does with them:
// the grouping of analog channels by unit, the preselection, the footer and
// group texts, the global inception/clearance markers and the per-channel
// fault markers; and the override changes when global markers move or go.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr std::string_view FAULT_DIALOG_TITLE = "Fault Detection Channels";

// "Voltages" (unit v, kv, mv or containing "volt"), "Currents" (a, ka, ma or
// containing "amp") or "Other".
std::string faultChannelGroupOf(std::string_view unit);

struct FaultChannelGroup {
    std::string name;
    std::vector<int> channels;  // analog positions
};
// The three groups in the order Voltages, Currents, Other; empty groups left out.
std::vector<FaultChannelGroup> groupFaultDetectionChannels(
    const std::vector<comtrade::AnalogChannel>& channels);
// The current channels.
std::set<int> preselectedFaultChannels(const std::vector<comtrade::AnalogChannel>& channels);

// "Currents (3/4)".
std::string faultGroupLabel(std::string_view name, size_t selected, size_t size);
enum class GroupCheck { Unchecked, Partial, Checked };
GroupCheck faultGroupCheck(size_t selected, size_t size);
// "Detects on all current channels", or "3 channels selected".
std::string faultDialogFooter(bool globalMode, size_t selectedCount);

// What the dialog returns on "Detect".
struct FaultDetectChoice {
    bool global = true;
    std::set<int> channels;
};

using IdFactory = std::function<std::string()>;

// Global mode: the global-fault markers are replaced by inception and
// clearance markers from the automatic timing; `override` is the new
// globalFaultOverride.
struct GlobalFaultDetection {
    std::vector<Annotation> annotations;
    FaultWindowOverride override;
};
GlobalFaultDetection detectGlobalFaultWindow(
    const std::vector<Annotation>& annotations,
    const std::optional<protection::FaultTiming>& automatic, double lastSampleMs,
    const IdFactory& newId, double nowMs);

// Channel mode: the markers to append for the selected channels' fault events.
std::vector<Annotation> channelFaultMarkers(const comtrade::Recording& recording,
                                            const std::set<int>& channels, double frequency,
                                            const protection::FaultDetectionThresholds& thresholds,
                                            const IdFactory& newId, double nowMs);

// --- moving and deleting global markers -------------------------------------

// "inception" when the label contains "inception" (any case), else "clearance".
std::string globalMarkerField(const Annotation& marker);

inline constexpr std::string_view APPLY_ALL_TITLE = "Apply to all protection tabs?";
// "Update fault inception to 12.3 ms across Fault Location, Distance
// Protection, and Overcurrent tabs." (marker drag) or "... across all
// protection tabs and update the waveform cursors." (protection tab edit).
std::string applyToAllText(std::string_view field, double timeMs, bool fromProtectionTab);

// "Apply to All" after dragging a global marker: the matching override field
// takes the new time (a missing override starts from (−1, −1)).
FaultWindowOverride overrideAfterMarkerMove(const std::optional<FaultWindowOverride>& current,
                                            std::string_view field, double timeMs);

inline constexpr std::string_view REVERT_TITLE = "Revert to auto-detection?";
inline constexpr std::string_view REVERT_TEXT =
    "This will remove the global fault cursor. Do you want protection tabs to revert to "
    "auto-detected timing?";
// "Revert to Auto" after deleting a global marker (the list no longer holds
// it): no global marker left removes the override, else its matching field
// becomes −1.
std::optional<FaultWindowOverride> overrideAfterMarkerRevert(
    const std::optional<FaultWindowOverride>& current, const std::vector<Annotation>& remaining,
    std::string_view field);

// "Apply to All" from a protection tab: sets the field and moves every global
// marker of that field to the new time.
void applyProtectionTabEdit(ViewState& state, std::string_view field, double timeMs);

}  // namespace velmor::viewer
