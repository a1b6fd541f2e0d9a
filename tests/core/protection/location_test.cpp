/*
 * Tests the single-ended fault-location code at three levels: fault-code parsing and loop choice,
 * the unit and k0 conversions, and each distance algorithm on phasors whose answer is known in
 * closed form. It then runs the whole analysis on a synthetic primary recording in kV. The
 * `series` helper turns a list of complex phasors into the split re/im form the algorithms take.
 * `twoSourceFault` solves a two-source line analytically, so Takagi, Eriksson, Novosel and
 * modified Takagi can be checked against an exact 35 % fault. `kvRecording` and `outcome` feed
 * `analyzeFaultLocation` and pick one algorithm's result out of it by id.
 */
#include "core/protection/fault_location.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace velmor::protection;
using Complex = std::complex<double>;

namespace {
constexpr double PI = std::numbers::pi;

// Keeps the phasor order, so index k of `re` and of `im` both belong to sample k.
ComplexSeries series(std::initializer_list<Complex> values) {
    ComplexSeries s;
    for (auto v : values) {
        s.re.push_back(v.real());
        s.im.push_back(v.imag());
    }
    return s;
}

// Single-phase two-source line: fault at m (per unit) through rf, no load
// (both sources equal), so the pre-fault current is zero.
struct TwoSourceFault {
    // `v` and `i` are what the local relay measures. `iFault` is the current through the fault
    // resistance, which equals I + IR.
    Complex v, i, iFault;
};
TwoSourceFault twoSourceFault(Complex e, Complex z1, Complex zsL, Complex zsR, double m, double rf) {
    // Unknowns: local current I, remote current IR (towards the fault), fault voltage VF.
    // e − (zsL + m·z1)·I = VF; e − (zsR + (1 − m)·z1)·IR = VF; I + IR = VF/rf.
    const Complex a = zsL + m * z1, b = zsR + (1 - m) * z1;
    // VF = rf·(I + IR), I = (e − VF)/a, IR = (e − VF)/b.
    const Complex vf = rf * (e / a + e / b) / (1.0 + rf / a + rf / b);
    TwoSourceFault f;
    f.i = (e - vf) / a;
    // The relay sits behind the local source impedance, so it sees e minus only the zsL drop, not
    // the fault voltage.
    f.v = e - zsL * f.i;
    f.iFault = vf / rf;
    return f;
}
}  // namespace

TEST(FaultLocationTest, ParseFaultClassification) {
    struct Case {
        const char* type;
        const char* phases;
        std::optional<std::string> code;
    };
    // A DLG code needs exactly two phases, so "ABC" gives no code. When the phase string is empty,
    // the phase comes from the bracketed text, and "Ground Fault" without any phase gives nothing.
    // Phase pairs keep the order given, so "CA" stays CA.
    const Case cases[] = {
        {"Three-Phase Fault", "ABC", "3-Phase"},
        {"Double Line-to-Ground (BC-G)", "B,C", "DLG-BC"},
        {"DLG", "CA", "DLG-CA"},
        {"DLG", "ABC", std::nullopt},
        {"Single Line-to-Ground", "B", "SLG-B"},
        {"Single Line-to-Ground (C-G)", "", "SLG-C"},
        {"Ground Fault", "", std::nullopt},
        {"Line-to-Line", "AB", "LL-AB"},
        {"Line-to-Line", "CA", "LL-CA"},
        {"Normal", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Streams the failing case's inputs so a mismatch shows which row broke.
        EXPECT_EQ(parseFaultClassification(c.type, c.phases), c.code) << c.type << " " << c.phases;
    }
    // A three-phase fault is measured on the AB loop. DLG and LL codes map to their two phases.
    EXPECT_EQ(faultTypeToLoop("DLG-BC"), "BC");
    EXPECT_EQ(faultTypeToLoop("3-Phase"), "AB");
    EXPECT_EQ(faultTypeToLoop("LL-CA"), "CA");
    EXPECT_EQ(faultCodeLabel("DLG-AB"), "DLG AB-G");
}

TEST(FaultLocationTest, DlgFaultsMeasureThePhasePhaseLoop) {
    // The loop between the two faulted phases whatever their currents: the
    // shared resistance to earth does not enter it.
    auto c = chooseDlgLoop("DLG-BC", 10, 900.4, 1200.6);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->loop, "BC");
    EXPECT_EQ(c->reason, std::string(DLG_LOOP_REASON) + " (phase currents B 900, C 1201)");
    // Even with zero current on C, the CA loop is still chosen. Any non-DLG code gives an empty
    // result.
    EXPECT_EQ(chooseDlgLoop("DLG-CA", 5, 5, 0)->loop, "CA");
    EXPECT_FALSE(chooseDlgLoop("SLG-A", 1, 2, 3));
}

