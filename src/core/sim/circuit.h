#pragma once

// A small lumped-element circuit and its two solvers.
//
// The circuit holds resistors, switches, groups of mutually coupled R-L
// branches, sinusoidal voltage sources, ideal transformers and saturable
// inductors, connected between numbered nodes (node 0 is the ground). It is
// solved by modified nodal analysis:
//
// * `solveSteadyState` gives the exact sinusoidal steady state (complex peak
//   phasors, v(t) = Re(V·e^{jωt})) with every switch in its present state and
//   every saturable inductor on the slope of its present segment.
// * `TransientSolver` integrates the circuit in time with the trapezoidal
//   rule. Inductances are pre-warped so that the discrete solution at the
//   system frequency equals the continuous steady state exactly; a step may
//   be taken with the backward Euler rule instead, which the caller uses for
//   the step after a switching event (it does not ring on the discontinuity).
//   Inductor currents are state variables, so they are continuous across
//   every switching event; node voltages may jump.

#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace velmor::sim {

using Complex = std::complex<double>;

// Resistance of an open switch (Ω). Large enough to carry no current of
// interest, small enough to keep the nodal matrix well conditioned.
constexpr double OPEN_SWITCH_OHM = 1e9;
// Smallest resistance accepted for a closed switch or a bolted fault (Ω).
constexpr double MIN_RESISTANCE_OHM = 1e-4;

