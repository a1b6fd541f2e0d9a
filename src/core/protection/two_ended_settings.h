#pragma once

// The settings of two-ended fault location: which end is local, each end's
// CT polarity and an optional channel mapping that overrides the detection
// by merge prefixes. Kept apart so the fault-location settings can hold them.

#include <array>
#include <optional>
#include <string>

namespace velmor::protection {

// 0-based channel positions of one end (VA, VB, VC phase-to-earth; IA, IB, IC).
struct LineEndChannels {
    std::array<int, 3> v{-1, -1, -1};
    std::array<int, 3> i{-1, -1, -1};
    bool operator==(const LineEndChannels&) const = default;
};

struct TwoEndedChannels {
    LineEndChannels local, remote;
    std::string localName, remoteName;  // the merge prefixes, or what the override names
    bool operator==(const TwoEndedChannels&) const = default;
};

struct TwoEndedSettings {
    // Which end is the local one: false = merge source A, true = source B.
    bool swapEnds = false;
    // CT polarity of each end: true when the recorded current flows into the line.
    bool localCurrentIntoLine = true;
    bool remoteCurrentIntoLine = true;
    std::optional<TwoEndedChannels> channels;  // overrides the detection by prefixes
    bool operator==(const TwoEndedSettings&) const = default;
};

}  // namespace velmor::protection
