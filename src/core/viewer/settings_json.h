#pragma once

// JSON forms of the records the view state stores: the distance, overcurrent,
// differential and fault-location settings, the power configuration, and the
// small view records (Y override, custom group, fault-window override).
//
// Field names are the member names. Reading applies only the members that
// are present with the right JSON type onto an existing record, so a record
// stored by an older edition keeps the defaults of the members it lacks.
// Numbers that are not finite are written as null and read as absent.

#include <nlohmann/json.hpp>

#include "core/analysis/power.h"
#include "core/protection/differential.h"
#include "core/protection/distance.h"
#include "core/protection/fault_location.h"
#include "core/protection/overcurrent.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

// A number, or null when it is not finite (JSON has no NaN or infinity).
nlohmann::ordered_json jsonNumberOrNull(double v);
// The member `key` of an object; null when absent or when `j` is no object.
const nlohmann::json* jsonMember(const nlohmann::json& j, const char* key);

nlohmann::ordered_json distanceSettingsToJson(const protection::DistanceProtectionSettings& s);
void readDistanceSettings(const nlohmann::json& json, protection::DistanceProtectionSettings& out);

nlohmann::ordered_json overcurrentSettingsToJson(const protection::OvercurrentSettings& s);
void readOvercurrentSettings(const nlohmann::json& json, protection::OvercurrentSettings& out);

nlohmann::ordered_json differentialSettingsToJson(const protection::DifferentialSettings& s);
void readDifferentialSettings(const nlohmann::json& json, protection::DifferentialSettings& out);

nlohmann::ordered_json faultLocationSettingsToJson(const protection::FaultLocationSettings& s);
void readFaultLocationSettings(const nlohmann::json& json, protection::FaultLocationSettings& out);

nlohmann::ordered_json powerConfigToJson(const analysis::PowerConfig& c);
void readPowerConfig(const nlohmann::json& json, analysis::PowerConfig& out);

nlohmann::ordered_json yOverrideToJson(const YOverride& o);
std::optional<YOverride> yOverrideFromJson(const nlohmann::json& json);

nlohmann::ordered_json customGroupToJson(const CustomGroup& g);
std::optional<CustomGroup> customGroupFromJson(const nlohmann::json& json);

nlohmann::ordered_json faultOverrideToJson(const FaultWindowOverride& o);
std::optional<FaultWindowOverride> faultOverrideFromJson(const nlohmann::json& json);

}  // namespace velmor::viewer
