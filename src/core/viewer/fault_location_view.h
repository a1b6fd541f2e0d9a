#pragma once

// The "Fault Location" tab's logic: the automatic inputs taken from the
// page (fault window, fault code of the classification), the header pill,
// the result band, the algorithm buttons, the line-to-line banners, the
// distance series drawn on the chart, the readout at the cursor, the
// settings edits and the CSV export of the series.
//
// The location itself is protection::analyzeFaultLocation, the same call
// `velmor-cli analyze --protection` makes, so the tab and the command line
// give the same numbers for the same settings. Texts are the program's own
// wording; colours are "#rrggbb" texts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/protection/fault_classification.h"
#include "core/protection/fault_location.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr const char* FAULT_LOCATION_NO_FAULT_TEXT =
    "No fault detected. Set inception time manually or adjust detection thresholds.";
inline constexpr const char* FAULT_LOCATION_NO_CURSOR_TEXT =
    "Place cursor on waveform or click chart to see fault location";
inline constexpr const char* FAULT_LOCATION_NO_DATA_TEXT = "No valid data at cursor position";

// The fault code of the first classified segment (as the command line takes it).
std::optional<std::string> timelineFaultCode(const protection::ClassificationTimeline& timeline);

// The automatic inputs: the page's effective fault window and the code of
// its classification.
protection::FaultLocationAutoInputs faultLocationAutoInputs(
    const protection::FaultTiming& window, const protection::ClassificationTimeline* timeline);

// The pill of the header: "<fault label> · <loop>", or "<loop>" alone
// without a fault code.
std::string faultLocationPill(const protection::FaultLocationAnalysis& analysis);

// The result band of the selected algorithm; `shown` false when it has no samples.
struct FaultLocationBand {
    bool shown = false;
    std::string median;      // 3 decimals
    std::string unit;        // "km", "mi" or "p.u."
    std::string perUnit;     // "(0.400 p.u.)" when a length is set, else empty
    std::string confidence;  // "high", "medium", "low"
    std::string confidenceColor;
    std::string rf;     // "Rf 1.2 ohm" or "Rf N/A"
    std::string loop;   // "AG loop"
    std::string sigma;  // "sigma 0.12 km"
    std::string algorithm;
    std::string color;
    std::string patrol;  // "patrol range <low>–<high> <unit>", empty without one
};
FaultLocationBand faultLocationBand(const protection::FaultLocationAnalysis& analysis,
                                    const protection::FaultLocationSettings& settings);

// One algorithm button: the median (3 decimals) or, when unavailable, the
// reason; a warning when the median is beyond twice the length (2 without
// a length) or the confidence is low.
struct FaultLocationButton {
    std::string id, label, color;
    bool available = false;
    std::string value;  // median or reason
    bool warning = false;
    bool selected = false;
};
std::vector<FaultLocationButton> faultLocationButtons(
    const protection::FaultLocationAnalysis& analysis,
    const protection::FaultLocationSettings& settings);

// The read-only channel rows of line-to-line mode: "VAB", "VBC", "VCA" with
// "<n>: <name>" (and " (neg)" for a channel recorded with the opposite
// polarity) or "Derived" for the one computed from the other two, then
// "IA", "IB", "IC" with "<n>: <name>" (or "—"). Empty when the recording's
// voltages are not line-to-line.
std::vector<std::pair<std::string, std::string>> faultLocationLineToLineRows(
    const std::vector<comtrade::AnalogChannel>& channels);

// The banner of line-to-line mode for the measured loop; empty in
// phase-neutral mode.
std::string faultLocationBanner(const protection::FaultLocationAnalysis& analysis);

// The distance of an algorithm against time inside the window: samples the
// algorithm rejected are NaN (gaps).
struct DistanceSeries {
    std::vector<double> timeMs, distance;
};
DistanceSeries faultLocationSeries(const protection::AlgorithmOutcome& outcome,
                                   const protection::FaultLocationAnalysis& analysis,
                                   double lastTimeMs);

// The readout at the cursor: "<algorithm> <loop>:" with "d=…", "Z:", "|Z|:"
// and "Rf:" values, or a message when nothing can be read there.
struct FaultLocationReadout {
    std::string title;
    std::string distance;  // "d=40.012 km"
    std::string z;         // "1.23+j4.56 Ω"
    std::string zMag;      // "4.72 Ω"
    std::string rf;        // "0.31 Ω" or "N/A"
    std::string message;   // set when there is no reading
};
FaultLocationReadout faultLocationReadout(const protection::FaultLocationAnalysis& analysis,
                                          std::optional<double> cursorMs, double lastTimeMs);

// CSV of the available algorithms' distances inside the window: "Time (ms)"
// and one "<label> (<unit>)" column each; rejected samples are empty cells.
std::string faultLocationCsv(const protection::FaultLocationAnalysis& analysis, double lastTimeMs);

// Every automatic field back to automatic ("Reset to Auto").
protection::FaultLocationSettings resetFaultLocationDetection(
    protection::FaultLocationSettings settings);
// A typed fault code (or none) with its override; the loop follows when it
// is not overridden.
protection::FaultLocationSettings withFaultType(protection::FaultLocationSettings settings,
                                                std::optional<std::string> code);
// A typed impedance, angle or length must be finite; magnitudes and the
// length must also be > 0 (length ≥ 0). Nothing when rejected.
std::optional<double> acceptedLineValue(std::string_view field, double value);

ViewChanges setFaultLocationSettings(ViewState& state,
                                     const protection::FaultLocationSettings& settings);

}  // namespace velmor::viewer
