/*
 * Builds circuits, solves them with dense LU, and runs them in the sinusoidal steady state and in
 * time. The `Circuit` add and set methods append elements and raise a version number.
 * `stampCommon` writes the shared modified-nodal-analysis entries into a matrix that both
 * `solveSteadyState` (complex, at ω) and `TransientSolver::buildFactors` (real, with companion
 * conductances) complete and factor. `initialiseFromSteadyState` must run first: it takes the
 * steady state's values at t = 0 and sizes the state vectors that `step` updates. `step` reuses
 * the cached factors until dt, the rule, the version or a saturable segment changes.
 */
#include "core/sim/circuit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmor::sim {

// Factors in place with partial pivoting. The multipliers of L are stored below the diagonal (unit
// diagonal implied) and U on and above it. pivot[k] is the row swapped with row k at stage k.
template <class T>
LuFactors<T> luFactor(DenseMatrix<T> m) {
    const int n = m.n;
    LuFactors<T> f;
    f.pivot.resize(n);
    for (int k = 0; k < n; ++k) {
        int p = k;
        double best = std::abs(m(k, k));
        for (int i = k + 1; i < n; ++i) {
            if (std::abs(m(i, k)) > best) {
                best = std::abs(m(i, k));
                p = i;
            }
        }
        // The negated test also throws when the column holds NaN, not only when it is all zero.
        if (!(best > 0)) throw std::runtime_error("Simulation error: the circuit matrix is singular");
        f.pivot[k] = p;
        if (p != k) {
            // Whole rows are swapped, including multipliers already stored in columns before k,
            // which is what lets luSolve apply every swap to b up front.
            for (int j = 0; j < n; ++j) std::swap(m(k, j), m(p, j));
        }
        const T inv = T(1) / m(k, k);
        for (int i = k + 1; i < n; ++i) {
            const T factor = m(i, k) * inv;
            // A zero multiplier leaves row i unchanged, and m(i, k) already holds the zero it
            // would store.
            if (factor == T{}) continue;
            m(i, k) = factor;
            for (int j = k + 1; j < n; ++j) m(i, j) -= factor * m(k, j);
        }
    }
    f.lu = std::move(m);
    return f;
}

template <class T>
std::vector<T> luSolve(const LuFactors<T>& f, std::vector<T> b) {
    const int n = f.lu.n;
    // Rows were swapped whole during factorisation (L included), so every
    // interchange applies to b before the forward substitution.
    for (int k = 0; k < n; ++k) {
        // The swaps must be applied in increasing k, the order they were made; applying them out
        // of order permutes b wrongly.
        if (f.pivot[k] != k) std::swap(b[k], b[f.pivot[k]]);
    }
    for (int k = 0; k < n; ++k) {
        for (int i = k + 1; i < n; ++i) b[i] -= f.lu(i, k) * b[k];
    }
    for (int i = n - 1; i >= 0; --i) {
        T s = b[i];
        for (int j = i + 1; j < n; ++j) s -= f.lu(i, j) * b[j];
        b[i] = s / f.lu(i, i);
    }
    return b;
}

// Factors once, then solves for each unit vector e_j; solution j becomes column j of the inverse.
template <class T>
DenseMatrix<T> inverse(const DenseMatrix<T>& m) {
    const auto f = luFactor(m);
    DenseMatrix<T> out(m.n);
    for (int j = 0; j < m.n; ++j) {
        std::vector<T> e(m.n, T{});
        e[j] = T(1);
        const auto col = luSolve(f, std::move(e));
        for (int i = 0; i < m.n; ++i) out(i, j) = col[i];
    }
    return out;
}

// The templates are defined in this file, so only these double and Complex instantiations exist
// for other files to link against.
template LuFactors<double> luFactor(DenseMatrix<double>);
template LuFactors<Complex> luFactor(DenseMatrix<Complex>);
template std::vector<double> luSolve(const LuFactors<double>&, std::vector<double>);
template std::vector<Complex> luSolve(const LuFactors<Complex>&, std::vector<Complex>);
template DenseMatrix<double> inverse(const DenseMatrix<double>&);
template DenseMatrix<Complex> inverse(const DenseMatrix<Complex>&);

