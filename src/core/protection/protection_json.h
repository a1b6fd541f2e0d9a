#pragma once

// JSON forms of the protection analyses (distance, fault location,
// differential, directional, overcurrent) for the command-line tool's
// `analyze --protection` output. Numbers that are not finite are written as
// null (JSON has no NaN or infinity).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/differential.h"
#include "core/protection/directional.h"
#include "core/protection/distance.h"
#include "core/protection/fault_location.h"
#include "core/protection/overcurrent.h"
#include "core/protection/two_ended_location.h"

namespace velmor::protection {

using ProtectionJson = nlohmann::ordered_json;

// The inputs detected elsewhere: the effective fault window (inception < 0
// when none) and the classifier's fault code ("SLG-A" … "3-Phase").
struct ProtectionJsonInputs {
    double inceptionMs = -1;
    double clearanceMs = -1;
    std::optional<std::string> faultCode;
    std::optional<double> atMs;  // an explicit instant (the tabs' cursor)
    FaultLocationSettings lineSettings = DEFAULT_FAULT_LOCATION_SETTINGS;
    DistanceProtectionSettings distanceSettings = DEFAULT_SETTINGS;
    OvercurrentSettings overcurrentSettings;
    TwoEndedSettings twoEndedSettings;
};

// Copies the instrument-transformer ratios the recording states into the
// distance and fault-location settings, as the viewer does when it opens a
// recording; a recording without ratios leaves the settings' own.
void applyRecordingRatios(const comtrade::ScalingConfig& scaling, ProtectionJsonInputs& in);

// Applies the members present in a partial `FaultLocationSettings` object.
// Returns an error message for an unknown member, a value of the wrong type
// or an unknown choice ("" on success); `out` is unchanged on error.
std::string applyFaultLocationSettingsJson(const nlohmann::json& json, FaultLocationSettings& out);

ProtectionJson distanceJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);
ProtectionJson faultLocationJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);
// Both line ends' location ("available" false with a "reason" when the
// recording does not hold them).
ProtectionJson twoEndedJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);
ProtectionJson differentialJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);
ProtectionJson directionalJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);
ProtectionJson overcurrentJson(const comtrade::Recording& recording, const ProtectionJsonInputs& in);

// {"distance", "faultLocation", "differential", "directional", "overcurrent"}.
ProtectionJson protectionAnalysisJson(const comtrade::Recording& recording,
                                      const ProtectionJsonInputs& in);

ProtectionJson toJson(const FaultLocationSummary& s);
ProtectionJson toJson(const DirectionalDecision& d);
ProtectionJson toJson(const WindowVerdict& v);
ProtectionJson toJson(const ResidualQuantities& q);
ProtectionJson toJson(const EarthingInference& e);
ProtectionJson toJson(const DifferentialSummary& s);
ProtectionJson toJson(const InrushAssessment& a);
ProtectionJson toJson(const PhaseStageResult& r);

}  // namespace velmor::protection
