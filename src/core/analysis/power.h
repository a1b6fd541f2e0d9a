#pragma once

// Power analysis. Automatic voltage/current pairing, the working
// configuration (saved `powerConfig` + automatic pairing), per-phase power
// from fundamental phasors in the display scale, three-phase totals, the
// curves along the recording, cursor deltas and `formatWithPrefix`.
// Phasors come from `calculatePhasor` scaled by the viewer's
// `channelScaleFactors`; magnitudes are converted to V and A by the
// unit multipliers (kV/kA × 1000, mV/mA × 0.001).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/complex.h"
#include "core/analysis/phasor.h"
#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"

namespace velmor::analysis {

inline constexpr const char* DERIVED_VAN = "__derived_V_AN__";
inline constexpr const char* DERIVED_VBN = "__derived_V_BN__";
inline constexpr const char* DERIVED_VCN = "__derived_V_CN__";
inline constexpr const char* THREE_PHASE_SCOPE = "3φ";

struct PowerChannel {
    int index = -1;  // analog position; −1 for a derived voltage
    std::string name;
    std::string unit;
    bool operator==(const PowerChannel&) const = default;
};

struct VIPair {
    std::string phase;
    PowerChannel voltage;
    PowerChannel current;
    std::optional<std::string> voltageType;  // "derived-from-line-to-line"
    bool operator==(const VIPair&) const = default;
};

// Saved forms (channel names).
struct LNPairConfig {
    std::string phase, voltage, current;
    bool operator==(const LNPairConfig&) const = default;
};
struct LLConfig {
    std::optional<std::string> vAB, vBC, vCA, iA, iB, iC;
    bool operator==(const LLConfig&) const = default;
};
struct VisibleMetrics {
    bool P = true, Q = true, S = false, PF = false;
    bool operator==(const VisibleMetrics&) const = default;
};
struct PowerConfig {
    std::optional<std::string> voltageMode;  // "phase-to-ground" or "line-to-line"
    std::optional<std::vector<LNPairConfig>> lnPairs;
    std::optional<LLConfig> llConfig;
    VisibleMetrics visibleMetrics;
    std::string scope = THREE_PHASE_SCOPE;
    bool operator==(const PowerConfig&) const = default;
};

struct AutoPairing {
    std::string mode;  // "phase-to-ground" or "line-to-line"
    std::vector<VIPair> lnPairs;
    std::optional<LLConfig> llConfig;  // set in line-to-line mode
};
AutoPairing autoPairPowerChannels(const std::vector<comtrade::AnalogChannel>& channels);

struct WorkingPowerConfig {
    std::string mode;
    std::vector<VIPair> lnPairs;
    bool autoPairs = true;  // the automatic pairs are in use (lnPairs saved as null)
    LLConfig llConfig;      // all null when neither saved nor automatic
};
WorkingPowerConfig resolvePowerConfig(const std::optional<PowerConfig>& saved,
                                      const std::vector<comtrade::AnalogChannel>& channels);

// The pairs of the working mode (line-to-line: derived voltages per phase
// that has a current; none when the unit-giving L-L channel does not exist).
std::vector<VIPair> lineToLinePairs(const LLConfig& ll,
                                    const std::vector<comtrade::AnalogChannel>& channels);
std::vector<VIPair> activePowerPairs(const WorkingPowerConfig& working,
                                     const std::vector<comtrade::AnalogChannel>& channels);

// The `powerConfig` reported after a change (lnPairs as names, or null while
// the automatic pairs are in use).
PowerConfig makePowerConfig(const WorkingPowerConfig& working, const VisibleMetrics& visible,
                            const std::string& scope);

// "Add pair": the next letter (A, B, C, D … by count) with the first voltage
// and the first current channel; nothing when either kind is missing.
std::optional<VIPair> nextPowerPair(const std::vector<VIPair>& pairs,
                                    const std::vector<comtrade::AnalogChannel>& channels);

double unitMultiplier(std::string_view unit);

struct PowerResult {
    double P = 0, Q = 0, S = 0, pf = 0, phi = 0;
    std::string leadLag;  // "lagging", "leading" or "unity"
};

// Phasors already in the display scale (magnitude RMS, angle degrees).
PowerResult calculatePhasePower(const Phasor& voltage, std::string_view voltageUnit,
                                const Phasor& current, std::string_view currentUnit);
std::optional<PowerResult> calculateThreePhaseTotals(
    const std::vector<std::optional<PowerResult>>& phases);

struct PowerSnapshot {
    double timeMs = 0;
    std::vector<std::optional<PowerResult>> perPhase;  // aligned with the pairs
    std::optional<PowerResult> total;
};

struct PowerInputs {
    const comtrade::Recording& recording;
    const comtrade::ChannelScaleFactors& scaleFactors;
    double frequency;  // nominal or 50
    // The time axis never decreases (checked once per recording): the
    // instant's sample is then found by bisection, with the same answer as
    // the linear search.
    bool monotonic = false;
};

// The table at one instant (only the channels the pairs use are estimated).
// A phasor that cannot be estimated (NaN samples in its cycle) counts as
// missing: its pair has no result and stays out of the totals.
PowerSnapshot computePowerAt(const PowerInputs& in, const WorkingPowerConfig& working,
                             const std::vector<VIPair>& pairs, double timeMs);
// The curves: every k-th sample, k = 1 up to 1200 samples, else ⌈N / 1200⌉.
size_t powerCurveStride(size_t sampleCount);
std::vector<PowerSnapshot> computePowerCurves(const PowerInputs& in,
                                              const WorkingPowerConfig& working,
                                              const std::vector<VIPair>& pairs);

struct PowerDelta {
    double dP = 0, dQ = 0, dPF = 0;
};
// Later totals minus A's; nothing unless both exist.
std::optional<PowerDelta> powerCursorDelta(const std::optional<PowerResult>& atA,
                                           const std::optional<PowerResult>& later);

// "3φ", then each phase letter A, B or C that has a pair (pair order, no repeats).
std::vector<std::string> powerScopes(const std::vector<VIPair>& pairs);
std::string effectivePowerScope(const std::string& saved, const std::vector<VIPair>& pairs);

// "—" when not finite; M, k and m prefixes; two decimals ("12.34 kW").
std::string formatWithPrefix(double value, std::string_view unit);
// `decimals` digits after the point, an exact tie of the binary value rounding
// away from zero (printf would round it to even).
std::string formatFixed(double value, int decimals);

}  // namespace velmor::analysis