// A dense square matrix, row-major.
template <class T>
struct DenseMatrix {
    int n = 0;
    std::vector<T> a;
    DenseMatrix() = default;
    explicit DenseMatrix(int size) : n(size), a(static_cast<size_t>(size) * size, T{}) {}
    T& operator()(int i, int j) { return a[static_cast<size_t>(i) * n + j]; }
    const T& operator()(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

// LU factors with partial pivoting; throws std::runtime_error on a singular matrix.
template <class T>
struct LuFactors {
    DenseMatrix<T> lu;
    std::vector<int> pivot;
};
template <class T>
LuFactors<T> luFactor(DenseMatrix<T> m);
template <class T>
std::vector<T> luSolve(const LuFactors<T>& f, std::vector<T> b);
// Inverse of a small matrix (through its LU factors).
template <class T>
DenseMatrix<T> inverse(const DenseMatrix<T>& m);

// Piecewise-linear flux-current curve of a saturable inductor: `points` hold
// (flux, current) pairs, at least two, with flux and current strictly
// increasing; beyond the first and the last point the end segments continue.
struct SaturationCurve {
    std::vector<std::pair<double, double>> points;
};
// The curve odd-symmetric about (centre, 0): `positive` are the points above
// the centre flux, relative to it ((flux − centre, current) pairs, increasing).
SaturationCurve symmetricCurve(const std::vector<std::pair<double, double>>& positive, double centre = 0);

class Circuit {
public:
    int addNode();
    int nodeCount() const { return m_nodeCount; }  // including the ground

    void addResistor(int a, int b, double ohm);
    // A switch is a resistor of `closedOhm` when closed and OPEN_SWITCH_OHM when open.
    int addSwitch(int a, int b, bool closed, double closedOhm = MIN_RESISTANCE_OHM);
    // Branches k = 0..n−1 run from terminals[k].first to terminals[k].second;
    // v = R·i + L·di/dt with n×n matrices (row-major, size n·n).
    int addCoupledRL(std::vector<std::pair<int, int>> terminals, std::vector<double> r,
                     std::vector<double> l);
    // v(a) − v(b) = Re(phasor · e^{jωt}), phasor in peak value.
    int addVoltageSource(int a, int b, Complex phasor);
    // v(p1) − v(p2) = ratio · (v(s1) − v(s2)); power is conserved.
    int addIdealTransformer(int p1, int p2, int s1, int s2, double ratio);
    // i(a→b) = curve(λ), λ the integral of v(a) − v(b), starting at initialFlux
    // (plus the steady-state flux when the solver starts from a steady state).
    int addSaturableInductor(int a, int b, SaturationCurve curve, double initialFlux);

    void setSwitch(int id, bool closed);
    bool switchClosed(int id) const { return m_switches[id].closed; }
    void setSwitchClosedOhm(int id, double ohm);
    // Conductance from every node to the ground (S); keeps isolated parts solvable.
    void setStrayConductance(double siemens) { m_stray = siemens; }

    struct Resistor {
        int a, b;
        double ohm;
    };
    struct Switch {
        int a, b;
        double closedOhm;
        bool closed;
        double ohm() const { return closed ? closedOhm : OPEN_SWITCH_OHM; }
    };
    struct CoupledRL {
        std::vector<std::pair<int, int>> terminals;
        std::vector<double> r, l;
    };
    struct VoltageSource {
        int a, b;
        Complex phasor;
    };
    struct IdealTransformer {
        int p1, p2, s1, s2;
        double ratio;
    };
    struct SaturableInductor {
        int a, b;
        SaturationCurve curve;
        double initialFlux;
    };

    const std::vector<Resistor>& resistors() const { return m_resistors; }
    const std::vector<Switch>& switches() const { return m_switches; }
    const std::vector<CoupledRL>& coupledRLs() const { return m_rls; }
    const std::vector<VoltageSource>& voltageSources() const { return m_sources; }
    const std::vector<IdealTransformer>& transformers() const { return m_transformers; }
    const std::vector<SaturableInductor>& saturables() const { return m_saturables; }
    double strayConductance() const { return m_stray; }
    int topologyVersion() const { return m_version; }

private:
    int m_nodeCount = 1;
    double m_stray = 0;
    int m_version = 0;
    std::vector<Resistor> m_resistors;
    std::vector<Switch> m_switches;
    std::vector<CoupledRL> m_rls;
    std::vector<VoltageSource> m_sources;
    std::vector<IdealTransformer> m_transformers;
    std::vector<SaturableInductor> m_saturables;
};

// Segment of a saturation curve that holds flux x (index into the slopes).
int saturationSegment(const SaturationCurve& curve, double x);
// The straight line of segment j: current = i0 + (x − x0) / inductance.
struct SaturationLine {
    double x0, i0, inductance;
};
SaturationLine saturationLine(const SaturationCurve& curve, int segment);
// Current of the curve at flux x, and the slope dλ/di (inductance) at x.
double saturationCurrent(const SaturationCurve& curve, double x);
double saturationInductance(const SaturationCurve& curve, int segment);

// The sinusoidal steady state at angular frequency omega.
struct SteadyStateSolution {
    std::vector<Complex> nodeVoltages;               // by node, ground = 0
    std::vector<std::vector<Complex>> rlCurrents;    // by coupled group, by branch
    std::vector<Complex> sourceCurrents;             // from a through the source to b
    std::vector<Complex> switchCurrents;             // a → b
    std::vector<Complex> transformerPrimaryCurrents; // into p1
    std::vector<Complex> saturableCurrents;          // a → b
    Complex voltage(int a, int b) const { return nodeVoltages[a] - nodeVoltages[b]; }
};
SteadyStateSolution solveSteadyState(const Circuit& circuit, double omega);

class TransientSolver {
public:
    // The solver reads the circuit's switch states at every step; the caller
    // flips switches through the circuit between steps.
    TransientSolver(Circuit& circuit, double omega);

    // Sets time 0 to the circuit's sinusoidal steady state (saturable inductors
    // at their flux offsets plus the steady-state flux).
    void initialiseFromSteadyState();
    void step(double dt, bool backwardEuler = false);

    double time() const { return m_state.t; }
    double nodeVoltage(int node) const { return node == 0 ? 0.0 : m_state.x[node - 1]; }
    double rlCurrent(int group, int branch) const { return m_state.rlI[group][branch]; }
    double switchCurrent(int id) const;
    double transformerPrimaryCurrent(int id) const;
    double saturableCurrent(int id) const { return m_state.satI[id]; }
    double saturableFlux(int id) const { return m_state.satFlux[id]; }

    struct State {
        double t = 0;
        std::vector<double> x;
        std::vector<std::vector<double>> rlI, rlV;
        std::vector<double> satFlux, satV, satI;
        std::vector<int> satSegment;
    };
    const State& state() const { return m_state; }
    void restore(const State& s) { m_state = s; }

private:
    struct Companion {
        std::vector<double> g;  // n×n
        std::vector<double> k;  // history weights: h = g·(a·v + k·i)
        double a = 1;
    };
    void buildFactors(double dt, bool backwardEuler);
    double omega() const { return m_omega; }

    Circuit& m_circuit;
    double m_omega;
    State m_state;
    // Cached matrix: valid for one (dt, rule, topology, segments) combination.
    LuFactors<double> m_factors;
    std::vector<Companion> m_companions;
    std::vector<double> m_satG;
    double m_cachedDt = -1;
    bool m_cachedEuler = false;
    int m_cachedVersion = -1;
    std::vector<int> m_cachedSegments;
    int m_unknowns = 0;
};

}  // namespace velmor::sim
