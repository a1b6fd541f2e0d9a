// Fault timing and fault type classification against the simulator's truth,
// swept over fault type × location × fault resistance × point on wave ×
// pre-fault load. The summary table is printed (bench/README.md keeps the
// latest); the assertions are bounds the physics supports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/analysis/phasor.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/protection/fault_location.h"
#include "core/protection/protection_json.h"
#include "core/sim/simulator.h"
#include "line_cases.h"

using namespace velmor;

namespace {

using Case = accuracy::LineCase;
using accuracy::describe;

struct Outcome {
    Case c;
    sim::SimulationTruth truth;
    double sampleMs = 0;
    double inceptionError = NAN;  // ms, detected − true
    double clearanceError = NAN;
    std::string detectedPhases;
    std::string detectedType;
    std::map<std::string, double> locationErrorPercent;  // per algorithm, of the line length
    std::string phaseDirection, earthDirection;
};

Outcome run(const Case& c) {
    const sim::Scenario s = accuracy::lineScenario(c, 400, 120, 5);
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    Outcome o{c, r.truth};
    o.sampleMs = 1000 / s.sampleRateHz;
    const auto& rec = r.recording;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels, rec.samples.timestamps, f);
    if (timing.inceptionMs >= 0) o.inceptionError = timing.inceptionMs - r.truth.inceptionMs;
    if (timing.clearanceMs >= 0) o.clearanceError = timing.clearanceMs - accuracy::relayCurrentEndMs(s);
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

    // Fault location and direction with the true line data, as a user would enter it.
    protection::ProtectionJsonInputs in;
    in.inceptionMs = timing.inceptionMs;
    in.clearanceMs = timing.clearanceMs;
    std::string phases;
    for (char p : o.detectedPhases) phases.push_back(p);
    if (!o.detectedType.empty()) in.faultCode = protection::parseFaultClassification(o.detectedType, phases);
    const std::complex<double> z1 = s.line.z1PerKm * s.line.lengthKm, z0 = s.line.z0PerKm * s.line.lengthKm;
    in.lineSettings.z1Mag = std::abs(z1);
    in.lineSettings.z1Angle = std::arg(z1) * 180 / M_PI;
    in.lineSettings.z0Mag = std::abs(z0);
    in.lineSettings.z0Angle = std::arg(z0) * 180 / M_PI;
    in.lineSettings.lineLength = s.line.lengthKm;
    in.lineSettings.z1Reference = "primary";
    const auto location = protection::faultLocationJson(rec, in);
    if (location.contains("algorithms")) {
        for (const auto& a : location["algorithms"]) {
            if (!a.value("available", false) || !a.contains("summary") || !a["summary"].is_object()) continue;
            const auto& median = a["summary"]["medianDistance"];
            if (!median.is_number()) continue;
            o.locationErrorPercent[a["id"].get<std::string>()] =
                (median.get<double>() - r.truth.distanceKm) / s.line.lengthKm * 100;
        }
    }
    const auto direction = protection::directionalJson(rec, in);
    if (direction.contains("phaseWindow") && direction["phaseWindow"].is_object())
        o.phaseDirection = direction["phaseWindow"].value("direction", "");
    if (direction.contains("earthWindow") && direction["earthWindow"].is_object())
        o.earthDirection = direction["earthWindow"].value("direction", "");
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
        if (!(ce <= 1)) {
            clearanceMiss[name] += 1;
            findings.push_back(describe(o.c) + ": clearance off by " + std::to_string(o.clearanceError) + " ms");
        }
    }
    std::printf("\n| type | cases | phases wrong | inception > 2 samples | mean / worst inception error ms "
                "| clearance > 1 ms | mean / worst clearance error ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& [name, n] : total)
        std::printf("| %s | %d | %d | %d | %+.2f / %.2f | %d | %+.2f / %.2f |\n", name.c_str(), n,
                    typeWrong[name], inceptionMiss[name], sumInception[name] / n, worstInception[name],
                    clearanceMiss[name], sumClearance[name] / n, worstClearance[name]);
    for (const auto& f : findings) std::printf("finding: %s\n", f.c_str());

    // Bounds: every case is found and timed. Inception lies within two
    // samples of the fault whatever its type, point on wave and resistance;
    // clearance within 1 ms of the last pole's current zero. The phases are
    // right for bolted faults, where nothing physical hides them.
    for (const auto& o : all) {
        EXPECT_LE(std::fabs(o.inceptionError), 2 * o.sampleMs) << describe(o.c);
        EXPECT_LE(std::fabs(o.clearanceError), 1.0) << describe(o.c);
        if (o.c.resistance == 0) EXPECT_EQ(o.detectedPhases, o.truth.faultedPhases) << describe(o.c);
    }
}

TEST(Accuracy, FaultLocationAndDirectionAgainstTruth) {
    const auto& all = outcomes();
    std::map<std::string, std::vector<double>> errors;
    int phaseForward = 0, phaseTotal = 0, earthForward = 0, earthTotal = 0;
    for (const auto& o : all) {
        for (const auto& [id, e] : o.locationErrorPercent) errors[id].push_back(e);
        if (!o.phaseDirection.empty()) {
            ++phaseTotal;
            phaseForward += o.phaseDirection == "FORWARD";
        }
        if (sim::involvesGround(o.c.type) && !o.earthDirection.empty()) {
            ++earthTotal;
            earthForward += o.earthDirection == "FORWARD";
        }
    }
    std::printf("\n| algorithm | cases | mean error %% | mean |error| %% | worst |error| %% |\n|---|---|---|---|---|\n");
    for (const auto& [id, list] : errors) {
        double sum = 0, sumAbs = 0, worst = 0;
        for (double e : list) {
            sum += e;
            sumAbs += std::fabs(e);
            worst = std::max(worst, std::fabs(e));
        }
        std::printf("| %s | %zu | %+.2f | %.2f | %.2f |\n", id.c_str(), list.size(), sum / list.size(),
                    sumAbs / list.size(), worst);
    }
    std::printf("\ndirection FORWARD: phase mode %d of %d, earth mode %d of %d earth faults\n", phaseForward,
                phaseTotal, earthForward, earthTotal);
    // Every fault lies in front of the relay: both the phase and the earth
    // elements must say so for every case they decide.
    EXPECT_EQ(phaseForward, phaseTotal);
    EXPECT_EQ(earthForward, earthTotal);
    // A single-ended method with the true line data places a bolted fault
    // within a few per cent.
    EXPECT_FALSE(errors.empty());
    for (const auto& o : all) {
        if (o.c.resistance != 0) continue;
        const auto it = o.locationErrorPercent.find("takagi");
        if (it != o.locationErrorPercent.end()) EXPECT_LE(std::fabs(it->second), 5.0) << describe(o.c);
    }
}