// ---------------------------------------------------------------- circuit

int Circuit::addNode() { return m_nodeCount++; }

// The clamp keeps 1/ohm finite when stamping: 0 Ω becomes 1e-4 Ω, i.e. 10000 S. Each version bump
// makes the transient solver rebuild its factors.
void Circuit::addResistor(int a, int b, double ohm) {
    m_resistors.push_back({a, b, std::max(ohm, MIN_RESISTANCE_OHM)});
    ++m_version;
}

// The returned index is the id used by setSwitch, switchClosed and switchCurrent.
int Circuit::addSwitch(int a, int b, bool closed, double closedOhm) {
    m_switches.push_back({a, b, std::max(closedOhm, MIN_RESISTANCE_OHM), closed});
    ++m_version;
    return static_cast<int>(m_switches.size()) - 1;
}

int Circuit::addCoupledRL(std::vector<std::pair<int, int>> terminals, std::vector<double> r,
                          std::vector<double> l) {
    const size_t n = terminals.size();
    // r and l are n×n row-major. On a size mismatch the call throws before storing anything or
    // changing the version.
    if (r.size() != n * n || l.size() != n * n)
        throw std::invalid_argument("coupled R-L matrices do not match the branch count");
    m_rls.push_back({std::move(terminals), std::move(r), std::move(l)});
    ++m_version;
    return static_cast<int>(m_rls.size()) - 1;
}

int Circuit::addVoltageSource(int a, int b, Complex phasor) {
    m_sources.push_back({a, b, phasor});
    ++m_version;
    return static_cast<int>(m_sources.size()) - 1;
}

int Circuit::addIdealTransformer(int p1, int p2, int s1, int s2, double ratio) {
    m_transformers.push_back({p1, p2, s1, s2, ratio});
    ++m_version;
    return static_cast<int>(m_transformers.size()) - 1;
}

int Circuit::addSaturableInductor(int a, int b, SaturationCurve curve, double initialFlux) {
    if (curve.points.size() < 2) throw std::invalid_argument("saturation curve needs two points");
    for (size_t k = 1; k < curve.points.size(); ++k) {
        // Strict increase in both flux and current keeps every segment slope positive and finite;
        // the strict comparisons also reject NaN points.
        if (!(curve.points[k].first > curve.points[k - 1].first && curve.points[k].second > curve.points[k - 1].second))
            throw std::invalid_argument("saturation curve must increase");
    }
    m_saturables.push_back({a, b, std::move(curve), initialFlux});
    ++m_version;
    return static_cast<int>(m_saturables.size()) - 1;
}

void Circuit::setSwitch(int id, bool closed) {
    // The version rises only on a real change, so setting the same state again does not force a
    // refactorisation.
    if (m_switches[id].closed != closed) {
        m_switches[id].closed = closed;
        ++m_version;
    }
}

void Circuit::setSwitchClosedOhm(int id, double ohm) {
    m_switches[id].closedOhm = std::max(ohm, MIN_RESISTANCE_OHM);
    ++m_version;
}

// ---------------------------------------------------------------- saturation curve

SaturationCurve symmetricCurve(const std::vector<std::pair<double, double>>& positive, double centre) {
    // Mirrors the points through the centre. For positive {(1,2),(3,5)} and centre 0 the result is
    // (−3,−5), (−1,−2), (0,0), (1,2), (3,5). Nothing is validated here; addSaturableInductor
    // checks the result.
    SaturationCurve c;
    for (auto it = positive.rbegin(); it != positive.rend(); ++it) c.points.emplace_back(centre - it->first, -it->second);
    c.points.emplace_back(centre, 0.0);
    for (const auto& p : positive) c.points.emplace_back(centre + p.first, p.second);
    return c;
}

