#pragma once

// The viewer page's pure rules: the initial state of a freshly opened
// recording, the values computed once and handed to the tabs (scale factors,
// time bounds, nominal frequency, fault window, classification inputs,
// automatic fault-identification channels), the tab catalogue with its rail
// groups and default protection tab, the window title, the sample-rate edit,
// the sidebar width that follows the readouts and the waveform strip heights.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_location.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

// --- opening --------------------------------------------------------------

// The settings that seed a new recording's state.
struct ViewStateDefaults {
    std::string colorScheme = "IEC";  // appearance.colorConvention
    std::string groupBy = "none";     // viewer.defaultChannelGrouping
    double splitRatio = 0.75;         // viewer.defaultSplitRatio
};

// The state of a recording opened without stored view state: every analog
// channel visible, the digital channels with any non-zero sample visible,
// scaling from the file's ratios, annotations from the `.inf` block (when it
// holds any), everything else at its initial value.
ViewState initialViewState(const comtrade::Recording& recording,
                           const ViewStateDefaults& defaults = {});

// Digital channels with at least one non-zero sample.
std::set<int> changingDigitalChannels(const comtrade::Recording& recording);

// The main cursor to place when a recording is shown with no cursor: the
// automatic inception when ≥ 0, else the middle of the time range. Nothing
// when a cursor is set or the recording spans no time.
std::optional<double> initialCursorTime(const comtrade::Recording& recording,
                                        std::optional<double> currentCursor,
                                        double automaticInceptionMs);

// --- values handed to the tabs ----------------------------------------------

// Per analog position: the channel's display factor, negated when inverted.
comtrade::ChannelScaleFactors viewerScaleFactors(const comtrade::Recording& recording,
                                                 const ViewState& state);

// First and last sample time; (0, 0) for an empty recording.
std::pair<double, double> timeBounds(const comtrade::Recording& recording);

// The recording's nominal frequency, or 50 when it is missing or 0.
double viewerNominalFrequency(const comtrade::Recording& recording);

// The override when set, else the automatic timing, else (−1, −1).
protection::FaultTiming effectiveFaultWindow(
    const std::optional<FaultWindowOverride>& override,
    const std::optional<protection::FaultTiming>& automatic);

// Null when z1Mag ≤ 0 or lineLength ≤ 0; else z1Angle and k0 from
// k = z0/z1, θ = z0Angle − z1Angle: k0 = (k·e^{jθ} − 1) / 3.
std::optional<protection::LineImpedance> classificationLineImpedance(
    const protection::FaultLocationSettings& settings);

// CT and VT display factors of the first current and the first voltage
// channel (1 when there is none).
struct ClassificationScales {
    double ct = 1;
    double vt = 1;
};
ClassificationScales classificationScales(const comtrade::Recording& recording,
                                          const comtrade::ChannelScaleFactors& factors);

// The classification options of the page: the fault-identification settings
// with the thresholds, line impedance, CT/VT scales and recording start.
protection::ClassificationOptions pageClassificationOptions(
    const comtrade::Recording& recording, const protection::FaultIdSettings& settings,
    const protection::FaultDetectionThresholds& thresholds,
    const protection::FaultLocationSettings& faultLocation,
    const comtrade::ChannelScaleFactors& factors);

// "Unknown" without a timeline, else the timeline's label.
std::string pageFaultTypeLabel(const std::optional<protection::ClassificationTimeline>& timeline);

// Unless the channels are overridden: va, vb, vc from the detected
// phase-neutral voltages (or vab, vbc, vca for line-to-line recordings),
// ia, ib, ic from the detected currents, −1 where none (1-based numbers).
protection::FaultIdSettings withAutomaticFaultIdChannels(
    protection::FaultIdSettings settings, const std::vector<comtrade::AnalogChannel>& channels);

// Copies the scaling record's CT and VT ratios into the distance and
// fault-location settings. True when anything changed.
bool syncProtectionRatios(ViewState& state);

// --- tabs ---------------------------------------------------------------------

inline const std::array<std::string_view, 14> VIEW_TAB_IDS{
    "waveforms",   "fault-id",     "phasors",  "compute",     "power",
    "directional", "differential", "distance", "overcurrent", "fault-location",
    "harmonics",   "readout",      "report",   "analysis"};
inline const std::array<std::string_view, 4> PROTECTION_TAB_IDS{"directional", "differential",
                                                                "distance", "overcurrent"};
// Sub-tab captions, in the order of PROTECTION_TAB_IDS.
inline const std::array<std::string_view, 4> PROTECTION_TAB_LABELS{"Directional", "Differential",
                                                                   "Distance", "Overcurrent"};

bool isViewTab(std::string_view id);
bool isProtectionTab(std::string_view id);
// "analysis" is read as "waveforms"; anything that is not a view tab gives nothing.
std::optional<std::string> normalizeViewTab(std::string_view id);

