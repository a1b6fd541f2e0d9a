#pragma once

// Single-ended fault location: six algorithms (reactance, Takagi, modified
// Takagi, Eriksson, Novosel, radial) evaluated per sample of the fault
// window, their robust summaries, and the tab's automatic choices (loop,
// window, selected algorithm, distance axis, length unit). Distances are per
// unit of the line (0 = relay, 1 = remote end) unless multiplied by the line
// length.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/complex.h"
#include "core/comtrade/recording.h"
#include "core/protection/distance.h"
#include "core/protection/two_ended_settings.h"

namespace velmor::protection {

struct SourceImpedancePart {
    double mag = 0;
    double angle = 80;
    bool operator==(const SourceImpedancePart&) const = default;
};
struct SourceImpedance {
    SourceImpedancePart zsLocal;
    SourceImpedancePart zsRemote;
    bool operator==(const SourceImpedance&) const = default;
};

struct FaultLocationChannels {
    int va = -1, vb = -1, vc = -1, ia = -1, ib = -1, ic = -1;  // 1-based when overridden
    bool operator==(const FaultLocationChannels&) const = default;
};

struct FaultLocationOverrides {
    bool faultInceptionMs = false;
    bool faultClearanceMs = false;
    bool faultType = false;
    bool selectedLoop = false;
    bool channels = false;
    bool operator==(const FaultLocationOverrides&) const = default;
};

struct FaultLocationSettings {
    double z1Mag = 10, z1Angle = 80;
    double z0Mag = 30, z0Angle = 75;
    double lineLength = 0;
    std::string lineLengthUnit = "km";            // "km" or "miles"
    std::string impedanceInputMode = "z-polar";   // "z-polar", "rx-per-unit", "x1-angle"
    std::optional<double> x1Total;
    std::optional<double> r1, x1, r0, x0;         // ohms per length unit
    std::string k0InputMode = "z1z0";             // "z1z0", "k0-direct", "re-xe-ratio"
    std::optional<double> k0Mag, k0Angle;
    std::optional<double> reRl, xeXl;
    std::string groundLoopMethod = "standard";    // or "phase-only"
    std::string z1Reference = "secondary";        // or "primary"
    double ctPrimary = 1000, ctSecondary = 1;
    double vtPrimary = 110000, vtSecondary = 110;
    double faultInceptionMs = -1, faultClearanceMs = -1;
    std::optional<std::string> faultType;         // "SLG-A" … "3-Phase"
    LoopId selectedLoop = "AG";
    FaultLocationChannels channels;
    FaultLocationOverrides overrides;
    double prefaultCycles = 2;                    // 0.5 to 10
    std::string selectedAlgorithm = "reactance";
    std::optional<SourceImpedance> sourceImpedance;
    std::string voltageMode = "phase-neutral";    // or "line-to-line"
    // How well the line data are known: each result's patrol range spans
    // the medians with |Z1| and |Z0| anywhere within these (per cent).
    double z1TolerancePercent = 5;
    double z0TolerancePercent = 15;
    // The "Two-ended" algorithm (both line ends in one recording).
    TwoEndedSettings twoEnded;
    bool operator==(const FaultLocationSettings&) const = default;
};

inline const FaultLocationSettings DEFAULT_FAULT_LOCATION_SETTINGS{};

struct FaultLocationResult {
    std::vector<double> distance, distancePU, faultResistance, timeMs;
    // 1 where the sample was evaluated (inside the window and past every
    // guard); rejected samples keep distance 0 and carry no distance.
    std::vector<unsigned char> evaluated;
    bool converged = true;  // Novosel only
    int iterations = 0;     // Novosel only
};

struct FaultLocationSummary {
    double meanDistance = 0;
    double medianDistance = 0;
    double stdDevDistance = 0;  // 1.4826 × median absolute deviation
    double meanFaultResistance = 0;
    size_t sampleCount = 0;
    std::string confidence = "low";  // "high", "medium", "low"
};

// Fault code from a classification text and its phases (letters A, B, C in
// any form, e.g. "AB" or "A,B"); nothing when the text is not recognised.
std::optional<std::string> parseFaultClassification(std::string_view type, std::string_view phases);
LoopId faultTypeToLoop(const std::string& code);
// Display label of a fault code ("SLG A-G", "DLG AB-G", "3-Phase", ...).
std::string faultCodeLabel(const std::string& code);

struct DlgLoopChoice {
    LoopId loop;
    std::string reason;
};
// For "DLG-AB" / "DLG-BC" / "DLG-CA": the phase-phase loop of the two
// faulted phases (see `dlgPhasePhaseLoop`), with the reason and the two
// phases' current magnitudes.
std::optional<DlgLoopChoice> chooseDlgLoop(const std::string& code, double iaMag, double ibMag,
                                           double icMag);

struct K0Inputs {
    double z0Mag = 30, z0Angle = 75;
    std::optional<double> k0Mag, k0Angle;
    std::optional<double> reRl, xeXl;
};
ComplexValue convertK0Input(const std::string& mode, double z1Mag, double z1AngleDeg,
                            const K0Inputs& inputs);

struct ZPolar {
    double mag = 0;
    double angle = 0;
};
ZPolar rxToZPolar(double r, double x, double length);
double x1AngleToZMag(double x1, double angleDeg);

// Applies the impedance entry mode to z1Mag/z1Angle/z0Mag/z0Angle.
void applyImpedanceEntry(FaultLocationSettings& settings);

// Converts lineLength and the per-length r1, x1, r0, x0 to another unit.
void convertLineLengthUnit(FaultLocationSettings& settings, const std::string& newUnit);
// "km", "mi" or "p.u." (no length).
std::string distanceUnitLabel(const FaultLocationSettings& settings);

// The instants at which the classifier is asked for the fault code, in
// order, until one parses: inception + 1 cycle, then (when the clearance is
// > 0) every cycle from inception + 2 cycles up to min(inception + 20
// cycles, clearance).
std::vector<double> faultCodeProbeTimes(double inceptionMs, double clearanceMs, double frequency);

// The "SCALED IMPEDANCE" box (secondary reference, factor differing from 1
// by more than 0.01): "Effective Z₁: <x.xx> Ω (primary)" (or "Effective X₁:
// …" in x1-angle mode) and "zScale: <x.xx>". Nothing when not shown.
struct ScaledImpedanceNotice {
    std::string effective;
    std::string scale;
};
std::optional<ScaledImpedanceNotice> scaledImpedanceNotice(const FaultLocationSettings& settings,
                                                           double impedanceScale);
// The warning shown with a primary reference over secondary data when the
// factor exceeds 1.01 (empty when not shown).
std::string primaryReferenceWarning(const FaultLocationSettings& settings, bool dataPrimary,
                                    double impedanceScale);

struct FaultWindow {
    double inceptionMs = 0;
    double clearanceMs = 0;
};

FaultLocationResult computeFaultDistance(const ImpedanceLocus& locus, double z1Mag,
                                         double z1AngleDeg, double lineLength);
FaultLocationResult computeRadialFaultDistance(const ImpedanceLocus& locus, double z1Mag,
                                               double lineLength);
FaultLocationResult computeTakagiFaultLocation(const ComplexSeries& v, const ComplexSeries& i,
                                               analysis::Complex iPre, analysis::Complex z1,
                                               std::span<const double> times, FaultWindow window);
FaultLocationResult computeModifiedTakagiFaultLocation(const ComplexSeries& v,
                                                       const ComplexSeries& i,
                                                       const ComplexSeries& i0,
                                                       analysis::Complex z1,
                                                       std::span<const double> times,
                                                       FaultWindow window);
FaultLocationResult computeErikssonFaultLocation(const ComplexSeries& v, const ComplexSeries& i,
                                                 analysis::Complex iPre, analysis::Complex z1,
                                                 analysis::Complex zsLocal,
                                                 analysis::Complex zsRemote,
                                                 std::span<const double> times, FaultWindow window,
                                                 std::optional<double> guess = std::nullopt);
FaultLocationResult computeNovoselFaultLocation(const ComplexSeries& v1, const ComplexSeries& i1,
                                                analysis::Complex z1, analysis::Complex zsLocal,
                                                analysis::Complex zsRemote,
                                                std::span<const double> times, FaultWindow window,
                                                int maxIterations = 20);

// Median, mean, robust sigma and confidence over the evaluated samples with a
// finite distance, restricted to [inception, clearance] when inception ≥ 0
// and clearance > inception.
FaultLocationSummary computeFaultLocationSummary(const FaultLocationResult& result,
                                                 double inceptionMs, double clearanceMs,
                                                 double lineLength);

struct FaultLocationAlgorithmInfo {
    std::string id;  // "reactance", "takagi", "modifiedTakagi", "eriksson", "novosel", "radial"
    std::string label;
    std::string color;
};
extern const std::vector<FaultLocationAlgorithmInfo> FAULT_LOCATION_ALGORITHMS;

// The stretch of line a crew patrols: the lowest and highest median distance
// (in the line's unit, per unit without a length) over the nominal line data
// and the four corners |Z1| × (1 ± z1 tolerance), |Z0| × (1 ± z0 tolerance).
// The distance is monotonic in both magnitudes, so the corners bound it.
struct PatrolRange {
    double low = 0;
    double high = 0;
};

struct AlgorithmOutcome {
    FaultLocationAlgorithmInfo info;
    bool available = false;
    std::string reason;  // why unavailable
    FaultLocationResult result;
    FaultLocationSummary summary;
    std::optional<PatrolRange> patrolRange;  // nothing without samples
};

// "patrol range <low>–<high> <unit>" (3 decimals), shown beside the median.
std::string formatPatrolRange(const PatrolRange& range, const std::string& unit);

// Values detected from the recording (the classifier's code is an input).
struct FaultLocationAutoInputs {
    double inceptionMs = -1;
    double clearanceMs = -1;
    std::optional<std::string> faultCode;
};

struct FaultLocationAnalysis {
    bool channelsAvailable = false;
    std::string voltageMode = "phase-neutral";
    std::optional<std::string> faultCode;
    LoopId autoLoop = "AG";
    std::string autoLoopReason;
    LoopId loop = "AG";
    double inceptionMs = -1;
    double clearanceMs = -1;
    double ctRatio = 1, vtRatio = 1;
    double zScale = 1;          // brings loop voltages to primary volts
    double impedanceScale = 1;  // applied to the entered (secondary) Z1, Z0 and source Z
    double instrumentScale = 1; // (vtPrimary/vtSecondary)/(ctPrimary/ctSecondary)
    double z1Used = 0;          // primary ohms
    bool dataPrimary = true;
    ComplexValue k0;
    std::optional<ImpedanceLocus> locus;  // of the measured loop, primary ohms
    std::vector<AlgorithmOutcome> algorithms;
    std::string selectedAlgorithm = "reactance";
    std::optional<std::pair<double, double>> distanceAxis;  // nothing = automatic
    std::string unitLabel = "p.u.";
};

inline constexpr const char* FAULT_LOCATION_MISSING_CHANNELS_TEXT =
    "Could not auto-detect 3-phase V+I channels. Open settings to select channels manually.";

FaultLocationAnalysis analyzeFaultLocation(const comtrade::Recording& recording,
                                           const FaultLocationSettings& settings,
                                           const FaultLocationAutoInputs& autoInputs);

// Selected algorithm: the preferred one when available, else the first
// available of Takagi, modified Takagi, Eriksson, Novosel, reactance, radial.
std::string chooseSelectedAlgorithm(const std::vector<AlgorithmOutcome>& algorithms,
                                    const std::string& preferred);

std::optional<std::pair<double, double>> faultLocationDistanceAxis(
    const std::vector<AlgorithmOutcome>& algorithms, FaultWindow window, double lineLength);

}  // namespace velmor::protection
