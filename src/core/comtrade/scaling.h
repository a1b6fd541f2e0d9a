#pragma once

// Channel scaling and overrides. Stored samples are never changed;
// these functions give the factor that turns stored values into the display
// scale (primary or secondary) and apply a factor to arrays, magnitudes,
// phasors and peaks.
//
// The current/voltage recognition used here is that of the channel detection
// (`isCurrentChannel`, `isVoltageChannel` in velmor::analysis); it is repeated
// privately in scaling.cpp because the analysis library builds on this one.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/comtrade/computed_signal.h"
#include "core/comtrade/recording.h"

namespace velmor::comtrade {

struct ChannelRatio {
    double primary = 1;
    double secondary = 1;
    bool operator==(const ChannelRatio&) const = default;
};

struct ScalingConfig {
    std::string displayMode = "primary";  // "primary" or "secondary"
    double ctPrimary = 1;
    double ctSecondary = 1;
    double vtPrimary = 1;
    double vtSecondary = 1;
    bool ratiosFromFile = false;
    bool mixedRatios = false;
    std::optional<std::map<int, ChannelRatio>> channelOverrides;  // by analog position
    bool operator==(const ScalingConfig&) const = default;
};

inline const ScalingConfig DEFAULT_SCALING_CONFIG{};

// Analog channel position → display factor (inversion included).
using ChannelScaleFactors = std::map<int, double>;

// Both ratio fields above 0 and not both equal to 1.
bool hasOwnRatio(const AnalogChannel& channel);

double getChannelScaleFactor(const AnalogChannel& channel, const ScalingConfig& config,
                             std::optional<int> position = std::nullopt);

// getChannelScaleFactor with the position for every analog channel, times −1
// for the positions in `inverted`.
ChannelScaleFactors buildChannelScaleFactors(const std::vector<AnalogChannel>& channels,
                                             const ScalingConfig& config,
                                             const std::vector<int>& inverted = {});

ScalingConfig extractScalingConfigFromFile(const std::vector<AnalogChannel>& channels);

// `factors` null means "no map".
double getComputedSignalScaleFactor(const ComputedSignal& signal,
                                    const ChannelScaleFactors* factors);

std::map<int, ChannelRatio> mapNameOverridesToIndex(
    const std::map<std::string, ChannelRatio>& byName, const std::vector<AnalogChannel>& channels);

// With factor 1 the input itself is returned (no copy); otherwise `storage`
// receives the scaled copy and the returned span views it.
std::span<const double> scaleFloat64Array(std::span<const double> values, double factor,
                                          std::vector<double>& storage);
std::vector<double> scaleFloat64Array(const std::vector<double>& values, double factor);

double scaleMagnitude(double value, double factor);

struct ScaledPhasor {
    double magnitude = 0;
    double angle = 0;  // degrees, (−180, 180]
};
ScaledPhasor scalePhasor(double magnitude, double angleDeg, double factor);

struct Peaks {
    double peakPos = 0;
    double peakNeg = 0;
};
Peaks scalePeaks(double peakPos, double peakNeg, double factor);

// JSON form (the field names above; override keys are the positions as text).
void to_json(nlohmann::json& j, const ScalingConfig& config);
void from_json(const nlohmann::json& j, ScalingConfig& config);

}  // namespace velmor::comtrade