namespace {
using Segment = SaturationLine;

// Inductance is Δflux/Δcurrent of the segment. For points (0,0) and (1,2), the inductance is 0.5,
// and flux 2 gives current 0 + 2/0.5 = 4 on the continued line.
Segment segmentOf(const SaturationCurve& c, int j) {
    const int m = static_cast<int>(c.points.size());
    // Segment j lies between points j−1 and j; the ends continue the first and last segments.
    const int hi = std::clamp(j, 1, m - 1);
    const auto& p = c.points[hi - 1];
    const auto& q = c.points[hi];
    return Segment{p.first, p.second, (q.first - p.first) / (q.second - p.second)};
}
}  // namespace

SaturationLine saturationLine(const SaturationCurve& curve, int segment) { return segmentOf(curve, segment); }

// For points at flux 0, 1 and 3: x = 1 gives 1 (the point at 1 is not strictly below), x = 2 gives
// 2, x = −5 gives 0 and x = 9 gives 3. Results range over 0..m.
int saturationSegment(const SaturationCurve& curve, double x) {
    int j = 0;
    for (const auto& p : curve.points) {
        if (p.first < x) ++j;
    }
    // Points strictly below x; beyond the last point stays on segment m.
    return j;
}

double saturationCurrent(const SaturationCurve& curve, double x) {
    // Adjacent segments meet at the shared point, so the current is continuous as x crosses a
    // point.
    const Segment s = segmentOf(curve, saturationSegment(curve, x));
    return s.i0 + (x - s.x0) / s.inductance;
}

double saturationInductance(const SaturationCurve& curve, int segment) {
    return segmentOf(curve, segment).inductance;
}

// ---------------------------------------------------------------- stamping

namespace {

// Node numbers are 1-based with 0 as ground. Node i maps to matrix row and column i−1, and any
// entry touching ground is dropped.
template <class T>
struct Stamper {
    DenseMatrix<T>& m;
    void node(int a, int b, T value) {
        if (a > 0 && b > 0) m(a - 1, b - 1) += value;
    }
    // Admittance y between a and b.
    void admittance(int a, int b, T y) {
        node(a, a, y);
        node(b, b, y);
        node(a, b, -y);
        node(b, a, -y);
    }
    // Coupled branches: Y += Aᵀ·Y·A.
    void coupled(const std::vector<std::pair<int, int>>& t, const std::vector<T>& y) {
        const size_t n = t.size();
        for (size_t k = 0; k < n; ++k) {
            for (size_t q = 0; q < n; ++q) {
                const T v = y[k * n + q];
                node(t[k].first, t[q].first, v);
                node(t[k].first, t[q].second, -v);
                node(t[k].second, t[q].first, -v);
                node(t[k].second, t[q].second, v);
            }
        }
    }
    // Extra unknown `row` for a voltage source or an ideal transformer.
    void entry(int i, int j, T value) { m(i, j) += value; }
};

// Extra rows follow the node unknowns: sources first, then transformers, in their vector order.
// Every reader of the solution vector assumes this layout.
template <class T>
void stampCommon(const Circuit& c, Stamper<T>& s, int nodeUnknowns) {
    for (const auto& r : c.resistors()) s.admittance(r.a, r.b, T(1.0 / r.ohm));
    // Uses each switch's present state, so flipping a switch changes the matrix (and the version).
    for (const auto& sw : c.switches()) s.admittance(sw.a, sw.b, T(1.0 / sw.ohm()));
    if (c.strayConductance() > 0) {
        for (int i = 1; i < c.nodeCount(); ++i) s.node(i, i, T(c.strayConductance()));
    }
    int row = nodeUnknowns;
    for (const auto& v : c.voltageSources()) {
        if (v.a > 0) {
            // Column `row` adds the source current to KCL at a and b. Row `row` states v(a) − v(b)
            // = right-hand side.
            s.entry(v.a - 1, row, T(1));
            s.entry(row, v.a - 1, T(1));
        }
        if (v.b > 0) {
            s.entry(v.b - 1, row, T(-1));
            s.entry(row, v.b - 1, T(-1));
        }
        ++row;
    }
    for (const auto& x : c.transformers()) {
        // The row states v(p1) − v(p2) − n·(v(s1) − v(s2)) = 0, because its right-hand side is
        // never set. With ratio 2, 10 V across the primary forces 5 V across the secondary.
        const double n = x.ratio;
        // Current ip flows into p1 and out of p2; the secondary carries −n·ip into s1.
        if (x.p1 > 0) s.entry(x.p1 - 1, row, T(1));
        if (x.p2 > 0) s.entry(x.p2 - 1, row, T(-1));
        if (x.s1 > 0) s.entry(x.s1 - 1, row, T(-n));
        if (x.s2 > 0) s.entry(x.s2 - 1, row, T(n));
        if (x.p1 > 0) s.entry(row, x.p1 - 1, T(1));
        if (x.p2 > 0) s.entry(row, x.p2 - 1, T(-1));
        if (x.s1 > 0) s.entry(row, x.s1 - 1, T(-n));
        if (x.s2 > 0) s.entry(row, x.s2 - 1, T(n));
        ++row;
    }
}

// Node voltages without ground, plus one current per source and per transformer. Three nodes
// including ground, one source and one transformer give 4.
int unknownCount(const Circuit& c) {
    return c.nodeCount() - 1 + static_cast<int>(c.voltageSources().size()) +
           static_cast<int>(c.transformers().size());
}

}  // namespace

