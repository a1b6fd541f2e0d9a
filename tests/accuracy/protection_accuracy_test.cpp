// Distance-zone entry, transformer-differential verdicts and inrush detection
// against the simulator's truth. Each sweep prints a summary table
// (bench/README.md keeps the latest) and every wrong verdict as a finding;
// the assertions are the bounds the physics supports, and the cases near a
// reach boundary or behind fault resistance are counted, not excluded.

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
#include "core/protection/differential.h"
#include "core/protection/distance.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_location.h"
#include "core/protection/fault_timing.h"
#include "core/protection/protection_json.h"
#include "core/sim/simulator.h"
#include "line_cases.h"

using namespace velmor;

namespace {

// ---- distance ---------------------------------------------------------------

using DistanceCase = accuracy::LineCase;
using accuracy::describe;

struct DistanceOutcome {
    DistanceCase c;
    std::string faultedLoop;  // "" when none
    bool loopRight = false;
    int zone = 0;         // 1-based zone the faulted loop is in at inception + 1 cycle, 0: none
    int polygonZone = 0;  // the same with polygonal zones
    int expectedZone = 0;
    double reachErrorPercent = NAN;  // (|Z| seen − true |Z| to the fault) / |Z line|, bolted faults
    // The same with the decaying offset removed by the mimic filter.
    int zoneMimic = 0, polygonZoneMimic = 0;
    double reachErrorMimicPercent = NAN;
};

// The loops that measure the impedance to the fault: the loop between the
// faulted phases, each faulted phase's ground loop when earth is involved,
// and every loop of a three-phase fault (a balanced fault has no zero
// sequence, so the ground loops see the positive-sequence impedance too).
std::set<std::string> faultLoops(sim::FaultType type) {
    const std::string phases = sim::faultPhaseLetters(type);
    if (phases.size() == 3)
        return {"AB", "BC", "CA", "AG", "BG", "CG"};
    std::set<std::string> loops;
    if (phases.size() == 2)
        loops.insert(phases == "AC" ? "CA" : phases);
    if (sim::involvesGround(type) || phases.size() == 1)
        for (char p : phases)
            loops.insert(std::string(1, p) + "G");
    return loops;
}

// Zone reaches as the default settings' percentages of their Z1 (80 %,
// 120 %, 200 % forward, 20 % reverse), on the true line data, mho circles at
// the line angle (the defaults draw their circles at the default Z1 angle).
protection::DistanceProtectionSettings distanceSettingsFor(const sim::LineSpec& line) {
    protection::DistanceProtectionSettings s;
    const std::complex<double> z1 = line.z1PerKm * line.lengthKm, z0 = line.z0PerKm * line.lengthKm;
    const double defaultZ1 = protection::DEFAULT_SETTINGS.z1Mag;
    s.z1Mag = std::abs(z1);
    s.z1Angle = std::arg(z1) * 180 / M_PI;
    s.z0Mag = std::abs(z0);
    s.z0Angle = std::arg(z0) * 180 / M_PI;
    for (auto& zone : s.zones) {
        zone.reachOhms *= s.z1Mag / defaultZ1;
        zone.rReachPhaseOhms *= s.z1Mag / defaultZ1;
        zone.rReachGroundOhms *= s.z1Mag / defaultZ1;
        zone.alphaAngleDeg = s.z1Angle;
    }
    return s;
}

DistanceOutcome runDistance(const DistanceCase& c) {
    const sim::Scenario s = accuracy::lineScenario(c, 300, 100, 11);
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    const auto& rec = r.recording;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);

