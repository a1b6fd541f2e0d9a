#pragma once

// The "Harmonics" tab's logic: the harmonic results of every analog channel
// at an instant (display factors applied to the magnitudes), the initial
// channel, the spectrum bars with their texts and colours, the metric tiles
// and their colour bands, the "Harmonic Detail" and "Channel Overview" table
// contents, the trend lines' styles and values, and the CSV exports.
//
// Magnitudes shown are raw RMS × |k| (k the channel's display factor);
// percentages, angles, THD, K-factor and crest factor do not depend on k.
// Every text of a value that cannot be computed (NaN samples) reads "—".

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/harmonics.h"
#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"

namespace velmor::viewer {

inline constexpr const char* NO_ANALOG_FOR_HARMONICS =
    "No analog channels available for harmonic analysis.";
inline constexpr const char* NO_TREND_DATA = "No trend data available";
inline constexpr const char* COMPUTING_TREND = "Computing trend...";

struct HarmonicChannelResult {
    int channelIndex = 0;
    std::string channelName;
    std::string displayName;
    std::string unit;
    analysis::HarmonicAnalysis analysis;
    analysis::HarmonicMetrics metrics;
    analysis::IEEE519Result compliance;
};

// Multiplies the magnitudes (fundamental, true and calculated RMS, every
// order's magnitude and peak, the metrics' fundamental and true RMS) by |k|.
void scaleHarmonicResult(HarmonicChannelResult& result, double factor);

// What every result of one instant is computed with.
struct HarmonicInputs {
    double timeMs = 0;
    double frequency = 50;  // nominal, 50 when absent
    std::string voltageClass = "below_69kv";
    int maxOrder = analysis::DEFAULT_MAX_HARMONIC_ORDER;
    bool monotonic = false;  // the time axis never decreases (checked once per recording)
};

// One channel's spectrum, metrics and IEEE 519 check at the instant, scaled.
// Reads only the cycle before the instant when the time axis is monotonic,
// with the same results as the functions on the whole channel.
HarmonicChannelResult harmonicResult(const comtrade::Recording& recording, int channelIndex,
                                     const comtrade::ChannelScaleFactors& factors,
                                     const std::map<int, std::string>& renames,
                                     const HarmonicInputs& inputs);
// Every analog channel, by position.
std::vector<HarmonicChannelResult> harmonicResults(const comtrade::Recording& recording,
                                                   const comtrade::ChannelScaleFactors& factors,
                                                   const std::map<int, std::string>& renames,
                                                   const HarmonicInputs& inputs);

// The first channel whose upper-cased name contains "IA" or "VA", else the
// first channel; −1 without channels.
int initialHarmonicChannel(const std::vector<comtrade::AnalogChannel>& channels);

// "t = 0.123 s" (instant minus the reference, in seconds).
std::string harmonicsTimeText(double timeMs, std::optional<double> timeReferenceMs);

// The colour of a channel's phase letter, found as "A", "B", "C" or "N" in
// its upper-cased name (checked in that order), in the convention ("IEC" or
// "ANSI"); "#9E9E9E" when none.
std::string harmonicPhaseColor(std::string_view channelName, std::string_view colorScheme);

struct SpectrumBar {
    int order = 0;
    double height = 0;  // % of the fundamental
    std::string text;   // "100%", "12.3%"
    std::string color;
    double opacity = 1;
    std::vector<std::string> hover;  // "H3", "12.3%", "1.23 kV", "45.0°"
};
struct SpectrumChartModel {
    std::vector<SpectrumBar> bars;
    std::optional<double> limit;  // first individual limit, drawn from limitFrom to limitTo
    double limitFrom = 1.5;
    double limitTo = 0;
    double yMax = 0;
    std::vector<int> ticks;  // orders ≤ 15 and multiples of 5
};
inline constexpr double SPECTRUM_BAR_GAP = 0.25;
inline constexpr const char* SPECTRUM_X_TITLE = "Harmonic Order";
inline constexpr const char* SPECTRUM_Y_TITLE = "% of Fundamental";
inline constexpr const char* LIMIT_LINE_COLOR = "#dc2626";
SpectrumChartModel spectrumChart(const HarmonicChannelResult& result, std::string_view colorScheme,
                                 bool dark);

// Colour bands of the tiles and the overview.
enum class Band { Plain, Green, Amber, Red };
Band thdBand(double thd);
Band kFactorTileBand(double k);
Band kFactorTableBand(double k);  // plain instead of green
Band crestBand(double crest);
// A band's text colour ("" for plain).
std::string bandColor(Band band, bool dark);

struct MetricTile {
    std::string label;  // "THD", "K-Factor", "Crest", "Fund."
    std::string value;
    Band band = Band::Plain;
};
std::vector<MetricTile> metricTiles(const HarmonicChannelResult& result);

struct HarmonicDetailRow {
    int order = 0;
    std::string orderText;  // "0", "1", "2", ...
    std::string tag;        // "DC" for 0, "F" for 1
    std::string peak;
    std::string rms;
    std::string angle;
    std::string percentFund;           // "---" for order 1
    std::optional<bool> compliantDot;  // green (true) / red (false) dot when checked
    std::string percentRms;
    std::string limit;     // "" when none
    bool failing = false;  // tinted red
    bool even = false;     // muted
};
inline constexpr const char* HARMONIC_DETAIL_TITLE = "Harmonic Detail";
inline const std::vector<std::string> HARMONIC_DETAIL_COLUMNS{"Order",   "Peak",  "RMS",  "Angle",
                                                              "% Fund.", "% RMS", "Limit"};
std::vector<HarmonicDetailRow> harmonicDetailRows(const HarmonicChannelResult& result);

struct ChannelOverviewRow {
    int channelIndex = 0;
    std::string channel;
    std::string thd;
    Band thdBand = Band::Plain;
    std::string fund;
    std::string kFactor;
    Band kFactorBand = Band::Plain;
    std::string crest;
    std::string h3;
    std::string h5;
};
inline constexpr const char* CHANNEL_OVERVIEW_TITLE = "Channel Overview";
inline const std::vector<std::string> CHANNEL_OVERVIEW_COLUMNS{"Channel", "THD %", "Fund", "K-Fac",
                                                               "CF",      "H3",    "H5"};
// Sorted by channel index.
std::vector<ChannelOverviewRow> channelOverviewRows(
    const std::vector<HarmonicChannelResult>& results);

// ---- Trend ----

struct TrendSeriesStyle {
    std::string name;  // "THD", "H2/H1" ... "H10/H1"
    std::string color;
    double width = 1.5;
    std::string dash;  // "" solid, "dash", "dot"
};
// THD first, then H2/H1 … H10/H1.
std::vector<TrendSeriesStyle> trendSeriesStyles(bool dark);
// The value of series `series` (0 THD, 1 H2/H1, … 9 H10/H1) of a point.
double trendSeriesValue(const analysis::HarmonicTrendPoint& point, int series);
inline constexpr const char* TREND_X_TITLE = "Time (s)";
inline constexpr const char* TREND_Y_TITLE = "Hₙ / H₁ (%)";

// The trend of a channel with its fundamental magnitudes × |k|.
std::vector<analysis::HarmonicTrendPoint> harmonicTrend(
    const comtrade::Recording& recording, int channelIndex,
    const comtrade::ChannelScaleFactors& factors, double frequency, int maxOrder);
// "THD: 4.2%", "t=0.120 s" (time minus the reference, in seconds).
std::vector<std::string> trendHoverText(const analysis::HarmonicTrendPoint& point,
                                        std::optional<double> timeReferenceMs);
// A click on the chart: the time (ms) clamped to the trend's span; nothing
// without points.
std::optional<double> trendClickTime(const std::vector<analysis::HarmonicTrendPoint>& points,
                                     double clickedMs);

// ---- Exports ----

std::string harmonicDetailCsv(const HarmonicChannelResult& result, double timeMs,
                              std::optional<double> timeReferenceMs);
std::string channelOverviewCsv(const std::vector<HarmonicChannelResult>& results, double timeMs,
                               std::optional<double> timeReferenceMs);
std::string harmonicTrendCsv(const std::vector<analysis::HarmonicTrendPoint>& points,
                             std::string_view channelName, std::string_view unit,
                             std::optional<double> timeReferenceMs);

}  // namespace velmor::viewer
