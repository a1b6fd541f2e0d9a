#pragma once

// JSON forms of the fault timing and classification results (field names as
// in the result types) for the command-line tool's `analyze` output, and the
// readers of partial threshold / fault-identification settings.
//
// Conventions: absent optionals that the result documents as "or null" are
// written as null; those documented as "or absent" are left out. Numbers that
// are not finite are written as null (JSON has no NaN or infinity) — so a
// phase-comparison `changePct` of null means "new" (infinite change).

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"
#include "core/protection/fault_cause.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"

namespace velmor::protection {

using OrderedJson = nlohmann::ordered_json;

OrderedJson faultTimingJson(const FaultTiming& timing);
OrderedJson faultEventsJson(const std::vector<FaultEvent>& events);
OrderedJson digitalEventsJson(const std::vector<DigitalEvent>& events);
OrderedJson faultCauseJson(const FaultCauseResult& cause);
OrderedJson faultEvidenceJson(const FaultEvidence& evidence);
OrderedJson classificationTimelineJson(const ClassificationTimeline& timeline);
OrderedJson faultDetectionThresholdsJson(const FaultDetectionThresholds& thresholds);
OrderedJson faultIdSettingsJson(const FaultIdSettings& settings);

// Applies the members present in `json` (a partial record) onto `out`.
// Returns an error message for a value of the wrong type or an unknown
// choice ("" on success); `out` is left unchanged on error.
std::string applyThresholdsJson(const nlohmann::json& json, FaultDetectionThresholds& out);
std::string applyFaultIdSettingsJson(const nlohmann::json& json, FaultIdSettings& out);

// The thresholds of a settings record: its "analysis" → "faultDetection"
// group applied onto the defaults by `applyThresholdsJson`. A record without
// that group, or with a group `applyThresholdsJson` refuses, gives the
// defaults (a record merged onto the settings defaults always passes).
FaultDetectionThresholds thresholdsFromSettings(const nlohmann::json& settings);

// The fault part of `velmor-cli analyze`: "faultTiming", "channelEvents"
// (per standard channel: {"channel", "events"}), "digitalEvents",
// "classification" (the timeline, or null) and "faultType" (the status-bar
// label; null without a timeline).
OrderedJson faultAnalysisJson(const comtrade::Recording& recording,
                              const FaultDetectionThresholds& thresholds = DEFAULT_FAULT_DETECTION,
                              const FaultIdSettings& settings = DEFAULT_FAULT_ID_SETTINGS);

}  // namespace velmor::protection