    DistanceOutcome o;
    o.c = c;
    const double reach1 =
        protection::DEFAULT_SETTINGS.zones[0].reachOhms / protection::DEFAULT_SETTINGS.z1Mag;
    o.expectedZone = c.fraction < reach1 ? 1 : 2;
    // The tab's instant: the detected inception, as the viewer hands it over.
    const auto timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                      rec.samples.timestamps, f);
    protection::ProtectionJsonInputs in;
    in.inceptionMs = timing.inceptionMs;
    in.clearanceMs = timing.clearanceMs;
    in.distanceSettings = distanceSettingsFor(s.line);
    // The fault code of the first classified segment, as the command-line
    // tool hands it over: it names the loop of double-phase-to-earth faults.
    if (const auto timeline = protection::scanFaultClassification(
            rec.samples.analog, rec.analogChannels, rec.samples.timestamps, f, timing)) {
        for (const auto& seg : timeline->segments) {
            if (seg.classification == "Unknown")
                continue;
            std::string phases;
            for (const auto& p : seg.phases)
                phases += p;
            in.faultCode = protection::parseFaultClassification(seg.type, phases);
            break;
        }
    }
    const auto d = protection::distanceJson(rec, in);
    if (!d.value("available", false) || !d["faultedLoop"].is_string())
        return o;
    o.faultedLoop = d["faultedLoop"].get<std::string>();
    o.loopRight = faultLoops(c.type).count(o.faultedLoop) > 0;
    auto zoneOf = [&](const protection::ProtectionJson& json) {
        const auto& z = json["loops"][o.faultedLoop]["zone"];
        return z.is_string() ? std::stoi(z.get<std::string>().substr(1)) : 0;
    };
    const auto& loop = d["loops"][o.faultedLoop];
    o.zone = zoneOf(d);
    in.distanceSettings.characteristic = "polygonal";
    o.polygonZone = zoneOf(protection::distanceJson(rec, in));
    const double line = std::abs(s.line.z1PerKm * s.line.lengthKm);
    auto reachError = [&](const protection::ProtectionJson& l) {
        if (c.resistance != 0 || !o.loopRight || !l["r"].is_number() || !l["x"].is_number())
            return double(NAN);
        const double seen = std::hypot(l["r"].get<double>(), l["x"].get<double>());
        return (seen - c.fraction * line) / line * 100;
    };
    o.reachErrorPercent = reachError(loop);
    in.distanceSettings.removeDecayingDc = true;
    const auto mimicPolygon = protection::distanceJson(rec, in);
    o.polygonZoneMimic = zoneOf(mimicPolygon);
    in.distanceSettings.characteristic = "mho";
    const auto mimic = protection::distanceJson(rec, in);
    o.zoneMimic = zoneOf(mimic);
    o.reachErrorMimicPercent = reachError(mimic["loops"][o.faultedLoop]);
    return o;
}

const std::vector<double> DISTANCE_FRACTIONS{0.2, 0.5, 0.7, 0.76, 0.84, 0.95};
const std::vector<double> DISTANCE_RESISTANCES{0.0, 20.0};

const std::vector<DistanceOutcome>& distanceOutcomes() {
    static const std::vector<DistanceOutcome> all = [] {
        std::vector<DistanceOutcome> out;
        for (sim::FaultType type : sim::SHUNT_FAULT_TYPES)
            for (double fraction : DISTANCE_FRACTIONS)
                for (double resistance : DISTANCE_RESISTANCES)
                    for (double pow : {0.0, 90.0})
                        for (double remote : {-5.0, -25.0})
                            out.push_back(runDistance({type, fraction, resistance, pow, remote}));
        return out;
    }();
    return all;
}

// ---- transformer ------------------------------------------------------------

struct TransformerCase {
    std::string event;  // "internal", "through", "energisation"
    std::string vectorGroup;
    sim::FaultType type = sim::FaultType::AG;  // faults
    double pointOnWave = 0;
    std::vector<double> residualFlux{0, 0, 0};  // energisation
};

struct TransformerOutcome {
    TransformerCase c;
    std::string verdict;  // "internal", "through_fault", "indeterminate", "" (no result)
    std::vector<std::string> phaseVerdicts;
    double maxIdiff = 0;       // largest Idiff over the phases, per unit of the winding taps
    double inrushPeakPu = 0;   // largest HV current, per unit of the rated peak current
    bool faultCurrent = true;  // false: an earth fault on an unearthed LV winding draws none
    bool inrush = false;
    std::string inrushConfidence = "none";
    double meanH2 = NAN;  // mean H2/H1 %, from the assessment's first evidence text
};

