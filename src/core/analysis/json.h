#pragma once

// JSON forms of the analysis results (field names as in the result types),
// for the command-line tool and for saving. Absent optionals are written as
// null.

#include <nlohmann/json_fwd.hpp>

#include "core/analysis/channel_detection.h"
#include "core/analysis/harmonics.h"
#include "core/analysis/phasor.h"
#include "core/analysis/power.h"
#include "core/analysis/sequence.h"

namespace velmor::analysis {

void to_json(nlohmann::json& j, const Phasor& p);
void to_json(nlohmann::json& j, const SequenceComponents& s);
void to_json(nlohmann::json& j, const ChannelRef& r);
void to_json(nlohmann::json& j, const LLChannelRef& r);
void to_json(nlohmann::json& j, const LLPair& p);
void to_json(nlohmann::json& j, const PhaseRefs& r);
void to_json(nlohmann::json& j, const LLRefs& r);
void to_json(nlohmann::json& j, const PhaseNeutralChannels& c);
void to_json(nlohmann::json& j, const LLChannels& c);
// {"mode", "channels"}: the channels of the detected mode.
void to_json(nlohmann::json& j, const VoltageChannelDetection& d);
void to_json(nlohmann::json& j, const CurrentChannels& c);
void to_json(nlohmann::json& j, const ClassificationChannels& c);
void to_json(nlohmann::json& j, const TripChannel& t);
void to_json(nlohmann::json& j, const HarmonicOrder& o);
void to_json(nlohmann::json& j, const HarmonicAnalysis& a);
void to_json(nlohmann::json& j, const HarmonicMetrics& m);
void to_json(nlohmann::json& j, const IEEE519Result& r);
void to_json(nlohmann::json& j, const HarmonicTrendPoint& p);
void to_json(nlohmann::json& j, const PowerResult& r);

// A number, or null when it is not finite (JSON has no NaN).
nlohmann::json jsonNumber(double v);

}  // namespace velmor::analysis