SteadyStateSolution solveSteadyState(const Circuit& c, double omega) {
    const int nodes = c.nodeCount() - 1;
    const int size = unknownCount(c);
    DenseMatrix<Complex> m(size);
    Stamper<Complex> s{m};
    stampCommon(c, s, nodes);

    std::vector<std::vector<Complex>> rlY;
    for (const auto& g : c.coupledRLs()) {
        const int n = static_cast<int>(g.terminals.size());
        DenseMatrix<Complex> z(n);
        // Element-wise Z = R + jωL. Its inverse is the branch admittance, kept in rlY for the
        // branch currents afterwards.
        for (int i = 0; i < n * n; ++i) z.a[i] = Complex(g.r[i], omega * g.l[i]);
        rlY.push_back(inverse(z).a);
        s.coupled(g.terminals, rlY.back());
    }
    for (const auto& sat : c.saturables()) {
        // Each saturable inductor is linear here, with the slope of the segment holding its
        // initialFlux.
        const double l = saturationInductance(sat.curve, saturationSegment(sat.curve, sat.initialFlux));
        s.admittance(sat.a, sat.b, Complex(1) / Complex(0, omega * l));
    }

    std::vector<Complex> b(size, Complex{});
    int row = nodes;
    // Only the source rows carry a right-hand side; node rows and transformer rows stay zero.
    for (const auto& v : c.voltageSources()) b[row++] = v.phasor;
    const auto x = luSolve(luFactor(std::move(m)), std::move(b));

    SteadyStateSolution out;
    out.nodeVoltages.assign(c.nodeCount(), Complex{});
    for (int i = 1; i < c.nodeCount(); ++i) out.nodeVoltages[i] = x[i - 1];
    for (size_t gi = 0; gi < c.coupledRLs().size(); ++gi) {
        const auto& g = c.coupledRLs()[gi];
        const size_t n = g.terminals.size();
        std::vector<Complex> currents(n);
        for (size_t k = 0; k < n; ++k) {
            Complex sum{};
            for (size_t q = 0; q < n; ++q)
                sum += rlY[gi][k * n + q] * out.voltage(g.terminals[q].first, g.terminals[q].second);
            currents[k] = sum;
        }
        out.rlCurrents.push_back(std::move(currents));
    }
    row = nodes;
    // The MNA unknown of a source is the current entering node a from the
    // network side, i.e. flowing from b through the source to a; report a → b.
    for (size_t i = 0; i < c.voltageSources().size(); ++i) out.sourceCurrents.push_back(-x[row++]);
    // The transformer unknown is already the current into p1, so it is reported unchanged.
    for (size_t i = 0; i < c.transformers().size(); ++i) out.transformerPrimaryCurrents.push_back(x[row++]);
    // Switch currents are derived from the solved voltage across the switch's present resistance.
    for (const auto& sw : c.switches()) out.switchCurrents.push_back(out.voltage(sw.a, sw.b) / sw.ohm());
    for (const auto& sat : c.saturables()) {
        const double l = saturationInductance(sat.curve, saturationSegment(sat.curve, sat.initialFlux));
        out.saturableCurrents.push_back(out.voltage(sat.a, sat.b) / Complex(0, omega * l));
    }
    return out;
}

