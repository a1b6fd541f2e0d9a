#pragma once

// Fault type classification: phasors at one instant (`classifyFaultType`,
// `classifyFromCurrents`) and a half-cycle scan of the fault window
// (`scanFaultClassification`) that finds evolving faults and explains each
// segment with an evidence record (sequence ratios, angle tests, decision
// trail, confidence, grounding, apparent Z0/Z1, transformer coupling, current
// distortion, earth-fault character).
//
// Guarantees: nothing throws; missing channels, dead signals or an empty scan
// give no timeline (std::nullopt); divisions are guarded (ratios become 0,
// angle tests need magnitudes above their floors). Texts (types, notes,
// decision-trail steps, labels) are the system's fixed wording.

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/analysis/sequence.h"
#include "core/common/angles.h"
#include "core/comtrade/recording.h"
#include "core/protection/fault_cause.h"
#include "core/protection/fault_kind.h"
#include "core/protection/fault_timing.h"

namespace velmor::protection {

using analysis::Phasor;
using analysis::SequenceComponents;

// Name → phasor. The phase of an entry is `phaseLetterOf(name)`.
using PhasorMap = std::map<std::string, Phasor>;

struct FaultClassification {
    FaultKind kind = FaultKind::Unknown;
    std::vector<std::string> phases;  // "A", "B", "C"
    // The display text, e.g. "Single Line-to-Ground (A-G)".
    std::string type() const { return faultKindLabel(kind, phases); }
    bool operator==(const FaultClassification&) const = default;
};

struct LineImpedance {
    double z1Angle = 0;  // degrees
    double k0Mag = 0;
    double k0Angle = 0;  // degrees
};

// The optional inputs of `classifyFaultType`.
struct ClassifyInputs {
    FaultDetectionThresholds thresholds;
    std::optional<PhasorMap> currents;
    std::optional<SequenceComponents> currentSequence;
    std::optional<PhasorMap> preFaultCurrents;
    std::optional<LineImpedance> lineImpedance;
    std::string slgDlgMethod = "phase-comparison";  // or "rf-comparison"
    std::string groundingType = "auto";
    std::vector<std::string> ctSaturatedPhases;
    std::optional<PhasorMap> preFaultVoltages;
    bool residualMeasured = false;
};

// Wraps into (−180, 180].
using common::wrapAngleDegrees;
// "A", "B", "C" or "" from a phasor name ("VA", "IB", "V_C", "PHASE-A" ...).
std::string phaseLetterOf(std::string_view name);

FaultClassification classifyFaultType(const PhasorMap& voltages,
                                      const SequenceComponents& voltageSequence,
                                      const ClassifyInputs& inputs = {});

// Classification without usable voltages.
FaultClassification classifyFromCurrents(
    const PhasorMap& currents, const SequenceComponents& currentSequence,
    const FaultDetectionThresholds& thresholds = DEFAULT_FAULT_DETECTION);

// `classification` (the code) and `type` (the display text) are derived from
// `kind`, `phases` and `character`; logic tests the kind.
struct FaultSegment {
    std::string classification;  // code
    std::vector<std::string> phases;
    std::string type;
    double startMs = 0;
    double endMs = 0;
    int pointCount = 0;
    FaultKind kind = FaultKind::Unknown;
    EarthFaultCharacter character = EarthFaultCharacter::None;
};

struct ScanPoint {
    double timeMs = 0;
    std::string classification;  // code
    std::vector<std::string> phases;
    std::string type;  // display text
    FaultKind kind = FaultKind::Unknown;
};

struct PhaseComparisonRow {
    std::string phase;  // "A", "B", "C", "0"
    double preFault = 0;
    double duringFault = 0;
    double changePct = 0;  // +infinity when the pre-fault value is 0 and the fault value is not
};

struct PhaseComparison {
    std::vector<PhaseComparisonRow> voltages;
    std::vector<PhaseComparisonRow> currents;
};

struct GroundingAssessment {
    std::string label;
    std::string basis;
    std::string confidence;  // "high", "moderate", "low"
};

struct TransformerCoupling {
    bool detected = false;
    std::string coPhasalPair;  // e.g. "AB"
    std::string antiPhase;     // e.g. "C"
    double magnitudeRatio = 0;
};

struct DecisionStep {
    int step = 0;
    std::string test;
    std::string conclusion;
    std::string status;  // "override", "confirmed", "identified", "skipped", "borderline"
};

struct CtSaturationMetric {
    std::string phase;
    double maxH2Ratio = 0;  // %
    std::string status;     // "normal", "ct-saturation", "dc-offset"
};

struct FaultEvidence {
    double i2i1Ratio = 0;
    double i0i1Ratio = 0;
    std::optional<double> v2v1Ratio;
    std::optional<double> v0v1Ratio;
    std::optional<double> i0i2Ratio;
    std::optional<double> fidsAlpha;
    std::optional<std::string> fidsPhase;
    std::optional<double> betaAngle;
    std::string method;
    std::optional<PhaseComparison> phaseComparison;
    GroundingAssessment groundingType;
    std::optional<double> apparentZ0Z1;
    std::optional<std::string> apparentZ0Z1Label;
    double preFaultUnbalancePct = 0;  // a fraction
    std::optional<TransformerCoupling> transformerCoupling;
    std::vector<DecisionStep> decisionTrail;
    double noiseFloorA = 0;
    double confidence = 1;
    std::string confidenceWeakest;
    // secondaryCurrentSeq is always null in this system.
    std::optional<std::vector<CtSaturationMetric>> ctSaturation;
};

struct ClassificationTimeline {
    std::vector<FaultSegment> segments;
    bool isEvolving = false;
    std::vector<ScanPoint> scanPoints;
    double stepMs = 0;
    std::string mode;  // "delta-dual", "delta-v-only", ... "total-i-only"
    std::vector<std::string> notes;
    std::optional<FaultEvidence> evidence;
    std::vector<FaultEvidence> segmentEvidence;
    std::optional<bool> noFaultEvidence;
    std::optional<bool> llReconstructed;
    std::optional<std::vector<std::string>> ctSaturationPhases;
    std::optional<std::vector<CtSaturationMetric>> ctSaturationMetrics;
    std::optional<FaultCauseResult> cause;
};

struct ChannelIndices {
    int va = -1, vb = -1, vc = -1, ia = -1, ib = -1, ic = -1;  // 1-based; ≤ 0 = not chosen
    bool operator==(const ChannelIndices&) const = default;
};

struct ClassificationOptions {
    FaultDetectionThresholds thresholds;
    std::optional<std::string> voltageType;  // "line-to-line", "phase-neutral"
    std::optional<ChannelIndices> channelIndices;
    std::optional<LineImpedance> lineImpedance;
    std::string phaseRotation = "ABC";              // or "ACB"
    std::string slgDlgMethod = "phase-comparison";  // or "rf-comparison"
    std::string groundingType = "auto";
    double ctScale = 1;
    double vtScale = 1;
    std::optional<double> startTime;  // recording start, ms since 1970 (wall clock as UTC)
};

struct FaultIdOverrides {
    bool channels = false;
    bool groundingType = false;
    bool slgDlgMethod = false;
    bool operator==(const FaultIdOverrides&) const = default;
};

struct FaultIdSettings {
    ChannelIndices channels;
    FaultIdOverrides overrides;
    std::string groundingType = "auto";
    std::string phaseRotation = "ABC";
    std::string slgDlgMethod = "phase-comparison";
    std::string voltageType = "auto";
    bool operator==(const FaultIdSettings&) const = default;
};

inline const FaultIdSettings DEFAULT_FAULT_ID_SETTINGS{};

// The label of a grounding option value ("solidly" → "Solidly Grounded"...);
// empty for "auto" or an unknown value.
std::string groundingLabelFor(std::string_view groundingId);

// The tab settings as classification options: channel indices only with the
// channel override, grounding only with its override, rotation only when not
// "ABC", method only with its override, voltage type only when not "auto".
// The other fields come from `base`.
ClassificationOptions classificationOptionsFromSettings(const FaultIdSettings& settings,
                                                        const ClassificationOptions& base = {});

std::optional<ClassificationTimeline> scanFaultClassification(
    const std::vector<std::vector<double>>& analog,
    const std::vector<comtrade::AnalogChannel>& analogChannels, std::span<const double> timestamps,
    double frequency, const FaultTiming& timing, const ClassificationOptions& options = {});

namespace classification_detail {
// Consecutive points with the same code and phases merge; segments with fewer
// than `minPersistence` points are absorbed into the preceding kept segment
// (dropped before the first), and kept segments of the same code and phases
// that meet that way join; with none kept, the single segment with the most
// points (the later on a tie) remains.
std::vector<FaultSegment> mergeScanPoints(const std::vector<ScanPoint>& points, int minPersistence);
}  // namespace classification_detail

// The recording's fault type label: the codes of the non-"Unknown" segments
// joined by " → ", or "Unknown".
std::string faultTypeLabel(const ClassificationTimeline& timeline);

}  // namespace velmor::protection
