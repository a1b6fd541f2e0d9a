#pragma once

// Time alignment and merging of two recordings of one disturbance.
//
// Two recorders (the two ends of a line, or two bays) each keep their own
// clock. An alignment is an offset in milliseconds that is added to
// recording B's time stamps to place them on recording A's time axis
// (positive: B's events appear later on B's own axis' wall clock). It comes
// from the start timestamps (with a time-zone correction), from the fault
// inception seen in both recordings (refined by cross-correlating the
// superimposed quantities), or from the user.
//
// Guarantees:
// - Pure functions of their inputs; nothing here reads files or clocks.
// - `mergeComtradeFiles` never extrapolates: a channel outside its source's
//   span is NaN (analog) or its normal state (digital).
// - Resampling walks each source once (linear in the sizes involved); the
//   correlation search is bounded by a three-cycle window.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::library {

struct AlignmentResult {
    double offsetMs = 0;
    double confidence = 0;  // 0–1; 0 means "not available"
    std::string description;
    std::string method;  // "timestamp", "fault-inception" or "manual"
    std::optional<double> timezoneCorrectionHours;
    bool operator==(const AlignmentResult&) const = default;
};

struct AlignmentRecommendation {
    std::string recommended;  // "fault-inception" or "timestamp"
    std::string reason;
    std::string syncStatus;  // "synced", "not-synced" or "unknown"
    std::optional<double> estimatedAccuracyMs;
    std::vector<std::string> warnings;
    AlignmentResult timestampResult;
    AlignmentResult faultResult;
};

struct TimeSpanMs {
    double start = 0;
    double end = 0;
    bool operator==(const TimeSpanMs&) const = default;
};

// Times are on A's axis.
struct MergeValidation {
    bool valid = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    std::optional<TimeSpanMs> overlapMs;
    std::optional<TimeSpanMs> mergeWindowMs;
    double targetSampleRate = 0;
};

struct MergeOptions {
    AlignmentResult alignment;
    // Channel positions (0-based) to include; absent = every channel.
    std::optional<std::vector<size_t>> includeAnalogA, includeAnalogB;
    std::optional<std::vector<size_t>> includeDigitalA, includeDigitalB;
    std::string prefixA = "File1";
    std::string prefixB = "File2";
};

// Raised by `mergeComtradeFiles` for an invalid pair; the message is the
// validation errors joined by a space.
class MergeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Display formats of the alignment texts.
std::string formatOffsetMs(double ms);               // "0.250 ms", "12.5 ms", "-20.000 s"
std::string formatDurationMs(double ms);             // "950 ms", "1.25 s"
std::string formatRateHz(std::optional<double> hz);  // "—", "600 Hz", "4.0 kHz"
std::string formatHoursOffset(double hours);         // "+5h", "+5h30", "-3h"

AlignmentResult computeTimestampAlignment(const comtrade::Recording& a,
                                          const comtrade::Recording& b);
AlignmentResult computeFaultInceptionAlignment(const comtrade::Recording& a,
                                               const comtrade::Recording& b);
// From the time of one event in each recording, as typed; nothing when either
// text is not a number.
std::optional<AlignmentResult> computeManualAlignment(const std::string& fileATimeMs,
                                                      const std::string& fileBTimeMs);

// Both automatic methods, cross-checked, with the one to use.
AlignmentRecommendation computeMergeAlignment(const comtrade::Recording& a,
                                              const comtrade::Recording& b);

MergeValidation validateMerge(const comtrade::Recording& a, const comtrade::Recording& b,
                              const AlignmentResult& alignment);

// Throws MergeError when `validateMerge` finds errors.
comtrade::Recording mergeComtradeFiles(const comtrade::Recording& a, const comtrade::Recording& b,
                                       const MergeOptions& options);

std::vector<double> resampleAnalogChannel(std::span<const double> values,
                                          std::span<const double> sourceTimes,
                                          std::span<const double> targetTimes,
                                          double fill = std::numeric_limits<double>::quiet_NaN());
std::vector<uint8_t> resampleDigitalChannel(std::span<const uint8_t> states,
                                            std::span<const double> sourceTimes,
                                            std::span<const double> targetTimes, uint8_t fill = 0);

// This recording's station name (else device id) when it tells the two
// apart, cut to 15 characters; otherwise `fallback`.
std::string generatePrefix(const comtrade::RecordingMetadata& self,
                           const comtrade::RecordingMetadata& other, const std::string& fallback);

// Building blocks, exposed for the tests.
namespace merge_detail {

struct CorrelationResult {
    double lagMs = 0;
    double correlation = 0;
};
// Correlates B's superimposed quantity around its inception with A's around
// its own: B is read (linearly interpolated) at A's window instants shifted by
// tB − tA, so the lag is measured on A's sample grid whatever B's rate. A
// positive lag means B's waveform runs late against A's by that much.
std::optional<CorrelationResult> correlateWindows(std::span<const double> deltaA,
                                                  std::span<const double> timesA, double tA,
                                                  std::span<const double> deltaB,
                                                  std::span<const double> timesB, double tB,
                                                  double frequency);

// Smallest event inception ≥ 0 over the standard channels, or nothing.
std::optional<double> recordingInception(const comtrade::Recording& r, double frequency);
double stepConfidence(const comtrade::Recording& r, double inceptionMs, double frequency);

}  // namespace merge_detail

}  // namespace velmor::library
