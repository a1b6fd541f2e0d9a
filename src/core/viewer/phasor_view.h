#pragma once

// The "Phasors" tab's logic: which channels it shows and how they are
// classed, the fundamental phasors at an instant (display factors applied),
// the texts of its list and comparison tables, the diagram's scaling
// (current gain, radius, log radial scale), arrow geometry, label placement,
// captions and the CSV exports.
//
// Rows are identified by a `key` unique within the recording ("a<position>"
// for analog channels, "c<position>" for computed signals), so two channels
// that share a name are both shown. Phasor magnitudes are RMS values, angles
// degrees in (−180, 180]. A phasor that cannot be estimated at an instant
// (NaN samples, too few samples) is absent from the map and reads "—".

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

enum class PhasorClass { None, Voltage, Current };

// The unit lower-cased containing "v" → voltage, else "a" → current; else
// the name reduced to its letters and upper-cased starting with "U" or "V"
// → voltage, with "I" → current; otherwise none.
PhasorClass phasorClass(std::string_view name, std::string_view unit);

inline constexpr const char* PHASOR_GROUP_VOLTAGE = "voltage";
inline constexpr const char* PHASOR_GROUP_CURRENT = "current";
inline constexpr const char* PHASOR_GROUP_COMPUTED = "computed";
inline constexpr const char* COMPUTED_FALLBACK_COLOR = "#888888";

struct PhasorRow {
    std::string key;
    std::string name;         // the channel's (or computed signal's) own name
    std::string displayName;  // the rename when it differs, else the name
    std::string color;
    std::string dash;  // "" (solid) for voltages, "dot" for currents, "dash" for computed
    std::string unit;
    std::string group;  // "voltage", "current" or "computed"
    // Drawn and scaled as a current (computed signals keep their class here).
    bool current = false;
    int analogIndex = -1;    // position in the recording's analog channels
    int computedIndex = -1;  // position in the computed-signal list

    bool operator==(const PhasorRow&) const = default;
};

// Voltages, then currents, then computed signals, each in channel order.
// Channels and computed signals of no class are left out. Colours: the
// override, else the chart colour; computed signals their own ("#888888"
// when empty).
std::vector<PhasorRow> buildPhasorRows(const comtrade::Recording& recording,
                                       const ViewState& state);

using PhasorMap = std::map<std::string, analysis::Phasor>;  // row key → phasor

// The phasors of `rows` at `timeMs`: analog channels scaled by their display
// factor (a negative factor turns the phasor by 180°), computed signals by
// the factor of their sources. `monotonic` says the time axis never
// decreases (the nearest sample is then found by bisection).
PhasorMap phasorsAt(const comtrade::Recording& recording,
                    const std::vector<comtrade::ComputedSignal>& computed,
                    const comtrade::ChannelScaleFactors& factors,
                    const std::vector<PhasorRow>& rows, double timeMs, double frequency,
                    bool monotonic);

// 0 → "0"; ≥ 1e4 rounded with thousands separators; ≥ 1e3 one decimal;
// ≥ 10 two; ≥ 0.01 three; else exponential with two digits; then a space and
// the unit (none when the unit is empty). Missing or not finite: "—".
std::string formatPhasorMagnitude(std::optional<double> value, std::string_view unit);
// One decimal and "°"; "—" when missing.
std::string formatPhasorAngle(std::optional<double> degrees);
// A cursor time relative to the reference: "250.0 µs", "12.35 ms", "1.250 s".
std::string formatCompareTime(double ms);
// "Cursor A: 12.35 ms".
std::string compareTitle(std::string_view cursorLetter, double cursorMs,
                         std::optional<double> timeReferenceMs);

inline constexpr const char* PHASOR_TITLE = "Phasor Diagram";
inline constexpr const char* NO_PHASORS_AT_CURSOR = "No phasors at this cursor";
inline constexpr const char* NO_PHASORS = "No phasors";
inline constexpr const char* PLACE_BOTH_CURSORS =
    "Place Cursor A and Cursor B on the waveform to compare phasors.";
