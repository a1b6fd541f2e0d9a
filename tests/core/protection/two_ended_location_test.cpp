#include <gtest/gtest.h>

#include <cmath>

#include "core/library/merge.h"
#include "core/protection/two_ended_location.h"
#include "core/sim/simulator.h"

namespace velmor::protection {
namespace {

// Both ends of one fault, merged with an alignment `errorMs` away from the
// truth (0: synchronised).
struct Merged {
    comtrade::Recording recording;
    FaultWindow window;
    double distanceKm = 0;
};

Merged mergedFault(const sim::Scenario& s, double errorMs = 0, bool remoteCtReversed = false) {
    sim::RemoteRecorderSpec remote;
    remote.startOffsetMs = 17.3;
    auto pair = sim::simulateBothEnds(s, remote);
    if (remoteCtReversed) {
        for (int p : pair.remote.truth.currentChannels) {
            for (double& x : pair.remote.recording.samples.analog[p])
                x = -x;
        }
    }
    library::MergeOptions o;
    o.alignment = {pair.trueOffsetMs + errorMs, 1, "Manual alignment", "manual", std::nullopt};
    o.prefixA = "S";
    o.prefixB = "R";
    Merged m;
    m.recording = library::mergeComtradeFiles(pair.local.recording, pair.remote.recording, o);
    // Inception to the parting of the first breaker contacts (both ends trip
    // together), on the merged axis, which starts with B here.
    const double shift = m.recording.metadata.mergeSourceRanges->first.startMs;
    const double inception = pair.local.truth.inceptionMs + shift;
    m.window = {inception, inception + s.protection.tripDelayMs + s.protection.breakerOpeningMs};
    m.distanceKm = pair.local.truth.distanceKm;
    return m;
}

FaultLocationSettings lineData(const sim::Scenario& s) {
    FaultLocationSettings line;
    const auto z1 = s.line.z1PerKm * s.line.lengthKm;
    line.z1Mag = std::abs(z1);
    line.z1Angle = std::arg(z1) * 180 / 3.14159265358979323846;
    line.z1Reference = "primary";
    line.lineLength = s.line.lengthKm;
    return line;
}

sim::Scenario scenario(sim::FaultType type, double km, double rf, double remoteAngle) {
    sim::Scenario s;
    s.fault.type = type;
    s.fault.distanceKm = km;
    s.fault.resistanceOhm = rf;
    s.remote.angleDeg = remoteAngle;  // pre-fault load flow
    s.fault.inceptionMs = 80;
    s.durationMs = 250;
    s.sampleRateHz = 4000;
    s.measurement.noise.enabled = true;
    return s;
}

TEST(TwoEndedLocation, SynchronisedEndsLocateEveryFaultTypeThroughResistanceAndLoad) {
    struct Case {
        sim::FaultType type;
        double km, rf, remoteAngle;
        const char* sequence;
        double unsynchronisedToleranceKm;
    };
    // The magnitude-only method on the positive sequence carries the load
    // current of a three-phase fault: as measured, 11 km off at 86 km.
    const Case cases[] = {
        {sim::FaultType::AG, 23, 50, -20, "negative", 3},
        {sim::FaultType::BC, 71, 10, -20, "negative", 3},
        {sim::FaultType::CAG, 48, 5, -25, "negative", 3},
        {sim::FaultType::ABC, 86, 20, -10, "positive", 12},
        {sim::FaultType::BG, 92, 0, -5, "negative", 3},
    };
    for (const auto& c : cases) {
        const auto s = scenario(c.type, c.km, c.rf, c.remoteAngle);
        SCOPED_TRACE(sim::faultTypeName(c.type) + " at " + std::to_string(c.km) + " km");
        const auto m = mergedFault(s);
        const auto a = analyzeTwoEndedFaultLocation(m.recording, lineData(s), {}, m.window);
        ASSERT_TRUE(a.available) << a.reason;
        EXPECT_EQ(a.sequence, c.sequence);
        EXPECT_EQ(a.channels.localName, "S");
        EXPECT_NEAR(a.synchronised.summary.medianDistance, c.km, 1.0);  // 1 % of 100 km
        EXPECT_EQ(a.synchronised.summary.confidence, "high");
        EXPECT_NEAR(a.unsynchronised.summary.medianDistance, c.km, c.unsynchronisedToleranceKm);
    }
}

TEST(TwoEndedLocation, ClockOffsetLeavesTheUnsynchronisedMethodAlone) {
    const auto s = scenario(sim::FaultType::ABG, 35, 10, -20);
    const auto aligned = mergedFault(s);
    const auto m = mergedFault(s, 2.0);  // the alignment is 2 ms off: 36° at 50 Hz
    const auto a = analyzeTwoEndedFaultLocation(m.recording, lineData(s), {}, m.window);
    const auto b = analyzeTwoEndedFaultLocation(aligned.recording, lineData(s), {}, aligned.window);
    ASSERT_TRUE(a.available && b.available);
    // Magnitudes need no common angle: the offset changes nothing there, while
    // the synchronised estimate moves away from the truth.
    EXPECT_NEAR(a.unsynchronised.summary.medianDistance, b.unsynchronised.summary.medianDistance, 0.5);
    EXPECT_NEAR(a.unsynchronised.summary.medianDistance, 35, 3.0);
    EXPECT_GT(std::abs(a.synchronised.summary.medianDistance - 35),
              std::abs(b.synchronised.summary.medianDistance - 35));
}

TEST(TwoEndedLocation, EndsFromThePrefixesWithTheirCtPolarity) {
    const auto s = scenario(sim::FaultType::CG, 60, 5, -15);
    const auto m = mergedFault(s, 0, true);
    TwoEndedSettings settings;
    settings.remoteCurrentIntoLine = false;
    const auto a = analyzeTwoEndedFaultLocation(m.recording, lineData(s), settings, m.window);
    ASSERT_TRUE(a.available);
    EXPECT_NEAR(a.synchronised.summary.medianDistance, 60, 1.0);

    // Seen from the other end.
    settings.swapEnds = true;
    const auto b = analyzeTwoEndedFaultLocation(m.recording, lineData(s), settings, m.window);
    EXPECT_EQ(b.channels.localName, "R");
    // The swapped end's CT polarity setting now belongs to the local end.
    EXPECT_GT(std::abs(b.synchronised.summary.medianDistance - 40), 5.0);
    settings.localCurrentIntoLine = false;
    settings.remoteCurrentIntoLine = true;
    const auto c = analyzeTwoEndedFaultLocation(m.recording, lineData(s), settings, m.window);
    EXPECT_NEAR(c.synchronised.summary.medianDistance, 40, 1.0);

    // A recording of one end only.
    auto single = sim::simulate(s);
    const auto none = analyzeTwoEndedFaultLocation(single, lineData(s), {}, m.window);
    EXPECT_FALSE(none.available);
    EXPECT_EQ(none.reason, TWO_ENDED_NO_CHANNELS_TEXT);
    // One end without its voltages.
    auto noVoltages = m.recording;
    for (auto& ch : noVoltages.analogChannels) {
        if (ch.name.rfind("R_V", 0) == 0) {
            ch.name = "R_aux";
            ch.phase.clear();
            ch.unit.clear();
        }
    }
    EXPECT_FALSE(analyzeTwoEndedFaultLocation(noVoltages, lineData(s), {}, m.window).available);
    EXPECT_EQ(analyzeTwoEndedFaultLocation(m.recording, lineData(s), {}, {-1, -1}).reason,
              TWO_ENDED_NO_FAULT_TEXT);
}

}  // namespace
}  // namespace velmor::protection

