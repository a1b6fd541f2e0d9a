#pragma once

// The "Directional" tab's logic: the channel line and the override
// selectors, the mode, the analysis window and its handles, the verdict
// card, the RCA chooser, the figures of a decision (angle, RCA, margin,
// torque, polarising voltage, operating current), the margin bar, the
// residual quantities, the negative-sequence card, the CSV of the decisions
// and the settings' JSON form.
//
// The analysis is protection::analyzeDirectional, the call `velmor-cli
// analyze --protection` makes, so the tab and the command line give the same
// numbers on the same inputs. Earth elements are polarised with −3V₀ and a
// residual channel is taken as 3I₀ (see core/protection/directional.h).
// Texts are the program's own wording; colours are "#rrggbb" texts.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/directional.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

inline constexpr const char* DIRECTIONAL_TITLE = "Directional Assessment";
inline constexpr const char* DIRECTIONAL_SUBTITLE = "Fault direction analysis";
inline constexpr const char* DIRECTIONAL_NO_CHANNELS_TEXT =
    "Could not auto-detect 3-phase V+I channels. Please select channels manually.";
inline constexpr const char* DIRECTIONAL_NO_VOLTAGES_TEXT =
    "This recording has no voltage channels: the direction of a fault needs a polarising "
    "voltage.";
inline constexpr const char* DIRECTIONAL_NO_FAULT_TEXT =
    "No fault detected. Showing full recording.";
inline constexpr const char* DIRECTIONAL_EMPTY_WINDOW_TEXT =
    "No fault window detected. Adjust the fault window above.";
inline constexpr const char* DIRECTIONAL_LOW_CONFIDENCE = "LOW CONFIDENCE";
inline constexpr const char* DIRECTIONAL_UNCERTAIN_TEXT =
    "Direction is uncertain. Verify CT polarity convention and RCA setting.";
inline constexpr const char* DIRECTIONAL_PHASE_NEEDS_SIX =
    "Select all 6 channels (3V + 3I) to enable 3-phase directional";
inline constexpr const char* DIRECTIONAL_EARTH_NEEDS_SIX =
    "Select all 6 channels (3V + 3I) to enable earth fault directional";
inline constexpr const char* DIRECTIONAL_PLACE_CURSOR =
    "Place a cursor on the waveform to see directional analysis at that time instant.";
inline constexpr const char* DIRECTIONAL_NEG_SEQ_NEEDS_SIX =
    "Requires 3-phase V+I channels to compute V2/I2.";
inline constexpr const char* DIRECTIONAL_SIGNALS_INCOMPLETE =
    "Please select both an operating current and a polarising voltage channel.";
inline constexpr const char* DIRECTIONAL_RESIDUAL_INCOMPLETE =
    "Need 3 voltage and 3 current phase channels to create residual signals.";
inline constexpr const char* DIRECTIONAL_SELECT_OPTION = "— Select —";

// The six override selectors, in the order of DirectionalChannels::phases.
inline const std::vector<std::string> DIRECTIONAL_CHANNEL_LABELS = {
    "Voltage A", "Voltage B", "Voltage C", "Current A", "Current B", "Current C"};

// "V = <names> / I = <names>" plus " / I₀ = <name> (CBCT)" with a residual
// channel; names joined with ", ". Empty when a phase channel is missing.
std::string directionalChannelLine(const protection::DirectionalChannels& channels,
                                   const std::vector<comtrade::AnalogChannel>& analog);
// A selector's entry: "<name> (<unit>[, <phase>])".
std::string directionalChannelOption(const comtrade::AnalogChannel& channel);

// "phase" or "earth": the stored mode, else earth with a residual channel.
std::string directionalMode(const protection::DirectionalSettings& settings,
                            const protection::DirectionalChannels& channels);
// The phase RCA of the chosen preset (the custom value for "custom").
double directionalPhaseRca(const protection::DirectionalSettings& settings);

// The window the tab starts with: inception to clearance (or to the end of
// the recording), else the whole recording.
std::pair<double, double> initialDirectionalWindow(const protection::FaultTiming& fault,
                                                   std::pair<double, double> bounds);
// The window in force: the stored one, else the initial one.
std::pair<double, double> directionalWindow(const protection::DirectionalSettings& settings,
                                            const protection::FaultTiming& fault,
                                            std::pair<double, double> bounds);

// A dragged handle (`start` or end) moved to `timeMs`: kept inside the
// recording, never past the other handle (the window stays at least 0.5 %
// of the recording wide), rounded to 0.01 ms.
std::pair<double, double> dragWindowHandle(std::pair<double, double> window,
                                           std::pair<double, double> bounds, bool start,
                                           double timeMs);
// A typed start or end: refused (nothing) unless the start stays below the end.
std::optional<std::pair<double, double>> typedWindowEdge(std::pair<double, double> window,
                                                         bool start, double value);
// The highlighted part of the bar as fractions of the recording span: at
// least 0.5 % wide.
std::pair<double, double> windowBarFractions(std::pair<double, double> window,
                                             std::pair<double, double> bounds);

