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
#include <random>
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
    // Stays NaN when detection reports no instant (a negative value), so the later `!(x <= bound)`
    // checks count an undetected case as a miss.
    double inceptionError = NAN;  // ms, detected − true
    // Measured against `relayCurrentEndMs`, the last current zero seen in a noise-free run, not
    // against the simulator's `clearanceMs`.
    double clearanceError = NAN;
    std::string detectedPhases;
    std::string detectedType;
    // Signed: positive means the median lies beyond the true fault. Only algorithms that are
    // available and give a numeric median get an entry.
    std::map<std::string, double> locationErrorPercent;  // per algorithm, of the line length
    std::string phaseDirection, earthDirection;
};

// Simulates 400 ms with the fault at 120 ms and noise seed 5. It then chains timing,
// classification, location and direction as the tool would. Each step is fed the previous step's
// detected values rather than the truth, so an early error carries through to the later results.
Outcome run(const Case& c) {
    const sim::Scenario s = accuracy::lineScenario(c, 400, 120, 5);
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    Outcome o{c, r.truth};
    // At the 4 kHz that `lineScenario` sets, this is 0.25 ms, so the two-sample inception bound is
    // 0.5 ms.
    o.sampleMs = 1000 / s.sampleRateHz;
    const auto& rec = r.recording;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels, rec.samples.timestamps, f);
    if (timing.inceptionMs >= 0) o.inceptionError = timing.inceptionMs - r.truth.inceptionMs;
    if (timing.clearanceMs >= 0) o.clearanceError = timing.clearanceMs - accuracy::relayCurrentEndMs(s);
    const auto timeline = protection::scanFaultClassification(rec.samples.analog, rec.analogChannels,
                                                              rec.samples.timestamps, f, timing);
    if (timeline) {
        // Only the first segment that is not "Unknown" is used. The set sorts the phase letters
        // and drops duplicates, e.g. B, A, B gives "AB", before the string comparison with
        // `truth.faultedPhases`.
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
    // With nothing classified, `faultCode` is left unset for the location and direction analyses.
    if (!o.detectedType.empty()) in.faultCode = protection::parseFaultClassification(o.detectedType, phases);
    // Whole-line impedances are the per-km value times the length, with angles turned from radians
    // into degrees. For example, 0.03+0.3j Ω/km over 100 km gives 3+30j, which is |Z| ≈ 30.15 Ω at
    // ≈ 84.3°.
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
            // Percent of line length. For example, a 41 km median against a true 40 km on a 100 km
            // line gives +1 %.
            o.locationErrorPercent[a["id"].get<std::string>()] =
                (median.get<double>() - r.truth.distanceKm) / s.line.lengthKm * 100;
        }
    }
    // Uses the same inputs as location. A missing or non-object window leaves the direction empty,
    // and the direction test then treats that case as undecided.
    const auto direction = protection::directionalJson(rec, in);
    if (direction.contains("phaseWindow") && direction["phaseWindow"].is_object())
        o.phaseDirection = direction["phaseWindow"].value("direction", "");
    if (direction.contains("earthWindow") && direction["earthWindow"].is_object())
        o.earthDirection = direction["earthWindow"].value("direction", "");
    return o;
}

std::vector<Outcome> sweep() {
    std::vector<Outcome> out;
    // Sixteen cases per fault type: two positions, two resistances, two points on wave and two
    // remote angles (the pre-fault load).
    for (sim::FaultType type : sim::SHUNT_FAULT_TYPES)
        for (double fraction : {0.2, 0.8})
            for (double resistance : {0.0, 10.0})
                for (double pow : {0.0, 90.0})
                    for (double remote : {-5.0, -25.0}) out.push_back(run({type, fraction, resistance, pow, remote}));
    return out;
}

const std::vector<Outcome>& outcomes() {
    // A function-local static, so the sweep runs once on first use and both tests share its
    // results.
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
        // Any mismatch counts as wrong phases, including an empty string when nothing was
        // classified.
        if (o.detectedPhases != o.truth.faultedPhases) {
            typeWrong[name] += 1;
            findings.push_back(describe(o.c) + ": classified " + (o.detectedType.empty() ? "nothing" : o.detectedType));
        }
        // A NaN error from an undetected case makes the sum NaN, so that type's printed mean reads
        // nan.
        sumInception[name] += o.inceptionError;
        sumClearance[name] += o.clearanceError;
        const double ie = std::fabs(o.inceptionError);
        if (!(ie <= 2 * o.sampleMs))
            findings.push_back(describe(o.c) + ": inception off by " + std::to_string(o.inceptionError) + " ms");
        // `std::max(a, NaN)` returns `a`, so an undetected case would vanish from the worst value.
        // Mapping NaN to infinity keeps it visible.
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
    // `std::map` iterates in name order, so the table rows come out sorted by fault type name.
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
        // `EXPECT_LE` fails on NaN, so every case must be both detected and timed. The earlier
        // loop only reported problems; these lines enforce them.
        EXPECT_LE(std::fabs(o.inceptionError), 2 * o.sampleMs) << describe(o.c);
        EXPECT_LE(std::fabs(o.clearanceError), 1.0) << describe(o.c);
        // Phases are asserted only for bolted faults. Resistive misclassifications appear only as
        // findings.
        if (o.c.resistance == 0) EXPECT_EQ(o.detectedPhases, o.truth.faultedPhases) << describe(o.c);
    }
}