namespace velmor::protection {
namespace {

// The Fault Location tab's "Two-ended" entry: the synchronised result on a
// merged pair; on one end alone, the reason; the remote CT reversed and
// declared so in the settings, the same distance.
TEST(TwoEndedLocation, FaultLocationAlgorithmTwoEnded) {
    const sim::Scenario s = scenario(sim::FaultType::CAG, 62, 20, -15);
    const auto find = [](const FaultLocationAnalysis& a) {
        for (const auto& o : a.algorithms)
            if (o.info.id == "twoEnded")
                return o;
        return AlgorithmOutcome{};
    };
    for (bool reversed : {false, true}) {
        const Merged m = mergedFault(s, 0, reversed);
        FaultLocationSettings settings = lineData(s);
        settings.twoEnded.remoteCurrentIntoLine = !reversed;
        const FaultLocationAutoInputs autoIn{m.window.inceptionMs, m.window.clearanceMs, "CAG"};
        const auto located = find(analyzeFaultLocation(m.recording, settings, autoIn));
        EXPECT_EQ(located.info.label, "Two-ended");
        ASSERT_TRUE(located.available) << located.reason;
        EXPECT_NEAR(located.summary.medianDistance, m.distanceKm, 0.01 * s.line.lengthKm);
    }
    const auto alone = sim::simulate(s);
    const auto single =
        find(analyzeFaultLocation(alone, lineData(s), FaultLocationAutoInputs{80, 150, "CAG"}));
    EXPECT_FALSE(single.available);
    EXPECT_EQ(single.reason, TWO_ENDED_NO_CHANNELS_TEXT);
}

}  // namespace
}  // namespace velmor::protection
