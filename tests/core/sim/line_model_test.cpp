#include <gtest/gtest.h>

#include <cmath>

#include "core/sim/line_model.h"

namespace velmor::sim {
namespace {

Scenario twoSourceLine(double fraction) {
    Scenario s;
    s.fault.distanceFraction = fraction;
    return s;
}

Complex sum(const Phasor3& p) { return p[0] + p[1] + p[2]; }

// Kirchhoff at the fault point and the fault network's own law, for every
// fault type, with load flow and a fault resistance.
TEST(LineSteadyState, SatisfiesKirchhoffAtTheFaultForEveryType) {
    const Scenario s = twoSourceLine(0.37);
    for (FaultType type : SHUNT_FAULT_TYPES) {
        for (double r : {0.0, 7.5}) {
            SCOPED_TRACE(faultTypeName(type) + " R=" + std::to_string(r));
            const auto ss = solveLineSteadyState(s, type, r);
            const auto phases = faultPhases(type);
            const FaultNetwork net = faultNetwork(type, r);
            double scale = 0;
            for (int p = 0; p < 3; ++p) scale = std::max(scale, std::abs(ss.faultCurrent[p]));
            ASSERT_GT(scale, 100.0);
            for (int p = 0; p < 3; ++p) {
                // Current arriving from both sides leaves through the fault.
                EXPECT_LT(std::abs(ss.currentFromS[p] + ss.currentFromR[p] - ss.faultCurrent[p]), 1e-6 * scale);
                if (!phases[p]) {
                    EXPECT_LT(std::abs(ss.faultCurrent[p]), 1e-6 * scale);
                } else {
                    // Ohm's law across the phase resistance to the fault node.
                    const Complex drop = ss.faultVoltage[p] - ss.faultNodeVoltage;
                    EXPECT_LT(std::abs(drop - ss.faultCurrent[p] * net.phaseOhm[p]), 1e-6 * scale + 1e-6);
                }
            }
            if (involvesGround(type)) {
                EXPECT_LT(std::abs(ss.faultNodeVoltage - sum(ss.faultCurrent) * net.groundOhm), 1e-6 * scale);
            } else {
                EXPECT_LT(std::abs(sum(ss.faultCurrent)), 1e-6 * scale);
            }
        }
    }
}

// The measured loop impedance of a bolted fault equals m·Z1 of the line, with
// remote infeed and load flow present.
TEST(LineSteadyState, BoltedFaultLoopImpedanceIsTheLineImpedanceToTheFault) {
    for (double fraction : {0.0, 0.15, 0.5, 0.85, 1.0}) {
        const Scenario s = twoSourceLine(fraction);
        const Complex z1 = s.line.z1PerKm * (fraction * s.line.lengthKm);
        const Complex k0 = (s.line.z0PerKm - s.line.z1PerKm) / (3.0 * s.line.z1PerKm);
        // The closed breaker and the bolted fault's minimal resistances sit in the loop.
        const double tolerance = 1e-3;
        SCOPED_TRACE(fraction);

        const auto ag = solveLineSteadyState(s, FaultType::AG, 0);
        const Complex i0 = sum(ag.relayCurrent) / 3.0;
        const Complex zAg = ag.relayVoltage[0] / (ag.relayCurrent[0] + k0 * 3.0 * i0);
        EXPECT_LT(std::abs(zAg - z1), tolerance) << zAg;

        const auto bc = solveLineSteadyState(s, FaultType::BC, 0);
        const Complex zBc = (bc.relayVoltage[1] - bc.relayVoltage[2]) / (bc.relayCurrent[1] - bc.relayCurrent[2]);
        EXPECT_LT(std::abs(zBc - z1), tolerance) << zBc;

        const auto abc = solveLineSteadyState(s, FaultType::ABC, 0);
        for (int p = 0; p < 3; ++p) EXPECT_LT(std::abs(abc.relayVoltage[p] / abc.relayCurrent[p] - z1), tolerance);
    }
}

// A radial line: the earth-fault current agrees with the sequence networks,
// I = 3E / (Z1 + Z2 + Z0 + 3Rf), computed independently of the phase-domain solver.
TEST(LineSteadyState, RadialEarthFaultMatchesSequenceNetworks) {
    Scenario s;
    s.remote.enabled = false;
    s.load.activeMw = 0.001;  // negligible load beyond the fault
    s.load.reactiveMvar = 0;
    s.local.neutralResistanceOhm = 20;
    s.fault.distanceKm = 30;
    const double rf = 5;
    const auto ss = solveLineSteadyState(s, FaultType::CG, rf);
    const Complex e = std::polar(132e3 / std::sqrt(3.0), 2 * std::numbers::pi / 3);  // phase C
    const Complex z1 = s.local.z1 + 30.0 * s.line.z1PerKm;
    const Complex z0 = s.local.z0 + 3.0 * 20.0 + 30.0 * s.line.z0PerKm;
    const Complex expected = 3.0 * e / (2.0 * z1 + z0 + 3.0 * rf);
    EXPECT_LT(std::abs(ss.faultCurrent[2] - expected), 1e-4 * std::abs(expected)) << ss.faultCurrent[2] << expected;
    // Sequence decomposition round-trips.
    const auto back = fromSequence(toSequence(ss.relayCurrent));
    for (int p = 0; p < 3; ++p) EXPECT_LT(std::abs(back[p] - ss.relayCurrent[p]), 1e-9 * std::abs(expected));
}

TEST(LineSteadyState, HealthyLoadFlowFollowsTheSourceAngles) {
    Scenario s;
    const auto ss = solveLineSteadyState(s, std::nullopt, 0);
    // Balanced: no zero sequence, power flows from the leading local source.
    EXPECT_LT(std::abs(sum(ss.relayCurrent)), 1e-6 * std::abs(ss.relayCurrent[0]));
    const Complex power = 3.0 * ss.relayVoltage[0] * std::conj(ss.relayCurrent[0]);
    EXPECT_GT(power.real(), 0);
    const Complex e = std::polar(132e3 / std::sqrt(3.0), 0.0);
    const Complex er = std::polar(132e3 / std::sqrt(3.0), -15 * std::numbers::pi / 180);
    const Complex expected = (e - er) / (s.local.z1 + s.line.z1PerKm * s.line.lengthKm + s.remote.z1);
    EXPECT_LT(std::abs(ss.relayCurrent[0] - expected), 1e-4 * std::abs(expected));
}

TEST(LineSteadyState, OpenConductorStopsThatPhase) {
    Scenario s;
    const auto ss = solveLineSteadyState(s, FaultType::OpenB, 0);
    const auto healthy = solveLineSteadyState(s, std::nullopt, 0);
    EXPECT_LT(std::abs(ss.relayCurrent[1]), 1e-3);
    EXPECT_GT(std::abs(ss.relayCurrent[0]), 0.5 * std::abs(healthy.relayCurrent[0]));
    // The open phase causes unbalance: negative and zero sequence appear.
    const auto seq = toSequence(ss.relayCurrent);
    EXPECT_GT(std::abs(seq[2]), 0.1 * std::abs(seq[1]));
}

}  // namespace
}  // namespace velmor::sim