std::string describe(const TransformerCase& c) {
    char buf[160];
    if (c.event == "energisation")
        std::snprintf(buf, sizeof buf,
                      "energisation %s, POW %.0f deg, residual flux %.2f/%.2f/%.2f pu",
                      c.vectorGroup.c_str(), c.pointOnWave, c.residualFlux[0], c.residualFlux[1],
                      c.residualFlux[2]);
    else
        std::snprintf(buf, sizeof buf, "%s %s fault %s, POW %.0f deg", c.event.c_str(),
                      sim::faultTypeName(c.type).c_str(), c.vectorGroup.c_str(), c.pointOnWave);
    return buf;
}

TransformerOutcome runTransformer(const TransformerCase& c) {
    sim::Scenario s;
    s.kind = "transformer";
    s.sampleRateHz = 4000;
    s.durationMs = 400;
    s.transformer.vectorGroup = c.vectorGroup;
    s.transformer.event = c.event;
    s.transformer.energiseMs = 100;
    s.transformer.residualFluxPu = c.residualFlux;
    s.fault.type = c.type;
    s.fault.inceptionMs = 100;
    s.fault.pointOnWaveDeg = c.pointOnWave;
    s.measurement.noise.enabled = true;
    s.measurement.noise.seed = 3;
    const sim::SimulationResult r = sim::simulateWithTruth(s);
    const auto& rec = r.recording;
    const auto& t = rec.samples.timestamps;
    const auto& analog = rec.samples.analog;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    TransformerOutcome o;
    o.c = c;
    // Only a star winding with its neutral earthed ("yn") gives an LV earth
    // fault a return path.
    const bool lvEarthed = c.vectorGroup.find("yn") != std::string::npos;
    o.faultCurrent = c.event == "energisation" || lvEarthed ||
                     sim::faultPhaseLetters(c.type).size() > 1 || !sim::involvesGround(c.type);
    const double ratedPeak =
        std::sqrt(2.0) * s.transformer.ratedMva * 1e6 / (std::sqrt(3.0) * s.transformer.hvKv * 1e3);
    for (int p = 0; p < 3; ++p)
        for (double v : analog[size_t(r.truth.currentChannels[p])])
            o.inrushPeakPu = std::max(o.inrushPeakPu, std::fabs(v) / ratedPeak);

    // The differential tab in compute mode, with the true transformer data
    // entered and its default relay characteristic.
    protection::DifferentialSettings ds;
    auto& tr = ds.transformerSettings;
    tr.enabled = true;
    tr.ratedMVA = s.transformer.ratedMva;
    tr.hvKV = s.transformer.hvKv;
    tr.lvKV = s.transformer.lvKv;
    tr.vectorGroup = c.vectorGroup;
    const auto zs = protection::getZeroSeqDefaults(c.vectorGroup);
    tr.zeroSeqFilterHV = zs.zeroSeqFilterHV;
    tr.zeroSeqFilterLV = zs.zeroSeqFilterLV;
    const char* names[] = {"A", "B", "C"};
    for (int p = 0; p < 3; ++p)
        ds.phaseConfigs.push_back(
            {names[p], r.truth.currentChannels[p], r.truth.lvCurrentChannels[p], std::nullopt});
    const auto results = protection::computeDifferentialResults(rec, ds);
    int internal = 0, through = 0;
    for (const auto& res : results) {
        const auto cl = protection::classifyDifferentialFault(res, t, ds.relaySettings.segments);
        o.phaseVerdicts.push_back(cl.classification);
        internal += cl.classification == "internal";
        through += cl.classification == "through_fault";
        o.maxIdiff = std::max(o.maxIdiff, cl.maxIdiff);
    }
    if (!results.empty())
        o.verdict = internal > 0                     ? "internal"
                    : through == int(results.size()) ? "through_fault"
                                                     : "indeterminate";

    // Inrush as the tab looks for it: each phase's first disturbance on the
    // HV winding currents gives the window.
    double inception = -1, clearance = -1;
    for (int p = 0; p < 3; ++p) {
        const auto events =
            protection::detectChannelFaultEvents(analog[size_t(r.truth.currentChannels[p])], t, f);
        if (events.empty())
            continue;
        if (inception < 0 || events[0].inceptionMs < inception)
            inception = events[0].inceptionMs;
        clearance = std::max(clearance, events[0].clearanceMs);
    }
    if (inception >= 0) {
        protection::InrushChannels ch{r.truth.currentChannels[0], r.truth.currentChannels[1],
                                      r.truth.currentChannels[2]};
        const auto a = protection::detectTransformerInrush(
            analog, t, f, inception, ch,
            clearance >= 0 ? std::optional<double>(clearance) : std::nullopt);
        if (a) {
            o.inrush = a->isInrush;
            o.inrushConfidence = a->confidence;
            double sum = 0;
            for (const auto& ph : a->phases)
                sum += ph.h2Ratio;
            if (!a->phases.empty())
                o.meanH2 = sum / double(a->phases.size());
        }
    }
    return o;
}

