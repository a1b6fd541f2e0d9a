// Both ends of simulated line faults: the merge's fault-inception alignment
// against the true clock offset, and two-ended location on the merged
// recording against the true distance. The sweep prints a summary table
// (bench/README.md keeps the latest) and every case outside the bounds as a
// finding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/library/merge.h"
#include "core/protection/fault_timing.h"
#include "core/protection/two_ended_location.h"
#include "core/sim/simulator.h"
#include "line_cases.h"

using namespace velmor;

namespace {

// Builds location settings from the simulated line itself: per-km impedance times length,
// magnitude in ohms and angle converted from radians to degrees, referred to primary. For example,
// 0.03 + j0.35 ohm/km over 100 km gives 3 + j35, that is 35.128 ohm at 85.1°, so the locator sees
// exact line data.
protection::FaultLocationSettings trueLineData(const sim::LineSpec& line) {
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

// Per-fault-type accumulator. Counts hold all cases and those outside the bounds; sums divided by
// cases give the table's means. Alignment errors are in ms, location errors in percent of line
// length.
struct Row {
    int cases = 0, alignmentOff = 0, syncOff = 0;
    double worstAlignMs = 0, sumAlignMs = 0;
    double sumSync = 0, worstSync = 0, sumUnsync = 0, worstUnsync = 0;
};

}  // namespace

// Ten fault types × location {20, 50, 80 %} × fault resistance {0, 10, 50 Ω}
// × remote source angle {−5°, −25°} (load flow), seeded noise, 4 kHz at both
// ends; the remote recorder starts 3.1–31.1 ms later than the local one.
// The merge runs end to end: the recommended fault-inception alignment, the
// merged recording's own fault window, true line data.
TEST(Accuracy, TwoEndedAlignmentAndLocationAgainstTruth) {
    // An ordered map, so the table prints rows sorted by fault-type name.
    std::map<std::string, Row> rows;
    std::vector<std::string> findings;
    // The running index steps inception and remote start offset through cycles of 7 and 8; since
    // these are coprime, the pair repeats only every 56 cases.
    int index = 0;
    for (sim::FaultType type : sim::SHUNT_FAULT_TYPES)
        for (double fraction : {0.2, 0.5, 0.8})
            for (double resistance : {0.0, 10.0, 50.0})
                for (double remoteAngle : {-5.0, -25.0}) {
                    const accuracy::LineCase c{type, fraction, resistance, 0, remoteAngle};
                    sim::Scenario s = accuracy::lineScenario(c, 400, 120, 7);
                    // Clears the point-on-wave setting and sets the inception time directly,
                    // stepping 0.37 ms over seven values; index 3 gives 120 + 1.11 = 121.11 ms.
                    s.fault.pointOnWaveDeg.reset();
                    s.fault.inceptionMs = 120 + 0.37 * (index % 7);
                    sim::RemoteRecorderSpec remote;
                    // Steps 4 ms over eight values, giving 3.1 to 31.1 ms; index 5 gives 23.1 ms.
                    remote.startOffsetMs = 3.1 + 4.0 * (index % 8);
                    ++index;
                    const auto pair = sim::simulateBothEnds(s, remote);
                    const auto& a = pair.local.recording;
                    const auto& b = pair.remote.recording;
                    auto& row = rows[sim::faultTypeName(type)];
                    ++row.cases;

                    const auto rec = library::computeMergeAlignment(a, b);
                    // A signed error: the recommended offset minus the offset the simulator
                    // reports as true.
                    const double alignErr = rec.faultResult.offsetMs - pair.trueOffsetMs;
                    row.sumAlignMs += std::abs(alignErr);
                    row.worstAlignMs = std::max(row.worstAlignMs, std::abs(alignErr));
                    // The 0.25 ms bound is one sample at 4 kHz (1 / 4000 s). The negated form also
                    // counts a NaN error as a finding.
                    if (!(std::abs(alignErr) <= 0.25)) {
                        ++row.alignmentOff;
                        findings.push_back(accuracy::describe(c) + ": alignment " +
                                           std::to_string(alignErr) + " ms; " +
                                           rec.faultResult.description);
                    }

                    // The merge uses the recommended fault-inception result. S and R prefix the
                    // channels taken from the local and remote recordings.
                    library::MergeOptions o;
                    o.alignment = rec.faultResult;
                    o.prefixA = "S";
                    o.prefixB = "R";
                    const auto merged = library::mergeComtradeFiles(a, b, o);
                    // The fault window comes from the merged recording's own samples, not from the
                    // simulator's truth, so timing detection runs end to end.
                    const auto timing =
                        protection::detectFaultTiming(merged.samples.analog, merged.analogChannels,
                                                      merged.samples.timestamps, 50);
                    const auto located = protection::analyzeTwoEndedFaultLocation(
                        merged, trueLineData(s.line), {}, {timing.inceptionMs, timing.clearanceMs});
                    const double truth = pair.local.truth.distanceKm;
                    // Errors are in percent of line length. A median of 51 km against a 50 km
                    // truth on a 100 km line gives +1 %.
                    const double sync = (located.synchronised.summary.medianDistance - truth) /
                                        s.line.lengthKm * 100;
                    const double unsync = (located.unsynchronised.summary.medianDistance - truth) /
                                          s.line.lengthKm * 100;
                    row.sumSync += std::abs(sync);
                    row.worstSync = std::max(row.worstSync, std::abs(sync));
                    row.sumUnsync += std::abs(unsync);
                    row.worstUnsync = std::max(row.worstUnsync, std::abs(unsync));
                    // Fails when location is unavailable, or when the synchronised error is not
                    // strictly under 1 % (NaN included). The unsynchronised error is only
                    // tabulated, never asserted.
                    if (!located.available || !(std::abs(sync) < 1)) {
                        ++row.syncOff;
                        findings.push_back(accuracy::describe(c) + ": synchronised error " +
                                           std::to_string(sync) + " % (" + located.reason + ")");
                    }
                }

    // In printf, %% prints a literal percent sign.
    std::printf(
        "| type | cases | alignment > 1 sample | mean / worst |alignment error| ms | "
        "synchronised > 1 %% | mean / worst |error| %% | unsynchronised mean / worst |error| %% "
        "|\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    int alignmentOff = 0, syncOff = 0;
    for (const auto& [name, r] : rows) {
        // Dividing by r.cases is sound: a row exists only after its first case has incremented it.
        std::printf("| %s | %d | %d | %.3f / %.3f | %d | %.2f / %.2f | %.2f / %.2f |\n",
                    name.c_str(), r.cases, r.alignmentOff, r.sumAlignMs / r.cases, r.worstAlignMs,
                    r.syncOff, r.sumSync / r.cases, r.worstSync, r.sumUnsync / r.cases,
                    r.worstUnsync);
        alignmentOff += r.alignmentOff;
        syncOff += r.syncOff;
    }
    for (const auto& f : findings)
        std::printf("finding: %s\n", f.c_str());
    // The checks run after printing, so the table and findings appear even when the test fails.
    EXPECT_EQ(alignmentOff, 0);
    EXPECT_EQ(syncOff, 0);
}