TEST(FaultLocationTest, K0AndImpedanceEntry) {
    // In "z1z0" mode k0 comes from Z1 = 10∠80° and Z0 = 30∠75°. In "k0-direct" mode the third and
    // fourth entries are taken as magnitude and angle unchanged.
    auto z1z0 = convertK0Input("z1z0", 10, 80, {30, 75, {}, {}, {}, {}});
    EXPECT_NEAR(z1z0.magnitude, computeK0Factor(10, 80, 30, 75).magnitude, 1e-12);
    auto direct = convertK0Input("k0-direct", 10, 80, {30, 75, 0.7, -10.0, {}, {}});
    EXPECT_NEAR(direct.magnitude, 0.7, 1e-12);
    EXPECT_NEAR(direct.angle, -10, 1e-9);
    // A zero direct magnitude stays zero whatever the angle.
    EXPECT_EQ(convertK0Input("k0-direct", 10, 80, {30, 75, 0.0, 5.0, {}, {}}).magnitude, 0);
    // RE/RL = XE/XL = 0.5: k0 = 0.5 exactly.
    auto ratio = convertK0Input("re-xe-ratio", 10, 80, {30, 75, {}, {}, 0.5, 0.5});
    EXPECT_NEAR(ratio.re, 0.5, 1e-12);
    EXPECT_NEAR(ratio.im, 0, 1e-12);
    // Per-length values times a length of 100 give 3 + j30 Ω. That is |Z| = hypot(3, 30) ≈ 30.15
    // and an angle in degrees of about 84.3°.
    auto z = rxToZPolar(0.03, 0.3, 100);
    EXPECT_NEAR(z.mag, std::hypot(3, 30), 1e-12);
    EXPECT_NEAR(z.angle, std::atan2(30, 3) * 180 / PI, 1e-12);
    // |Z| = X/sin(angle): 5/sin 30° = 10. At 0° the reactance is returned as is (5) rather than
    // dividing by sin 0.
    EXPECT_NEAR(x1AngleToZMag(5, 30), 10, 1e-12);
    EXPECT_EQ(x1AngleToZMag(5, 0), 5);

    FaultLocationSettings s;
    s.lineLength = 10;
    s.r1 = 0.1;
    // 10 km becomes 10 × 0.62137 = 6.2137 mi. The per-length resistance scales the other way: 0.1
    // Ω/km × 1.609 = 0.1609 Ω/mi.
    convertLineLengthUnit(s, "miles");
    EXPECT_DOUBLE_EQ(s.lineLength, 6.2137);
    EXPECT_DOUBLE_EQ(*s.r1, 0.1609);
    EXPECT_EQ(distanceUnitLabel(s), "mi");
    // With no line length, distances stay per unit.
    s.lineLength = 0;
    EXPECT_EQ(distanceUnitLabel(s), "p.u.");
}

TEST(FaultLocationTest, SummaryExcludesGuardRejectedSamples) {
    FaultLocationResult r;
    // Sample 4 is flagged not evaluated and sample 5 lies past the 0–3 ms window, so only samples
    // 0–3 (0.4 to 0.7) count.
    r.timeMs = {0, 1, 2, 3, 4, 5};
    r.distance = {0.4, 0.5, 0.6, 0.7, 0, 9};
    r.distancePU = r.distance;
    r.faultResistance = {1, 1, 1, 1, 0, 1};
    r.evaluated = {1, 1, 1, 1, 0, 1};
    auto s = computeFaultLocationSummary(r, 0, 3, 0);  // sample 5 outside the window
    EXPECT_EQ(s.sampleCount, 4u);
    // The median and mean of {0.4, 0.5, 0.6, 0.7} are both 0.55. The absolute deviations 0.15,
    // 0.05, 0.05, 0.15 have median 0.1, so the spread is 1.4826 × 0.1.
    EXPECT_NEAR(s.medianDistance, 0.55, 1e-12);
    EXPECT_NEAR(s.meanDistance, 0.55, 1e-12);
    EXPECT_NEAR(s.stdDevDistance, 1.4826 * 0.1, 1e-12);
    EXPECT_EQ(s.confidence, "low");  // MAD/|median| = 0.18
    EXPECT_EQ(computeFaultLocationSummary(r, 0, 3, 10).confidence, "high");  // 0.1/10
    // An empty result gives zero samples and falls to "low" confidence.
    FaultLocationResult none;
    auto z = computeFaultLocationSummary(none, 0, 1, 0);
    EXPECT_EQ(z.sampleCount, 0u);
    EXPECT_EQ(z.confidence, "low");
}

