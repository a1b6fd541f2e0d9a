#pragma once

// Measurements at the cursors and the readout's texts: the per-channel
// records at the main cursor and at cursors A and B, the digital states,
// the value formats of the readout table and of the channel panel columns,
// the readout footer, its CSV and the export names.
//
// Conventions: displayed value = raw sample × the channel's display factor k
// (inversion included); RMS and magnitudes scale by |k|; a phasor on a
// channel with k < 0 turns by 180°. Analog channels are keyed by position
// (two channels may share a name), computed signals by id. Nothing here
// throws.

#include <compare>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"

namespace velmor::viewer {

// The identity of a measured channel: an analog channel by its position, or a
// computed signal by its id.
struct ChannelKey {
    int analogPosition = -1;  // ≥ 0 for an analog channel
    std::string computedId;   // for a computed signal

    static ChannelKey analog(size_t position) { return {static_cast<int>(position), {}}; }
    static ChannelKey computed(std::string id) { return {-1, std::move(id)}; }
    auto operator<=>(const ChannelKey&) const = default;
};

struct CursorChannelInfo {
    double instant = 0;
    double rms = 0;
    double peakPos = 0;
    double peakNeg = 0;
    std::optional<double> phase;  // degrees, (−180, 180]
    bool operator==(const CursorChannelInfo&) const = default;
};

// Everything the page computes at the main cursor.
struct MainCursorMeasurements {
    std::map<ChannelKey, analysis::Phasor> phasors;  // scaled
    std::map<ChannelKey, double> rms;                // scaled
    std::map<ChannelKey, CursorChannelInfo> info;
};

// What is read at cursor A or B.
struct PointMeasurement {
    double instant = 0;
    double rms = 0;
    std::optional<double> phase;
    bool operator==(const PointMeasurement&) const = default;
};
using PointMeasurements = std::map<ChannelKey, PointMeasurement>;

// Phases of computed signals are absent at or below this magnitude.
inline constexpr double MIN_PHASE_MAGNITUDE = 1e-9;

// Largest and smallest finite raw sample (NaN, NaN when there is none).
struct RawPeaks {
    double max = 0;
    double min = 0;
};
RawPeaks rawPeaks(const std::vector<double>& samples);

// The raw peaks of every analog channel (by position) and computed signal (by
// id). They do not depend on the cursor: a page keeps one per recording and
// signal list so that moving the cursor does not rescan whole channels.
// Kept per recording so that a cursor move reads one cycle per channel
// instead of scanning whole channels: the peaks, and whether the time axis
// never decreases (what the nearest-sample search needs to know).
struct RawPeakTable {
    std::vector<RawPeaks> analog;
    std::map<std::string, RawPeaks> computed;
    bool monotonicTimestamps = false;  // false until checked: the linear search suits any axis
};
RawPeakTable rawPeakTable(const comtrade::Recording& recording,
                          const std::vector<comtrade::ComputedSignal>& computed);

// `frequency` is the viewer's nominal frequency (50 when absent). Without a
// peak table the peaks are scanned here.
MainCursorMeasurements measureAtMainCursor(const comtrade::Recording& recording,
                                           const std::vector<comtrade::ComputedSignal>& computed,
                                           const comtrade::ChannelScaleFactors& factors,
                                           double cursorMs, double frequency,
                                           const RawPeakTable* peaks = nullptr);
PointMeasurements measureAtPoint(const comtrade::Recording& recording,
                                 const std::vector<comtrade::ComputedSignal>& computed,
                                 const comtrade::ChannelScaleFactors& factors, double timeMs,
                                 double frequency, const RawPeakTable* peaks = nullptr);

enum class DigitalState { Low, High, Inactive };
// The state of every digital channel at the sample nearest to `timeMs`;
// Inactive where the channel's merge source does not cover that time.
std::vector<DigitalState> digitalStatesAt(const comtrade::Recording& recording, double timeMs,
                                          const RawPeakTable* peaks = nullptr);

// "—" for a non-finite value; "1.23 M V", "1.23 k A", "0.40 m V", "12.30 A".
std::string formatReadoutValue(double value, std::string_view unit);
// The channel panel columns: "—", "1.2M", "1.2k", "12.3", "0.123", "1.2e-3".
std::string formatPanelNumber(double value);
// An angle as "−12.3°"-style text with one decimal ("—" when absent).
std::string formatAngle(std::optional<double> degrees);
// b − a wrapped into (−180, 180].
double phaseDelta(double a, double b);

// "2024-03-07 / 14:05:09.123  t = 10.346 ms"-style footer parts.
struct ReadoutFooter {
    std::string date;   // YYYY-MM-DD
    std::string clock;  // HH:MM:SS.mmm
    std::string t;      // "t = 10.346 ms"
};
// At the cursor, or at the first sample when no cursor is set.
ReadoutFooter readoutFooter(const comtrade::Recording& recording, std::optional<double> cursorMs,
                            std::optional<double> timeReferenceMs);

// The readout CSV (only meaningful with a main cursor).
std::string readoutCsv(const comtrade::Recording& recording, double cursorMs,
                       const std::map<int, std::string>& renames,
                       const MainCursorMeasurements& measurements,
                       const std::vector<DigitalState>& digitalStates);

// The station name with every character outside A–Z, a–z, 0–9 replaced by
// "_", or `fallback` when the name is empty.
std::string stationFileStem(std::string_view stationName, std::string_view fallback);
// "<station>_readout_t<ms>ms.<extension>".
std::string readoutFileName(std::string_view stationName, double cursorMs,
                            std::string_view extension);
// "Readout-<station or Recording>-t<ms>ms".
std::string readoutPdfTitle(std::string_view stationName, std::optional<double> cursorMs);

inline constexpr std::string_view READOUT_CSV_CONTENT_TYPE = "text/csv;charset=utf-8;";
inline constexpr std::string_view READOUT_EXPORT_FAILED = "Readout export failed:";

}  // namespace velmor::viewer