// The query parameter when it is a view tab, else the remembered tab, else
// the setting (each normalised; "waveforms" when none is usable).
std::string initialViewTab(std::optional<std::string_view> queryTab,
                           std::optional<std::string_view> rememberedTab,
                           std::string_view defaultTabSetting);

struct RailItem {
    std::string_view id;          // a tab id, or "protection"
    std::string_view label;       // rail label
    std::string_view stripLabel;  // label in the narrow-window tab strip
};
struct RailGroup {
    std::string_view name;  // "view", "measure", "diagnose", "deliver"
    std::vector<RailItem> items;
};
const std::vector<RailGroup>& railGroups();

// The rail item a tab belongs to ("protection" for the four protection tabs).
std::string_view railItemForTab(std::string_view tab);

// What a tab hosts: its error-boundary label, whether its content scrolls,
// whether it sits behind the heavy-tab gate, whether the waveform strip and
// the status bar are shown with it, and the left panel's form there:
// "sidebar" (full width, resizable), "collapsed" (a 32 px strip that expands
// on click, collapsed again on every switch to such a tab) or "hidden" (the
// previous open state comes back on leaving).
struct TabHosting {
    std::string_view boundaryLabel;
    bool scrolls = false;
    bool heavy = false;
    bool showsStrip = true;
    bool showsStatusBar = true;
    std::string_view leftPanel = "collapsed";
};
TabHosting tabHosting(std::string_view tab);

inline constexpr size_t HEAVY_TAB_SAMPLE_LIMIT = 50000;
bool needsHeavyTabGate(std::string_view tab, size_t sampleCount);

// The channel detections the tab rules need, done once per recording.
struct TabAvailability {
    bool hasVoltages = false;  // autoDetectVoltageChannels found channels
    int currentSets = 0;       // detectAllCurrentSets
};
TabAvailability tabAvailability(const std::vector<comtrade::AnalogChannel>& channels);

// "differential" with two or more current sets, else "distance" with
// voltages, else "overcurrent" (also without a recording).
std::string defaultProtectionTab(const std::optional<TabAvailability>& availability);

// The tooltip that replaces a tab's label when it cannot work on this
// recording: "Needs voltage channels" (directional, distance) or
// "Needs two sets of phase currents" (differential); nothing otherwise.
std::optional<std::string> dimmedTabReason(std::string_view tab,
                                           const TabAvailability& availability);

// --- window title, sample rate ------------------------------------------------

// The name without its last extension, else the station name, else
// "Recording", followed by " - Velmor"; "Velmor" without a recording.
std::string viewerWindowTitle(const comtrade::Recording* recording, std::string_view fileName);

// The committed text of the rate field: a number > 0, or nothing (the rate
// stays as it was).
std::optional<double> parseSampleRateEdit(std::string_view text);

// The metadata with `rate` as the rate of the first sample-rate segment (or a
// new segment {rate, sampleCount} when there is none) and as the effective
// sample rate. Sample times are not changed.
comtrade::RecordingMetadata withSampleRate(comtrade::RecordingMetadata metadata, double rate,
                                           size_t sampleCount);

// --- sidebar width and waveform strip ---------------------------------------------

// ⌈93 + (328 in A/B mode, else 258) + max(60, 7·L + 12)⌉ with L the longest
// name + unit length + 3 over analog channels and computed signals; 360
// without a recording.
int readoutSidebarWidth(const comtrade::Recording* recording,
                        const std::vector<comtrade::ComputedSignal>& computedSignals,
                        bool dualCursorMode);

inline constexpr int COLLAPSED_MEASUREMENTS_SIDEBAR_WIDTH = 224;
inline constexpr int MIN_SIDEBAR_WIDTH = 160;

// Showing the strip: the last height, or 30 % of H the first time, clamped to
// 15 %–60 % of H.
double stripShowHeight(std::optional<double> lastHeight, double tabAreaHeight);
// While dragging: between 0 and 60 % of H.
double stripDragHeight(double height, double tabAreaHeight);
// On release: below 7.5 % collapses (height 0; the height from before the
// drag is remembered when it was at least 15 %), 7.5 %–15 % snaps to 15 %,
// else kept.
struct StripRelease {
    double height = 0;
    std::optional<double> rememberedHeight;  // the new "last height", when it changes
};
StripRelease stripReleaseHeight(double height, double heightBeforeDrag, double tabAreaHeight);

// --- grouping ---------------------------------------------------------------------

// Annotations created in a grouped view.
size_t groupedAnnotationCount(const std::vector<Annotation>& annotations);
std::vector<Annotation> withoutGroupedAnnotations(const std::vector<Annotation>& annotations);
inline constexpr std::string_view REMOVE_GROUPED_TITLE = "Remove grouped annotations?";
inline constexpr std::string_view REMOVE_GROUPED_CONFIRM = "Remove and switch";
// "3 annotations created in the grouped view will be removed when you switch
// back to separated channels."
std::string removeGroupedAnnotationsText(size_t count);

}  // namespace velmor::viewer
