#pragma once

// The "Overcurrent Protection" tab's logic: the footer rows (per phase and
// 3I0), the operating points on the time-current characteristic, the
// validation row, the RMS trend's lines, the channel choices, the checks of
// typed stage values, the settings edits and the CSV of the evaluation.
//
// The analysis itself is protection::analyzeOvercurrent and its parts
// (computeOvercurrentCurrents, evaluateOvercurrentAt, overcurrentTrip), the
// calls `velmor-cli analyze --protection` makes, so the tab and the command
// line give the same numbers for the same settings. Colours are "#rrggbb".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/overcurrent.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr const char* OVERCURRENT_TITLE = "Overcurrent Protection";
inline constexpr const char* OVERCURRENT_NO_CHANNELS_TEXT =
    "Could not auto-detect 3-phase current channels.";
inline constexpr const char* OVERCURRENT_SELECT_MANUALLY_TEXT = "Select channels manually below.";
inline constexpr const char* OVERCURRENT_DETECTION_FAILED_TEXT =
    "Auto-detection failed. Select channels manually.";
inline constexpr const char* OVERCURRENT_INCEPTION_COLOR = "#f97316";
inline constexpr const char* OVERCURRENT_TRIP_COLOR = "#ef4444";
inline constexpr const char* OVERCURRENT_CLEARANCE_COLOR = "#22c55e";

// "INST" for an instantaneous time (0 s), else "<x.xx>s"; "—" when infinite.
std::string overcurrentTimeText(double timeS);
// Amperes: no decimals from 100 A, one from 10 A, else two.
std::string overcurrentCurrentText(double amperes);

// The colour of phase "A", "B" or "C" in the page's colour convention.
std::string overcurrentPhaseColor(std::string_view phase, std::string_view colorScheme);

// One footer entry: "<X>:" "<I> A" "→ <S1>" "(<M>×Is)" "<time>", or the
// time "—" (and no stage or multiple) without a picked-up stage.
struct OvercurrentFooterRow {
    std::string label;     // "A:", "B:", "C:" or "3I₀:"
    std::string current;   // "1234 A"
    std::string stage;     // "→ S1" or ""
    std::string multiple;  // "(2.34×Is)" or ""
    std::string time;      // "INST", "0.35s" or "—"
    std::string color;     // the fastest stage's colour, or "" without pickup
    bool pickedUp = false;
};
OvercurrentFooterRow overcurrentFooterRow(const protection::PhaseStageResult& result,
                                          const std::vector<protection::OvercurrentStage>& stages,
                                          bool earthFault);

// An operating point of the TCC: plotted at (current, max(t, 0.001 s)).
struct OvercurrentOperatingPoint {
    std::string phase;  // "A", "B", "C" or "3I₀"
    double currentA = 0;
    double plotTimeS = 0;
    std::string label;  // "INST" or "0.35s"
    std::string name;   // "A: 1234 A → 0.35s"
    std::string hover;  // "<b>Phase A</b><br>I = 1234 A<br>t = 0.35s"
    std::string color;
    bool diamond = false;
};
// The points of the phase view (one per picked-up phase) or of the EF view
// (3I₀ in the colour of its fastest stage).
std::vector<OvercurrentOperatingPoint> overcurrentOperatingPoints(
    const protection::OvercurrentEvaluation& evaluation,
    const protection::OvercurrentSettings& settings, bool earthFault, std::string_view colorScheme);

// The validation row of the footer.
struct OvercurrentValidationRow {
    std::string verdict;       // "PASS", "SLOW", "FAST"
    std::string tint;          // green, amber or red
    std::string times;         // "Actual 45 ms · Expected 300 ms" ("INST" when instantaneous)
    std::string operatorText;  // "S1 on A at 2000 A"
    std::string error;         // "+12%", empty when instantaneous
};
OvercurrentValidationRow overcurrentValidationRow(const protection::TripValidation& validation);

// The stage labels of a group: "S1".. or "E1"...
std::vector<std::string> overcurrentStageLabels(size_t count, bool earthFault);
std::string overcurrentStageColor(size_t index, bool earthFault);

// The composite characteristic of a group, drawn up to the axis limit.
std::vector<protection::TccLine> overcurrentTccLines(
    const protection::OvercurrentSettings& settings, bool earthFault, double xLimit);
// The current axis of a view: pickups and operating currents of that view.
std::pair<double, double> overcurrentTccRange(const protection::OvercurrentSettings& settings,
                                              const protection::OvercurrentEvaluation* evaluation,
                                              bool earthFault);

// --- Typed stage values -------------------------------------------------------------

// Why a stage cannot be evaluated as set ("" when it can): a pickup ≤ 0, an
// inverse curve with a TMS ≤ 0, a negative delay, an unknown curve.
std::string overcurrentStageProblem(const protection::OvercurrentStage& stage);
// A typed "Is" or "TMS" value: the number, or the message refusing it.
struct StageValueEntry {
    std::optional<double> value;
    std::string error;
};
StageValueEntry parseStageValue(std::string_view field, std::string_view text,
                                std::string_view curveType);

// --- RMS trend ---------------------------------------------------------------------

// Heights of the trend's vertical lines: the inception line reaches 1.5 ×
// the larger of the first 100 RMS values and the pickups; the trip line 1.2
// × the largest RMS value or pickup.
struct OvercurrentTrendHeights {
    double inception = 0;
    double trip = 0;
};
OvercurrentTrendHeights overcurrentTrendHeights(const protection::OvercurrentCurrents& currents,
                                                const protection::OvercurrentSettings& settings);
// "S1 Is = 100 A".
std::string overcurrentPickupLineName(const std::string& label, double pickup);
// "Trip @ 123.4 ms".
std::string overcurrentTripLineName(double tripMs);

// --- Channels ------------------------------------------------------------------------

struct OvercurrentChannelChoice {
    int index = -1;        // analog position
    std::string text;      // "<name> (<unit>)"
    bool current = false;  // in the "Current channels" group
};
std::vector<OvercurrentChannelChoice> overcurrentChannelChoices(
    const std::vector<comtrade::AnalogChannel>& channels);
// The first manual choice of phase `phase` (0..2): starts from the detected
// channels (or 0, 1, 2) and sets the chosen one.
protection::OvercurrentChannelOverride overcurrentOverrideWith(
    const std::optional<protection::OvercurrentChannelOverride>& current,
    const std::vector<comtrade::AnalogChannel>& channels, int phase, int channelIndex);

// --- Export ----------------------------------------------------------------------------

// One row per element and stage: "Element,Current (A),Stage,Curve,Is (A),TMS,M,Picked up,
// Trip time (s)"; the trip time is empty without pickup.
std::string overcurrentCsv(const protection::OvercurrentEvaluation& evaluation,
                           const protection::OvercurrentSettings& settings);

ViewChanges setOvercurrentSettings(ViewState& state,
                                   const protection::OvercurrentSettings& settings);

}  // namespace velmor::viewer
