#pragma once

// Shared checks of the fuzz targets: what a successful read must satisfy.
// A violation aborts, so libFuzzer records the input as a finding.

#include <cstdio>
#include <cstdlib>

#include "core/comtrade/recording.h"

namespace velmor::fuzz {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Every channel array has one value per time stamp, and digital samples of
// binary files are bits.
inline void checkSamplesShape(const comtrade::RecordingSamples& s, size_t analog, size_t digital) {
    if (s.analog.size() != analog) fail("analog channel count differs from the configuration");
    if (s.digital.size() != digital) fail("digital channel count differs from the configuration");
    for (const auto& a : s.analog)
        if (a.size() != s.size()) fail("analog array length differs from the time axis");
    for (const auto& d : s.digital)
        if (d.size() != s.size()) fail("digital array length differs from the time axis");
}

inline void checkRecording(const comtrade::Recording& r) {
    checkSamplesShape(r.samples, r.analogChannels.size(), r.digitalChannels.size());
    if (r.metadata.totalAnalogChannels != static_cast<int>(r.analogChannels.size()))
        fail("metadata analog count differs from the channel list");
    if (r.metadata.totalDigitalChannels != static_cast<int>(r.digitalChannels.size()))
        fail("metadata digital count differs from the channel list");
}

}  // namespace velmor::fuzz
