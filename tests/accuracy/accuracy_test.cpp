// Fault timing and fault type classification against the simulator's truth,
// swept over fault type × location × fault resistance × point on wave ×
// pre-fault load. The summary table is printed (bench/README.md keeps the
// latest); the assertions are bounds the physics supports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/sim/simulator.h"

using namespace velmor;

namespace {

struct Case {
    sim::FaultType type;
    double fraction;
    double resistance;
    double pointOnWave;
    double remoteAngle;
};

struct Outcome {
    Case c;
    sim::SimulationTruth truth;
    double sampleMs = 0;
    double inceptionError = NAN;  // ms, detected − true
    double clearanceError = NAN;
    std::string detectedPhases;
    std::string detectedType;
};

std::string describe(const Case& c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s at %.0f %%, Rf %.0f ohm, POW %.0f deg, remote angle %.0f deg",
                  sim::faultTypeName(c.type).c_str(), c.fraction * 100, c.resistance, c.pointOnWave,
                  c.remoteAngle);
    return buf;
}

Outcome run(const Case& c) {
    sim::Scenario s;
    s.sampleRateHz = 4000;
    s.durationMs = 400;
    s.fault.type = c.type;
    s.fault.distanceFraction = c.fraction;
    s.fault.resistanceOhm = c.resistance;
    s.fault.inceptionMs = 120;
    s.fault.pointOnWaveDeg = c.pointOnWave;
    s.remote.angleDeg = c.remoteAngle;
    s.measurement.noise.enabled = true;
    s.measurement.noise.seed = 5;
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    Outcome o{c, r.truth};
    o.sampleMs = 1000 / s.sampleRateHz;
    const auto& rec = r.recording;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels, rec.samples.timestamps, f);
    if (timing.inceptionMs >= 0) o.inceptionError = timing.inceptionMs - r.truth.inceptionMs;
    if (timing.clearanceMs >= 0) o.clearanceError = timing.clearanceMs - r.truth.clearanceMs;
    const auto timeline = protection::scanFaultClassification(rec.samples.analog, rec.analogChannels,
                                                              rec.samples.timestamps, f, timing);
    if (timeline) {
        for (const auto& seg : timeline->segments) {
            if (seg.classification == "Unknown") continue;
            std::set<std::string> phases(seg.phases.begin(), seg.phases.end());
            for (const auto& p : phases) o.detectedPhases += p;
            o.detectedType = seg.type;
            break;
        }
    }
    return o;
}

std::vector<Outcome> sweep() {
    std::vector<Outcome> out;
    for (sim::FaultType type : sim::SHUNT_FAULT_TYPES)
        for (double fraction : {0.2, 0.8})
            for (double resistance : {0.0, 10.0})
                for (double pow : {0.0, 90.0})
                    for (double remote : {-5.0, -25.0}) out.push_back(run({type, fraction, resistance, pow, remote}));
    return out;
}

const std::vector<Outcome>& outcomes() {
    static const std::vector<Outcome> all = sweep();
    return all;
}

}  // namespace

TEST(Accuracy, FaultTimingAndTypeAgainstTruth) {
    const auto& all = outcomes();
    std::map<std::string, int> total, typeWrong, inceptionMiss, clearanceMiss;
    std::map<std::string, double> worstInception, worstClearance, sumInception, sumClearance;
    std::vector<std::string> findings;
    for (const auto& o : all) {
        const std::string name = sim::faultTypeName(o.c.type);
        total[name] += 1;
        if (o.detectedPhases != o.truth.faultedPhases) {
            typeWrong[name] += 1;
            findings.push_back(describe(o.c) + ": classified " + (o.detectedType.empty() ? "nothing" : o.detectedType));
        }
        sumInception[name] += o.inceptionError;
        sumClearance[name] += o.clearanceError;
        const double ie = std::fabs(o.inceptionError);
        if (!(ie <= 2 * o.sampleMs))
            findings.push_back(describe(o.c) + ": inception off by " + std::to_string(o.inceptionError) + " ms");
        worstInception[name] = std::max(worstInception[name], std::isnan(ie) ? INFINITY : ie);
        if (!(ie <= 2 * o.sampleMs)) inceptionMiss[name] += 1;
        const double ce = std::fabs(o.clearanceError);
        worstClearance[name] = std::max(worstClearance[name], std::isnan(ce) ? INFINITY : ce);
        if (!(ce <= 10)) clearanceMiss[name] += 1;
    }
    std::printf("\n| type | cases | phases wrong | inception > 2 samples | mean / worst inception error ms "
                "| clearance > 10 ms | mean / worst clearance error ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& [name, n] : total)
        std::printf("| %s | %d | %d | %d | %+.2f / %.2f | %d | %+.2f / %.2f |\n", name.c_str(), n,
                    typeWrong[name], inceptionMiss[name], sumInception[name] / n, worstInception[name],
                    clearanceMiss[name], sumClearance[name] / n, worstClearance[name]);
    for (const auto& f : findings) std::printf("finding: %s\n", f.c_str());

    // Bounds: every case is found and timed. Inception lies within a quarter
    // cycle (a fault starting near a voltage zero builds its superimposed
    // current slowly); clearance is found after the last pole's current
    // zero, within the settling of the one-cycle estimate that confirms it.
    // The phases are right for bolted faults, where nothing physical hides them.
    for (const auto& o : all) {
        EXPECT_LE(std::fabs(o.inceptionError), 5.0) << describe(o.c);
        EXPECT_GE(o.clearanceError, -10.0) << describe(o.c);
        EXPECT_LE(o.clearanceError, 15.0) << describe(o.c);
        if (o.c.resistance == 0) EXPECT_EQ(o.detectedPhases, o.truth.faultedPhases) << describe(o.c);
    }
}