TEST(Accuracy, FaultLocationAndDirectionAgainstTruth) {
    const auto& all = outcomes();
    std::map<std::string, std::vector<double>> errors;
    int phaseForward = 0, phaseTotal = 0, earthForward = 0, earthTotal = 0;
    for (const auto& o : all) {
        // Errors are pooled per algorithm id across all cases, so each algorithm's case count can
        // differ.
        for (const auto& [id, e] : o.locationErrorPercent) errors[id].push_back(e);
        if (!o.phaseDirection.empty()) {
            ++phaseTotal;
            phaseForward += o.phaseDirection == "FORWARD";
        }
        // Earth direction is counted only for fault types that involve ground. Phase direction is
        // counted for any case with a decision.
        if (sim::involvesGround(o.c.type) && !o.earthDirection.empty()) {
            ++earthTotal;
            earthForward += o.earthDirection == "FORWARD";
        }
    }
    // `%%` prints a literal percent sign.
    std::printf("\n| algorithm | cases | mean error %% | mean |error| %% | worst |error| %% |\n|---|---|---|---|---|\n");
    for (const auto& [id, list] : errors) {
        double sum = 0, sumAbs = 0, worst = 0;
        for (double e : list) {
            sum += e;
            sumAbs += std::fabs(e);
            worst = std::max(worst, std::fabs(e));
        }
        // A list exists only after a push, so the divisions by `list.size()` never divide by zero.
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
    // Only Takagi on bolted faults is bounded, at 5 % of the line. A case without a Takagi result
    // is skipped without failing.
    for (const auto& o : all) {
        if (o.c.resistance != 0) continue;
        const auto it = o.locationErrorPercent.find("takagi");
        if (it != o.locationErrorPercent.end()) EXPECT_LE(std::fabs(it->second), 5.0) << describe(o.c);
    }
}

namespace {

// The fault code the command-line tool hands to the protection analyses: the
// first classified segment's.
std::optional<std::string> classifiedFaultCode(const comtrade::Recording& rec, const protection::FaultTiming& timing) {
    // Unlike `run`, the phase letters are kept in segment order, unsorted and with any duplicates.
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const auto timeline = protection::scanFaultClassification(rec.samples.analog, rec.analogChannels,
                                                              rec.samples.timestamps, f, timing);
    if (!timeline) return std::nullopt;
    for (const auto& seg : timeline->segments) {
        if (seg.classification == "Unknown") continue;
        std::string phases;
        for (const auto& p : seg.phases) phases += p;
        return protection::parseFaultClassification(seg.type, phases);
    }
    return std::nullopt;
}

// Builds the entered line data from the `LineSpec` it is given. The patrol test calls it before
// perturbing the line, so those settings stay nominal.
protection::FaultLocationSettings lineSettingsFor(const sim::LineSpec& line) {
    protection::FaultLocationSettings s;
    const std::complex<double> z1 = line.z1PerKm * line.lengthKm, z0 = line.z0PerKm * line.lengthKm;
    s.z1Mag = std::abs(z1);
    s.z1Angle = std::arg(z1) * 180 / M_PI;
    s.z0Mag = std::abs(z0);
    s.z0Angle = std::arg(z0) * 180 / M_PI;
    s.lineLength = line.lengthKm;
    s.z1Reference = "primary";
    return s;
}

// Median of one algorithm's result, or NaN.
double medianOf(const protection::ProtectionJson& location, const std::string& id) {
    // Returns the first matching entry with a numeric median. NaN then propagates into the
    // percentage error and fails any `<=` bound.
    for (const auto& a : location["algorithms"]) {
        if (a["id"] != id || !a.value("available", false) || !a["summary"].is_object()) continue;
        const auto& m = a["summary"]["medianDistance"];
        if (m.is_number()) return m.get<double>();
    }
    return NAN;
}

}  // namespace

// Inception over the whole cycle of fault instants, through resistance and
// with load, and clearance with saturating CTs.
TEST(Accuracy, InceptionOverPointOnWaveAndClearanceWithSaturatedCts) {
    struct Row {
        int cases = 0, inceptionMiss = 0, clearanceMiss = 0;
        double worstInception = 0, worstClearance = 0;
    };
    std::map<std::string, Row> rows;
    std::vector<std::string> findings;
    // Seed 7, and a nominal 50 Hz passed directly rather than read from the recording's metadata.
    auto check = [&](const std::string& key, const Case& c, bool saturate) {
        sim::Scenario s = accuracy::lineScenario(c, 400, 120, 7);
        // Saturation is enabled only for these rows. `relayCurrentEndMs` turns it off again, so
        // clearance is still judged against the primary currents.
        if (saturate) {
            s.measurement.ctSaturation.enabled = true;
            s.measurement.ctSaturation.kneeVoltage = 20;
            s.measurement.ctSaturation.remanencePu = 0.5;
        }
        const auto r = sim::simulateWithTruth(s);
        const auto& rec = r.recording;
        const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                          rec.samples.timestamps, 50);
        const double sampleMs = 1000 / s.sampleRateHz;
        // A negative "not found" instant is not filtered out here. It yields a large error and
        // counts as a miss.
        const double ie = timing.inceptionMs - r.truth.inceptionMs;
        const double ce = timing.clearanceMs - accuracy::relayCurrentEndMs(s);
        Row& row = rows[key];
        row.cases += 1;
        // NaN is mapped to infinity for the same reason as in the first test: `std::max` would
        // otherwise drop it.
        row.worstInception = std::max(row.worstInception, std::isnan(ie) ? INFINITY : std::fabs(ie));
        row.worstClearance = std::max(row.worstClearance, std::isnan(ce) ? INFINITY : std::fabs(ce));
        if (!(std::fabs(ie) <= 2 * sampleMs)) {
            row.inceptionMiss += 1;
            findings.push_back(describe(c) + (saturate ? ", saturated CTs" : "") + ": inception off by " +
                               std::to_string(ie) + " ms");
        }
        if (!(std::fabs(ce) <= 1)) {
            row.clearanceMiss += 1;
            findings.push_back(describe(c) + (saturate ? ", saturated CTs" : "") + ": clearance off by " +
                               std::to_string(ce) + " ms");
        }
    };
    for (sim::FaultType type : sim::SHUNT_FAULT_TYPES) {
        // Points on wave 0, 30, …, 150 degrees, with two resistances and two remote angles: 24
        // cases per type at 60 % of the line.
        for (double pow = 0; pow < 180; pow += 30)
            for (double resistance : {0.0, 20.0})
                for (double remote : {-5.0, -25.0})
                    check(sim::faultTypeName(type), {type, 0.6, resistance, pow, remote}, false);
        // Close-in bolted faults at 5 % and 20 % with remote angle −15 degrees. Cases of every
        // fault type pool into one "saturated CTs" row.
        for (double pow : {0.0, 90.0})
            for (double fraction : {0.05, 0.2})
                check("saturated CTs", {type, fraction, 0, pow, -15}, true);
    }
    std::printf("\n| type | cases | inception > 2 samples | worst inception error ms | clearance > 1 ms "
                "| worst clearance error ms |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, row] : rows)
        std::printf("| %s | %d | %d | %.2f | %d | %.2f |\n", key.c_str(), row.cases, row.inceptionMiss,
                    row.worstInception, row.clearanceMiss, row.worstClearance);
    for (const auto& f : findings) std::printf("finding: %s\n", f.c_str());
    // Every row, saturated included, must have no inception or clearance miss.
    for (const auto& [key, row] : rows) {
        EXPECT_EQ(row.inceptionMiss, 0) << key;
        EXPECT_EQ(row.clearanceMiss, 0) << key;
    }
}

// Double-phase-to-earth faults through a resistance to earth shared by the
// two phases, and through equal resistances in each phase: located on the
// phase-phase loop, against the ground loop of the phase with the larger
// current that was measured before.
TEST(Accuracy, DoublePhaseToEarthLocationThroughResistance) {
    struct Cell {
        // Four parallel lists, one entry per case: Takagi and reactance on the loop the analysis
        // chose, then the same on the forced ground loop.
        std::vector<double> takagi, reactance, takagiGround, reactanceGround;
    };
    std::map<std::string, Cell> cells;  // by earthing and resistance
    std::vector<std::string> findings;
    int loopWrong = 0;
    for (sim::FaultType type : {sim::FaultType::ABG, sim::FaultType::BCG, sim::FaultType::CAG})
        for (double fraction : {0.2, 0.5, 0.8})
            for (double resistance : {5.0, 10.0, 20.0})
                for (bool perPhase : {false, true})
                    for (double remote : {-5.0, -25.0}) {
                        // For per-phase resistance, the case's earth resistance is 0 and the value
                        // goes to `phaseResistanceOhm`. `describe` then prints Rf 0, so findings
                        // append " in each phase".
                        const Case c{type, fraction, perPhase ? 0.0 : resistance, 0, remote};
                        sim::Scenario s = accuracy::lineScenario(c, 400, 120, 5);
                        if (perPhase) s.fault.phaseResistanceOhm = resistance;
                        const auto r = sim::simulateWithTruth(s);
                        const auto& rec = r.recording;
                        const double f = 50;
                        const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                                          rec.samples.timestamps, f);
                        protection::ProtectionJsonInputs in;
                        in.inceptionMs = timing.inceptionMs;
                        in.clearanceMs = timing.clearanceMs;
                        in.faultCode = classifiedFaultCode(rec, timing);
                        in.lineSettings = lineSettingsFor(s.line);
                        const auto located = protection::faultLocationJson(rec, in);
                        const std::string phases = sim::faultPhaseLetters(type);
                        // Phases "AC" are named as loop "CA". Any other letter pair is used as the
                        // loop name unchanged.
                        const std::string expectedLoop = phases == "AC" ? "CA" : phases;
                        if (located["loop"] != expectedLoop) {
                            ++loopWrong;
                            findings.push_back(describe(c) + ": loop " + located["loop"].dump());
                        }
                        // The earlier rule: the ground loop of the faulted phase with
                        // the larger current one cycle into the fault.
                        double larger = -1;
                        std::string groundLoop;
                        for (char p : phases) {
                            // Current phasor one cycle (20 ms at 50 Hz) after the detected
                            // inception. `p - 'A'` picks the phase's channel.
                            const auto ph = analysis::calculatePhasor(
                                rec.samples.analog[size_t(r.truth.currentChannels[size_t(p - 'A')])],
                                rec.samples.timestamps, timing.inceptionMs + 20, f);
                            // The comma operator updates both the largest magnitude and the chosen
                            // loop, e.g. "BG" when phase B's current is larger.
                            if (ph.magnitude > larger) larger = ph.magnitude, groundLoop = std::string(1, p) + "G";
                        }
                        // Forcing the loop while keeping every other input equal makes the two
                        // location runs differ only in the loop used.
                        in.lineSettings.overrides.selectedLoop = true;
                        in.lineSettings.selectedLoop = groundLoop;
                        const auto ground = protection::faultLocationJson(rec, in);
                        auto error = [&](const protection::ProtectionJson& j, const char* id) {
                            return (medianOf(j, id) - r.truth.distanceKm) / s.line.lengthKm * 100;
                        };
                        char key[64];
                        // `%2.0f` pads 5 to " 5", so within each earthing group the map sorts 5
                        // before 10 and 20. "in each phase" sorts before "to earth".
                        std::snprintf(key, sizeof key, "%s %2.0f ohm", perPhase ? "in each phase" : "to earth",
                                      resistance);
                        Cell& cell = cells[key];
                        cell.takagi.push_back(error(located, "takagi"));
                        cell.reactance.push_back(error(located, "reactance"));
                        cell.takagiGround.push_back(error(ground, "takagi"));
                        cell.reactanceGround.push_back(error(ground, "reactance"));
                        // Only Takagi on the chosen loop is bounded, at 3 %. The ground-loop
                        // columns are shown for comparison only.
                        if (!(std::fabs(cell.takagi.back()) <= 3))
                            findings.push_back(describe(c) + (perPhase ? " in each phase" : "") +
                                               ": Takagi off by " + std::to_string(cell.takagi.back()) + " %");
                    }
    auto stats = [](const std::vector<double>& v) {
        double sum = 0, worst = 0;
        for (double e : v) {
            sum += e;
            // Any NaN makes the mean nan and the worst value infinity in the printed row.
            worst = std::max(worst, std::isnan(e) ? INFINITY : std::fabs(e));
        }
        char buf[48];
        std::snprintf(buf, sizeof buf, "%+.2f / %.2f", sum / double(v.size()), worst);
        return std::string(buf);
    };
    std::printf("\n| fault resistance | cases | Takagi, phase-phase loop: mean / worst error %% | reactance, "
                "phase-phase loop | Takagi, ground loop of the larger current (before) | reactance, ground "
                "loop (before) |\n|---|---|---|---|---|---|\n");
    for (const auto& [key, cell] : cells)
        std::printf("| %s | %zu | %s | %s | %s | %s |\n", key.c_str(), cell.takagi.size(), stats(cell.takagi).c_str(),
                    stats(cell.reactance).c_str(), stats(cell.takagiGround).c_str(),
                    stats(cell.reactanceGround).c_str());
    for (const auto& f : findings) std::printf("finding: %s\n", f.c_str());
    // Every case's chosen loop must be the faulted phase-phase loop.
    EXPECT_EQ(loopWrong, 0);
    for (const auto& [key, cell] : cells)
        for (double e : cell.takagi) EXPECT_LE(std::fabs(e), 3.0) << key;
}

