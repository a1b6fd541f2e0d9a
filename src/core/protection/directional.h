#pragma once

// Directional decisions: an operating current compared in angle with a
// polarising voltage rotated by a relay characteristic angle (RCA). Phase
// faults use the quadrature (90°) connection, earth faults the residual
// quantities (optionally the wattmetric principle), and an optional
// negative-sequence decision. Also the earthing-type inference that picks
// the earth-fault RCA.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"

namespace velmor::protection {

using analysis::Phasor;

// (−180, 180]: remainder by 360, +360 when ≤ −180, −360 when above 180.
double wrapAngle(double deg);

struct DirectionalDecision {
    std::string direction = "INDETERMINATE";  // "FORWARD", "REVERSE", "INDETERMINATE"
    double directionalAngle = 0;  // ∠I − ∠V
    double relativeAngle = 0;     // directional angle − RCA
    double torque = 0;
    double marginPercent = 0;
    double rcaDeg = 0;
    Phasor operateCurrent;
    Phasor polariseVoltage;
    std::vector<std::string> warnings;
};

inline constexpr double DEFAULT_MIN_MARGIN = 20;

DirectionalDecision evaluateDirection(const Phasor& operate, const Phasor& polarise, double rcaDeg,
                                      double minMarginPercent = DEFAULT_MIN_MARGIN);

struct DirectionPoint {
    double timeMs = 0;
    std::string direction;
    double directionalAngle = 0;
    double torque = 0;
    double marginPercent = 0;
};

// One decision per cycle (or `stepMs`) from the first time + one cycle to the
// last; more than 500 points are thinned to 500.
std::vector<DirectionPoint> scanDirection(std::span<const double> operate,
                                          std::span<const double> polarise,
                                          std::span<const double> timestamps, double frequency,
                                          double rcaDeg, std::optional<double> stepMs = std::nullopt);

// Wattmetric rule: every point with |torque| > 0.01 takes the sign of its
// torque (positive → "FORWARD").
void applyWattmetricDirection(std::vector<DirectionPoint>& points);

struct WindowVerdict {
    std::string direction = "INDETERMINATE";
    int forwardCount = 0, reverseCount = 0, indeterminateCount = 0, totalCycles = 0;
    double percentage = 0;
    double meanAngle = 0;
    double meanMargin = 0;
    bool isLowConfidence = true;
};
WindowVerdict summariseDirection(const std::vector<DirectionPoint>& points, double startMs,
                                 double endMs);

struct ThreePhaseSamples {
    std::span<const double> va, vb, vc, ia, ib, ic;
};

// Quadrature connection over a window: A with VB − VC, B with VC − VA, C with
// VA − VB; all phases' points pooled into one verdict.
WindowVerdict phaseFaultWindowVerdict(const ThreePhaseSamples& s, std::span<const double> timestamps,
                                      double frequency, double rcaDeg, double startMs, double endMs);

struct PhaseFaultInstant {
    DirectionalDecision a, b, c;
    std::string overall;
};
PhaseFaultInstant phaseFaultDirectionAt(const Phasor& va, const Phasor& vb, const Phasor& vc,
                                        const Phasor& ia, const Phasor& ib, const Phasor& ic,
                                        double rcaDeg);

// Earth-fault verdict: polarising −3V0 (the negated sum of the phase
// voltages), operating the residual channel when given, else the sum of the
// phase currents. Currents count positive out of the busbar into the
// protected line, the convention the phase-fault elements use; with it a
// forward earth fault draws 3I0 from the zero-sequence source behind the relay,
// so 3I0 ≈ −3V0 / Z0source and lies near −3V0 rotated by the source angle — the
// earth RCAs (0° … −60°) are stated against −3V0, as on directional earth-fault
// relays, and the negative-sequence element likewise uses −V2. With
// `wattmetric` (the Petersen preset) every point with |torque| > 0.01 takes
// the sign of its torque, i.e. of the zero-sequence active power flowing back
// toward the busbar, which is positive on the faulted feeder.
WindowVerdict earthFaultWindowVerdict(const ThreePhaseSamples& s,
                                      std::optional<std::span<const double>> residualCurrent,
                                      std::span<const double> timestamps, double frequency,
                                      double rcaDeg, bool wattmetric, double startMs, double endMs);

struct ZeroSeqImpedance {
    double magnitude = 0;
    double angleDeg = 0;
    double r = 0;
    double x = 0;
};

struct ResidualQuantities {
    Phasor residualVoltage;  // 3V0
    Phasor residualCurrent;  // 3I0
    Phasor zeroSeqVoltage;   // V0
    Phasor zeroSeqCurrent;   // I0
    ZeroSeqImpedance zeroSeqImpedance;
    double zeroSeqActivePower = 0;
    double zeroSeqReactivePower = 0;
    DirectionalDecision decision;
};

// `residual` is a residual-current channel's phasor, taken as 3I0 (the
// channel records Ia + Ib + Ic), so I0 is a third of it. The
// reported impedance and powers are the plain V0/I0 and V0·conj(I0) in the
// measuring direction; the decision polarises with −3V0 (see above), so the
// wattmetric decision is FORWARD when P0 is negative.
ResidualQuantities computeResidualQuantities(const Phasor& va, const Phasor& vb, const Phasor& vc,
                                             const Phasor& ia, const Phasor& ib, const Phasor& ic,
                                             std::optional<Phasor> residual, double earthRcaDeg,
                                             bool wattmetric);

struct EarthingInference {
    std::string earthingType;  // "solidly_earthed", "resistance_earthed", "petersen_coil", "insulated_neutral"
    std::string presetId;
    double rcaDeg = 0;
    std::string confidence;  // "HIGH", "MODERATE", "LOW"
    std::vector<std::string> alternatives;
    std::vector<std::string> evidence;
    int scores[4] = {0, 0, 0, 0};  // solidly, resistance, Petersen, insulated
};
// Needs a finite Z0 and V0 ≥ 1; the largest phase voltage and current at the
// same instant give the displacement and earth-current percentages.
std::optional<EarthingInference> inferEarthingType(const ResidualQuantities& residual,
                                                   double largestPhaseVoltage,
                                                   double largestPhaseCurrent);

struct NegativeSequenceDirection {
    std::string direction = "INDETERMINATE";
    Phasor v2, i2;
    double angle = 0;  // ∠I2 − ∠(−V2)
    double signalStrength = 0;
    std::vector<std::string> warnings;
};
NegativeSequenceDirection negativeSequenceDirection(const Phasor& va, const Phasor& vb,
                                                    const Phasor& vc, const Phasor& ia,
                                                    const Phasor& ib, const Phasor& ic);

// A computed signal of template `directional_angle` or `directional_torque`
// gives a decision at the instant: `evaluateDirection` of its first (current)
// and second (voltage) source phasors with its `rca` parameter (30 when
// absent). Nothing when no such signal (or no usable source) exists.
std::optional<DirectionalDecision> computedSignalDirection(
    const comtrade::Recording& recording, const std::vector<comtrade::ComputedSignal>& computed,
    double timeMs);

// Without the six phase channels: a `zero_seq_active_power_2ch` signal gives
// `evaluateDirection` of its second source (the residual current) against its
// negated first (the residual voltage), with the earth RCA.
std::optional<DirectionalDecision> zeroSequencePowerSignalDirection(
    const comtrade::Recording& recording, const std::vector<comtrade::ComputedSignal>& computed,
    double timeMs, double earthRcaDeg);

struct RcaPreset {
    std::string id;
    std::string label;
    double rcaDeg = 0;
    std::string description;
};
extern const std::vector<RcaPreset> PHASE_FAULT_RCA_PRESETS;
extern const std::vector<RcaPreset> EARTH_FAULT_RCA_PRESETS;
inline constexpr const char* DEFAULT_PHASE_RCA_PRESET = "90-30";
inline constexpr const char* DEFAULT_EARTH_RCA_PRESET = "solidly_earthed_dist";
const RcaPreset* findRcaPreset(const std::vector<RcaPreset>& presets, const std::string& id);
// Custom RCA entry: clamped to −95…95 (unparsable text gives 0).
double parseCustomRca(const std::string& text);

// --- the directional tab and `analyze --protection` ------------------------

// The directional tab's choices, kept with the recording's view state.
struct DirectionalSettings {
    std::string mode;  // "phase", "earth"; empty: earth with a residual channel, else phase
    std::string phasePreset = DEFAULT_PHASE_RCA_PRESET;
    double phaseCustomRca = 30;
    // The earth-fault preset the user picked; none: the inferred earthing
    // type's preset (the default preset when nothing can be inferred).
    std::optional<std::string> earthPreset;
    double earthCustomRca = 0;
    bool negativeSequence = false;
    // Six positions (VA, VB, VC, IA, IB, IC), −1 for none; empty: auto-detected.
    std::vector<int> channelOverride;
    // Set when the tab is first shown (the fault window, else the whole
    // recording); later only the user changes it.
    std::optional<std::pair<double, double>> window;

