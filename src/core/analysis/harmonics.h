#pragma once

// Harmonic spectrum at an instant (the cycle ending just before it),
// summary metrics, the IEEE 519 voltage-distortion check and the trend of
// these figures over a recording. Magnitudes are RMS values of the stored
// samples; a caller that scales a channel multiplies the magnitudes
// (fundamentalMag, trueRms, calculatedRms, magnitude, peakMagnitude) by the
// absolute factor and leaves percentages, angles, THD, K-factor and crest
// factor alone.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::analysis {

inline constexpr int DEFAULT_MAX_HARMONIC_ORDER = 25;
inline constexpr size_t MAX_HARMONIC_TREND_POINTS = 500;

struct HarmonicOrder {
    int order = 0;
    double frequency = 0;
    double magnitude = 0;
    double peakMagnitude = 0;
    double percentage = 0;
    double percentTrueRms = 0;
    double angle = 0;
};

struct HarmonicAnalysis {
    double fundamentalFreq = 0;
    std::vector<HarmonicOrder> orders;
    double thdPercent = 0;
    double trueRms = 0;
    double calculatedRms = 0;
    double fundamentalMag = 0;
};

struct HarmonicMetrics {
    double thdPercent = 0;
    double kFactor = 1;
    double crestFactor = 0;
    double h2Ratio = 0;
    double h3Ratio = 0;
    double h5Ratio = 0;
    double evenHarmonicRatio = 0;
    double fundamentalMag = 0;
    double trueRms = 0;
};

struct IEEE519IndividualResult {
    int order = 0;
    double percentage = 0;
    double limit = 0;
    bool compliant = true;
};

struct IEEE519Result {
    std::string voltageClass;
    double thdLimit = 0;
    double thdActual = 0;
    bool thdCompliant = true;
    std::vector<IEEE519IndividualResult> individualResults;
    bool allCompliant = true;
};

struct IEEE519Limits {
    std::string_view voltageClass;
    std::string_view label;
    double individualLimit;
    double thdLimit;
};
// "below_69kv" (default), "69kv_to_161kv", "above_161kv".
extern const IEEE519Limits IEEE519_LIMITS[3];
// The limits of a class; an unknown class gets those of "below_69kv".
const IEEE519Limits& ieee519LimitsFor(std::string_view voltageClass);

struct HarmonicTrendPoint {
    double timeMs = 0;
    double thdPercent = 0;
    double h2Ratio = 0, h3Ratio = 0, h4Ratio = 0, h5Ratio = 0, h6Ratio = 0, h7Ratio = 0,
           h8Ratio = 0, h9Ratio = 0, h10Ratio = 0;
    double kFactor = 1;
    double crestFactor = 0;
    double fundamentalMag = 0;
};

HarmonicAnalysis calculateHarmonicsAtTime(std::span<const double> values,
                                          std::span<const double> timestamps, double timeMs,
                                          double frequency,
                                          int maxOrder = DEFAULT_MAX_HARMONIC_ORDER);

HarmonicMetrics calculateHarmonicMetrics(const HarmonicAnalysis& analysis,
                                         std::span<const double> values,
                                         std::span<const double> timestamps, double timeMs,
                                         double frequency);

IEEE519Result checkIEEE519Compliance(const HarmonicAnalysis& analysis,
                                     std::string_view voltageClass = "below_69kv");

std::vector<HarmonicTrendPoint> calculateHarmonicTrend(std::span<const double> values,
                                                       std::span<const double> timestamps,
                                                       double frequency,
                                                       int maxOrder = DEFAULT_MAX_HARMONIC_ORDER);

// Nearest sample by a full linear scan (ties: the earlier).
size_t findNearestSampleFullScan(std::span<const double> timestamps, double timeMs);

// Rounds to `decimals` places, halves upward (toward +infinity).
double roundHalfUp(double value, int decimals);

}  // namespace velmor::analysis