TEST(FaultLocationTest, ReactanceAndRadialMethods) {
    ImpedanceLocus z;
    const Complex z1 = std::polar(10.0, 80 * PI / 180);
    // The fault resistance adds only to R, so X/X1 still gives exactly 0.3 and R − 0.3·R1 gives
    // back 2 Ω.
    const Complex zf = 0.3 * z1 + 2.0;  // 30 % with 2 Ω fault resistance
    z.r = {zf.real(), 0};
    z.x = {zf.imag(), 0};
    z.magnitude = {std::abs(zf), 0};
    z.timeMs = {0, 1};
    // Passing |Z1| 10 Ω at 80° on a 50-unit line gives 0.3 × 50 = 15 units.
    auto r = computeFaultDistance(z, 10, 80, 50);
    EXPECT_NEAR(r.distancePU[0], 0.3, 1e-12);
    EXPECT_NEAR(r.distance[0], 15, 1e-12);
    EXPECT_NEAR(r.faultResistance[0], 2, 1e-12);
    // The second sample is all zeros, so it is marked not evaluated rather than divided.
    EXPECT_EQ(r.evaluated[1], 0);  // zero-current sample
    // The radial method uses |Z|/|Z1|, so the fault resistance inflates it: |2.52 + j2.95| ≈ 3.88
    // Ω gives about 0.388 instead of 0.3.
    auto radial = computeRadialFaultDistance(z, 10, 0);
    EXPECT_NEAR(radial.distance[0], std::abs(zf) / 10, 1e-12);
}

TEST(FaultLocationTest, WindowAlgorithmsOnATwoSourceLine) {
    const Complex z1 = std::polar(10.0, 80 * PI / 180);
    // The source angles (85°) differ from the line angle (80°), so the fault current is not in
    // phase with the local current.
    const Complex zsL = std::polar(2.0, 85 * PI / 180), zsR = std::polar(5.0, 85 * PI / 180);
    const auto f = twoSourceFault(std::polar(63500.0, 0.0), z1, zsL, zsR, 0.35, 3);
    // Samples at 10, 20 and 30 ms against a 15–40 ms window: the first lies before it, the second
    // is faulted, and the third is all zeros.
    auto v = series({f.v, f.v, {0, 0}});
    auto i = series({f.i, f.i, {0, 0}});
    std::vector<double> t{10, 20, 30};
    FaultWindow w{15, 40};
    // The pre-fault current is {0, 0} because there is no load, so the superimposed current equals
    // the fault current.
    auto tk = computeTakagiFaultLocation(v, i, {0, 0}, z1, t, w);
    EXPECT_EQ(tk.evaluated[0], 0);  // before the window
    EXPECT_NEAR(tk.distancePU[1], 0.35, 0.002);  // non-homogeneous sources: Takagi is approximate
    EXPECT_EQ(tk.evaluated[2], 0);  // ΔI = 0: rejected
    // Given both source impedances, Eriksson solves the circuit exactly, which allows a 1e-9
    // tolerance.
    auto er = computeErikssonFaultLocation(v, i, {0, 0}, z1, zsL, zsR, t, w, 0.35);
    EXPECT_NEAR(er.distancePU[1], 0.35, 1e-9);
    // Novosel also estimates the fault resistance and reports convergence and at least one
    // iteration.
    auto nv = computeNovoselFaultLocation(v, i, z1, zsL, zsR, t, w);
    EXPECT_NEAR(nv.distancePU[1], 0.35, 1e-3);
    EXPECT_NEAR(nv.faultResistance[1], 3, 1e-2);
    EXPECT_TRUE(nv.converged);
    EXPECT_GE(nv.iterations, 1);
    // Modified Takagi with the fault current as zero-sequence reference.
    auto i0 = series({f.iFault, f.iFault, {0, 0}});
    // Because the reference is the actual current through rf, the expected distance is exact to
    // 1e-9.
    auto mt = computeModifiedTakagiFaultLocation(v, i, i0, z1, t, w);
    EXPECT_NEAR(mt.distancePU[1], 0.35, 1e-9);
}

