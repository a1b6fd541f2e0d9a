#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/sim/circuit.h"

namespace velmor::sim {
namespace {

// A series R-L fed by a sinusoid: the trapezoidal solution started from the
// steady state stays on the exact steady state, and closing a short across
// part of the impedance gives the textbook transient: continuous current and
// an offset decaying with L/R.
TEST(TransientSolver, SeriesRLShortCircuitFollowsTheClosedFormSolution) {
    const double omega = 2 * std::numbers::pi * 50;
    const double r1 = 1, l1 = 0.02, r2 = 10, l2 = 0.05;
    Circuit c;
    const int src = c.addNode(), mid = c.addNode(), end = c.addNode();
    const Complex e(10000, 0);
    c.addVoltageSource(src, 0, e);
    c.addCoupledRL({{src, mid}}, {r1}, {l1});
    c.addCoupledRL({{mid, end}}, {r2}, {l2});
    c.addResistor(end, 0, 1e-3);
    const int sc = c.addSwitch(mid, 0, false);

    TransientSolver solver(c, omega);
    solver.initialiseFromSteadyState();
    const Complex zPre(r1 + r2 + 1e-3, omega * (l1 + l2));
    const Complex zPost(r1, omega * l1);  // the short's 1e-4 Ω is negligible here
    const double dt = 1.0 / 50 / 256;
    const double t0 = 0.0123;  // not on the grid
    // Steady state before the short.
    while (solver.time() < t0 - dt) {
        solver.step(dt);
        const double expected = (e / zPre * std::polar(1.0, omega * solver.time())).real();
        ASSERT_NEAR(solver.rlCurrent(0, 0), expected, 1e-6 * std::abs(e / zPre));
    }
    solver.step(t0 - solver.time());
    const double atInception = solver.rlCurrent(0, 0);
    c.setSwitch(sc, true);
    bool euler = true;
    const double tau = l1 / r1;
    const Complex post = e / zPost;
    const double offset0 = atInception - (post * std::polar(1.0, omega * t0)).real();
    double worst = 0;
    while (solver.time() < t0 + 0.2) {
        const double step = euler ? dt - std::fmod(t0, dt) : dt;
        solver.step(step, euler);
        euler = false;
        const double t = solver.time();
        const double expected = (post * std::polar(1.0, omega * t)).real() + offset0 * std::exp(-(t - t0) / tau);
        worst = std::max(worst, std::abs(solver.rlCurrent(0, 0) - expected));
    }
    EXPECT_LT(worst, 1e-3 * std::abs(post));
}

TEST(SaturationCurve, PiecewiseLinearWithContinuedEnds) {
    const auto curve = symmetricCurve({{1.0, 0.01}, {1.2, 1.0}});
    EXPECT_DOUBLE_EQ(saturationCurrent(curve, 0.0), 0.0);
    EXPECT_NEAR(saturationCurrent(curve, 0.5), 0.005, 1e-12);
    EXPECT_NEAR(saturationCurrent(curve, -1.1), -0.505, 1e-12);
    // Beyond the last point the last slope continues.
    EXPECT_NEAR(saturationCurrent(curve, 1.4), 1.0 + 0.99, 1e-9);
    EXPECT_NEAR(saturationCurrent(curve, -1.4), -1.99, 1e-9);
}

TEST(DenseMatrix, SingularMatrixIsReported) {
    DenseMatrix<double> m(2);
    m(0, 0) = 1;
    m(0, 1) = 2;
    m(1, 0) = 2;
    m(1, 1) = 4;
    EXPECT_THROW(luFactor(m), std::runtime_error);
}

}  // namespace
}  // namespace velmor::sim