const std::vector<std::string> VECTOR_GROUPS{"Dyn11", "YNd1", "Yy0"};

const std::vector<TransformerOutcome>& transformerOutcomes() {
    static const std::vector<TransformerOutcome> all = [] {
        std::vector<TransformerOutcome> out;
        using sim::FaultType;
        for (const auto& group : VECTOR_GROUPS)
            for (double pow : {0.0, 90.0}) {
                for (FaultType type :
                     {FaultType::AG, FaultType::BC, FaultType::BCG, FaultType::ABC})
                    out.push_back(runTransformer({"internal", group, type, pow}));
                for (FaultType type : {FaultType::AG, FaultType::BC, FaultType::ABC})
                    out.push_back(runTransformer({"through", group, type, pow}));
                for (const auto& flux : std::vector<std::vector<double>>{
                         {0.7, -0.35, -0.35}, {0, 0, 0}, {-0.8, 0.4, 0.4}})
                    out.push_back(
                        runTransformer({"energisation", group, FaultType::AG, pow, flux}));
            }
        return out;
    }();
    return all;
}

}  // namespace

TEST(Accuracy, DistanceLoopAndZoneAgainstTruth) {
    const auto& all = distanceOutcomes();
    const double reach1 =
        protection::DEFAULT_SETTINGS.zones[0].reachOhms / protection::DEFAULT_SETTINGS.z1Mag;
    // Rows: fault position; per characteristic and fault resistance: cases,
    // faulted loop wrong, zone wrong (with the zones seen instead).
    struct Cell {
        int cases = 0, loopWrong = 0, zoneWrong = 0;
        std::map<int, int> seen;
    };
    std::map<double, std::map<std::string, Cell>> table;
    std::vector<double> reachErrors;
    std::vector<std::string> findings;
    auto zoneText = [](int zone) {
        return zone ? "Z" + std::to_string(zone) : std::string("no zone");
    };
    for (const auto& o : all) {
        for (const char* shape : {"mho", "polygon"}) {
            const int zone = std::string(shape) == "mho" ? o.zone : o.polygonZone;
            char key[32];
            std::snprintf(key, sizeof key, "%s, Rf %.0f ohm", shape, o.c.resistance);
            Cell& cell = table[o.c.fraction][key];
            cell.cases += 1;
            cell.loopWrong += !o.loopRight;
            if (zone != o.expectedZone) {
                cell.zoneWrong += 1;
                cell.seen[zone] += 1;
                findings.push_back(describe(o.c) + ": " + shape + ", loop " + o.faultedLoop +
                                   " in " + zoneText(zone) + ", expected Z" +
                                   std::to_string(o.expectedZone));
            }
        }
        if (!o.loopRight)
            findings.push_back(describe(o.c) + ": faulted loop " +
                               (o.faultedLoop.empty() ? "none" : o.faultedLoop));
        if (!std::isnan(o.reachErrorPercent))
            reachErrors.push_back(o.reachErrorPercent);
    }
    const auto& columns = table.begin()->second;
    std::printf("\n| fault at %% of line | expected zone |");
    for (const auto& [key, cell] : columns)
        std::printf(" %s: cases / loop wrong / zone wrong (seen) |", key.c_str());
    std::printf("\n|---|---|");
    for (size_t k = 0; k < columns.size(); ++k)
        std::printf("---|");
    std::printf("\n");
    for (const auto& [fraction, cells] : table) {
        std::printf("| %.0f | Z%d |", fraction * 100, fraction < reach1 ? 1 : 2);
        for (const auto& [key, cell] : cells) {
            std::string seenText;
            for (const auto& [zone, count] : cell.seen)
                seenText +=
                    (seenText.empty() ? "" : ", ") + std::to_string(count) + "× " + zoneText(zone);
            std::printf(" %d / %d / %d%s |", cell.cases, cell.loopWrong, cell.zoneWrong,
                        seenText.empty() ? "" : (" (" + seenText + ")").c_str());
        }
        std::printf("\n");
    }
    double sum = 0, worst = 0;
    for (double e : reachErrors) {
        sum += e;
        worst = std::max(worst, std::fabs(e));
    }
    std::printf(
        "\nbolted faults, |Z| of the faulted loop at inception + 1 cycle against the true "
        "impedance "
        "to the fault: %zu cases, mean %+.2f %%, worst %.2f %% of the line impedance\n",
        reachErrors.size(), reachErrors.empty() ? 0.0 : sum / double(reachErrors.size()), worst);
    for (const auto& f : findings)
        std::printf("finding: %s\n", f.c_str());

    // The decaying offset: the same bolted faults with the mimic filter.
    std::printf("\n| bolted fault at %% of line | expected zone | mho zone wrong: one-cycle DFT / mimic "
                "| polygon zone wrong: one-cycle DFT / mimic | mean / worst |Z| error %%: one-cycle "
                "DFT / mimic |\n|---|---|---|---|---|\n");
    for (double fraction : DISTANCE_FRACTIONS) {
        int mho = 0, mhoMimic = 0, poly = 0, polyMimic = 0;
        std::vector<double> plain, mimic;
        for (const auto& o : all) {
            if (o.c.resistance != 0 || o.c.fraction != fraction)
                continue;
            mho += o.zone != o.expectedZone;
            mhoMimic += o.zoneMimic != o.expectedZone;
            poly += o.polygonZone != o.expectedZone;
            polyMimic += o.polygonZoneMimic != o.expectedZone;
            plain.push_back(o.reachErrorPercent);
            mimic.push_back(o.reachErrorMimicPercent);
        }
        auto stats = [](const std::vector<double>& v) {
            double sum = 0, worst = 0;
            for (double e : v) {
                sum += e;
                worst = std::max(worst, std::fabs(e));
            }
            char buf[40];
            std::snprintf(buf, sizeof buf, "%+.2f / %.2f", sum / double(v.size()), worst);
            return std::string(buf);
        };
        std::printf("| %.0f | Z%d | %d / %d | %d / %d | %s / %s |\n", fraction * 100,
                    fraction < reach1 ? 1 : 2, mho, mhoMimic, poly, polyMimic, stats(plain).c_str(),
                    stats(mimic).c_str());
    }

    // Bounds. A bolted fault leaves the faulted loops with the smallest
    // impedance by far: the loop is right in every bolted case. One cycle
    // after inception the one-cycle estimate holds only post-fault samples;
    // what is left of the current's decaying offset moves |Z| by a few per
    // cent, so a bolted fault at least 10 % of the line away from the zone-1
    // reach lies in its own zone, mho or polygon.
    for (const auto& o : all) {
        if (o.c.resistance != 0)
            continue;
        EXPECT_TRUE(o.loopRight) << describe(o.c) << ": " << o.faultedLoop;
        if (std::fabs(o.c.fraction - reach1) >= 0.1) {
            EXPECT_EQ(o.zone, o.expectedZone) << describe(o.c);
            EXPECT_EQ(o.polygonZone, o.expectedZone) << describe(o.c);
        }
        EXPECT_LE(std::fabs(o.reachErrorPercent), 10.0) << describe(o.c);
    }
    // A double-phase-to-earth fault is judged on its phase-phase loop, which
    // its resistance to earth does not reach: at least 10 % of the line
    // beyond the zone-1 reach it never lands in zone 1, whatever the
    // resistance. (Nearer the reach the fully offset ones overreach as every
    // bolted fault does: the decaying offset, not the resistance.)
    for (const auto& o : all) {
        const std::string phases = sim::faultPhaseLetters(o.c.type);
        if (!sim::involvesGround(o.c.type) || phases.size() != 2 || o.c.fraction < reach1 + 0.1)
            continue;
        EXPECT_NE(o.zone, 1) << describe(o.c);
        EXPECT_NE(o.polygonZone, 1) << describe(o.c);
    }
}