// What the tab asks analyzeDirectional for.
protection::DirectionalInputs directionalInputs(const protection::DirectionalSettings& settings,
                                                const protection::DirectionalChannels& channels,
                                                std::pair<double, double> window,
                                                std::optional<double> cursorMs,
                                                const comtrade::ChannelScaleFactors& factors);

// The verdict card of a mode's window verdict.
struct VerdictCard {
    bool empty = false;  // no point in the window: `message` only
    std::string message;
    std::string color;            // green forward, red reverse, amber otherwise
    std::string icon;             // "↗", "↙" or "⚠"
    std::string heading;          // "FORWARD", "REVERSE" or "LOW CONFIDENCE"
    std::string percent;          // "<n>% of cycles"
    std::string counts;           // "<n> forward · <n> reverse · <n> low confidence"
    std::string rcaLine;          // the preset, or the earthing type with its RCA
    std::string autoTag;          // "· auto-detected" (earth mode, inferred preset)
    std::string confidenceTag;    // "HIGH", "MODERATE", "LOW" (earth mode, inferred)
    std::string confidenceColor;  // green, yellow, grey
    std::string note;             // the uncertainty note with low confidence
};
VerdictCard verdictCard(const protection::DirectionalAnalysis& analysis, bool earthMode,
                        const protection::DirectionalSettings& settings);

// The RCA chooser's presets of a mode.
const std::vector<protection::RcaPreset>& rcaPresets(bool earthMode);
// "Phase Fault RCA" or "Earth Fault RCA".
std::string rcaChooserTitle(bool earthMode);

// The units of the assessed channels: the phasors and residual quantities
// are in the channels' own units ("kV", "A"); powers and the torque are
// written in W and VA from them when both units are volts and amperes with
// or without an SI prefix (m, k, M), else as the product of the two units.
struct DirectionalUnits {
    std::string voltage = "V";
    std::string current = "A";
};
// The units of the first voltage and first current channel assessed
// (defaults when a channel is missing or has no unit).
DirectionalUnits directionalUnits(const std::vector<comtrade::AnalogChannel>& analog,
                                  const protection::DirectionalChannels& channels);

// What the decision card's "Torque:" is and the residual "P₀:" is: two
// different quantities with opposite forward signs, so each carries its
// definition.
inline constexpr const char* DIRECTIONAL_TORQUE_TIP =
    "Directional torque |V_pol| × |I_op| × cos(angle − RCA): positive is forward. The earth "
    "element uses V_pol = −3V₀ and I_op = 3I₀.";
inline constexpr const char* DIRECTIONAL_P0_TIP =
    "Zero-sequence active power |V₀| × |I₀| × cos(∠V₀ − ∠I₀), currents counted positive into "
    "the line: negative is power flowing back toward the busbar, a forward earth fault.";

// The figures of one decision, as the cards show them.
struct DecisionFigures {
    std::string direction;    // "FORWARD", "REVERSE" or "INDETERMINATE"
    std::string badge;        // the direction or "LOW CONFIDENCE", with " (<margin>%)"
    std::string color;        // green forward, red reverse, grey indeterminate
    std::string angle;        // "<x.x>°"
    std::string rca;          // "<rca>°"
    std::string margin;       // "<n>%"
    std::string torque;       // signed, "VA" or "kVA" above 1000 VA in magnitude
    std::string torqueColor;  // green when ≥ 0, amber otherwise
    std::string vPol;         // "<magnitude 2 decimals> ∠<angle>°"
    std::string iOp;
    double marginFraction = 0;  // 0…1 for the bar
    std::string marginColor;    // green above 60, yellow above 30, red otherwise
    std::vector<std::string> warnings;
};
DecisionFigures decisionFigures(const protection::DirectionalDecision& decision,
                                const DirectionalUnits& units = {});

// "Residual Quantities": "3V₀:", "3I₀:", "Z₀:", "R₀ + jX₀:", "P₀:", "Q₀:".
// Z₀ in ohms and P₀, Q₀ in W and VAr when the units allow (see above).
std::vector<std::pair<std::string, std::string>> residualRows(
    const protection::ResidualQuantities& residual, const DirectionalUnits& units = {});

// The "Negative Sequence" card: "V2:", "I2:", "Angle (I2 vs -V2):",
// "Signal strength:"; `strength` 0…1 for the bar from "Low" to "Strong".
struct NegativeSequenceCard {
    std::vector<std::pair<std::string, std::string>> rows;
    double strength = 0;
    std::string direction;
    std::vector<std::string> warnings;
};
NegativeSequenceCard negativeSequenceCard(const protection::NegativeSequenceDirection& n);

// The decisions shown, one row each: "Item,Direction,Angle (°),RCA (°),
// Margin (%),Torque,I_op,I_op angle (°),V_pol,V_pol angle (°)", then the two
// window verdicts.
std::string directionalCsv(const protection::DirectionalAnalysis& analysis);

// The settings' JSON form (member names) and reading onto an existing
// record (members of the wrong type are skipped).
nlohmann::ordered_json directionalSettingsToJson(const protection::DirectionalSettings& s);
void readDirectionalSettings(const nlohmann::json& json, protection::DirectionalSettings& out);

ViewChanges setDirectionalSettings(ViewState& state,
                                   const protection::DirectionalSettings& settings);

}  // namespace velmor::viewer
