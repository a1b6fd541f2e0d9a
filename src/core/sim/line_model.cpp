/*
 * Lays out the line network as a Circuit once, keeps handles to its nodes, switches and R-L
 * groups, and solves its steady state for one fault stage. After construction only switch states
 * and closed resistances change, through applyFault and the pole setters, so the stored handles
 * stay valid. The free helpers turn sequence impedances into 3×3 phase matrices, convert phasors
 * to and from symmetrical components, and turn a fault type into fault-network resistances.
 */
#include "core/sim/line_model.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace velmor::sim {

namespace {
// Rotation operator a = e^(j2π/3) for the component transforms.
const Complex A_OP = std::polar(1.0, 2 * std::numbers::pi / 3);
}

Matrix3 phaseImpedance(Complex z1, Complex z0) {
    // Example: z1 = 1 Ω and z0 = 4 Ω give self 2 Ω and mutual 1 Ω; back in sequence terms, self −
    // mutual = 1 and self + 2·mutual = 4.
    const Complex self = (z0 + 2.0 * z1) / 3.0;
    const Complex mutual = (z0 - z1) / 3.0;
    Matrix3 m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? self : mutual;
    }
    return m;
}

Phasor3 toSequence(const Phasor3& p) {
    const Complex a = A_OP, a2 = A_OP * A_OP;
    return {(p[0] + p[1] + p[2]) / 3.0, (p[0] + a * p[1] + a2 * p[2]) / 3.0,
            (p[0] + a2 * p[1] + a * p[2]) / 3.0};
}

Phasor3 fromSequence(const Phasor3& s) {
    const Complex a = A_OP, a2 = A_OP * A_OP;
    return {s[0] + s[1] + s[2], s[0] + a2 * s[1] + a * s[2], s[0] + a * s[1] + a2 * s[2]};
}

FaultNetwork faultNetwork(FaultType type, double r, double phaseR) {
    FaultNetwork n;
    // Open-conductor types get a network with nothing closed; the series poles model them instead.
    if (isOpenConductor(type)) return n;
    const auto phases = faultPhases(type);
    const bool ground = involvesGround(type);
    for (int p = 0; p < 3; ++p) {
        n.phaseClosed[p] = phases[p];
        // Phase faults put R between the phases: R/2 on each side of the star point.
        n.phaseOhm[p] = ground ? std::max(phaseR, MIN_RESISTANCE_OHM) : std::max(r / 2, MIN_RESISTANCE_OHM);
    }
    n.earthed = ground;
    // Filled in even for unearthed types; it only acts when applyFaultSwitches closes the ground
    // switch because `earthed` is set.
    n.groundOhm = std::max(r, MIN_RESISTANCE_OHM);
    return n;
}

LineModel::LineModel(const Scenario& s) : m_omega(2 * std::numbers::pi * s.frequencyHz) {
    const double length = s.line.lengthKm;
    // An explicit distanceKm wins over the fraction. For example, a 100 km line with fraction 0.3
    // puts F at 30 km and the far section at 70 km. The negated test also rejects NaN.
    m_distanceKm = s.fault.distanceKm ? *s.fault.distanceKm : s.fault.distanceFraction * length;
    if (!(m_distanceKm >= 0 && m_distanceKm <= length))
        throw std::invalid_argument("Scenario error: fault distance lies outside the line");

    auto triple = [&] {
        return std::array<int, 3>{m_circuit.addNode(), m_circuit.addNode(), m_circuit.addNode()};
    };
    auto addSource = [&](const SourceSpec& src, const std::array<int, 3>& bus) {
        const auto internal = triple();
        // Line-to-line RMS kV to phase peak volts: 400 kV gives 400000·√2/√3 ≈ 326.6 kV.
        const double peak = src.voltageKv * 1000 * std::sqrt(2.0) / std::sqrt(3.0);
        const double angle = src.angleDeg * std::numbers::pi / 180;
        for (int p = 0; p < 3; ++p)
            m_circuit.addVoltageSource(internal[p], 0, std::polar(peak, angle - p * 2 * std::numbers::pi / 3));
        return addThreePhaseRL(internal, bus,
                               phaseImpedance(src.z1, src.z0 + 3.0 * src.neutralResistanceOhm));
    };

    m_phasePeak = s.local.voltageKv * 1000 * std::sqrt(2.0) / std::sqrt(3.0);
    m_busS = triple();
    m_sourceS = addSource(s.local, m_busS);
    const auto lineS = triple();
    for (int p = 0; p < 3; ++p) m_breakerS[p] = m_circuit.addSwitch(m_busS[p], lineS[p], true);
    m_f = triple();
    addSection(lineS, m_f, s.line.z1PerKm * m_distanceKm, s.line.z0PerKm * m_distanceKm);
    const auto f2 = triple();
    for (int p = 0; p < 3; ++p) m_series[p] = m_circuit.addSwitch(m_f[p], f2[p], true);
    const auto lineR = triple();
    const double rest = length - m_distanceKm;
    addSection(f2, lineR, s.line.z1PerKm * rest, s.line.z0PerKm * rest);
    const auto busR = triple();
    m_busR = busR;
    for (int p = 0; p < 3; ++p) m_breakerR[p] = m_circuit.addSwitch(lineR[p], busR[p], true);

    if (s.remote.enabled) {
        m_remote = addSource(s.remote, busR);
    } else {
        // Constant-impedance star load: Z = V² / conj(S) per phase.
        const Complex power(s.load.activeMw * 1e6, s.load.reactiveMvar * 1e6);
        if (std::abs(power) <= 0) throw std::invalid_argument("Scenario error: the load must draw power");
        const double v = s.local.voltageKv * 1000;
        const Complex z = v * v / std::conj(power);
        // The neutral is a fresh node not tied to node 0, so the load star floats.
        const int neutral = m_circuit.addNode();
        Matrix3 zm{};
        for (int p = 0; p < 3; ++p) zm[p][p] = z;
        m_remote = addThreePhaseRL(busR, {neutral, neutral, neutral}, zm);
    }

    const int faultStar = m_circuit.addNode();
    for (int p = 0; p < 3; ++p) m_faultPhase[p] = m_circuit.addSwitch(m_f[p], faultStar, false);
    m_faultGround = m_circuit.addSwitch(faultStar, 0, false);
}