namespace {
// Primary recording in kV and A: phase A sees 0.4 × Z1 (10 Ω ∠80°), balanced currents.
velmor::comtrade::Recording kvRecording() {
    // 200 samples at 1 ms steps (timestamps in ms, `t` in seconds) of a 50 Hz system.
    velmor::comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    const Complex z = 0.4 * std::polar(10.0, 80 * PI / 180);
    std::vector<std::vector<double>> data(6);
    for (int k = 0; k < 200; ++k) {
        const double t = k / 1000.0;
        rec.samples.timestamps.push_back(k);
        for (int p = 0; p < 3; ++p) {
            const double ph = 2 * PI * 50 * t - 2 * PI / 3 * p;
            // Phase A's voltage leads its current by arg z with magnitude 100·|z|, so V/I =
            // 0.4·Z1. Phases B and C see a 40 Ω load at 0.2 rad instead.
            const double zm = p == 0 ? std::abs(z) : 40, za = p == 0 ? std::arg(z) : 0.2;
            // Voltages are divided by 1000 because the voltage channels are labelled kV.
            data[static_cast<size_t>(p)].push_back(100 * zm * std::cos(ph + za) / 1000);
            data[static_cast<size_t>(p + 3)].push_back(100 * std::cos(ph));
        }
    }
    const char* names[] = {"VA", "VB", "VC", "IA", "IB", "IC"};
    for (int c = 0; c < 6; ++c) {
        velmor::comtrade::AnalogChannel ch;
        ch.index = c + 1;
        ch.name = names[c];
        ch.unit = c < 3 ? "kV" : "A";
        // Marked primary, so the analysis converts kV to V but applies no VT/CT ratio.
        ch.isPrimary = true;
        rec.analogChannels.push_back(ch);
        rec.samples.analog.push_back(data[static_cast<size_t>(c)]);
    }
    return rec;
}

// Throws instead of returning a dangling reference, so a missing algorithm id fails the test and
// names the id.
const AlgorithmOutcome& outcome(const FaultLocationAnalysis& a, const std::string& id) {
    for (const auto& o : a.algorithms) {
        if (o.info.id == id) return o;
    }
    throw std::runtime_error("no algorithm " + id);
}
}  // namespace