// ---------------------------------------------------------------- transient

TransientSolver::TransientSolver(Circuit& circuit, double omega) : m_circuit(circuit), m_omega(omega) {}

// Takes real parts because v(t) = Re(V·e^{jωt}) at t = 0 is Re(V).
void TransientSolver::initialiseFromSteadyState() {
    const auto ss = solveSteadyState(m_circuit, m_omega);
    m_unknowns = unknownCount(m_circuit);
    m_state = State{};
    m_state.t = 0;
    m_state.x.assign(m_unknowns, 0.0);
    for (int i = 1; i < m_circuit.nodeCount(); ++i) m_state.x[i - 1] = ss.nodeVoltages[i].real();
    int row = m_circuit.nodeCount() - 1;
    // sourceCurrents were negated for reporting, so they are negated back to the MNA unknown's
    // sign.
    for (const auto& c : ss.sourceCurrents) m_state.x[row++] = -c.real();
    for (const auto& c : ss.transformerPrimaryCurrents) m_state.x[row++] = c.real();
    for (size_t gi = 0; gi < m_circuit.coupledRLs().size(); ++gi) {
        const auto& g = m_circuit.coupledRLs()[gi];
        std::vector<double> i, v;
        for (size_t k = 0; k < g.terminals.size(); ++k) {
            i.push_back(ss.rlCurrents[gi][k].real());
            v.push_back(ss.voltage(g.terminals[k].first, g.terminals[k].second).real());
        }
        m_state.rlI.push_back(std::move(i));
        m_state.rlV.push_back(std::move(v));
    }
    for (size_t si = 0; si < m_circuit.saturables().size(); ++si) {
        const auto& sat = m_circuit.saturables()[si];
        const Complex v = ss.voltage(sat.a, sat.b);
        // λ = ∫v dt: the phasor V/(jω).
        const double flux = sat.initialFlux + (v / Complex(0, m_omega)).real();
        m_state.satFlux.push_back(flux);
        m_state.satV.push_back(v.real());
        m_state.satI.push_back(saturationCurrent(sat.curve, flux));
        m_state.satSegment.push_back(saturationSegment(sat.curve, flux));
    }
    // Forces a rebuild on the next step even when dt and the rule match the previous cache.
    m_cachedVersion = -1;
}

