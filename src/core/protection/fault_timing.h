#pragma once

// Fault inception and clearance detection on a recording's sample arrays.
//
// Guarantees:
// - Nothing throws. Too-short data, silent channels or undetectable changes
//   give -1 times or empty lists.
// - Times are milliseconds on the recording's own axis; a cycle is
//   T = 1000 / f with f the frequency passed in (50 Hz when it is not a
//   positive finite number).
// - Every scan is linear in the number of samples (forward-moving window
//   pointers, prefix sums for window means); the phasor clearance search only
//   evaluates phasors inside an event.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/channel_detection.h"
#include "core/analysis/computed_signals.h"
#include "core/comtrade/recording.h"

namespace velmor::protection {

// The settings record `analysis.faultDetection`; every field has its default.
struct FaultDetectionThresholds {
    double inceptionThreshold = 0.15;
    double superimposedThreshold = 0.1;
    double clearanceThreshold = 0.1;
    double minFaultDurationMs = 10;
    double transitionDropThreshold = 0.5;
    double unbalanceThreshold = 0.1;
    double groundThreshold = 0.15;
    double phaseDropThreshold = 0.7;
    double currentRiseThreshold = 1.5;
    double guardCycles = 3;
    int persistenceCount = 2;
    double noiseMultiplier = 8;
    int segmentMinPersistence = 3;

    bool operator==(const FaultDetectionThresholds&) const = default;
};

inline const FaultDetectionThresholds DEFAULT_FAULT_DETECTION{};

// -1 in either field means "not found"; (-1, -1) means no fault.
struct FaultTiming {
    double inceptionMs = -1;
    double clearanceMs = -1;
    bool operator==(const FaultTiming&) const = default;
};

// One disturbance on one channel. The same type the computed signals take
// through their injected `ChannelFaultEventDetector`.
using FaultEvent = analysis::FaultEvent;

struct DigitalEvent {
    std::string channel;
    double timeMs = 0;
    std::string state;  // "high" or "low": the state after the transition
    bool operator==(const DigitalEvent&) const = default;
};

struct FaultTimingOptions {
    // Channel names to use instead of the automatic selection (all channels
    // when none of them matches).
    std::optional<std::vector<std::string>> channelNames;
    FaultDetectionThresholds thresholds;
};

inline constexpr size_t MAX_CHANNEL_FAULT_EVENTS = 10;

// Δx(t) = x(t) − x(t − T) with linear interpolation at t − T; 0 during the
// first cycle. Same length as the common length of samples and timestamps.
std::vector<double> computeInterpolatedDelta(std::span<const double> samples,
                                             std::span<const double> timestamps,
                                             double frequency);

// The separate disturbances of one channel (at most 10), numbered from 1 in
// order of inception.
std::vector<FaultEvent> detectChannelFaultEvents(
    std::span<const double> samples, std::span<const double> timestamps, double frequency,
    const FaultDetectionThresholds& thresholds = DEFAULT_FAULT_DETECTION);

// `detectChannelFaultEvents` with the default thresholds, in the form the
// computed signals inject.
analysis::ChannelFaultEventDetector channelFaultEventDetector(
    const FaultDetectionThresholds& thresholds = DEFAULT_FAULT_DETECTION);

// The recording's fault window. `analog` holds one sample array per channel,
// in the order of `analogChannels`.
FaultTiming detectFaultTiming(const std::vector<std::vector<double>>& analog,
                              const std::vector<comtrade::AnalogChannel>& analogChannels,
                              std::span<const double> timestamps, double frequency,
                              const FaultTimingOptions& options = {});

// Transitions of the status channels, sorted by time (channel order at equal
// times). `samples.digital` and `samples.timestamps` are read.
std::vector<DigitalEvent> extractDigitalEvents(
    const std::vector<comtrade::DigitalChannel>& digitalChannels,
    const comtrade::RecordingSamples& samples);

// Positions of the channels that are voltage or current channels, are not
// computed, and have a detected phase letter.
std::vector<size_t> standardChannelPositions(
    const std::vector<comtrade::AnalogChannel>& analogChannels);

// The items (one per channel, same order) whose channel is a standard phase
// channel (see `standardChannelPositions`).
template <typename T>
std::vector<T> filterStandardChannels(const std::vector<T>& items,
                                      const std::vector<comtrade::AnalogChannel>& analogChannels) {
    std::vector<T> out;
    for (size_t p : standardChannelPositions(analogChannels)) {
        if (p < items.size()) out.push_back(items[p]);
    }
    return out;
}

// Building blocks, exposed for the tests and for callers that reuse them.
namespace timing_detail {

double cycleMs(double frequency);

// RMS over the half cycle ending at each sample; 0 where the window holds
// fewer than 2 samples, spans less than 0.8 of a half cycle, or holds NaN.
std::vector<double> halfCycleRms(std::span<const double> x, std::span<const double> t,
                                 double frequency);

double detectInception(std::span<const double> x, std::span<const double> t, double frequency,
                       const FaultDetectionThresholds& thr);
double detectInceptionByRms(std::span<const double> x, std::span<const double> t,
                            double frequency, double threshold);
double findClearanceByRms(std::span<const double> x, std::span<const double> t,
                          double frequency, double fromMs, double preFaultRms,
                          const FaultDetectionThresholds& thr);
double findClearanceByPhasor(std::span<const double> x, std::span<const double> t,
                             double frequency, double fromMs, double toMs, double preFaultRms,
                             const FaultDetectionThresholds& thr);
double refineClearanceByWavelet(std::span<const double> x, std::span<const double> t,
                                double frequency, double inceptionMs, double clearanceMs,
                                double guardCycles);
bool isNoiseDominatedChannel(std::span<const double> x, std::span<const double> t,
                             double frequency);
// Where a current stops near a coarse clearance (the fault window's clearance,
// which the one-cycle estimates confirm only some time after the opening).
struct CurrentStop {
    double timeMs = -1;     // -1: no stop within [coarse − 1.5·T, coarse + T]
    double beforePeak = 0;  // largest |x| over the cycle before the stop
    double afterPeak = 0;   // largest |x| over the cycle after it
};
// The stop is the end of the last stretch in which the samples differ from
// the waveform one cycle later (the post-fault waveform, periodic or zero):
// the first sample that agrees with it, or, when the current was heading
// for a zero, that zero extrapolated from the two samples before it.
// `noise` is the noise level of the superimposed quantity (see
// `guardDeltaNoise`).
CurrentStop findCurrentStop(std::span<const double> x, std::span<const double> t,
                            double frequency, double coarseMs, double noise);
// RMS of the superimposed quantity over the guard window minus its first
// cycle: the level at which differences one cycle apart are noise.
double guardDeltaNoise(std::span<const double> x, std::span<const double> t, double frequency,
                       double guardCycles);
// RMS of the raw samples inside [t0, t0 + guardCycles·T].
double guardWindowRms(std::span<const double> x, std::span<const double> t, double frequency,
                      double guardCycles);

}  // namespace timing_detail

}  // namespace velmor::protection
