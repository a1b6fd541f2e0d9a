#pragma once

// The "Fault ID" tab's logic: which segment is shown and with which
// evidence, the timeline strip's geometry, the colours of codes, phases and
// decision-trail statuses, the method names, the value and change formats
// of the phase comparison cards, the ratio strip, the "System" facts, the
// decision trail lines, the FIDS / beta angle diagram, the channel lists of
// the settings panel, the settings edits and the CSV exports.
//
// Everything here is computed from a ClassificationTimeline and plain
// inputs; the widgets only lay the results out. Texts are the program's own
// wording; colours are "#rrggbb" texts.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/fault_classification.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr std::string_view NO_FAULT_TITLE = "No fault detected in this recording.";
inline constexpr std::string_view NO_FAULT_HINT =
    "Load a recording with a fault event to see classification evidence.";
inline constexpr std::string_view WINDOW_OUTSIDE_TITLE = "The fault window lies outside this recording.";
inline constexpr std::string_view WINDOW_OUTSIDE_HINT =
    "Mark the fault window again on the waveforms, or delete the global fault markers to return "
    "to the detected timing.";
inline constexpr std::string_view MUTED_COLOR = "#6b7b79";

// A fault window that starts after the last sample or ends before the first
// (−1 means not found and is never outside).
bool faultWindowOutsideRecording(double inceptionMs, double clearanceMs, double firstMs,
                                 double lastMs);

// --- colours, names, formats ------------------------------------------------------

// A code family: "SLG" (#22c55e), "LL" (#f59e0b), "DLG" (#ef4444), "3-Ph"
// (#8b5cf6), "SPEF" (#0ea5e9); any other code has an empty label and #6b7280.
struct CodeFamily {
    std::string label;
    std::string color;
};
CodeFamily faultCodeFamily(std::string_view code);

// "A" #D32F2F, "B" #1976D2, "C" #388E3C, "0" (zero sequence) #f59e0b, else #6b7b79.
std::string faultPhaseColor(std::string_view phase);

// confirmed #22c55e, identified #1976D2, skipped #6b7b79, borderline #f59e0b,
// override #f97316 (anything else muted).
std::string decisionStatusColor(std::string_view status);

// "fids" → "FIDS angle method" and the other method keys; the key itself when unknown.
std::string faultMethodName(std::string_view method);

// "1.25s" from 1000 ms, else "12.5 ms" (the strip's span and segment labels).
std::string faultIdTimeText(double ms);
// "1.25 s" from 1000 ms, else "12.5 ms" (the summary's segment duration).
std::string faultIdDurationText(double ms);
// The type text up to its first "(", trimmed.
std::string faultTypeHeadline(std::string_view type);

// The first voltage unit matching (k|m)?V and the first current unit matching
// (k|m)?A among the channels (case-insensitive, trimmed); "V" and "A" when none.
struct FaultIdUnits {
    std::string voltage = "V";
    std::string current = "A";
};
FaultIdUnits faultIdUnits(const std::vector<comtrade::AnalogChannel>& channels);

// A card value: from 1000 as thousands with 1 decimal and "k", from 100 no
// decimals, from 10 one decimal, else two.
std::string faultCardValue(double value);

// A change: "NEW" when infinite, "×15" above 1000 %, else "+12%" / "-40%";
// emphasised (red, bold) when infinite or |change| ≥ 50.
struct ChangeText {
    std::string text;
    bool emphasised = false;
};
ChangeText faultChangeText(double changePct);

// --- the shown segment ------------------------------------------------------------

// The segment with the highest evidence confidence (the first on a tie);
// without a per-segment evidence list, the one with the most points (the
// first on a tie). −1 without segments.
int defaultFaultSegment(const protection::ClassificationTimeline& timeline);

// The evidence of segment `index` (else the timeline's), its grounding
// assessment replaced by the first segment assessment whose label does not
// start with "N/A" or "Cannot" (else that of the default segment, else the
// timeline's). Nothing when there is no evidence at all.
std::optional<protection::FaultEvidence> shownFaultEvidence(
    const protection::ClassificationTimeline& timeline, int index);

