#pragma once

// One line-fault case of the accuracy sweeps and the scenario that makes it.

#include <algorithm>
#include <cmath>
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

// The instant the relay's currents end, from the scenario simulated without
// noise: the latest over the phases of the last current zero (extrapolated
// from the last two samples that carry current). The simulator's
// `clearanceMs` is the last local pole's opening, which can come later: a
// phase whose current ran out through the remote end (a healthy phase's
// through current, or a phase-phase fault's other phase) stops when the
// remote pole opens, and its local pole then opens at the first zero of
// what is left, which no recording can show.
// The primary currents decide, so CT saturation is left out too.
inline double relayCurrentEndMs(sim::Scenario s) {
    s.measurement.noise.enabled = false;
    s.measurement.ctSaturation.enabled = false;
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    const auto& t = r.recording.samples.timestamps;
    double end = -1;
    for (int p = 0; p < 3; ++p) {
        const auto& x = r.recording.samples.analog[size_t(r.truth.currentChannels[size_t(p)])];
        double peak = 0;
        for (double v : x) peak = std::max(peak, std::fabs(v));
        size_t last = x.size();
        for (size_t k = x.size(); k-- > 0;) {
            if (std::fabs(x[k]) > 1e-4 * peak) {
                last = k;
                break;
            }
        }
        if (last + 1 >= x.size() || last == 0) continue;  // flows to the end
        // Near its final zero the current is nearly straight.
        const double x0 = x[last - 1], x1 = x[last];
        double zero = t[last + 1];
        if (x0 != x1 && (x0 > 0) == (x1 > 0)) zero = t[last] + x1 / (x0 - x1) * (t[last] - t[last - 1]);
        end = std::max(end, std::clamp(zero, t[last], t[last + 1]));
    }
    return end;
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