TEST(FaultLocationTest, PrimaryKilovoltRecordingKeepsLineImpedanceInOhms) {
    const auto rec = kvRecording();
    // The fault window is 50–150 ms with code SLG-A, so the ground loop AG is measured.
    auto a = analyzeFaultLocation(rec, DEFAULT_FAULT_LOCATION_SETTINGS, {50, 150, "SLG-A"});
    ASSERT_TRUE(a.channelsAvailable);
    EXPECT_EQ(a.loop, "AG");
    EXPECT_DOUBLE_EQ(a.zScale, 1000);        // kV → V
    EXPECT_DOUBLE_EQ(a.impedanceScale, 1);   // (110000/110)/(1000/1)
    EXPECT_DOUBLE_EQ(a.z1Used, 10);
    const auto& reactance = outcome(a, "reactance");
    ASSERT_TRUE(reactance.available);
    EXPECT_NEAR(reactance.summary.medianDistance, 0.4, 1e-6);
    EXPECT_EQ(reactance.summary.confidence, "high");
    // The default settings carry no source impedances, so both methods that need them refuse with
    // the same reason.
    EXPECT_EQ(outcome(a, "eriksson").reason, "Set source Z below");
    EXPECT_EQ(outcome(a, "novosel").reason, "Set source Z below");
    EXPECT_TRUE(outcome(a, "takagi").available);
    EXPECT_EQ(a.unitLabel, "p.u.");

    auto ll = analyzeFaultLocation(rec, DEFAULT_FAULT_LOCATION_SETTINGS, {50, 150, "LL-AB"});
    EXPECT_EQ(ll.loop, "AB");
    // The AB loop has no ground path, so modified Takagi, which needs a zero-sequence reference,
    // refuses.
    EXPECT_EQ(outcome(ll, "modifiedTakagi").reason, "Ground faults only");

    // Without fault inputs, every algorithm reports no fault, and the selected algorithm stays at
    // reactance.
    auto noFault = analyzeFaultLocation(rec, DEFAULT_FAULT_LOCATION_SETTINGS, {});
    EXPECT_EQ(outcome(noFault, "takagi").reason, "No fault detected");
    EXPECT_EQ(outcome(noFault, "eriksson").reason, "No fault detected");
    EXPECT_EQ(noFault.selectedAlgorithm, "reactance");

    // The patrol range spans the medians with |Z1| within ±5 % and |Z0| within
    // ±15 %: the reactance distance scales with 1/|Z1| and moves further
    // with the ground loop's k0.
    const auto& range = reactance.patrolRange;
    ASSERT_TRUE(range);
    // The ±5 % Z1 tolerance alone spans 0.4/1.05 ≈ 0.381 to 0.4/0.95 ≈ 0.421. The range must cover
    // that yet stay under 0.1 wide.
    EXPECT_LE(range->low, 0.4 / 1.05 + 1e-6);
    EXPECT_GE(range->high, 0.4 / 0.95 - 1e-6);
    EXPECT_LT(range->high - range->low, 0.1);
    // Three decimals, an en dash between low and high, then the unit.
    EXPECT_EQ(formatPatrolRange({1.5, 2.25}, "km"), "patrol range 1.500\u20132.250 km");
    auto exact = DEFAULT_FAULT_LOCATION_SETTINGS;
    // With both tolerances at zero, the patrol range collapses onto the median.
    exact.z1TolerancePercent = 0;
    exact.z0TolerancePercent = 0;
    const auto pinned = outcome(analyzeFaultLocation(rec, exact, {50, 150, "SLG-A"}), "reactance");
    ASSERT_TRUE(pinned.patrolRange);
    EXPECT_DOUBLE_EQ(pinned.patrolRange->low, pinned.summary.medianDistance);
    EXPECT_DOUBLE_EQ(pinned.patrolRange->high, pinned.summary.medianDistance);

    // An empty recording has no channels, so every algorithm carries the same reason and no patrol
    // range.
    auto empty = analyzeFaultLocation(velmor::comtrade::Recording{}, DEFAULT_FAULT_LOCATION_SETTINGS, {});
    EXPECT_FALSE(empty.channelsAvailable);
    EXPECT_EQ(outcome(empty, "reactance").reason, "No channel data");
    EXPECT_EQ(outcome(empty, "novosel").reason, "No channel data");
    EXPECT_FALSE(outcome(empty, "reactance").patrolRange);
}

TEST(FaultLocationTest, ProbeTimesAndScalingNotices) {
    // One cycle at 50 Hz is 20 ms. Without a clearance (−1) there is one probe, one cycle after
    // inception.
    EXPECT_EQ(faultCodeProbeTimes(100, -1, 50), (std::vector<double>{120}));
    auto probes = faultCodeProbeTimes(100, 185, 50);
    // With a clearance of 185 ms, probes fall every cycle from 120 ms up to the last one before
    // 185.
    EXPECT_EQ(probes, (std::vector<double>{120, 140, 160, 180}));
    // From 0 to 1000 ms the probes stop at 400 ms, which is 20 cycles.
    EXPECT_EQ(faultCodeProbeTimes(0, 1000, 50).back(), 400);  // at most 20 cycles
    // A negative inception gives no probes.
    EXPECT_TRUE(faultCodeProbeTimes(-1, 100, 50).empty());

    FaultLocationSettings s;
    // A scale of 1 needs no notice.
    EXPECT_FALSE(scaledImpedanceNotice(s, 1.0));
    auto n = scaledImpedanceNotice(s, 2.5);
    ASSERT_TRUE(n);
    // The default settings' 10 Ω Z1 times 2.5 gives 25.00 Ω.
    EXPECT_EQ(n->effective, "Effective Z₁: 25.00 Ω (primary)");
    EXPECT_EQ(n->scale, "zScale: 2.50");
    s.z1Reference = "primary";
    // Once the reference is already "primary", scaling produces no notice.
    EXPECT_FALSE(scaledImpedanceNotice(s, 2.5));
    EXPECT_EQ(primaryReferenceWarning(s, false, 2.5),
              "⚠ Setting is \"Primary\", but usually relays store Z₁ in Secondary Ω. Ensure you "
              "applied the correct CT/VT scaling.");
    // With the second argument true, the warning is an empty string.
    EXPECT_EQ(primaryReferenceWarning(s, true, 2.5), "");
}