// The patrol range of each location result against the true distance, with
// the simulator's line data anywhere within the default tolerances of the
// entered (nominal) data.
TEST(Accuracy, PatrolRangeHoldsTheTrueDistance) {
    // The fixed seed makes the perturbations repeat from run to run. Z1 varies by ±5 % and Z0 by
    // ±15 %.
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> z1Factor(0.95, 1.05), z0Factor(0.85, 1.15);
    std::map<std::string, std::pair<int, int>> inside;  // algorithm → (inside, cases)
    std::map<std::string, double> widthSum;
    std::vector<std::string> findings;
    for (sim::FaultType type : sim::SHUNT_FAULT_TYPES)
        for (double fraction : {0.2, 0.5, 0.8})
            for (double resistance : {0.0, 10.0})
                for (double remote : {-5.0, -25.0}) {
                    const Case c{type, fraction, resistance, 0, remote};
                    sim::Scenario s = accuracy::lineScenario(c, 400, 120, 9);
                    // Settings are taken before the scaling below: location works from the nominal
                    // data while the simulator uses the perturbed line.
                    const auto settings = lineSettingsFor(s.line);
                    // The draws follow the loop order, so each case gets the same factors on every
                    // run.
                    const double f1 = z1Factor(rng), f0 = z0Factor(rng);
                    s.line.z1PerKm *= f1;
                    s.line.z0PerKm *= f0;
                    const auto r = sim::simulateWithTruth(s);
                    const auto& rec = r.recording;
                    const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                                      rec.samples.timestamps, 50);
                    protection::ProtectionJsonInputs in;
                    in.inceptionMs = timing.inceptionMs;
                    in.clearanceMs = timing.clearanceMs;
                    in.faultCode = classifiedFaultCode(rec, timing);
                    in.lineSettings = settings;
                    const auto located = protection::faultLocationJson(rec, in);
                    for (const auto& a : located["algorithms"]) {
                        if (!a.contains("patrolRange")) continue;
                        const std::string id = a["id"];
                        const double low = a["patrolRange"]["low"], high = a["patrolRange"]["high"];
                        // Bounds are inclusive. This `in` shadows the location inputs only inside
                        // the loop body.
                        const bool in = r.truth.distanceKm >= low && r.truth.distanceKm <= high;
                        inside[id].first += in;
                        inside[id].second += 1;
                        widthSum[id] += high - low;
                        // Findings are listed only for the two asserted algorithms. The others
                        // appear in the table alone.
                        if (!in && (id == "takagi" || id == "modifiedTakagi")) {
                            char buf[160];
                            std::snprintf(buf, sizeof buf, ", Z1 x%.3f, Z0 x%.3f: %s %s, truth %.1f km", f1, f0,
                                          id.c_str(), a["patrolRange"]["text"].get<std::string>().c_str(),
                                          r.truth.distanceKm);
                            findings.push_back(describe(c) + buf);
                        }
                    }
                }
    std::printf("\n| algorithm | cases | true distance inside the patrol range | mean width km |\n|---|---|---|---|\n");
    for (const auto& [id, n] : inside)
        std::printf("| %s | %d | %d (%.0f %%) | %.1f |\n", id.c_str(), n.second, n.first,
                    100.0 * n.first / n.second, widthSum[id] / n.second);
    for (const auto& f : findings) std::printf("finding: %s\n", f.c_str());
    for (const char* id : {"takagi", "modifiedTakagi"}) {
        // `operator[]` creates (0, 0) for an algorithm that never gave a range, and 0 ≥ 0 then
        // passes.
        const auto& n = inside[id];
        // At least 95 % of each algorithm's cases must hold the true distance. For example, with
        // 40 cases, 38 must be inside.
        EXPECT_GE(n.first, 0.95 * n.second) << id;
    }
}