TEST(Accuracy, DifferentialAndInrushAgainstTruth) {
    const auto& all = transformerOutcomes();
    struct Row {
        int cases = 0, internal = 0, through = 0, indeterminate = 0, inrush = 0;
        double idiffMin = INFINITY, idiffMax = 0, peakMin = INFINITY, peakMax = 0;
    };
    std::map<std::string, Row> rows;
    std::vector<std::string> findings;
    for (const auto& o : all) {
        std::string key = o.c.event + " " + o.c.vectorGroup;
        if (!o.faultCurrent)
            key += " (earth fault, unearthed LV)";
        Row& row = rows[key];
        row.cases += 1;
        row.internal += o.verdict == "internal";
        row.through += o.verdict == "through_fault";
        row.indeterminate += o.verdict != "internal" && o.verdict != "through_fault";
        row.inrush += o.inrush;
        row.idiffMin = std::min(row.idiffMin, o.maxIdiff);
        row.idiffMax = std::max(row.idiffMax, o.maxIdiff);
        row.peakMin = std::min(row.peakMin, o.inrushPeakPu);
        row.peakMax = std::max(row.peakMax, o.inrushPeakPu);
        std::string phases;
        for (const auto& v : o.phaseVerdicts)
            phases += (phases.empty() ? "" : "/") + v;
        const bool isFault = o.c.event != "energisation";
        const bool operate = o.c.event == "internal" && o.faultCurrent;
        if (isFault && (o.verdict == "internal") != operate)
            findings.push_back(describe(o.c) + ": classified " +
                               (o.verdict.empty() ? "nothing" : o.verdict) + " (phases " + phases +
                               ")");
        if (isFault && o.inrush)
            findings.push_back(
                describe(o.c) + ": inrush reported (" + o.inrushConfidence + ")" +
                (o.faultCurrent ? "" : ", on the load interruption when the breakers open"));
        if (!isFault && !o.inrush) {
            char peak[64];
            std::snprintf(peak, sizeof peak, " (HV current peak %.2f pu of rated peak)",
                          o.inrushPeakPu);
            findings.push_back(
                describe(o.c) + ": no inrush reported" + peak +
                (std::isnan(o.meanH2) ? ", no disturbance found on the HV currents" : ""));
        }
    }
    std::printf(
        "\n| event | cases | internal | through | indeterminate | max Idiff pu | HV current peak "
        "pu "
        "| inrush reported |\n|---|---|---|---|---|---|---|---|\n");
    for (const auto& [key, row] : rows)
        std::printf("| %s | %d | %d | %d | %d | %.2f–%.2f | %.2f–%.2f | %d |\n", key.c_str(),
                    row.cases, row.internal, row.through, row.indeterminate, row.idiffMin,
                    row.idiffMax, row.peakMin, row.peakMax, row.inrush);
    for (const auto& f : findings)
        std::printf("finding: %s\n", f.c_str());

    // Bounds. Inside the CTs a fault's current enters only one winding: with
    // the windings compensated, Idiff is about twice the bias, far above the
    // characteristic. Outside them the compensated windings carry the same
    // current, leaving only the magnetising current as Idiff. An earth fault
    // on an unearthed winding draws no current and must not operate. A
    // fault current is sinusoidal apart from its offset, so it never shows
    // the second-harmonic signature of inrush; an energisation whose current
    // peaks above twice the rated peak is unmistakable inrush.
    for (const auto& o : all) {
        if (o.c.event == "energisation") {
            if (o.inrushPeakPu >= 2) {
                EXPECT_TRUE(o.inrush) << describe(o.c);
            }
            continue;
        }
        if (o.c.event == "internal" && o.faultCurrent) {
            EXPECT_EQ(o.verdict, "internal") << describe(o.c);
        } else {
            EXPECT_NE(o.verdict, "internal") << describe(o.c);
        }
        // Nor is a load interruption (an earth fault that draws no current,
        // cleared by the breakers) inrush.
        EXPECT_FALSE(o.inrush) << describe(o.c);
    }
}