int LineModel::addThreePhaseRL(const std::array<int, 3>& from, const std::array<int, 3>& to, const Matrix3& z) {
    std::vector<std::pair<int, int>> terminals;
    std::vector<double> r, l;
    for (int i = 0; i < 3; ++i) {
        terminals.emplace_back(from[i], to[i]);
        for (int j = 0; j < 3; ++j) {
            r.push_back(z[i][j].real());
            // Row-major flattening, with reactance turned into inductance L = X/ω: 31.4 Ω at 50 Hz
            // is about 0.1 H.
            l.push_back(z[i][j].imag() / m_omega);
        }
    }
    return m_circuit.addCoupledRL(std::move(terminals), std::move(r), std::move(l));
}

void LineModel::addSection(const std::array<int, 3>& from, const std::array<int, 3>& to, Complex z1, Complex z0) {
    // Both sequence impedances must be below 1e-9. Minimum resistors then join the node triples
    // without an R-L group, keeping each triple distinct.
    if (std::abs(z1) < 1e-9 && std::abs(z0) < 1e-9) {
        // A fault at a line end: the section is a plain connection.
        for (int p = 0; p < 3; ++p) m_circuit.addResistor(from[p], to[p], MIN_RESISTANCE_OHM);
        return;
    }
    addThreePhaseRL(from, to, phaseImpedance(z1, z0));
}

void applyFaultSwitches(Circuit& circuit, const std::array<int, 3>& phaseSwitches, int groundSwitch,
                        std::optional<FaultType> type, double resistanceOhm, double phaseOhm) {
    // Everything opens first so switches closed by an earlier stage don't linger when the type
    // changes.
    for (int p = 0; p < 3; ++p) circuit.setSwitch(phaseSwitches[p], false);
    circuit.setSwitch(groundSwitch, false);
    if (!type || isOpenConductor(*type)) return;
    const FaultNetwork n = faultNetwork(*type, resistanceOhm, phaseOhm);
    for (int p = 0; p < 3; ++p) {
        circuit.setSwitchClosedOhm(phaseSwitches[p], n.phaseOhm[p]);
        circuit.setSwitch(phaseSwitches[p], n.phaseClosed[p]);
    }
    circuit.setSwitchClosedOhm(groundSwitch, n.groundOhm);
    circuit.setSwitch(groundSwitch, n.earthed);
}

void LineModel::applyFault(std::optional<FaultType> type, double resistanceOhm, double phaseOhm) {
    applyFaultSwitches(m_circuit, m_faultPhase, m_faultGround, type, resistanceOhm, phaseOhm);
}

LineSteadyState solveLineSteadyState(const Scenario& scenario, std::optional<FaultType> fault,
                                     double resistanceOhm) {
    LineModel model(scenario);
    // phaseOhm keeps its default 0 here, which faultNetwork raises to MIN_RESISTANCE_OHM in each
    // phase of a ground fault.
    model.applyFault(fault, resistanceOhm);
    if (fault && isOpenConductor(*fault)) {
        const auto phases = faultPhases(*fault);
        for (int p = 0; p < 3; ++p) model.setSeriesPole(p, !phases[p]);
    }
    const Circuit& c = model.circuit();
    const auto ss = solveSteadyState(c, model.omega());
    // The solved phasors are peak values; scaling by 1/√2 gives the RMS that LineSteadyState
    // holds.
    const double rms = 1 / std::sqrt(2.0);
    LineSteadyState out;
    // Branch currents: the local source group, then sections; the first
    // section after the source is the S-side section when it is an R-L group.
    for (int p = 0; p < 3; ++p) {
        out.relayVoltage[p] = ss.nodeVoltages[model.busSNode(p)] * rms;
        out.relayCurrent[p] = ss.rlCurrents[model.localSourceGroup()][p] * rms;
        out.faultVoltage[p] = ss.nodeVoltages[model.faultNode(p)] * rms;
        out.currentFromS[p] = ss.switchCurrents[model.localPoleSwitch(p)] * rms;
        // The series-pole switch was added from F to the R-side node, so its current is negated to
        // count current arriving at F from R.
        out.currentFromR[p] = -ss.switchCurrents[model.seriesPoleSwitch(p)] * rms;
        out.faultCurrent[p] = ss.switchCurrents[model.faultPhaseSwitch(p)] * rms;
    }
    const auto& star = c.switches()[model.faultPhaseSwitch(0)];
    // The star node was given as the second terminal of every fault-phase switch, so phase 0's
    // record reaches it.
    out.faultNodeVoltage = ss.nodeVoltages[star.b] * rms;
    return out;
}

}  // namespace velmor::sim