inline constexpr const char* PLACE_CURSOR_A = "Place Cursor A on the waveform.";
inline constexpr const char* PLACE_CURSOR_B = "Place Cursor B on the waveform.";
inline constexpr const char* DIAGRAM_EMPTY_TEXT =
    "Click on the waveform to select a time point for phasor display";
inline constexpr const char* PHASOR_LOG_SCALE_KEY = "velmor_phasor_log_scale";

// The compare-mode message while a cursor is missing (empty when both are set).
std::string compareMissingText(bool haveA, bool haveB);

// A headed block of the list or comparison table.
struct PhasorTableRow {
    std::string key;
    std::string label;  // display name
    std::string color;
    std::string magnitude;  // list: at the instant; comparison: at A
    std::string angle;
    std::string magnitudeB;  // comparison only
    std::string angleB;
};
struct PhasorTableSection {
    std::string heading;  // "Voltage", "Current", "Computed"
    std::vector<PhasorTableRow> rows;
};
std::vector<PhasorTableSection> phasorListTable(const std::vector<PhasorRow>& rows,
                                                const PhasorMap& phasors);
std::vector<PhasorTableSection> phasorCompareTable(const std::vector<PhasorRow>& rows,
                                                   const PhasorMap& atA, const PhasorMap& atB);

// "Hide IA" / "Show IA".
std::string phasorToggleTitle(const PhasorRow& row, bool hidden);

// ---- Diagram ----

// The largest magnitudes among visible voltages and currents.
struct PhasorMaxima {
    double maxV = 0;
    double maxI = 0;
    bool operator==(const PhasorMaxima&) const = default;
};
PhasorMaxima visiblePhasorMaxima(const std::vector<PhasorRow>& rows, const PhasorMap& phasors,
                                 const std::set<std::string>& hidden);
// The larger of each maximum (one scale for both compare diagrams).
PhasorMaxima combineMaxima(const PhasorMaxima& a, const PhasorMaxima& b);

// Where a label sits relative to the arrow tip, by the angle's quadrant.
std::string labelPlacement(double angleDeg);

struct PhasorArrow {
    std::string key;
    std::string label;
    std::string color;
    std::string dash;
    bool current = false;
    double magnitude = 0;
    double angle = 0;   // degrees
    double length = 0;  // drawn radius (after gain or log)
    double x = 0;       // tip
    double y = 0;
    double width = 5;      // 5 voltages, 4 currents
    double headSize = 14;  // 14 voltages, 12 currents
    bool showLabel = true;
    std::string placement;           // "top right", ...
    std::vector<std::string> hover;  // name, "Mag: 12.34", "Ang: 5.0°"
};

struct PhasorDiagramLayout {
    double gain = 1;     // current length factor g (linear scale)
    double radius = 10;  // the plot spans ±radius
    bool log = false;
    std::string caption;  // "" when none
    std::vector<PhasorArrow> arrows;
    bool noPhasors = true;  // nothing to draw at all: the diagram shows its empty text
};

// `shared` replaces the scale of the visible phasors (compare mode).
PhasorDiagramLayout layoutPhasorDiagram(const std::vector<PhasorRow>& rows,
                                        const PhasorMap& phasors,
                                        const std::set<std::string>& hidden, bool logScale,
                                        std::optional<PhasorMaxima> shared = std::nullopt);

// ---- Exports ----

std::string phasorListCsv(const std::vector<PhasorRow>& rows, const PhasorMap& phasors,
                          double timeMs, std::optional<double> timeReferenceMs);
std::string phasorCompareCsv(const std::vector<PhasorRow>& rows, const PhasorMap& atA,
                             const PhasorMap& atB, double cursorA, double cursorB,
                             std::optional<double> timeReferenceMs);

}  // namespace velmor::viewer
