#pragma once

// References to channels as the analyses hand them around: `index` is the
// channel's number in the configuration file (1-based; consumers take
// index − 1 as the position), `name` its name. A channel whose number was not
// a number gets its position + 1.

#include <string>

namespace velmor::analysis {

struct ChannelRef {
    long long index = 0;
    std::string name;
    bool operator==(const ChannelRef&) const = default;
};

struct LLChannelRef {
    long long index = 0;
    std::string name;
    bool negated = false;  // the channel carries minus the named quantity (VBA = −VAB)
    bool operator==(const LLChannelRef&) const = default;
};

}  // namespace velmor::analysis
