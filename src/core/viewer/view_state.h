#pragma once

// The per-recording view state of the viewer page: everything that is reset
// or restored when another recording opens, and what the chart, the channel
// panel and the readouts are drawn from. Plain data; the page owns one.
//
// Channel keys: analog channel k has key k; the computed signal at position j
// of `computedSignals` has key (analog channel count + j). Heights, Y-scale
// overrides and annotation channel indices use these keys.
// Times: sample time in ms from the first sample, except `xRange`, which is
// held in displayed time (sample time − timeReferenceMs).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/analysis/power.h"
#include "core/comtrade/computed_signal.h"
#include "core/comtrade/scaling.h"
#include "core/protection/differential.h"
#include "core/protection/directional.h"
#include "core/protection/distance.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_location.h"
#include "core/protection/overcurrent.h"

namespace velmor::viewer {

// One annotation. The common fields are typed; the fields of its `type`
// ("text-note", "rms-stamp", "amplitude-stamp", "peak-markers",
// "delta-measurement", "event-marker", "cross-channel-delta") stay in
// `fields` under their stored names (e.g. "timeMs", "channelIndex", "text",
// "cardOffsetX"), so a stored annotation survives a round trip unchanged.
struct Annotation {
    std::string id;
    std::string type;
    std::string label;
    std::string color;
    double createdAt = 0;                 // ms since 1970
    std::optional<std::string> source;    // "computed" or "global-fault"
    std::optional<bool> createdInGroup;
    nlohmann::json fields = nlohmann::json::object();

    bool operator==(const Annotation&) const = default;
};

// Per-channel Y-scale override: "fit", "manual-scale" (factor) or
// "manual-range" (min, max).
struct YOverride {
    std::string kind;
    double factor = 1;
    double min = 0;
    double max = 0;

    bool operator==(const YOverride&) const = default;
};

struct CustomGroup {
    std::string label;
    std::vector<int> channelIndices;                    // analog keys
    std::optional<std::vector<std::string>> computedIds;

    bool operator==(const CustomGroup&) const = default;
};

struct FaultWindowOverride {
    double inceptionMs = -1;
    double clearanceMs = -1;

    bool operator==(const FaultWindowOverride&) const = default;
};

struct ViewState {
    std::set<int> visibleAnalog;
    std::set<int> visibleDigital;
    std::map<int, double> channelHeights;            // key → height multiplier (absent: 1)
    std::map<int, YOverride> channelYOverrides;      // key → override (absent: global mode)
    std::set<int> channelInverted;                   // analog indices shown with inverted sign
    std::map<int, std::string> channelRenames;
    std::map<int, std::string> channelColorOverrides;
    std::string colorScheme = "IEC";                 // "IEC" or "ANSI"
    std::optional<double> cursorTime;
    std::optional<double> cursorA;
    std::optional<double> cursorB;
    bool dualCursorMode = false;
    std::vector<Annotation> annotations;
    std::string groupBy = "none";                    // "none", "type" or "custom"
    std::vector<CustomGroup> customGroups;
    std::optional<std::pair<double, double>> xRange; // displayed time; absent: full recording
    double splitRatio = 0.75;
    std::optional<double> timeReferenceMs;
    std::vector<comtrade::ComputedSignal> computedSignals;
    protection::DistanceProtectionSettings distanceProtectionSettings = protection::DEFAULT_SETTINGS;
    protection::OvercurrentSettings overcurrentSettings{};
    protection::DifferentialSettings differentialSettings = protection::DEFAULT_DIFFERENTIAL_SETTINGS;
    protection::FaultLocationSettings faultLocationSettings = protection::DEFAULT_FAULT_LOCATION_SETTINGS;
    std::optional<FaultWindowOverride> globalFaultOverride;
    std::optional<analysis::PowerConfig> powerConfig;
    comtrade::ScalingConfig scalingConfig = comtrade::DEFAULT_SCALING_CONFIG;
    std::optional<nlohmann::json> userReport;        // the report document, kept as stored
    // The "Fault ID" tab's classification settings (channels, voltage type,
    // grounding, rotation, SLG/DLG method and their overrides).
    protection::FaultIdSettings faultIdSettings = protection::DEFAULT_FAULT_ID_SETTINGS;
    // The "Directional" tab's mode, RCA choices, channel override, window
    // and negative-sequence toggle.
    protection::DirectionalSettings directionalSettings{};
};

// Page-level choices that are set when the page mounts and survive opening
// another recording.
struct PageChoices {
    std::string dragMode = "zoom";           // "zoom" or "pan"
    std::string yScaleMode = "proportional"; // "proportional" or "fit"
    std::string hoverValueMode = "instant";  // "instant" or "rms"
    bool showDigitalPanel = true;
    int sidebarWidth = 224;
    std::string activeTab = "waveforms";
};

}  // namespace velmor::viewer
