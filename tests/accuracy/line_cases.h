#pragma once

// One line-fault case of the accuracy sweeps and the scenario that makes it.

#include <cstdio>
#include <string>

#include "core/sim/simulator.h"

namespace velmor::accuracy {

struct LineCase {
    sim::FaultType type;
    double fraction;      // fault position, share of the line length
    double resistance;    // fault resistance, ohm
    double pointOnWave;   // degrees
    double remoteAngle;   // remote source angle, degrees (pre-fault load)
};

inline std::string describe(const LineCase& c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s at %.0f %%, Rf %.0f ohm, POW %.0f deg, remote angle %.0f deg",
                  sim::faultTypeName(c.type).c_str(), c.fraction * 100, c.resistance, c.pointOnWave,
                  c.remoteAngle);
    return buf;
}

// 4 kHz, seeded noise on, the fault applied at `inceptionMs`.
inline sim::Scenario lineScenario(const LineCase& c, double durationMs, double inceptionMs, unsigned seed) {
    sim::Scenario s;
    s.sampleRateHz = 4000;
    s.durationMs = durationMs;
    s.fault.type = c.type;
    s.fault.distanceFraction = c.fraction;
    s.fault.resistanceOhm = c.resistance;
    s.fault.inceptionMs = inceptionMs;
    s.fault.pointOnWaveDeg = c.pointOnWave;
    s.remote.angleDeg = c.remoteAngle;
    s.measurement.noise.enabled = true;
    s.measurement.noise.seed = seed;
    return s;
}

}  // namespace velmor::accuracy
