/*
 * Builds a two-winding transformer bay as a Circuit from a scenario. The constructor adds, in
 * order, the HV source behind its source impedance, the HV breaker poles, three single-phase
 * units, the LV breaker, the feeder, a constant-impedance star load and an open fault network.
 * Each unit has half its leakage on each side, a saturable magnetising branch with core loss
 * across its HV winding, and an ideal transformer. The indices of switches and impedance groups
 * are kept in members, so the caller can operate poles and read CT currents after construction.
 * applyFault passes the fault switches to applyFaultSwitches.
 */
#include "core/sim/transformer_model.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/sim/line_model.h"

namespace velmor::sim {

// Matching is exact and case-sensitive against eleven names. Fields are in the order hvDelta,
// hvEarthed, lvDelta, lvEarthed, clock, so "Dyn11" gives a delta HV and an earthed star LV lagging
// by 330°.
VectorGroup parseVectorGroup(const std::string& text) {
    if (text == "Yy0") return {false, false, false, false, 0};
    if (text == "YNyn0") return {false, true, false, true, 0};
    if (text == "Dd0") return {true, false, true, false, 0};
    if (text == "Dyn1") return {true, false, false, true, 1};
    if (text == "Dyn11") return {true, false, false, true, 11};
    if (text == "Dy1") return {true, false, false, false, 1};
    if (text == "Dy11") return {true, false, false, false, 11};
    if (text == "YNd1") return {false, true, true, false, 1};
    if (text == "YNd11") return {false, true, true, false, 11};
    if (text == "Yd1") return {false, false, true, false, 1};
    if (text == "Yd11") return {false, false, true, false, 11};
    throw std::invalid_argument("Scenario error: unknown vector group \"" + text + "\"");
}

namespace {

// Splits a 3×3 complex phase impedance into row-major resistance and inductance (X/ω) lists for
// one coupled group of three branches from[i]→to[i], and returns addCoupledRL's index for that
// group.
int addThreePhase(Circuit& c, const std::array<int, 3>& from, const std::array<int, 3>& to, const Matrix3& z,
                  double omega) {
    std::vector<std::pair<int, int>> terminals;
    std::vector<double> r, l;
    for (int i = 0; i < 3; ++i) {
        terminals.emplace_back(from[i], to[i]);
        for (int j = 0; j < 3; ++j) {
            r.push_back(z[i][j].real());
            l.push_back(z[i][j].imag() / omega);
        }
    }
    return c.addCoupledRL(std::move(terminals), std::move(r), std::move(l));
}

// For example, X = 10 Ω at 50 Hz gives L = 10/314.16 ≈ 31.8 mH.
int addSeriesRL(Circuit& c, int a, int b, Complex z, double omega) {
    return c.addCoupledRL({{a, b}}, {z.real()}, {z.imag() / omega});
}

}  // namespace

TransformerModel::TransformerModel(const Scenario& s) : m_omega(2 * std::numbers::pi * s.frequencyHz) {
    const auto& t = s.transformer;
    const VectorGroup group = parseVectorGroup(t.vectorGroup);
    if (!(t.ratedMva > 0 && t.hvKv > 0 && t.lvKv > 0))
        throw std::invalid_argument("Scenario error: transformer rating and voltages must be positive");

    // Isolated parts (a delta behind an open breaker) need a reference.
    m_circuit.setStrayConductance(1e-8);
    auto triple = [&] {
        return std::array<int, 3>{m_circuit.addNode(), m_circuit.addNode(), m_circuit.addNode()};
    };

    // HV source.
    const auto internal = triple();
    // This is the rated phase-to-neutral peak, so 132 kV gives 132000·√2/√3 ≈ 107.8 kV. The source
    // below uses the scenario's own voltage instead, which may differ.
    m_hvPhasePeak = t.hvKv * 1000 * std::sqrt(2.0) / std::sqrt(3.0);
    const double sourcePeak = s.local.voltageKv * 1000 * std::sqrt(2.0) / std::sqrt(3.0);
    const double angle = s.local.angleDeg * std::numbers::pi / 180;
    for (int p = 0; p < 3; ++p)
        m_circuit.addVoltageSource(internal[p], 0, std::polar(sourcePeak, angle - p * 2 * std::numbers::pi / 3));
    m_hvBus = triple();
    // The source's zero-sequence impedance includes 3× the neutral resistance, as a neutral
    // carries three times the zero-sequence current.
    m_source = addThreePhase(m_circuit, internal, m_hvBus,
                             phaseImpedance(s.local.z1, s.local.z0 + 3.0 * s.local.neutralResistanceOhm), m_omega);
    const auto hvTerminal = triple();
    const bool energisation = t.event == "energisation";
    // The HV poles start open only for an energisation event and closed for every other event.
    for (int p = 0; p < 3; ++p) m_hvBreaker[p] = m_circuit.addSwitch(m_hvBus[p], hvTerminal[p], !energisation);

    // Winding bases of one single-phase unit.
    const double unitVa = t.ratedMva * 1e6 / 3;
    // A delta winding sees the line voltage and a star winding the phase voltage.
    const double hvWinding = t.hvKv * 1000 / (group.hvDelta ? 1.0 : std::sqrt(3.0));
    const double lvWinding = t.lvKv * 1000 / (group.lvDelta ? 1.0 : std::sqrt(3.0));
    // These are rated line currents, so 100 MVA at 132 kV gives 1e8/(√3·132000) ≈ 437 A.
    m_hvRated = t.ratedMva * 1e6 / (std::sqrt(3.0) * t.hvKv * 1000);
    m_lvRated = t.ratedMva * 1e6 / (std::sqrt(3.0) * t.lvKv * 1000);
    const double zHvBase = hvWinding * hvWinding / unitVa;
    const double zLvBase = lvWinding * lvWinding / unitVa;
    const double zPu = t.impedancePercent / 100;
    // The resistance comes from |Z| and X/R: 10 % with X/R 20 gives r = 0.1/√401 ≈ 0.005 pu and x
    // ≈ 0.0999 pu.
    const double rPu = zPu / std::sqrt(1 + t.xOverR * t.xOverR);
    const Complex leakagePu(rPu, rPu * t.xOverR);

    // Magnetising curve of one unit, on its HV winding.
    const double ratedFlux = std::sqrt(2.0) * hvWinding / m_omega;
    const double unitRatedAmps = unitVa / hvWinding;
    const double magnetisingPeak = std::sqrt(2.0) * unitRatedAmps * t.magnetisingCurrentPercent / 100;
    const double lm = ratedFlux / magnetisingPeak;
    const double lAir = t.airCoreInductancePu * zHvBase / m_omega;
    // The iron slope lm must exceed the air-core slope. Otherwise the curve would not steepen into
    // saturation.
    if (!(t.kneeFluxPu > 0 && lAir > 0 && lm > lAir))
        throw std::invalid_argument("Scenario error: transformer magnetising data are inconsistent");
    const double knee = t.kneeFluxPu * ratedFlux;
    // A short rounded knee between the iron slope and the air-core slope.
    const double bend = 0.08 * ratedFlux;
    // Across each bend step the incremental inductance is bend/current. For the first step this
    // gives √(lm·lAir), between the iron and air slopes, and for the second 3·lAir. Beyond both
    // steps the slope is lAir.
    const double bendCurrent1 = bend / std::sqrt(lm * lAir);
    const double bendCurrent2 = bend / (3 * lAir);
    // Residual flux is held by the core's hysteresis: the unsaturated part of
    // the curve passes through (residual, 0), while saturation starts at the
    // knee flux in both directions.
    auto curveFor = [&](double residual) {
        SaturationCurve c;
        // The iron line passes through (residual, 0). With zero residual the currents at the knees
        // are ±knee/lm, and a nonzero residual shifts both by −residual/lm.
        const double iLow = (-knee - residual) / lm, iHigh = (knee - residual) / lm;
        // The outermost points set the air-core slope that continues beyond them.
        c.points = {{-knee - 2 * bend - ratedFlux, iLow - bendCurrent1 - bendCurrent2 - ratedFlux / lAir},
                    {-knee - 2 * bend, iLow - bendCurrent1 - bendCurrent2},
                    {-knee - bend, iLow - bendCurrent1},
                    {-knee, iLow},
                    {knee, iHigh},
                    {knee + bend, iHigh + bendCurrent1},
                    {knee + 2 * bend, iHigh + bendCurrent1 + bendCurrent2},
                    {knee + 2 * bend + ratedFlux, iHigh + bendCurrent1 + bendCurrent2 + ratedFlux / lAir}};
        return c;
    };
    // This is V²/P at the HV winding voltage. A 76.2 kV winding on a 33.3 MVA unit with 0.1 % loss
    // gives 76210²/33333 ≈ 174 kΩ.
    const double coreLossOhm = hvWinding * hvWinding / (unitVa * t.coreLossPercent / 100);
    const double ratio = hvWinding / lvWinding;

    // Winding terminals by connection.
    m_lvTerminal = triple();
    // Only an unearthed star gets its own floating node. A delta never uses its neutral, and an
    // earthed star ties to node 0.
    const int hvNeutral = group.hvDelta ? 0 : (group.hvEarthed ? 0 : m_circuit.addNode());
    // An unearthed LV star floats, referenced only through the stray conductance. An earthed one
    // goes to ground through lvNeutralResistanceOhm.
    const int lvNeutral = group.lvDelta ? 0 : m_circuit.addNode();
    if (!group.lvDelta) {
        if (group.lvEarthed) m_circuit.addResistor(lvNeutral, 0, t.lvNeutralResistanceOhm);
    }
    // A delta winding of unit p spans its own phase and the next (clock 11 on
    // the HV side) or the previous one; the LV side mirrors this so that the
    // LV lags the HV by clock × 30°.
    auto hvEnds = [&](int p) -> std::pair<int, int> {
        if (!group.hvDelta) return {hvTerminal[p], hvNeutral};
        // For example, with clock 1, unit A spans A–C.
        const int other = group.clock == 1 ? (p + 2) % 3 : (p + 1) % 3;
        return {hvTerminal[p], hvTerminal[other]};
    };
    auto lvEnds = [&](int p) -> std::pair<int, int> {
        if (!group.lvDelta) return {m_lvTerminal[p], lvNeutral};
        // For Dd0 both deltas span p to p+1, so there is no shift.
        if (group.hvDelta) return {m_lvTerminal[p], m_lvTerminal[(p + 1) % 3]};  // Dd0
        const int other = group.clock == 11 ? (p + 2) % 3 : (p + 1) % 3;
        return {m_lvTerminal[p], m_lvTerminal[other]};
    };
    for (int p = 0; p < 3; ++p) {
        const auto [h1, h2] = hvEnds(p);
        const auto [l1, l2] = lvEnds(p);
        const int core = m_circuit.addNode();
        addSeriesRL(m_circuit, h1, core, 0.5 * leakagePu * zHvBase, m_omega);
        // Residual flux entries beyond the list count as 0 and are used only for energisation. The
        // strict test also rejects NaN.
        double residual = p < static_cast<int>(t.residualFluxPu.size()) ? t.residualFluxPu[p] : 0.0;
        if (!energisation) residual = 0;
        if (!(std::abs(residual) < t.kneeFluxPu))
            throw std::invalid_argument("Scenario error: residual flux must lie below the knee flux");
        m_circuit.addSaturableInductor(core, h2, curveFor(residual * ratedFlux), residual * ratedFlux);
        m_circuit.addResistor(core, h2, coreLossOhm);
        const int inner = m_circuit.addNode();
        // The magnetising branch sits on the core side of the HV half-leakage, across the winding
        // that feeds the ideal transformer.
        m_circuit.addIdealTransformer(core, h2, inner, l2, ratio);
        addSeriesRL(m_circuit, inner, l1, 0.5 * leakagePu * zLvBase, m_omega);
    }

    // LV breaker, feeder and load.
    const auto lvLine = triple();
    // The LV poles start open only for energisation with lvBreakerClosed false.
    const bool lvClosed = !energisation || t.lvBreakerClosed;
    for (int p = 0; p < 3; ++p) m_lvBreaker[p] = m_circuit.addSwitch(m_lvTerminal[p], lvLine[p], lvClosed);
    const auto loadBus = triple();
    const Complex feeder(t.lvFeederOhmR, t.lvFeederOhmX);
    // The feeder's zero-sequence impedance is 3× its positive-sequence impedance.
    m_feeder = addThreePhase(m_circuit, lvLine, loadBus, phaseImpedance(feeder, 3.0 * feeder), m_omega);
    const Complex power(t.loadMw * 1e6, t.loadMvar * 1e6);
    if (std::abs(power) <= 0) throw std::invalid_argument("Scenario error: the load must draw power");
    const double v = t.lvKv * 1000;
    // This follows from S = V²/Z*. For 11 kV and 10 MW + 5 Mvar, Z = 121e6/(10e6 − j5e6) = 9.68 +
    // j4.84 Ω per phase in star. Zero power is rejected above because it would divide by zero.
    const Complex zLoad = v * v / std::conj(power);
    const int loadStar = m_circuit.addNode();
    // The matrix is diagonal, so the load has no mutual coupling. Its star point is a floating
    // node.
    Matrix3 zl{};
    for (int p = 0; p < 3; ++p) zl[p][p] = zLoad;
    addThreePhase(m_circuit, loadBus, {loadStar, loadStar, loadStar}, zl, m_omega);

    // Fault network at the LV terminals (internal) or at the load bus (through).
    const auto& faultBus = t.event == "through" ? loadBus : m_lvTerminal;
    const int faultStar = m_circuit.addNode();
    // All phase switches and the ground switch start open, so no fault exists until applyFault
    // closes some.
    for (int p = 0; p < 3; ++p) m_faultPhase[p] = m_circuit.addSwitch(faultBus[p], faultStar, false);
    m_faultGround = m_circuit.addSwitch(faultStar, 0, false);
}

void TransformerModel::applyFault(std::optional<FaultType> type, double resistanceOhm) {
    applyFaultSwitches(m_circuit, m_faultPhase, m_faultGround, type, resistanceOhm);
}

}  // namespace velmor::sim