    bool operator==(const DirectionalSettings&) const = default;
};

// The six phase channels (VA, VB, VC, IA, IB, IC; −1 for none) and the
// residual current channel (−1 for none).
struct DirectionalChannels {
    std::array<int, 6> phases{-1, -1, -1, -1, -1, -1};
    int residual = -1;
    bool autoDetected = true;  // false when the user's override is in force
    bool complete() const;
};
// The override when it names six entries, else auto-detection.
DirectionalChannels directionalChannels(const std::vector<comtrade::AnalogChannel>& channels,
                                        const std::vector<int>& channelOverride);

struct DirectionalInputs {
    DirectionalChannels channels;
    double startMs = 0, endMs = 0;
    std::optional<double> atMs;  // the instant; absent: the middle of the window
    double phaseRcaDeg = 30;
    std::optional<std::string> earthPreset;  // absent: inferred
    double earthCustomRca = 0;
    // Display factor per analog position (1 when absent): samples are read
    // as raw × factor, so inverted channels count the other way.
    std::map<int, double> factors;
    bool negativeSequence = true;
};

struct DirectionalAnalysis {
    DirectionalChannels channels;
    bool complete = false;  // the six phase channels are there
    double startMs = 0, endMs = 0, atMs = 0;
    double phaseRcaDeg = 30;
    WindowVerdict phaseWindow;
    std::string earthPreset;
    double earthRcaDeg = 0;
    bool earthAuto = true;  // the preset is the inferred one
    bool wattmetric = false;
    WindowVerdict earthWindow;
    std::optional<PhaseFaultInstant> phaseAt;
    std::optional<ResidualQuantities> residualAt;
    std::optional<EarthingInference> earthing;
    std::optional<NegativeSequenceDirection> negativeSequence;
    // The earth decision at the instant: the residual quantities' decision,
    // or (without six channels) the two-channel zero-sequence power signal's.
    std::optional<DirectionalDecision> earthAt;
    // A `directional_angle` / `directional_torque` signal's decision.
    std::optional<DirectionalDecision> computedAt;
};

// The whole assessment for the tab and the command line.
DirectionalAnalysis analyzeDirectional(const comtrade::Recording& recording,
                                       const std::vector<comtrade::ComputedSignal>& computed,
                                       const DirectionalInputs& inputs);

}  // namespace velmor::protection
