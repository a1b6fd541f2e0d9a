#pragma once

// The two-source line network as a circuit, and its exact steady state.
//
//   E_S ─ Z_S ─ bus S ─ breaker S ─ line (m·Z_L) ─ F ─ series poles ─ line ((1−m)·Z_L) ─ breaker R ─ bus R ─ Z_R ─ E_R
//                 │                                │
//               relay                        fault network
//
// Sources and line sections are 3×3 coupled R-L branches built from their
// positive- and zero-sequence impedances (self (Z0 + 2Z1)/3, mutual
// (Z0 − Z1)/3); source neutrals are earthed. The relay at bus S measures the
// bus phase voltages and the currents flowing from bus S into the line. The
// fault network joins the faulted phases at F through their resistances to a
// fault node, which is earthed for ground faults. The series poles at F open
// for an open-conductor fault. With the remote source disabled, a star load
// (unearthed) takes its place at bus R.

#include <array>
#include <complex>
#include <optional>

#include "core/sim/circuit.h"
#include "core/sim/scenario.h"

namespace velmor::sim {

using Phasor3 = std::array<Complex, 3>;
using Matrix3 = std::array<std::array<Complex, 3>, 3>;

// Phase-domain impedance matrix of a transposed three-phase element.
Matrix3 phaseImpedance(Complex z1, Complex z0);
// Symmetrical components (0, 1, 2) of phase quantities, and back.
Phasor3 toSequence(const Phasor3& abc);
Phasor3 fromSequence(const Phasor3& s012);

class LineModel {
public:
    explicit LineModel(const Scenario& scenario);

    Circuit& circuit() { return m_circuit; }
    const Circuit& circuit() const { return m_circuit; }
    double omega() const { return m_omega; }
    double distanceKm() const { return m_distanceKm; }

    // Applies a shunt fault stage (or removes the shunt fault with nothing);
    // an open-conductor type removes the shunt fault only (see openSeriesPole).
    void applyFault(std::optional<FaultType> type, double resistanceOhm, double phaseOhm = 0);
    void setSeriesPole(int phase, bool closed) { m_circuit.setSwitch(m_series[phase], closed); }
    void setLocalPole(int phase, bool closed) { m_circuit.setSwitch(m_breakerS[phase], closed); }
    void setRemotePole(int phase, bool closed) { m_circuit.setSwitch(m_breakerR[phase], closed); }

    // Node and branch handles for measurement.
    int busSNode(int phase) const { return m_busS[phase]; }
    int busRNode(int phase) const { return m_busR[phase]; }
    int faultNode(int phase) const { return m_f[phase]; }
    int localSourceGroup() const { return m_sourceS; }
    int remoteGroup() const { return m_remote; }  // source R or the load
    int localPoleSwitch(int phase) const { return m_breakerS[phase]; }
    int remotePoleSwitch(int phase) const { return m_breakerR[phase]; }
    int seriesPoleSwitch(int phase) const { return m_series[phase]; }
    int faultPhaseSwitch(int phase) const { return m_faultPhase[phase]; }
    int faultGroundSwitch() const { return m_faultGround; }
    double nominalPhasePeakVolts() const { return m_phasePeak; }

private:
    void addSection(const std::array<int, 3>& from, const std::array<int, 3>& to, Complex z1, Complex z0);
    int addThreePhaseRL(const std::array<int, 3>& from, const std::array<int, 3>& to, const Matrix3& z);

    Circuit m_circuit;
    double m_omega;
    double m_distanceKm;
    double m_phasePeak;
    std::array<int, 3> m_busS{}, m_busR{}, m_f{}, m_breakerS{}, m_breakerR{}, m_series{}, m_faultPhase{};
    int m_faultGround = -1;
    int m_sourceS = -1;
    int m_remote = -1;
};

// The network's exact sinusoidal steady state with one fault stage applied
// (nothing = healthy) and all breakers closed. Phasors are RMS.
struct LineSteadyState {
    Phasor3 relayVoltage;   // bus S phase-to-earth
    Phasor3 relayCurrent;   // bus S into the line
    Phasor3 faultVoltage;   // at F, phase-to-earth
    Phasor3 currentFromS;   // arriving at F from the S side
    Phasor3 currentFromR;   // arriving at F from the R side (through the series poles)
    Phasor3 faultCurrent;   // from each phase into the fault network
    Complex faultNodeVoltage;  // the fault network's common node
};
LineSteadyState solveLineSteadyState(const Scenario& scenario, std::optional<FaultType> fault,
                                     double resistanceOhm);

// Per-phase resistances of the fault network for a fault type and resistance:
// phase[k] from phase k to the fault node (0 when not involved), ground from
// the node to earth (0 when unearthed).
struct FaultNetwork {
    std::array<double, 3> phaseOhm{};
    std::array<bool, 3> phaseClosed{};
    bool earthed = false;
    double groundOhm = 0;
};
// `phaseOhm`: ground faults' resistance in each faulted phase.
FaultNetwork faultNetwork(FaultType type, double resistanceOhm, double phaseOhm = 0);

// Opens the fault switches (three phase switches to the fault node, one from
// the node to earth), then closes those of `type` with their resistances. No
// type, or an open conductor, leaves them all open.
void applyFaultSwitches(Circuit& circuit, const std::array<int, 3>& phaseSwitches, int groundSwitch,
                        std::optional<FaultType> type, double resistanceOhm,
                        double phaseOhm = 0);

}  // namespace velmor::sim