// --- the timeline strip -------------------------------------------------------------

struct StripBar {
    double left = 0;   // fraction of the width, 0..1
    double width = 0;  // fraction, at least 0.005
};
struct StripSegment {
    int index = 0;
    std::string code;
    std::string color;
    StripBar bar;
    double midMs = 0;
    double midFraction = 0;  // of the marker
    std::string spanText;    // "12.5 ms – 57.5 ms"
};
struct StripLayout {
    double startMs = 0, endMs = 0;
    std::string spanText;                 // the recording span "<start> – <end>"
    std::optional<StripBar> faultBand;    // inception to clearance (or the last segment's end)
    std::optional<double> inceptionLine;  // fractions of the dashed lines
    std::optional<double> clearanceLine;
    std::vector<StripSegment> segments;
    std::vector<CodeFamily> legend;  // families present, when more than one
};
// The recording span [first, last] mapped to [0, 1]; positions outside the
// recording are clamped to its ends.
StripLayout faultStripLayout(const protection::ClassificationTimeline& timeline, double inceptionMs,
                             double clearanceMs, double firstMs, double lastMs);

// --- cards, ratio strip, system, trail, angle diagram ---------------------------------

// One row of the "Currents" / "Voltages" comparison cards. The zero-sequence
// row of the currents reads "3I₀" and shows the residual current, three times
// the zero-sequence magnitude; the voltages' reads "V₀" with V₀ itself.
struct PhaseCardRow {
    std::string label;  // "A", "B", "C", "3I₀" or "V₀"
    std::string color;  // the phase colour
    bool faulted = false;
    std::string preText;    // "1.20 kA" (empty when the card has no pre-fault column)
    std::string faultText;  // "5.40 kA"
    ChangeText change;
    double preFraction = 0;    // of the card's largest value (at least 1)
    double faultFraction = 0;  // at least 0.005
};
struct PhaseCard {
    std::string title;          // "Currents" or "Voltages"
    bool showPreFault = false;  // some row has a pre-fault value
    std::vector<PhaseCardRow> rows;
    std::string emptyText;  // "Current-only recording" / "Voltage-only recording" without rows
};
PhaseCard faultPhaseCard(const std::vector<protection::PhaseComparisonRow>& rows,
                         const std::vector<std::string>& faultedPhases, bool currents,
                         const std::string& unit);

// The "Current distortion detected" lines: one per phase whose status is not
// "normal" — "<X>: asymmetric CT saturation" (red) or "<X>: DC offset
// transient" (blue), with the tooltip "H2/H1 = <n>%".
struct DistortionLine {
    std::string text;
    std::string color;
    std::string tooltip;
};
std::vector<DistortionLine> faultDistortionLines(
    const std::vector<protection::CtSaturationMetric>& metrics);
inline constexpr std::string_view DISTORTION_TITLE = "Current distortion detected";
inline constexpr std::string_view DISTORTION_ADVICE =
    "Classification prioritizes voltage evidence. Directional and impedance results on affected "
    "phases should be interpreted with caution.";
inline constexpr std::string_view LL_RECONSTRUCTED_TITLE =
    "Voltages reconstructed from LL channels.";
inline constexpr std::string_view LL_RECONSTRUCTED_TEXT =
    "Zero-sequence voltage (V₀) unavailable. Ground fault phase identification uses current-based "
    "methods only.";

struct RatioCell {
    std::string label;           // "I₂/I₁"
    std::string value;           // "12.3%", "0.85", "-118°", "—"
    std::string interpretation;  // "Unbalance", "SLG", "Phase A", "—"
    std::string color;
};
// Beta mode: no FIDS angle, a beta angle, and a line-to-line segment type.
bool faultBetaMode(const protection::FaultEvidence& evidence, std::string_view segmentType);
std::vector<RatioCell> faultRatioCells(const protection::FaultEvidence& evidence,
                                       std::string_view segmentType);

