#pragma once

// A two-winding three-phase transformer bay as a circuit.
//
//   E ─ Z_S ─ HV bus ─ HV breaker ─ [HV CT] ─ transformer ─ X ─ LV breaker ─ [LV CT] ─ feeder ─ Z ─ load
//
// The transformer is a bank of three single-phase units, each a leakage
// impedance on both sides, an ideal transformer and, across its HV winding, a
// saturable magnetising inductance with a core-loss resistance. The windings
// are connected in star (earthed for "YN"/"yn") or delta according to the
// vector group, which sets the phase shift. An internal fault sits at X (the
// LV terminals, inside both CTs); a through fault at Z (beyond the LV CT).

#include <array>
#include <optional>

#include "core/sim/circuit.h"
#include "core/sim/scenario.h"

namespace velmor::sim {

struct VectorGroup {
    bool hvDelta = false, hvEarthed = false;
    bool lvDelta = false, lvEarthed = false;
    int clock = 0;  // 0, 1 or 11: the LV lags the HV by clock × 30°
};
// Throws std::invalid_argument for an unknown group.
VectorGroup parseVectorGroup(const std::string& text);

class TransformerModel {
public:
    explicit TransformerModel(const Scenario& scenario);

    Circuit& circuit() { return m_circuit; }
    double omega() const { return m_omega; }

    void applyFault(std::optional<FaultType> type, double resistanceOhm);
    void setHvPole(int phase, bool closed) { m_circuit.setSwitch(m_hvBreaker[phase], closed); }
    void setLvPole(int phase, bool closed) { m_circuit.setSwitch(m_lvBreaker[phase], closed); }

    int hvBusNode(int phase) const { return m_hvBus[phase]; }
    int lvTerminalNode(int phase) const { return m_lvTerminal[phase]; }
    int sourceGroup() const { return m_source; }  // its currents are the HV CT's
    int feederGroup() const { return m_feeder; }  // its currents are the LV CT's
    int hvPoleSwitch(int phase) const { return m_hvBreaker[phase]; }
    int lvPoleSwitch(int phase) const { return m_lvBreaker[phase]; }
    double hvPhasePeakVolts() const { return m_hvPhasePeak; }
    double hvRatedAmps() const { return m_hvRated; }
    double lvRatedAmps() const { return m_lvRated; }

private:
    Circuit m_circuit;
    double m_omega;
    double m_hvPhasePeak = 0, m_hvRated = 0, m_lvRated = 0;
    std::array<int, 3> m_hvBus{}, m_lvTerminal{}, m_hvBreaker{}, m_lvBreaker{}, m_faultPhase{};
    int m_faultGround = -1;
    int m_source = -1;
    int m_feeder = -1;
};

}  // namespace velmor::sim
