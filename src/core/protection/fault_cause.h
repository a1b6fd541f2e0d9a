#pragma once

// Fault cause classification (lightning, animal contact, tree contact, cable
// failure) from a handful of waveform features: the Barrera rule sets
// (waveform-only and timestamp-enhanced) and three extended cable rules.
// Nothing throws; a feature that cannot be measured is absent (null), and a
// condition on an absent feature fails.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/protection/fault_timing.h"

namespace velmor::protection {

struct FaultEvidence;

struct CauseFeatures {
    std::optional<double> fipa;     // deg
    std::optional<double> deltaV;   // pu
    std::optional<double> deltaVn;  // pu
    std::optional<double> deltaI;   // pu
    std::optional<double> deltaIn;  // pu
    std::optional<double> v0;       // pu
    std::optional<double> i0;       // pu
    std::optional<double> vArc;     // pu
    std::optional<double> date;     // day of year, 1 = 1 January
    std::optional<double> time;     // hour of day
    bool operator==(const CauseFeatures&) const = default;
};

struct CauseCondition {
    std::string feature;
    std::string op;  // ">", ">=", "<", "<="
    double threshold = 0;
};

struct CauseRule {
    std::string id;
    std::string cause;
    std::vector<CauseCondition> conditions;
};

struct FaultCauseResult {
    std::string label;        // "lightning", "animal-contact", ... "unknown"
    std::string displayName;  // "Lightning", ... "Unknown"
    std::string confidence;   // "high", "moderate", "low", "none"
    std::string method;       // "barrera-timestamp", "barrera-waveform", "extended", "none"
    CauseFeatures features;
    std::vector<std::string> rulesFired;
    std::string reasoning;
};

extern const std::vector<CauseRule> BARRERA_WAVEFORM_RULES;
extern const std::vector<CauseRule> BARRERA_TIMESTAMP_RULES;

// The feature's value by its name ("fipa", "deltaV", ...); absent for an
// unknown name.
std::optional<double> causeFeature(const CauseFeatures& features, std::string_view name);

// Features from the evidence's phase comparison rows and the samples.
// `voltageChannels` / `currentChannels` are positions (A, B, C) into `analog`,
// -1 where none. `startTimeMs` is the recording start (wall-clock values held
// as UTC milliseconds since 1970). With no clearance (-1) the fault window
// runs from the inception to the last sample.
CauseFeatures extractCauseFeatures(const FaultEvidence& evidence,
                                   const std::vector<std::span<const double>>& analog,
                                   std::span<const double> timestamps, double frequency,
                                   const FaultTiming& timing,
                                   const std::array<int, 3>& voltageChannels,
                                   const std::array<int, 3>& currentChannels,
                                   const std::vector<std::string>& faultedPhases,
                                   std::optional<double> startTimeMs);
CauseFeatures extractCauseFeatures(const FaultEvidence& evidence,
                                   const std::vector<std::vector<double>>& analog,
                                   std::span<const double> timestamps, double frequency,
                                   const FaultTiming& timing,
                                   const std::array<int, 3>& voltageChannels,
                                   const std::array<int, 3>& currentChannels,
                                   const std::vector<std::string>& faultedPhases,
                                   std::optional<double> startTimeMs);

// `grounding` accepts a grounding id ("solidly", "low-z", "high-z",
// "compensated", "ungrounded") or the matching evidence label ("Solidly
// Grounded", ...); anything else leaves the V_0 thresholds unadjusted.
FaultCauseResult classifyFaultCause(const CauseFeatures& features,
                                    std::optional<double> durationMs, std::optional<double> frequency,
                                    std::string_view grounding,
                                    std::optional<double> sampleRateHz);

// The grounding id of an id or an evidence label; empty when none matches.
std::string groundingIdOf(std::string_view grounding);

}  // namespace velmor::protection
