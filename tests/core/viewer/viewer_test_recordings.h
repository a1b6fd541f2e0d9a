#pragma once

// Small hand-made recordings for the viewer logic tests.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::viewer::testing {

inline comtrade::AnalogChannel analog(std::string name, std::string unit) {
    comtrade::AnalogChannel ch;
    ch.name = std::move(name);
    ch.unit = std::move(unit);
    return ch;
}

inline comtrade::DigitalChannel digital(std::string name) {
    comtrade::DigitalChannel ch;
    ch.name = std::move(name);
    return ch;
}

// `n` samples at `rateHz` from 0 ms; analog channels filled by `wave`
// (channel, time ms) → value; digital channels all 0.
template <typename Wave>
comtrade::Recording makeRecording(std::vector<comtrade::AnalogChannel> analogChannels,
                                  std::vector<comtrade::DigitalChannel> digitalChannels, size_t n,
                                  double rateHz, Wave wave) {
    comtrade::Recording r;
    r.metadata.stationName = "Station";
    r.metadata.deviceId = "Relay";
    r.metadata.nominalFrequency = 50;
    r.metadata.sampleRates = {{rateHz, static_cast<long long>(n)}};
    r.metadata.effectiveSampleRate = rateHz;
    r.analogChannels = std::move(analogChannels);
    r.digitalChannels = std::move(digitalChannels);
    r.metadata.totalAnalogChannels = static_cast<int>(r.analogChannels.size());
    r.metadata.totalDigitalChannels = static_cast<int>(r.digitalChannels.size());
    for (size_t i = 0; i < n; ++i)
        r.samples.timestamps.push_back(1000.0 * i / rateHz);
    for (size_t c = 0; c < r.analogChannels.size(); ++c) {
        std::vector<double> values;
        for (double t : r.samples.timestamps)
            values.push_back(wave(c, t));
        r.samples.analog.push_back(std::move(values));
    }
    r.samples.digital.assign(r.digitalChannels.size(), std::vector<uint8_t>(n, 0));
    if (n > 1)
        r.metadata.durationMs = r.samples.timestamps.back();
    return r;
}

// A 50 Hz cosine of peak `amplitude` and phase `phaseDeg` (referred to time 0).
inline double cosine(double tMs, double amplitude, double phaseDeg) {
    return amplitude *
           std::cos(2 * std::numbers::pi * 50 * tMs / 1000 + phaseDeg * std::numbers::pi / 180);
}

// Three phase voltages and three phase currents, the currents five times
// larger between 100 and 200 ms (a three-phase fault), 1 kHz for 400 ms.
inline comtrade::Recording faultRecording() {
    return makeRecording({analog("VA", "kV"), analog("VB", "kV"), analog("VC", "kV"),
                          analog("IA", "A"), analog("IB", "A"), analog("IC", "A")},
                         {digital("TRIP")}, 401, 1000, [](size_t c, double t) {
                             const double shift = -120.0 * static_cast<double>(c % 3);
                             if (c < 3)
                                 return cosine(t, 100, shift);
                             const double amp = (t >= 100 && t < 200) ? 500 : 100;
                             return cosine(t, amp, shift - 30);
                         });
}

}  // namespace velmor::viewer::testing
