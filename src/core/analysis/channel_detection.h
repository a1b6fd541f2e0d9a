#pragma once

// Channel auto-detection. Pure functions of the channel records (in
// configuration order); only `name`, `unit` and `phase` are read. Results are
// channel positions (0-based, −1 for none) or `ChannelRef`s (1-based index),
// as each operation states. In every selector the first qualifying channel in
// configuration order wins its slot.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/channel_ref.h"
#include "core/comtrade/recording.h"

namespace velmor::analysis {

using comtrade::AnalogChannel;
using comtrade::DigitalChannel;

bool isVoltageChannel(const AnalogChannel& ch);
bool isCurrentChannel(const AnalogChannel& ch);
bool isComputedChannel(const AnalogChannel& ch);
bool isComputedChannelName(std::string_view name);

// "A", "B", "C" or nothing.
std::optional<std::string> detectPhase(const AnalogChannel& ch);
std::optional<std::string> detectPhase(std::string_view name, std::string_view phaseField);

struct LLPair {
    std::string pair;  // "AB", "BC" or "CA"
    bool negated = false;
    bool operator==(const LLPair&) const = default;
};
std::optional<LLPair> detectLLPair(std::string_view name);

// The reference of the channel at `position` (index from the file, else position + 1).
ChannelRef channelRefAt(const std::vector<AnalogChannel>& channels, size_t position);

struct PhaseNeutralChannels {
    ChannelRef va, vb, vc, ia, ib, ic;
};
std::optional<PhaseNeutralChannels> autoDetectPhaseNeutralChannels(
    const std::vector<AnalogChannel>& channels);

struct LLChannels {
    std::optional<LLChannelRef> vab, vbc, vca;  // at least two present
    ChannelRef ia, ib, ic;
};
std::optional<LLChannels> autoDetectLLChannels(const std::vector<AnalogChannel>& channels);

struct VoltageChannelDetection {
    std::string mode;                                  // "phase-neutral" or "line-to-line"
    std::optional<PhaseNeutralChannels> phaseNeutral;  // set in "phase-neutral" mode
    std::optional<LLChannels> lineToLine;              // set in "line-to-line" mode
};
std::optional<VoltageChannelDetection> autoDetectVoltageChannels(
    const std::vector<AnalogChannel>& channels);

struct CurrentChannels {
    ChannelRef ia, ib, ic;
};
std::optional<CurrentChannels> autoDetectCurrentChannels(
    const std::vector<AnalogChannel>& channels);

// [A, B, C] positions, −1 where none. kind "voltage": voltage channels without
// a line-to-line pair; "current": current channels; anything else: all.
std::array<int, 3> autoDetectPhaseChannels(const std::vector<AnalogChannel>& channels,
                                           std::string_view kind = "");

struct PhaseRefs {
    ChannelRef a, b, c;
    bool operator==(const PhaseRefs&) const = default;
};
struct LLRefs {
    ChannelRef ab, bc, ca;
};
struct ClassificationChannels {
    std::optional<PhaseRefs> voltages;
    std::optional<PhaseRefs> currents;
    std::string voltageMode;  // "phase-neutral", "line-to-line" or "none"
    std::optional<LLRefs> llVoltages;
};
ClassificationChannels detectClassificationChannels(const std::vector<AnalogChannel>& channels);

std::vector<PhaseRefs> detectAllCurrentSets(const std::vector<AnalogChannel>& channels);

int findResidualCurrentChannel(const std::vector<AnalogChannel>& channels);
int findResidualVoltageChannel(const std::vector<AnalogChannel>& channels);

struct TripChannel {
    int channelIndex = 0;  // position among the digital channels
    std::string name;
    int normalState = 0;
};
std::vector<TripChannel> detectTripChannels(const std::vector<DigitalChannel>& channels);

}  // namespace velmor::analysis
