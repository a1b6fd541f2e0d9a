#pragma once

// Time-overcurrent relay evaluation: IEC / IEEE inverse-time and definite-time
// curves, stage evaluation per phase, time-current characteristic (TCC)
// points, the composite drawing of a stage group, TCC axis ticks, and the
// check of a recorded trip time against the expected operating time.
// Currents are RMS amperes; times are seconds unless named ...Ms.

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"

namespace velmor::protection {

struct OvercurrentCurve {
    std::string curveType;  // "SI", "VI", "EI", "LTI", "DT", "IEEE_MI", "IEEE_VI", "IEEE_EI"
    std::string name;
    double a = 0;
    double b = 0;
    double p = 0;
};

// In the order of the curve selector.
extern const std::vector<OvercurrentCurve> OVERCURRENT_CURVES;
const OvercurrentCurve* findOvercurrentCurve(const std::string& curveType);

struct OvercurrentStage {
    std::string curveType = "SI";
    double pickupCurrent = 100;  // Is, A
    double tms = 1;              // for "DT" the delay in seconds (0 = instantaneous)
    bool operator==(const OvercurrentStage&) const = default;
};

struct TripSource {
    std::string mode = "none";  // "none", "current" or "digital"
    int channelIndex = -1;      // digital channel position for "digital"
    bool operator==(const TripSource&) const = default;
};

struct OvercurrentChannelOverride {
    int iaIndex = -1, ibIndex = -1, icIndex = -1;  // 0-based
    bool operator==(const OvercurrentChannelOverride&) const = default;
};

struct OvercurrentSettings {
    std::vector<OvercurrentStage> phaseStages{{"SI", 100, 1}, {"DT", 1000, 0}};
    std::vector<OvercurrentStage> efStages;
    double ctPrimary = 1;
    double ctSecondary = 1;
    TripSource tripSource;
    std::optional<OvercurrentChannelOverride> channelOverride;
    bool operator==(const OvercurrentSettings&) const = default;
};

inline const OvercurrentStage NEW_PHASE_STAGE{"SI", 100, 1};
inline const OvercurrentStage NEW_EF_STAGE{"SI", 30, 1};

inline constexpr double INFINITE_TIME = std::numeric_limits<double>::infinity();

// Stage colours and labels, cycling by index: "S1".."S6" / "E1".."E4".
std::string phaseStageColor(size_t index);
std::string earthStageColor(size_t index);
std::string phaseStageLabel(size_t index);  // "S<index+1>"
std::string earthStageLabel(size_t index);  // "E<index+1>"

// t = TMS·(A/(M^p − 1) + B); infinite when M ≤ 1 (no pickup) or M^p − 1 ≤ 0;
// "DT" gives TMS. Unknown curve types give infinity, and so does a negative
// TMS: a relay never operates before the fault, so such a time is no trip.
double operatingTime(double multiple, const std::string& curveType, double tms);

struct StageEvaluation {
    double ir = 0;  // M = I/Is (0 when Is ≤ 0)
    bool pickedUp = false;
    double tripTimeS = INFINITE_TIME;
};

struct PhaseStageResult {
    std::string phase;
    double faultCurrentRMS = 0;
    std::vector<StageEvaluation> perStage;
    int fastestStageIdx = -1;
    double fastestTimeS = INFINITE_TIME;
};

struct PhaseCurrent {
    std::string phase;
    double currentRMS = 0;
};

std::vector<PhaseStageResult> evaluateStages(const std::vector<OvercurrentStage>& stages,
                                             const std::vector<PhaseCurrent>& currents);

struct TccPoint {
    double multiple = 0;
    double timeS = 0;
};

struct TccOptions {
    double lowerMultiple = 1.000001;
    double upperMultiple = 10000;
    int points = 400;
    double capS = 10000;
};

std::vector<TccPoint> tccCurvePoints(const std::string& curveType, double tms,
                                     const TccOptions& options = {});

// One drawn line of the composite characteristic (current in A, time in s).
struct TccLine {
    size_t stageIndex = 0;
    std::vector<double> current;
    std::vector<double> timeS;
    std::string name;
    std::string hover;
};

// The composite characteristic of one stage group: each stage drawn only
// where it is the fastest. `labels` gives the stage labels (S1, E1, ...).
std::vector<TccLine> compositeTccLines(const std::vector<OvercurrentStage>& stages,
                                       const std::vector<std::string>& labels, double xLimit);

struct TccAxisRange {
    double lower = 0;
    double upper = 0;
};

// Log current axis: 0.8 × smallest pickup (80 A without stages, 8 A for the
// earth-fault view) to 30 × max(largest pickup, operating currents, 100 A
// (10 A earth fault)).
TccAxisRange tccCurrentAxisRange(const std::vector<OvercurrentStage>& stages,
                                 const std::vector<double>& operatingCurrents, bool earthFault);

struct TccTick {
    double value = 0;
    std::string label;
};
std::vector<TccTick> tccCurrentTicks(double lower, double upper);
std::string formatTccTickLabel(double value);

// The one-cycle sliding RMS of the three phase currents and of 3I0 (the RMS
// of the sample-wise sum of the scaled phase currents), each phase scaled by
// its channel's factor when a scaling configuration is active.
struct OvercurrentCurrents {
    std::array<int, 3> channels{-1, -1, -1};  // 0-based positions
    std::vector<double> timestamps;
    std::array<std::vector<double>, 3> phaseRms;
    std::vector<double> residualRms;
};
// Channels: the override when complete, else current-channel detection.
// Nothing when no three current channels are known.
std::optional<OvercurrentCurrents> computeOvercurrentCurrents(
    const comtrade::Recording& recording, const std::optional<OvercurrentChannelOverride>& channelOverride,
    const comtrade::ScalingConfig* activeScaling = nullptr);

// The phase currents (A, B, C) and 3I0 at an instant.
std::vector<PhaseCurrent> currentsAt(const OvercurrentCurrents& currents, double timeMs);
double residualCurrentAt(const OvercurrentCurrents& currents, double timeMs);

// Evaluation instant: the tab time, else inception + 2 cycles, else the
// middle sample's time. Nothing for an empty recording.
std::optional<double> overcurrentEvaluationTime(std::span<const double> timestamps,
                                                std::optional<double> tabTimeMs,
                                                std::optional<double> inceptionMs,
                                                double frequency);

// Index of the value nearest the instant, scanning forward and stopping past
// the best match.
size_t nearestIndexForward(std::span<const double> timestamps, double timeMs);

// First change of a status channel from its normal state to the other state;
// nothing when there is none.
std::optional<double> digitalTripTimeMs(std::span<const unsigned char> states,
                                        std::span<const double> timestamps, int normalState);

// Trip moment by the trip source: "none" → none; "current" → the clearance
// when an inception is known; "digital" → the chosen status channel's first
// change from its normal state.
std::optional<double> overcurrentTripTimeMs(const TripSource& source,
                                            const comtrade::Recording& recording,
                                            std::optional<double> inceptionMs,
                                            std::optional<double> clearanceMs);
// Footer text: "Trip: Not configured", "Trip: No event detected",
// "Trip: '<channel>' at <t> ms" or "Trip: Current clearance at <t> ms".
std::string overcurrentTripText(const TripSource& source, const comtrade::Recording& recording,
                                std::optional<double> tripMs);

struct TripValidation {
    std::string verdict;  // "PASS", "SLOW" or "FAST"
    double actualS = 0;
    double expectedS = 0;
    bool instantaneous = false;
    std::string phase;
    int stageIdx = -1;
    double currentRMS = 0;
    double errorPercent = 0;
};

// `currentsAtCheck` are the phase currents at inception + 2 cycles. Nothing
// when the trip precedes the inception or no phase has a picked-up stage.
std::optional<TripValidation> validateTripTime(double inceptionMs, double tripMs,
                                               const std::vector<OvercurrentStage>& phaseStages,
                                               const std::vector<PhaseCurrent>& currentsAtCheck);

// ---- The analysis the tab and the command line share -----------------------

// The stages evaluated at one instant: the phase stages on each phase's
// current, the earth-fault stages on 3I0 (phase "3I0").
struct OvercurrentEvaluation {
    double timeMs = 0;
    std::vector<PhaseStageResult> phases;  // A, B, C
    PhaseStageResult earthFault;
};
OvercurrentEvaluation evaluateOvercurrentAt(const OvercurrentCurrents& currents,
                                            const OvercurrentSettings& settings, double timeMs);

// The trip moment by the trip source, its footer text and, with an
// inception, the check of the trip against the phase stages evaluated at
// inception + 2 cycles.
struct OvercurrentTrip {
    std::optional<double> tripMs;
    std::string text;
    std::optional<TripValidation> validation;
};
OvercurrentTrip overcurrentTrip(const comtrade::Recording& recording,
                                const OvercurrentCurrents& currents,
                                const OvercurrentSettings& settings,
                                std::optional<double> inceptionMs, std::optional<double> clearanceMs,
                                double frequency);

struct OvercurrentInputs {
    std::optional<double> inceptionMs;  // the effective fault window
    std::optional<double> clearanceMs;
    std::optional<double> atMs;  // the tab's time (the viewer cursor)
};

struct OvercurrentAnalysis {
    std::optional<OvercurrentCurrents> currents;  // none: no three current channels
    std::optional<OvercurrentEvaluation> evaluation;
    OvercurrentTrip trip;
};

// Currents, evaluation at the evaluation instant and the trip check. The
// tab computes the currents once on a worker and re-evaluates them as its
// time moves; both go through the functions above.
OvercurrentAnalysis analyzeOvercurrent(const comtrade::Recording& recording,
                                       const OvercurrentSettings& settings,
                                       const OvercurrentInputs& inputs,
                                       const comtrade::ScalingConfig* activeScaling = nullptr);

}  // namespace velmor::protection