void TransientSolver::buildFactors(double dt, bool euler) {
    const int nodes = m_circuit.nodeCount() - 1;
    DenseMatrix<double> m(m_unknowns);
    Stamper<double> s{m};
    stampCommon(m_circuit, s, nodes);

    m_companions.clear();
    // Pre-warping makes the trapezoidal rule's inductive reactance at ω exact.
    const double half = m_omega * dt / 2;
    // For ω = 2π·50 and dt = 1e-3, half ≈ 0.1571 and warp ≈ 0.9918. Backward Euler and near-zero
    // half keep warp = 1, which avoids 0/0.
    const double warp = euler || half < 1e-12 ? 1.0 : half / std::tan(half);
    for (const auto& g : m_circuit.coupledRLs()) {
        const int n = static_cast<int>(g.terminals.size());
        DenseMatrix<double> a(n);
        Companion comp;
        comp.k.resize(static_cast<size_t>(n) * n);
        for (int i = 0; i < n * n; ++i) {
            const double l = g.l[i] * warp;
            // Backward Euler: (R + L/dt)·i = v + (L/dt)·i_prev, hence a = 0. Trapezoidal: (R +
            // 2L/dt)·i = v + v_prev + (2L/dt − R)·i_prev, hence a = 1.
            if (euler) {
                a.a[i] = g.r[i] + l / dt;
                comp.k[i] = l / dt;
            } else {
                a.a[i] = g.r[i] + 2 * l / dt;
                comp.k[i] = 2 * l / dt - g.r[i];
            }
        }
        comp.a = euler ? 0.0 : 1.0;
        comp.g = inverse(a).a;
        s.coupled(g.terminals, comp.g);
        m_companions.push_back(std::move(comp));
    }
    m_satG.clear();
    for (size_t si = 0; si < m_circuit.saturables().size(); ++si) {
        const auto& sat = m_circuit.saturables()[si];
        const double l = saturationInductance(sat.curve, m_state.satSegment[si]);
        // The discretised flux gives i = i_hist + g·v with g = dt/L (Euler) or dt/(2L)
        // (trapezoidal), using the slope of the segment assumed in m_state.
        const double g = euler ? dt / l : dt / (2 * l);
        m_satG.push_back(g);
        s.admittance(sat.a, sat.b, g);
    }
    m_factors = luFactor(std::move(m));
    m_cachedDt = dt;
    m_cachedEuler = euler;
    m_cachedVersion = m_circuit.topologyVersion();
    // These four values form the cache key that step compares before reusing m_factors.
    m_cachedSegments = m_state.satSegment;
}

