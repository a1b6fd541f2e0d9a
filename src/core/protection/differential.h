#pragma once

// Transformer / line differential evaluation: per-phase differential
// (operate) and bias (restraint) currents from two or three windings with
// optional ratio, vector-group and zero-sequence compensation; comparison
// with a relay bias characteristic; event classification; channel pairing;
// and the transformer-inrush assessment.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"
#include "core/protection/relay.h"

namespace velmor::protection {

struct PhaseConfig {
    std::string phase;  // "A", "B", "C" or "P<row>"
    std::optional<int> hvChannelIndex;
    std::optional<int> lvChannelIndex;
    // Absent: two windings. Present (index or none): a third winding row.
    std::optional<std::optional<int>> tvChannelIndex;
    bool operator==(const PhaseConfig&) const = default;
};

struct PrecomputedPair {
    std::string phase;
    std::optional<int> diffIndex;
    std::optional<int> biasIndex;
    bool operator==(const PrecomputedPair&) const = default;
};

struct DifferentialResult {
    std::string phase;
    std::vector<double> idiffRms, ibiasRms, hvRms, lvRms;
    std::optional<std::vector<double>> tvRms;
};

struct SchneiderPreset {
    double Is1 = 0.2, K1 = 0.3, Is2 = 1, K2 = 0.8;  // K as fractions
    bool operator==(const SchneiderPreset&) const = default;
};
struct SelPreset {
    double O87P = 0.3, SLP1 = 25, SLP2 = 70, IRS1 = 6, U87P = 10;
    bool operator==(const SelPreset&) const = default;
};
inline const SchneiderPreset DEFAULT_SCHNEIDER_PRESET{};
inline const SelPreset DEFAULT_SEL_PRESET{};

// The legacy preset builders (K1, K2 as fractions).
std::vector<CharacteristicSegment> schneiderPresetToSegments(const SchneiderPreset& p);
std::vector<CharacteristicSegment> selPresetToSegments(const SelPreset& p);

struct RelaySettings {
    bool showCurve = true;
    std::vector<CharacteristicSegment> segments = schneiderPresetToSegments(DEFAULT_SCHNEIDER_PRESET);
    std::optional<std::vector<RelayThreshold>> thresholds;
    std::string curveMode = "custom";  // or a relay definition id (legacy: "schneider", "sel")
    std::optional<RelayValues> presetValues = RelayValues{};
    std::optional<SchneiderPreset> schneiderPreset = DEFAULT_SCHNEIDER_PRESET;
    std::optional<SelPreset> selPreset = DEFAULT_SEL_PRESET;
    bool operator==(const RelaySettings&) const = default;
};
inline const RelaySettings DEFAULT_RELAY_SETTINGS{};

struct TransformerSettings {
    bool enabled = false;
    double ratedMVA = 100, hvKV = 400, lvKV = 132;
    std::string vectorGroup = "Yy0";
    std::string compensateSide = "auto";  // "auto", "hv", "lv"
    bool zeroSeqFilterHV = false, zeroSeqFilterLV = false;
    std::optional<double> tvKV;
    std::optional<std::string> tvVectorGroup;
    std::optional<bool> zeroSeqFilterTV;
    bool operator==(const TransformerSettings&) const = default;
};
inline const TransformerSettings DEFAULT_TRANSFORMER_SETTINGS{};

struct TripSignalSettings {
    std::vector<int> selectedChannels;
    bool operator==(const TripSignalSettings&) const = default;
};

struct DifferentialSettings {
    RelaySettings relaySettings;
    TransformerSettings transformerSettings;
    double biasFactor = 0.5;
    std::string polarityMode = "subtract";  // "subtract" (I1 − I2) or "add" (I1 + I2)
    std::optional<std::string> biasMethod;  // "sum" when absent, or "max"
    std::vector<PhaseConfig> phaseConfigs;
    TripSignalSettings tripSignals;
    bool operator==(const DifferentialSettings&) const = default;
};
inline const DifferentialSettings DEFAULT_DIFFERENTIAL_SETTINGS{};

struct VectorGroupOption {
    std::string value;
    std::string shift;
};
extern const std::vector<VectorGroupOption> VECTOR_GROUP_OPTIONS;

using Matrix3 = std::array<std::array<double, 3>, 3>;
struct VectorGroupCompensation {
    Matrix3 matHV;
    Matrix3 matLV;
    bool hasShift = false;
    double angle = 0;
};
VectorGroupCompensation getVectorGroupCompensation(const std::string& group);

struct ZeroSeqDefaults {
    bool zeroSeqFilterHV = false;
    bool zeroSeqFilterLV = false;
};
ZeroSeqDefaults getZeroSeqDefaults(const std::string& group);
bool needsThreePhaseCompensation(const TransformerSettings& transformer);

struct Taps {
    double tapHV = 1, tapLV = 1;
    std::optional<double> tapTV;
};
Taps computeTaps(double mva, double hvKV, double lvKV, std::optional<double> tvKV = std::nullopt);

struct DifferentialInputs {
    double biasFactor = 0.5;
    std::string polarity = "subtract";
    double tapHV = 1, tapLV = 1, tapTV = 1;
    std::string biasMethod = "sum";
};

DifferentialResult computeDifferentialPhasors(std::span<const double> hv, std::span<const double> lv,
                                              std::span<const double> timestamps, double frequency,
                                              const DifferentialInputs& in,
                                              std::optional<std::span<const double>> tv = std::nullopt);

struct ThreePhaseCompensation {
    std::string vectorGroup = "Yy0";
    std::string compensateSide = "auto";
    bool zeroSeqFilterHV = false, zeroSeqFilterLV = false;
    std::optional<std::string> tvVectorGroup;
    bool zeroSeqFilterTV = false;
};

// Three complete configurations; nothing when one lacks a channel.
std::optional<std::array<DifferentialResult, 3>> computeDifferentialThreePhase(
    const std::array<PhaseConfig, 3>& configs, const std::vector<std::vector<double>>& analog,
    std::span<const double> timestamps, double frequency, const DifferentialInputs& in,
    const ThreePhaseCompensation& comp);

struct PolarityRecommendation {
    std::string recommended;
    double addRatio = 999;
    double subtractRatio = 999;
};
PolarityRecommendation autoDetectPolarity(std::span<const double> hv, std::span<const double> lv,
                                          std::span<const double> timestamps, double frequency,
                                          const DifferentialInputs& in);

// Threshold Idiff of the characteristic at a bias (0 without segments).
double evaluateCharacteristic(double bias, const std::vector<CharacteristicSegment>& segments);

struct CurvePoints {
    std::vector<double> ibias, idiff;
};
CurvePoints getCharacteristicCurvePoints(const std::vector<CharacteristicSegment>& segments,
                                         double maxBias);

struct DifferentialClassification {
    std::string classification = "indeterminate";  // "internal", "through_fault", "indeterminate"
    std::string confidence = "low";
    std::vector<std::string> reasoning;
    double maxIdiff = 0, maxIbias = 0, maxRatio = 0;
    size_t maxRatioTimeIndex = 0;
};

struct DifferentialSummary {
    double maxIdiff = 0, maxIdiffTimeMs = 0;
    double maxIbias = 0, maxIbiasTimeMs = 0;
    double maxRatio = 0, maxRatioTimeMs = 0;
    double preFaultIdiffAvg = 0, preFaultIbiasAvg = 0;
    DifferentialClassification classification;
};

DifferentialClassification classifyDifferentialFault(
    const DifferentialResult& result, std::span<const double> timestamps,
    const std::optional<std::vector<CharacteristicSegment>>& characteristic = std::nullopt);
DifferentialSummary computeSummaryStats(
    const DifferentialResult& result, std::span<const double> timestamps,
    const std::optional<std::vector<CharacteristicSegment>>& characteristic);

struct DifferentialPair {
    std::string phase;
    int hvIndex = -1;
    int lvIndex = -1;
    std::optional<int> tvIndex;
    std::string confidence;  // "high", "medium", "low"
};
std::vector<DifferentialPair> detectDifferentialPairs(
    const std::vector<comtrade::AnalogChannel>& channels);

std::string computeChannelStem(const std::string& name, char phaseLetter);

struct PrecomputedChannel {
    std::string phase;  // detected, recorded, or "?"
    int index = 0;
    std::string name;
};
struct PrecomputedChannels {
    std::vector<PrecomputedChannel> diffChannels;
    std::vector<PrecomputedChannel> biasChannels;
};
std::optional<PrecomputedChannels> detectPrecomputedChannels(
    const std::vector<comtrade::AnalogChannel>& channels);
std::vector<PrecomputedPair> autoConfigurePrecomputed(const PrecomputedChannels& detected);

RelaySettings migrateRelaySettings(const RelaySettings& settings);

// Choosing a relay type in the characteristic section ("custom" for the
// piecewise-linear editor).
void applyRelayChoice(DifferentialSettings& settings, const std::string& relayId);
// A changed relay setting value recomputes the segments and thresholds.
void applyRelayValue(DifferentialSettings& settings, const std::string& key, double value);

// Taps of the windings: 1 unless compensation is enabled; then `computeTaps`,
// each divided by the CT ratio (primary/secondary) of the side's first
// configured channel when that channel is secondary-recorded with positive
// ratio values.
Taps differentialTaps(const TransformerSettings& transformer,
                      const std::vector<PhaseConfig>& configs,
                      const std::vector<comtrade::AnalogChannel>& channels);

// The phase name of a new row: the next of A, B, C not yet present, else
// "P" followed by the row number (1-based).
std::string nextPhaseName(const std::vector<PhaseConfig>& configs);

// Compute mode over the complete rows: the three-phase compensation when it
// is enabled and needed and exactly three rows are complete, else one
// two- (or three-) winding computation per complete row.
std::vector<DifferentialResult> computeDifferentialResults(
    const comtrade::Recording& recording, const DifferentialSettings& settings);

// "Existing" mode: Idiff and Ibias are the absolute instantaneous values of
// the chosen channels (rows without both channels are ignored).
std::vector<DifferentialResult> precomputedResults(const comtrade::Recording& recording,
                                                   const std::vector<PrecomputedPair>& pairs);

size_t findNearestSampleIndex(std::span<const double> times, double t);
std::vector<size_t> downsampleIndices(size_t n, size_t max);

// Time of the first state change of a status channel (none without change).
std::optional<double> firstStateChangeMs(std::span<const unsigned char> states,
                                         std::span<const double> timestamps);

struct InrushPhase {
    std::string phase;
    double h2Ratio = 0;
    double gapFraction = 0;
    double crestFactor = 0;
    bool gapDetected = false;
    double eventPeak = 0;
    double preFaultPeak = 0;
    double settledH2 = 0;  // NaN when no sample fitted
    bool cleanWithCurrent = false;
};

struct InrushAssessment {
    bool isInrush = false;
    std::string confidence = "none";  // "high", "medium", "low", "none"
    std::vector<InrushPhase> phases;
    std::vector<std::string> evidence;
};

struct InrushChannels {
    std::optional<int> a, b, c;  // 0-based analog positions
};
struct PhaseTiming {
    std::optional<double> inceptionMs;
    std::optional<double> clearanceMs;
};

// Nothing when the event window is shorter than a cycle or no probe fits.
std::optional<InrushAssessment> detectTransformerInrush(
    const std::vector<std::vector<double>>& analog, std::span<const double> timestamps,
    double frequency, double inceptionMs, const InrushChannels& channels,
    std::optional<double> clearanceMs = std::nullopt,
    const std::optional<std::array<PhaseTiming, 3>>& perPhaseTiming = std::nullopt);

}  // namespace velmor::protection