struct SystemFacts {
    std::string grounding;
    std::string z0z1;  // "Z₀/Z₁ = 3.2" or "Z₀/Z₁ = —"
    std::string z0z1Label;
    std::string unbalance;  // "1.2% pre-fault unbalance"
    std::string unbalanceColor;
};
SystemFacts faultSystemFacts(const protection::FaultEvidence& evidence);

struct TrailLine {
    std::string marker;  // "1", "2" … or "✓" on the last step
    std::string test;
    std::string conclusion;
    std::string color;
};
std::vector<TrailLine> faultTrailLines(const protection::FaultEvidence& evidence);
// "Transformer coupling: IA & IB co-phasal, IC anti-phase at 1.9×"; empty
// when none was detected.
std::string transformerCouplingText(const protection::FaultEvidence& evidence);

struct AngleSector {
    std::string label;  // "A" or "A-B"
    double centerDeg = 0;
    std::string color;
    bool holdsAngle = false;
};
struct AngleDiagram {
    std::string title;  // "FIDS Angle" or "Beta Angle"
    std::vector<AngleSector> sectors;
    std::optional<double> angleDeg;
    std::string arrowColor;  // the sector's, #8a9f9d outside every sector
    std::string caption;  // "∠(I₂) − ∠(I₀) = 12° → Phase A", "FIDS unavailable: …"
};
AngleDiagram faultAngleDiagram(const protection::FaultEvidence& evidence,
                               std::string_view segmentType);
// Diagram coordinates: 0° up, angles clockwise; radius r → (x, y) with y down.
std::pair<double, double> angleDiagramPoint(double angleDeg, double radius);

// --- settings panel ---------------------------------------------------------------

struct ChannelOption {
    int number = 0;     // 1-based channel number
    std::string label;  // "<number>: <name>"
};
// Voltage options: unit starting with k, v, V or U, or name starting with V or
// U. Current options: unit starting with A, k, a, m or M, or name starting
// with I. Names are the user's renames where given.
std::vector<ChannelOption> faultVoltageOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                               const std::map<int, std::string>& renames);
std::vector<ChannelOption> faultCurrentOptions(const std::vector<comtrade::AnalogChannel>& channels,
                                               const std::map<int, std::string>& renames);

enum class FaultIdChannel { VA, VB, VC, IA, IB, IC };
// Stores `number` (−1 for none) and sets the channel override; channels that
// were automatic keep the automatically detected ones.
protection::FaultIdSettings withFaultIdChannel(
    protection::FaultIdSettings settings, FaultIdChannel slot, int number,
    const std::vector<comtrade::AnalogChannel>& channels);
// Any choice but "auto" sets the grounding override.
protection::FaultIdSettings withGroundingType(protection::FaultIdSettings settings,
                                              const std::string& groundingType);
// "rf-comparison" sets the method override.
protection::FaultIdSettings withSlgDlgMethod(protection::FaultIdSettings settings,
                                             const std::string& method);
// "Reset to auto-detected": the three overrides cleared, grounding "auto",
// rotation "ABC", method "phase-comparison", voltage type "auto".
protection::FaultIdSettings resetFaultIdSettings(protection::FaultIdSettings settings);
// "R_F uses line impedance from Fault Location settings" plus the fallback
// remark when no line impedance is available.
std::string rfComparisonNote(bool lineImpedanceAvailable);

// The view-state edit of the fault-identification settings.
ViewChanges setFaultIdSettings(ViewState& state, const protection::FaultIdSettings& settings);

// --- exports ------------------------------------------------------------------------

// "Segment,Code,Type,Phases,Start (ms),End (ms),Duration (ms),Scan points,
// Confidence,Method" and one row per segment.
std::string faultSegmentsCsv(const protection::ClassificationTimeline& timeline);
// "Step,Test,Conclusion,Status" and one row per step.
std::string decisionTrailCsv(const protection::FaultEvidence& evidence);

}  // namespace velmor::viewer