void TransientSolver::step(double dt, bool euler) {
    // Only the count of node, source and transformer unknowns is compared against initialisation.
    if (m_unknowns != unknownCount(m_circuit))
        throw std::logic_error("the circuit changed shape after initialisation");
    const int nodes = m_circuit.nodeCount() - 1;
    // Each retry restarts from this copy's history, while m_state.satSegment carries the segment
    // guesses between passes.
    const State previous = m_state;
    const double t = previous.t + dt;
    auto v = [](const std::vector<double>& x, int a, int b) {
        return (a > 0 ? x[a - 1] : 0.0) - (b > 0 ? x[b - 1] : 0.0);
    };

    // At most 20 passes. On the last one (iteration 19) the result is kept even if a segment still
    // moved.
    for (int iteration = 0; iteration < 20; ++iteration) {
        if (dt != m_cachedDt || euler != m_cachedEuler || m_cachedVersion != m_circuit.topologyVersion() ||
            m_cachedSegments != m_state.satSegment) {
            buildFactors(dt, euler);
        }
        std::vector<double> b(m_unknowns, 0.0);
        // Entered as a current source from a to bn: it leaves a's KCL row and enters bn's.
        auto inject = [&](int a, int bn, double current) {  // current leaving a towards bn
            if (a > 0) b[a - 1] -= current;
            if (bn > 0) b[bn - 1] += current;
        };
        std::vector<std::vector<double>> history;
        for (size_t gi = 0; gi < m_circuit.coupledRLs().size(); ++gi) {
            const auto& g = m_circuit.coupledRLs()[gi];
            const auto& comp = m_companions[gi];
            const size_t n = g.terminals.size();
            std::vector<double> w(n), h(n, 0.0);
            for (size_t k = 0; k < n; ++k) {
                // w = a·v_prev + k·i_prev. The history current h = G·w is the branch current at
                // zero branch voltage.
                double sum = comp.a * previous.rlV[gi][k];
                for (size_t q = 0; q < n; ++q) sum += comp.k[k * n + q] * previous.rlI[gi][q];
                w[k] = sum;
            }
            for (size_t k = 0; k < n; ++k) {
                for (size_t q = 0; q < n; ++q) h[k] += comp.g[k * n + q] * w[q];
                inject(g.terminals[k].first, g.terminals[k].second, h[k]);
            }
            history.push_back(std::move(h));
        }
        std::vector<double> satHistory;
        for (size_t si = 0; si < m_circuit.saturables().size(); ++si) {
            const auto& sat = m_circuit.saturables()[si];
            const Segment seg = segmentOf(sat.curve, m_state.satSegment[si]);
            const double x0 = previous.satFlux[si];
            // Evaluating the assumed segment's line at the flux predicted without this step's
            // voltage gives i_hist, so the total current i_hist + g·v matches the integration
            // rule.
            const double predicted = euler ? x0 : x0 + dt / 2 * previous.satV[si];
            const double h = seg.i0 + (predicted - seg.x0) / seg.inductance;
            satHistory.push_back(h);
            inject(sat.a, sat.b, h);
        }
        int row = nodes;
        for (const auto& src : m_circuit.voltageSources())
            b[row++] = (src.phasor * std::polar(1.0, m_omega * t)).real();

        const auto x = luSolve(m_factors, std::move(b));

        // Segment check for saturable inductors; repeat the step when one moved.
        bool moved = false;
        std::vector<double> flux(m_circuit.saturables().size()), volt(flux.size());
        for (size_t si = 0; si < m_circuit.saturables().size(); ++si) {
            const auto& sat = m_circuit.saturables()[si];
            volt[si] = v(x, sat.a, sat.b);
            flux[si] = previous.satFlux[si] +
                       (euler ? dt * volt[si] : dt / 2 * (volt[si] + previous.satV[si]));
            const int seg = saturationSegment(sat.curve, flux[si]);
            // A new segment changes the slope, so the cache key no longer matches and the next
            // pass rebuilds and solves again.
            if (seg != m_state.satSegment[si]) {
                m_state.satSegment[si] = seg;
                moved = true;
            }
        }
        if (moved && iteration < 19) continue;

        // Commit only after the segments settle or the passes run out.
        m_state.t = t;
        m_state.x = x;
        for (size_t gi = 0; gi < m_circuit.coupledRLs().size(); ++gi) {
            const auto& g = m_circuit.coupledRLs()[gi];
            const auto& comp = m_companions[gi];
            const size_t n = g.terminals.size();
            std::vector<double> vb(n);
            for (size_t k = 0; k < n; ++k) vb[k] = v(x, g.terminals[k].first, g.terminals[k].second);
            for (size_t k = 0; k < n; ++k) {
                // Branch current = history + G·(new branch voltage), the same relation the matrix
                // solved.
                double i = history[gi][k];
                for (size_t q = 0; q < n; ++q) i += comp.g[k * n + q] * vb[q];
                m_state.rlI[gi][k] = i;
            }
            m_state.rlV[gi] = vb;
        }
        for (size_t si = 0; si < m_circuit.saturables().size(); ++si) {
            m_state.satFlux[si] = flux[si];
            m_state.satV[si] = volt[si];
            // Uses the companion line, not saturationCurrent, so the current matches the solved
            // network.
            m_state.satI[si] = satHistory[si] + m_satG[si] * volt[si];
        }
        return;
    }
}

double TransientSolver::switchCurrent(int id) const {
    const auto& sw = m_circuit.switches()[id];
    // Uses the switch's present resistance, so after a flip between steps it pairs the new
    // resistance with the last step's voltages.
    return (nodeVoltage(sw.a) - nodeVoltage(sw.b)) / sw.ohm();
}

double TransientSolver::transformerPrimaryCurrent(int id) const {
    // Transformer unknowns follow the node voltages and then one row per source.
    return m_state.x[m_circuit.nodeCount() - 1 + m_circuit.voltageSources().size() + id];
}

}  // namespace velmor::sim
