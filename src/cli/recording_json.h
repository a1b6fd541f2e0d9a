#pragma once

// JSON forms of the recording model for the command-line tools. Members keep
// the model's names; date-times are ISO 8601 UTC text with milliseconds and
// non-finite numbers are null.

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"

namespace velmor::cli {

nlohmann::ordered_json toJson(const comtrade::RecordingMetadata& metadata);
nlohmann::ordered_json toJson(const comtrade::AnalogChannel& channel);
nlohmann::ordered_json toJson(const comtrade::DigitalChannel& channel);

}  // namespace velmor::cli
