/*
 * Estimates the distance to a fault from a recording's voltage and current phasors with several
 * single-ended methods, plus a two-ended one, and holds the helpers that turn entered line data
 * (R/X, X with angle, k0 forms, length units) into the values they need. Every method returns
 * per-sample arrays aligned with the timestamps, and `computeFaultLocationSummary` reduces them to
 * a median, a MAD-based spread and a confidence. `analyzeAtNominal` picks channels, loop, window
 * and scaling and runs each method. `analyzeFaultLocation` runs it once as entered, then again at
 * the Z₁/Z₀ tolerance corners to widen each method's patrol range.
 */
#include "core/protection/fault_location.h"

#include "core/protection/two_ended_location.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "core/analysis/channel_detection.h"
#include "core/analysis/sequence.h"
#include "core/common/number_format.h"
#include "core/comtrade/text.h"

namespace velmor::protection {

using analysis::Complex;

namespace {
// Multiplying by this converts degrees to radians; dividing by it converts back.
constexpr double DEG = std::numbers::pi / 180.0;

std::string lowerCopy(std::string_view s) {
    return comtrade::toLowerAscii(s);
}

bool contains(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}

// Example: roundTo(8.12345, 3) gives 8.123.
double roundTo(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

// Every array is sized to the timestamps, so index k means the same sample in each field.
// `evaluated` stays 0 until a method fills a sample, and the summary skips those samples.
FaultLocationResult emptyResult(std::span<const double> times) {
    FaultLocationResult r;
    const size_t n = times.size();
    r.distance.assign(n, 0);
    r.distancePU.assign(n, 0);
    r.faultResistance.assign(n, 0);
    r.timeMs.assign(times.begin(), times.end());
    r.evaluated.assign(n, 0);
    return r;
}

Complex at(const ComplexSeries& s, size_t k) { return {s.re[k], s.im[k]}; }

bool inWindow(double t, FaultWindow w) { return t >= w.inceptionMs && t <= w.clearanceMs; }

// Takes the shortest of the timestamps and every real and imaginary array, so the loops that use
// it never read past any input.
size_t seriesLength(std::span<const double> times, std::initializer_list<const ComplexSeries*> s) {
    size_t n = times.size();
    for (const auto* x : s) n = std::min({n, x->re.size(), x->im.size()});
    return n;
}

// The vector is taken by value so that sorting leaves the caller's data alone. An empty vector
// gives 0, and an even count averages the two middle values, e.g. {1,3,4,9} gives 3.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
}  // namespace

// Maps free-text fault type and phase strings to a short code. Phase letters are read
// case-insensitively, only A–C count, and a phase list that does not fit the detected type gives
// nullopt.
std::optional<std::string> parseFaultClassification(std::string_view type, std::string_view phases) {
    const std::string t = lowerCopy(type);
    bool has[3] = {false, false, false};
    for (char c : phases) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u >= 'A' && u <= 'C') has[u - 'A'] = true;
    }
    // The pair is always built in A, B, C order, so an A–C fault reads "AC" and is mapped to the
    // "CA" codes below.
    std::string pair;
    for (int p = 0; p < 3; ++p) {
        if (has[p]) pair += static_cast<char>('A' + p);
    }
    // The tests run from the most specific to the least: three-phase first, and double
    // line-to-ground before the single-phase wording.
    if (contains(t, "three-phase") || contains(t, "3-phase") || contains(t, "three phase")) {
        return "3-Phase";
    }
    if (contains(t, "double line-to-ground") || contains(t, "dlg")) {
        if (pair == "AB") return "DLG-AB";
        if (pair == "BC") return "DLG-BC";
        if (pair == "AC") return "DLG-CA";
        return std::nullopt;
    }
    if (contains(t, "single line-to-ground") || contains(t, "slg") || contains(t, "single phase") ||
        contains(t, "ground fault")) {
        // Several marked phases yield the lowest letter, e.g. phases "CB" give SLG-B.
        for (int p = 0; p < 3; ++p) {
            if (has[p]) return std::string("SLG-") + static_cast<char>('A' + p);
        }
        // With no phase letters given, the phase is taken from the type text, e.g. "slg (b-g)"
        // contains "(b" and gives SLG-B.
        for (int p = 0; p < 3; ++p) {
            const char l = static_cast<char>('a' + p);
            if (contains(t, std::string("(") + l) || contains(t, std::string("-") + l)) {
                return std::string("SLG-") + static_cast<char>('A' + p);
            }
        }
        return std::nullopt;
    }
    // This is tested last because the bare "ll" also matches inside unrelated words.
    if (contains(t, "line-to-line") || contains(t, "ll")) {
        if (pair == "AB") return "LL-AB";
        if (pair == "BC") return "LL-BC";
        if (pair == "AC") return "LL-CA";
        return std::nullopt;
    }
    return std::nullopt;
}

// Anything not recognised above, including unknown codes, falls through to the AB loop.
LoopId faultTypeToLoop(const std::string& code) {
    if (code == "SLG-A") return "AG";
    if (code == "SLG-B") return "BG";
    if (code == "SLG-C") return "CG";
    if (auto loop = dlgPhasePhaseLoop(code)) return *loop;
    if (code == "LL-BC") return "BC";
    if (code == "LL-CA") return "CA";
    return "AB";  // LL-AB and 3-Phase
}

std::string faultCodeLabel(const std::string& code) {
    if (code == "SLG-A") return "SLG A-G";
    if (code == "SLG-B") return "SLG B-G";
    if (code == "SLG-C") return "SLG C-G";
    if (code == "LL-AB") return "LL A-B";
    if (code == "LL-BC") return "LL B-C";
    if (code == "LL-CA") return "LL C-A";
    if (code == "DLG-AB") return "DLG AB-G";
    if (code == "DLG-BC") return "DLG BC-G";
    if (code == "DLG-CA") return "DLG CA-G";
    if (code == "3-Phase") return "3-Phase";
    return code;
}

// Only codes for which `dlgPhasePhaseLoop` yields a loop give a choice. The reason text quotes the
// two loop phases' current magnitudes rounded to whole numbers, indexed by the loop letters as
// offsets from 'A'.
std::optional<DlgLoopChoice> chooseDlgLoop(const std::string& code, double ia, double ib,
                                           double ic) {
    const auto loop = dlgPhasePhaseLoop(code);
    if (!loop) return std::nullopt;
    const double mags[3] = {ia, ib, ic};
    const char p = (*loop)[0], q = (*loop)[1];
    DlgLoopChoice c;
    c.loop = *loop;
    c.reason = std::string(DLG_LOOP_REASON) + " (phase currents " + p +
               " " + common::fixedDecimals(mags[p - 'A'], 0) + ", " + q + " " +
               common::fixedDecimals(mags[q - 'A'], 0) + ")";
    return c;
}

// Returns k0 in both rectangular and polar form. The "k0-direct" mode with magnitude 0 returns a
// default value. Every mode other than the two named ones derives k0 from Z₀ through
// `computeK0Factor`.
ComplexValue convertK0Input(const std::string& mode, double z1Mag, double z1AngleDeg,
                            const K0Inputs& in) {
    auto make = [](Complex k) {
        return ComplexValue{k.real(), k.imag(), std::abs(k), std::atan2(k.imag(), k.real()) / DEG};
    };
    if (mode == "k0-direct") {
        const double mag = in.k0Mag.value_or(0);
        if (mag == 0) return {};
        return make(std::polar(mag, in.k0Angle.value_or(0) * DEG));
    }
    if (mode == "re-xe-ratio") {
        const Complex z1 = std::polar(z1Mag, z1AngleDeg * DEG);
        if (std::norm(z1) < 1e-20) return {};
        // The real part scales R₁ by RE/RL and the imaginary part scales X₁ by XE/XL, and k0 is
        // that earth impedance divided by Z₁.
        const Complex num(in.reRl.value_or(0) * z1.real(), in.xeXl.value_or(0) * z1.imag());
        return make(analysis::complexDiv(num, z1));
    }
    return computeK0Factor(z1Mag, z1AngleDeg, in.z0Mag, in.z0Angle);
}

ZPolar rxToZPolar(double r, double x, double length) {
    const double re = r * length, im = x * length;
    return {std::hypot(re, im), std::atan2(im, re) / DEG};
}

// Uses |Z| = X / sin(angle), e.g. X₁ 8 Ω at 80° gives 8 / 0.9848 ≈ 8.123 Ω. A sine within 1e-6 of
// zero returns X₁ unchanged.
double x1AngleToZMag(double x1, double angleDeg) {
    const double s = std::sin(angleDeg * DEG);
    return std::abs(s) <= 1e-6 ? x1 : x1 / s;
}

// Updates the polar Z₁/Z₀ fields from the alternative entry forms. A field is rewritten only when
// the rounded value differs by more than the rounding step, so repeated calls leave unchanged
// entries exactly as they are.
void applyImpedanceEntry(FaultLocationSettings& s) {
    auto update = [](double& field, double value, double tolerance) {
        if (std::abs(field - value) > tolerance) field = value;
    };
    if (s.impedanceInputMode == "x1-angle" && s.x1Total) {
        update(s.z1Mag, roundTo(x1AngleToZMag(*s.x1Total, s.z1Angle), 3), 0.001);
    } else if (s.impedanceInputMode == "rx-per-unit") {
        // A length that is not positive is treated as 1, so the per-unit-length values are then
        // taken as line totals.
        const double length = s.lineLength > 0 ? s.lineLength : 1;
        if (s.r1 && s.x1) {
            const ZPolar z = rxToZPolar(*s.r1, *s.x1, length);
            update(s.z1Mag, roundTo(z.mag, 3), 0.001);
            update(s.z1Angle, roundTo(z.angle, 2), 0.01);
        }
        if (s.r0 && s.x0) {
            const ZPolar z = rxToZPolar(*s.r0, *s.x0, length);
            update(s.z0Mag, roundTo(z.mag, 3), 0.001);
            update(s.z0Angle, roundTo(z.angle, 2), 0.01);
        }
    }
}

// Any unit other than "miles" is treated as kilometres. Example: 10 km to miles gives 6.2137, and
// 0.1 Ω/km becomes 0.1 / 0.621371 ≈ 0.1609 Ω/mi, because per-length values are divided by the same
// factor.
void convertLineLengthUnit(FaultLocationSettings& s, const std::string& newUnit) {
    if (newUnit == s.lineLengthUnit) return;
    const double factor = newUnit == "miles" ? 0.621371 : 1.609344;
    s.lineLength = roundTo(s.lineLength * factor, 4);
    for (auto* v : {&s.r1, &s.x1, &s.r0, &s.x0}) {
        // Only the engaged optionals are converted; empty ones stay empty.
        if (*v) **v = roundTo(**v / factor, 4);
    }
    s.lineLengthUnit = newUnit;
}

std::string distanceUnitLabel(const FaultLocationSettings& s) {
    // The negated test also sends a NaN length to "p.u.".
    if (!(s.lineLength > 0)) return "p.u.";
    return s.lineLengthUnit == "miles" ? "mi" : "km";
}

// Returns the times, one cycle apart, at which a fault code is probed. Example: 50 Hz, inception
// 100 ms and clearance 160 ms give 120, 140 and 160 ms. With no clearance only the first cycle is
// returned, and the list never runs past 20 cycles after inception.
std::vector<double> faultCodeProbeTimes(double inc, double clr, double f) {
    std::vector<double> out;
    if (inc < 0 || !(f > 0)) return out;
    const double cycle = 1000.0 / f;
    out.push_back(inc + cycle);
    if (clr > 0) {
        const double last = std::min(inc + 20 * cycle, clr);
        for (int k = 2; inc + k * cycle <= last; ++k) out.push_back(inc + k * cycle);
    }
    return out;
}

std::optional<ScaledImpedanceNotice> scaledImpedanceNotice(const FaultLocationSettings& s,
                                                           double scale) {
    // A notice is given only for secondary-referenced Z₁ whose scale differs from 1 by more than
    // 1%.
    if (s.z1Reference != "secondary" || !(std::abs(scale - 1) > 0.01)) return std::nullopt;
    char buf[96];
    ScaledImpedanceNotice n;
    if (s.impedanceInputMode == "x1-angle") {
        std::snprintf(buf, sizeof buf, "Effective X₁: %.2f Ω (primary)", s.x1Total.value_or(0) * scale);
    } else {
        std::snprintf(buf, sizeof buf, "Effective Z₁: %.2f Ω (primary)", s.z1Mag * scale);
    }
    n.effective = buf;
    std::snprintf(buf, sizeof buf, "zScale: %.2f", scale);
    n.scale = buf;
    return n;
}

std::string primaryReferenceWarning(const FaultLocationSettings& s, bool dataPrimary, double scale) {
    // The warning is given only when Z₁ is marked primary, the data are not primary and the scale
    // exceeds 1.01.
    if (s.z1Reference != "primary" || dataPrimary || !(scale > 1.01)) return "";
    return "⚠ Setting is \"Primary\", but usually relays store Z₁ in Secondary Ω. Ensure you "
           "applied the correct CT/VT scaling.";
}

FaultLocationResult computeFaultDistance(const ImpedanceLocus& z, double z1Mag, double z1AngleDeg,
                                         double lineLength) {
    FaultLocationResult r = emptyResult(z.timeMs);
    const double xl = z1Mag * std::sin(z1AngleDeg * DEG);
    const double rl = z1Mag * std::cos(z1AngleDeg * DEG);
    for (size_t k = 0; k < r.timeMs.size(); ++k) {
        // With no line reactance only the resistance is kept, and `evaluated` stays 0, so the
        // summary ignores these samples.
        if (std::abs(xl) < 1e-10) {
            r.faultResistance[k] = z.r[k];
            continue;
        }
        const double pu = z.x[k] / xl;
        r.distancePU[k] = pu;
        r.distance[k] = lineLength > 0 ? pu * lineLength : pu;
        r.faultResistance[k] = z.r[k] - pu * rl;
        // A zero-current sample carries no impedance and hence no distance.
        r.evaluated[k] = z.magnitude[k] >= MIN_VALID_IMPEDANCE ? 1 : 0;
    }
    return r;
}

// Radial method: per-unit distance = |Z| / |Z₁|. A near-zero Z₁ returns the all-zero result with
// nothing evaluated.
FaultLocationResult computeRadialFaultDistance(const ImpedanceLocus& z, double z1Mag,
                                               double lineLength) {
    FaultLocationResult r = emptyResult(z.timeMs);
    if (z1Mag < 1e-10) return r;
    for (size_t k = 0; k < r.timeMs.size(); ++k) {
        const double pu = z.magnitude[k] / z1Mag;
        r.distancePU[k] = pu;
        r.distance[k] = lineLength > 0 ? pu * lineLength : pu;
        r.evaluated[k] = z.magnitude[k] >= MIN_VALID_IMPEDANCE ? 1 : 0;
    }
    return r;
}

namespace {
// Shared by Takagi and modified Takagi: `ref` is ΔI or I0.
FaultLocationResult takagiWith(const ComplexSeries& v, const ComplexSeries& i,
                               const std::function<Complex(size_t)>& ref, Complex z1,
                               std::span<const double> times, FaultWindow w, size_t n) {
    // Only samples inside the fault window are evaluated. Distance and distancePU are both set to
    // the raw per-unit value here, and the callers scale `distance` afterwards.
    FaultLocationResult r = emptyResult(times);
    for (size_t k = 0; k < n; ++k) {
        if (!inWindow(times[k], w)) continue;
        const Complex vk = at(v, k), ik = at(i, k), d = ref(k);
        if (std::norm(d) < 1e-20) continue;
        // m = Im(V·conj(d)) / Im(Z₁·I·conj(d)). Taking imaginary parts against the reference
        // current removes a fault-resistance term in phase with it. Samples whose denominators
        // vanish are skipped.
        const double den = (z1 * ik * std::conj(d)).imag();
        if (std::abs(den) < 1e-20) continue;
        const double m = (vk * std::conj(d)).imag() / den;
        r.distance[k] = r.distancePU[k] = m;
        r.faultResistance[k] =
            std::norm(ik) < 1e-20 ? 0 : analysis::complexDiv(vk, ik).real() - m * z1.real();
        r.evaluated[k] = 1;
    }
    return r;
}
}  // namespace

// The reference is the superposition current, the loop current minus the prefault loop current
// `iPre`.
FaultLocationResult computeTakagiFaultLocation(const ComplexSeries& v, const ComplexSeries& i,
                                               Complex iPre, Complex z1,
                                               std::span<const double> times, FaultWindow w) {
    const size_t n = seriesLength(times, {&v, &i});
    return takagiWith(v, i, [&](size_t k) { return at(i, k) - iPre; }, z1, times, w, n);
}

// The reference is the zero-sequence current, so this variant suits ground loops only, which
// `analyzeAtNominal` enforces.
FaultLocationResult computeModifiedTakagiFaultLocation(const ComplexSeries& v,
                                                       const ComplexSeries& i,
                                                       const ComplexSeries& i0, Complex z1,
                                                       std::span<const double> times,
                                                       FaultWindow w) {
    const size_t n = seriesLength(times, {&v, &i, &i0});
    return takagiWith(v, i, [&](size_t k) { return at(i0, k); }, z1, times, w, n);
}

// Needs both source impedances. A missing `guess` defaults to mid-line, 0.5 p.u., and it is used
// only to pick between two valid roots.
FaultLocationResult computeErikssonFaultLocation(const ComplexSeries& v, const ComplexSeries& i,
                                                 Complex iPre, Complex z1, Complex zsL,
                                                 Complex zsR, std::span<const double> times,
                                                 FaultWindow w, std::optional<double> guess) {
    FaultLocationResult r = emptyResult(times);
    if (std::norm(z1) < 1e-20) return r;
    const double g = guess.value_or(0.5);
    const size_t n = seriesLength(times, {&v, &i});
    for (size_t k = 0; k < n; ++k) {
        if (!inWindow(times[k], w)) continue;
        const Complex vk = at(v, k), ik = at(i, k);
        const Complex zi = z1 * ik;
        if (std::norm(zi) < 1e-20) continue;
        const Complex vz = vk / zi;
        const Complex k1 = 1.0 + zsR / z1 + vz;
        const Complex k2 = vz * (1.0 + zsR / z1);
        const Complex k3 = (ik - iPre) / zi * (1.0 + (zsL + zsR) / z1);
        if (std::abs(k3.imag()) < 1e-20) continue;
        // Eliminating the fault resistance through the ratio of imaginary parts leaves a real
        // quadratic m² − u·m + c = 0, solved below.
        const double u = k1.real() - k3.real() * k1.imag() / k3.imag();
        const double c = k2.real() - k3.real() * k2.imag() / k3.imag();
        const double disc = u * u - 4 * c;
        if (!(disc >= 0)) continue;
        const double sq = std::sqrt(disc);
        const double plus = (u + sq) / 2, minus = (u - sq) / 2;
        // A root is accepted within −0.1…1.1 p.u., a small margin beyond the line ends. With both
        // roots valid, the one nearer the guess wins, e.g. roots 0.3 and 0.9 with guess 0.5 give
        // 0.3.
        const bool vp = plus >= -0.1 && plus <= 1.1, vm = minus >= -0.1 && minus <= 1.1;
        double m;
        if (vp && vm) m = std::abs(plus - g) <= std::abs(minus - g) ? plus : minus;
        else if (vp) m = plus;
        else if (vm) m = minus;
        else continue;
        r.distance[k] = r.distancePU[k] = m;
        r.faultResistance[k] = (vk / ik).real() - m * z1.real();
        r.evaluated[k] = 1;
    }
    return r;
}

// Works on positive-sequence phasors. For each sample it refines m by fixed-point iteration,
// capped at `maxIterations`.
FaultLocationResult computeNovoselFaultLocation(const ComplexSeries& v1, const ComplexSeries& i1,
                                                Complex z1, Complex zsL, Complex zsR,
                                                std::span<const double> times, FaultWindow w,
                                                int maxIterations) {
    FaultLocationResult r = emptyResult(times);
    const Complex zSum = zsL + z1 + zsR;
    const size_t n = seriesLength(times, {&v1, &i1});
    for (size_t k = 0; k < n; ++k) {
        if (!inWindow(times[k], w)) continue;
        const Complex vk = at(v1, k), ik = at(i1, k);
        if (std::norm(ik) < 1e-20 || std::norm(zSum) < 1e-20) continue;
        const double im0 = (z1 * ik).imag();
        // The start is the plain reactance estimate Im(V) / Im(Z₁·I), clamped to the line, 0…1.
        double m = std::abs(im0) <= 1e-20 ? 0 : vk.imag() / im0;
        m = std::clamp(m, 0.0, 1.0);
        bool converged = false;
        int iterations = 0;
        for (int it = 0; it < maxIterations; ++it) {
            // This is the current distribution factor, the share of fault current seen from the
            // local end for a fault at m. The fault current is estimated as I / d.
            const Complex d = (zsR + (1 - m) * z1) / zSum;
            if (std::norm(d) < 1e-20) break;
            ++iterations;
            const Complex iF = ik / d;
            const double den = (z1 * ik * std::conj(iF)).imag();
            if (std::abs(den) < 1e-20) break;
            const double mNew = (vk * std::conj(iF)).imag() / den;
            // The iteration stops once m moves by less than 0.001 p.u. Otherwise the last value
            // after `maxIterations` is kept and the sample counts as not converged.
            if (std::abs(mNew - m) < 0.001) {
                m = mNew;
                converged = true;
                break;
            }
            m = mNew;
        }
        r.distance[k] = r.distancePU[k] = m;
        const Complex d = (zsR + (1 - m) * z1) / zSum;
        if (std::norm(d) > 1e-20) {
            const double den = (ik / d).imag();
            // Rf comes from the imaginary part of V = m·Z₁·I + Rf·I_F solved for Rf. It stays 0
            // when d or I_F is degenerate.
            if (std::abs(den) > 1e-20) r.faultResistance[k] = (vk.imag() - m * (z1 * ik).imag()) / den;
        }
        r.evaluated[k] = 1;
        // Over the whole run, `converged` holds only if every evaluated sample converged, and
        // `iterations` is the worst case.
        r.converged = r.converged && converged;
        r.iterations = std::max(r.iterations, iterations);
    }
    return r;
}

// Samples not evaluated or not finite are skipped. Samples are restricted to inc…clr only when
// that window is valid (inc ≥ 0 and clr > inc). With no samples left, the default summary is
// returned.
FaultLocationSummary computeFaultLocationSummary(const FaultLocationResult& r, double inc,
                                                 double clr, double lineLength) {
    FaultLocationSummary s;
    const bool restrict = inc >= 0 && clr > inc;
    std::vector<double> d;
    double rfSum = 0;
    for (size_t k = 0; k < r.distance.size(); ++k) {
        if (k < r.evaluated.size() && !r.evaluated[k]) continue;
        if (!std::isfinite(r.distance[k])) continue;
        if (restrict && !(r.timeMs[k] >= inc && r.timeMs[k] <= clr)) continue;
        d.push_back(r.distance[k]);
        rfSum += r.faultResistance[k];
    }
    if (d.empty()) return s;
    double sum = 0;
    for (double x : d) sum += x;
    s.sampleCount = d.size();
    s.meanDistance = sum / static_cast<double>(d.size());
    s.meanFaultResistance = rfSum / static_cast<double>(d.size());
    s.medianDistance = median(d);
    std::vector<double> dev;
    dev.reserve(d.size());
    for (double x : d) dev.push_back(std::abs(x - s.medianDistance));
    const double mad = median(std::move(dev));
    // 1.4826 × MAD estimates a standard deviation from the median absolute deviation while staying
    // robust to outlying samples.
    s.stdDevDistance = 1.4826 * mad;
    double ratio;
    // The spread is judged against the line length when it is known, otherwise against the median
    // itself. Example: length 50 and MAD 2 give 0.04, "high"; MAD 5 gives 0.1, "medium".
    if (lineLength > 0) ratio = mad / lineLength;
    else if (std::abs(s.medianDistance) <= 1e-6) ratio = mad < 1e-6 ? 0 : INFINITY;
    else ratio = mad / std::abs(s.medianDistance);
    s.confidence = ratio < 0.05 ? "high" : ratio < 0.15 ? "medium" : "low";
    return s;
}

// The order is relied on: `analyzeAtNominal` addresses these entries by position 0–6, and
// `analyzeFaultLocation` matches corner runs by index.
const std::vector<FaultLocationAlgorithmInfo> FAULT_LOCATION_ALGORITHMS = {
    {"reactance", "Reactance", "#34d399"},     {"takagi", "Takagi", "#60a5fa"},
    {"modifiedTakagi", "Mod. Takagi", "#a78bfa"}, {"eriksson", "Eriksson", "#f59e0b"},
    {"novosel", "Novosel", "#fb7185"},         {"radial", "Radial", "#94a3b8"},
    {"twoEnded", "Two-ended", "#f472b6"},
};

// An unavailable preferred choice falls back in a fixed order. "twoEnded" is never a fallback, and
// "reactance" is returned even if nothing is available.
std::string chooseSelectedAlgorithm(const std::vector<AlgorithmOutcome>& algs,
                                    const std::string& preferred) {
    auto available = [&](const std::string& id) {
        for (const auto& a : algs) {
            if (a.info.id == id) return a.available;
        }
        return false;
    };
    if (available(preferred)) return preferred;
    for (const char* id : {"takagi", "modifiedTakagi", "eriksson", "novosel", "reactance", "radial"}) {
        if (available(id)) return id;
    }
    return "reactance";
}

// Covers in-window, finite, non-zero distances within twice the line length (10 units without a
// length) from every available method. Returns nullopt when nothing qualifies.
std::optional<std::pair<double, double>> faultLocationDistanceAxis(
    const std::vector<AlgorithmOutcome>& algs, FaultWindow w, double lineLength) {
    const double limit = lineLength > 0 ? 2 * lineLength : 10;
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& a : algs) {
        if (!a.available) continue;
        const auto& r = a.result;
        for (size_t k = 0; k < r.distance.size(); ++k) {
            const double d = r.distance[k];
            if (!inWindow(r.timeMs[k], w) || !std::isfinite(d) || d == 0 || std::abs(d) > limit) continue;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
    }
    if (!(lo <= hi)) return std::nullopt;
    // The pad is 15% of the span but at least 1, e.g. 10…14 gives the range 9…15.
    const double pad = std::max(0.15 * (hi - lo), 1.0);
    return std::make_pair(lo - pad, hi + pad);
}

namespace {
FaultLocationAnalysis analyzeAtNominal(const comtrade::Recording& rec,
                                       const FaultLocationSettings& settings,
                                       const FaultLocationAutoInputs& autoIn);
}  // namespace

std::string formatPatrolRange(const PatrolRange& range, const std::string& unit) {
    return "patrol range " + common::fixedDecimals(range.low, 3) + "\u2013" +
           common::fixedDecimals(range.high, 3) + " " + unit;
}

// Each method with samples gets a patrol range that starts at its nominal median. The four corners
// of ±Z₁ and ±Z₀ tolerance then widen it to the lowest and highest corner medians. Methods with no
// nominal range stay without one.
FaultLocationAnalysis analyzeFaultLocation(const comtrade::Recording& rec,
                                           const FaultLocationSettings& settings,
                                           const FaultLocationAutoInputs& autoIn) {
    FaultLocationAnalysis out = analyzeAtNominal(rec, settings, autoIn);
    auto withSamples = [](const AlgorithmOutcome& a) {
        return a.available && a.summary.sampleCount > 0 && std::isfinite(a.summary.medianDistance);
    };
    for (auto& a : out.algorithms) {
        if (withSamples(a)) a.patrolRange = PatrolRange{a.summary.medianDistance, a.summary.medianDistance};
    }
    // Each tolerance is clamped to 0–99%, so a scaled magnitude never reaches zero or goes
    // negative. Both zero, or no channels, skip the corner runs.
    const double t1 = std::clamp(settings.z1TolerancePercent, 0.0, 99.0) / 100;
    const double t0 = std::clamp(settings.z0TolerancePercent, 0.0, 99.0) / 100;
    if (!out.channelsAvailable || (t1 == 0 && t0 == 0)) return out;
    // The corners keep the nominal run's loop, window and fault code.
    FaultLocationSettings corner = settings;
    corner.overrides.selectedLoop = true;
    corner.selectedLoop = out.loop;
    corner.overrides.faultInceptionMs = true;
    corner.faultInceptionMs = out.inceptionMs;
    corner.overrides.faultClearanceMs = true;
    corner.faultClearanceMs = out.clearanceMs;
    corner.overrides.faultType = true;
    corner.faultType = out.faultCode;
    // Example: a Z₁ tolerance of 10% runs Z₁ at 0.9 and 1.1 times the entered magnitude, each
    // paired with both Z₀ extremes, four runs in all.
    for (double s1 : {1 - t1, 1 + t1}) {
        for (double s0 : {1 - t0, 1 + t0}) {
            corner.z1Mag = settings.z1Mag * s1;
            corner.z0Mag = settings.z0Mag * s0;
            const auto varied = analyzeAtNominal(rec, corner, autoIn);
            // The runs are paired by index, which holds because every run fills `algorithms` in
            // the same table order.
            for (size_t k = 0; k < out.algorithms.size() && k < varied.algorithms.size(); ++k) {
                auto& range = out.algorithms[k].patrolRange;
                const auto& v = varied.algorithms[k];
                if (!range || !withSamples(v)) continue;
                range->low = std::min(range->low, v.summary.medianDistance);
                range->high = std::max(range->high, v.summary.medianDistance);
            }
        }
    }
    return out;
}

namespace {
// Chooses channels, builds sliding phasors, settles the fault code, window and loop, works out the
// ratio scaling, then runs each single-ended method and the two-ended one. A method that cannot
// run gets a `reason` instead of a result.
FaultLocationAnalysis analyzeAtNominal(const comtrade::Recording& rec,
                                       const FaultLocationSettings& settings,
                                       const FaultLocationAutoInputs& autoIn) {
    FaultLocationAnalysis out;
    const auto& analog = rec.samples.analog;
    const auto& t = rec.samples.timestamps;
    const size_t count = std::min(analog.size(), rec.analogChannels.size());
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const double cycleMs = 1000.0 / f;
    out.unitLabel = distanceUnitLabel(settings);

    // Channels (0-based positions) and voltage mode.
    int pos[6] = {-1, -1, -1, -1, -1, -1};  // va vb vc ia ib ic (or vab vbc vca in line-to-line)
    bool lineToLine = false;
    std::optional<analysis::LLSamples> ll;
    const auto& ch = settings.channels;
    // An override is honoured only when all six channels are set. The given numbers are 1-based
    // and are converted to 0-based positions.
    const bool overridden = settings.overrides.channels && ch.va >= 1 && ch.vb >= 1 &&
                            ch.vc >= 1 && ch.ia >= 1 && ch.ib >= 1 && ch.ic >= 1;
    if (overridden) {
        const int given[6] = {ch.va, ch.vb, ch.vc, ch.ia, ch.ib, ch.ic};
        for (int p = 0; p < 6; ++p) pos[p] = given[p] - 1;
    } else if (auto d = analysis::autoDetectVoltageChannels(rec.analogChannels)) {
        if (auto map = channelMapFromDetection(*d)) {
            const std::optional<int> m[6] = {map->va, map->vb, map->vc, map->ia, map->ib, map->ic};
            for (int p = 0; p < 6; ++p) pos[p] = m[p].value_or(-1);
            lineToLine = map->mode == "line-to-line";
            // Line-to-line mode needs the complete set of line-to-line samples; without them `ok`
            // fails below.
            if (lineToLine && d->lineToLine) {
                analysis::LLChannelSet set{d->lineToLine->vab, d->lineToLine->vbc,
                                           d->lineToLine->vca};
                ll = analysis::ensureCompleteLLSamples(set, analog);
            }
        }
    }
    out.voltageMode = lineToLine ? "line-to-line" : "phase-neutral";
    auto validPos = [&](int p) { return p >= 0 && static_cast<size_t>(p) < count; };
    // All three currents are required in both modes, plus either the line-to-line samples or the
    // three phase voltages.
    bool ok = validPos(pos[3]) && validPos(pos[4]) && validPos(pos[5]);
    if (lineToLine) ok = ok && ll.has_value();
    else ok = ok && validPos(pos[0]) && validPos(pos[1]) && validPos(pos[2]);
    out.channelsAvailable = ok;

    // Automatic values and the effective ones.
    out.faultCode = settings.overrides.faultType ? settings.faultType : autoIn.faultCode;
    out.inceptionMs = settings.overrides.faultInceptionMs ? settings.faultInceptionMs : autoIn.inceptionMs;
    out.clearanceMs = settings.overrides.faultClearanceMs ? settings.faultClearanceMs : autoIn.clearanceMs;
    // The default loop follows the voltage mode, and any fault code replaces it by its mapped
    // loop.
    out.autoLoop = lineToLine ? "AB" : "AG";
    if (out.faultCode) out.autoLoop = faultTypeToLoop(*out.faultCode);

    const size_t n = t.size();
    std::vector<ComplexSeries> phasor(6);
    if (ok) {
        std::vector<double> van, vbn, vcn;
        if (lineToLine) {
            auto pn = analysis::derivePNFromLL(ll->vab, ll->vbc, ll->vca);
            phasor[0] = slidingPhasors(pn.van, t, f);
            phasor[1] = slidingPhasors(pn.vbn, t, f);
            phasor[2] = slidingPhasors(pn.vcn, t, f);
        } else {
            for (int p = 0; p < 3; ++p) phasor[p] = slidingPhasors(analog[pos[p]], t, f);
        }
        for (int p = 3; p < 6; ++p) phasor[p] = slidingPhasors(analog[pos[p]], t, f);
    }
    if (ok && out.faultCode && out.inceptionMs >= 0) {
        if (out.faultCode->rfind("DLG-", 0) == 0) {
            // For a double line-to-ground fault, the phase-phase loop is chosen from current
            // magnitudes one cycle after inception. A sample index beyond the phasor counts as
            // zero.
            const size_t k = findSampleIndexForTime(t, out.inceptionMs + cycleMs);
            auto mag = [&](int p) { return k < phasor[p].re.size() ? std::hypot(phasor[p].re[k], phasor[p].im[k]) : 0.0; };
            if (auto c = chooseDlgLoop(*out.faultCode, mag(3), mag(4), mag(5))) {
                out.autoLoop = c->loop;
                out.autoLoopReason = c->reason;
            }
        }
    }
    out.loop = settings.overrides.selectedLoop ? settings.selectedLoop : out.autoLoop;

    // Ratios: zScale brings loop voltages to primary volts (over the current's
    // own units); the entered secondary impedances are converted with the
    // settings' instrument-transformer ratios whatever the data's flag.
    const comtrade::AnalogChannel* firstV = validPos(pos[0]) ? &rec.analogChannels[pos[0]] : nullptr;
    const comtrade::AnalogChannel* firstI = validPos(pos[3]) ? &rec.analogChannels[pos[3]] : nullptr;
    out.ctRatio = currentRatioFor(firstI, settings.ctPrimary, settings.ctSecondary);
    out.vtRatio = voltageRatioFor(firstV, settings.vtPrimary, settings.vtSecondary);
    // zScale = VT ratio / CT ratio converts V/I into primary ohms. It falls back to 1 unless both
    // ratios are positive.
    out.zScale = (out.ctRatio > 0 && out.vtRatio > 0) ? out.vtRatio / out.ctRatio : 1;
    out.dataPrimary = firstV ? firstV->isPrimary : true;
    const double ctIt = settings.ctSecondary != 0 ? settings.ctPrimary / settings.ctSecondary : 0;
    const double vtIt = settings.vtSecondary != 0 ? settings.vtPrimary / settings.vtSecondary : 0;
    const double itScale = (ctIt > 0 && vtIt > 0) ? vtIt / ctIt : 1;
    out.instrumentScale = itScale;
    // Only secondary-referenced settings are multiplied up to primary with the settings' own
    // ratios.
    out.impedanceScale = settings.z1Reference == "secondary" ? itScale : 1;
    out.z1Used = settings.z1Mag * out.impedanceScale;

    K0Inputs k0in{settings.z0Mag, settings.z0Angle, settings.k0Mag, settings.k0Angle,
                  settings.reRl, settings.xeXl};
    out.k0 = convertK0Input(settings.k0InputMode, settings.z1Mag, settings.z1Angle, k0in);

    const double length = settings.lineLength;
    const double lastT = t.empty() ? 0 : t.back();
    // A clearance that is not positive extends the window to the last timestamp.
    FaultWindow window{out.inceptionMs, out.clearanceMs > 0 ? out.clearanceMs : lastT};
    const bool hasInception = out.inceptionMs >= 0;

    std::optional<ImpedanceLocus> locus;
    ComplexSeries loopV, loopI, i0;
    if (ok) {
        const std::vector<LoopId> loops{out.loop};
        const double scale = out.zScale;
        // A phase-phase loop in line-to-line mode uses the measured line-to-line voltage and the
        // difference of its two phase currents, e.g. BC uses Vbc and Ib − Ic.
        if (lineToLine && !isGroundLoop(out.loop)) {
            std::span<const double> v = out.loop == "AB" ? ll->vab : out.loop == "BC" ? ll->vbc : ll->vca;
            const auto vs = slidingPhasors(v, t, f);
            const int p = out.loop == "AB" ? 3 : out.loop == "BC" ? 4 : 5;
            const int q = out.loop == "AB" ? 4 : out.loop == "BC" ? 5 : 3;
            loopV = vs;
            loopI.re.resize(n);
            loopI.im.resize(n);
            for (size_t k = 0; k < n; ++k) {
                loopI.re[k] = phasor[p].re[k] - phasor[q].re[k];
                loopI.im[k] = phasor[p].im[k] - phasor[q].im[k];
            }
        } else {
            const auto lp = computeLoopPhasors(phasor[0], phasor[1], phasor[2], phasor[3], phasor[4],
                                               phasor[5], out.loop, out.k0, settings.groundLoopMethod);
            loopV = {lp.vRe, lp.vIm};
            loopI = {lp.iRe, lp.iIm};
        }
        // Locus with standard ground compensation, as the distance tab measures it.
        auto loci = lineToLine && !isGroundLoop(out.loop)
                        ? computeLoopLociFromLL(ll->vab, ll->vbc, ll->vca, analog, t, f,
                                                {analysis::ChannelRef{pos[3] + 1, ""},
                                                 analysis::ChannelRef{pos[4] + 1, ""},
                                                 analysis::ChannelRef{pos[5] + 1, ""}},
                                                loops, out.ctRatio, out.vtRatio)
                        : computeLociFromPhasors(phasor[0], phasor[1], phasor[2], phasor[3],
                                                 phasor[4], phasor[5], t, out.k0, loops,
                                                 out.ctRatio, out.vtRatio);
        if (auto it = loci.find(out.loop); it != loci.end()) locus = it->second;
        out.locus = locus;
        // Only the voltage is scaled, so V/I from these series is in the same primary ohms as
        // `z1`.
        for (auto& x : loopV.re) x *= scale;
        for (auto& x : loopV.im) x *= scale;
        i0.re.resize(n);
        i0.im.resize(n);
        // Zero-sequence current is the average of the three phase currents, used as the modified
        // Takagi reference.
        for (size_t k = 0; k < n; ++k) {
            i0.re[k] = (phasor[3].re[k] + phasor[4].re[k] + phasor[5].re[k]) / 3;
            i0.im[k] = (phasor[3].im[k] + phasor[4].im[k] + phasor[5].im[k]) / 3;
        }
    }

    const Complex z1 = std::polar(out.z1Used, settings.z1Angle * DEG);
    Complex zsL(0, 0), zsR(0, 0);
    bool hasSource = false;
    // Source impedances follow the same primary scaling as Z₁. Eriksson and Novosel run only if at
    // least one magnitude is positive.
    if (settings.sourceImpedance) {
        const auto& s = *settings.sourceImpedance;
        zsL = std::polar(s.zsLocal.mag * out.impedanceScale, s.zsLocal.angle * DEG);
        zsR = std::polar(s.zsRemote.mag * out.impedanceScale, s.zsRemote.angle * DEG);
        hasSource = s.zsLocal.mag > 0 || s.zsRemote.mag > 0;
    }
    Complex iPre(0, 0);
    if (ok && hasInception && n > 0) {
        // The prefault current is sampled `prefaultCycles` before inception, with 2 cycles when
        // the setting is 0.
        const double cycles = settings.prefaultCycles == 0 ? 2 : settings.prefaultCycles;
        const size_t k = findSampleIndexForTime(t, out.inceptionMs - cycles * cycleMs);
        iPre = at(loopI, k);
    }
    // The Takagi-type methods return per-unit distances. This converts `distance` to length units
    // when a length is set and leaves `distancePU` as it is.
    auto scalePU = [&](FaultLocationResult& r) {
        if (length > 0) {
            for (auto& d : r.distance) d *= length;
        }
    };

    for (const auto& info : FAULT_LOCATION_ALGORITHMS) {
        AlgorithmOutcome a;
        a.info = info;
        out.algorithms.push_back(a);
    }
    auto& reactance = out.algorithms[0];
    auto& takagi = out.algorithms[1];
    auto& modTakagi = out.algorithms[2];
    auto& eriksson = out.algorithms[3];
    auto& novosel = out.algorithms[4];
    auto& radial = out.algorithms[5];
    auto finish = [&](AlgorithmOutcome& a) {
        a.available = true;
        a.summary = computeFaultLocationSummary(a.result, window.inceptionMs, window.clearanceMs, length);
    };
    // The reactance and radial methods use the impedance locus and already apply the line length
    // themselves.
    if (locus) {
        reactance.result = computeFaultDistance(*locus, out.z1Used, settings.z1Angle, length);
        finish(reactance);
        radial.result = computeRadialFaultDistance(*locus, out.z1Used, length);
        finish(radial);
    } else {
        reactance.reason = "No channel data";
        radial.reason = "No channel data";
    }
    if (!ok) {
        for (auto* a : {&takagi, &modTakagi, &eriksson, &novosel}) a->reason = "No channel data";
    } else {
        if (!hasInception) {
            takagi.reason = "No fault detected";
        } else {
            takagi.result = computeTakagiFaultLocation(loopV, loopI, iPre, z1, t, window);
            scalePU(takagi.result);
            finish(takagi);
        }
        if (!isGroundLoop(out.loop)) {
            modTakagi.reason = "Ground faults only";
        } else if (!hasInception) {
            modTakagi.reason = "No fault detected";
        } else {
            modTakagi.result = computeModifiedTakagiFaultLocation(loopV, loopI, i0, z1, t, window);
            scalePU(modTakagi.result);
            finish(modTakagi);
        }
        for (auto* a : {&eriksson, &novosel}) {
            if (!hasInception) a->reason = "No fault detected";
            else if (!hasSource) a->reason = "Set source Z below";
        }
        if (hasInception && hasSource) {
            std::optional<double> guess;
            // Eriksson's root choice is guided by the Takagi median, divided back to per unit
            // because Takagi's distance was scaled to length.
            if (takagi.available && takagi.summary.sampleCount > 0) {
                guess = length > 0 ? takagi.summary.medianDistance / length : takagi.summary.medianDistance;
            }
            eriksson.result = computeErikssonFaultLocation(loopV, loopI, iPre, z1, zsL, zsR, t, window, guess);
            scalePU(eriksson.result);
            finish(eriksson);
            const Complex a = analysis::rotationA(), a2 = analysis::rotationA2();
            ComplexSeries v1, i1;
            v1.re.resize(n), v1.im.resize(n), i1.re.resize(n), i1.im.resize(n);
            for (size_t k = 0; k < n; ++k) {
                // Positive sequence is (X_a + a·X_b + a²·X_c) / 3. Only the voltage is multiplied
                // by zScale, matching the loop series.
                const Complex v = (at(phasor[0], k) + a * at(phasor[1], k) + a2 * at(phasor[2], k)) / 3.0 * out.zScale;
                const Complex i = (at(phasor[3], k) + a * at(phasor[4], k) + a2 * at(phasor[5], k)) / 3.0;
                v1.re[k] = v.real(), v1.im[k] = v.imag(), i1.re[k] = i.real(), i1.im[k] = i.imag();
            }
            novosel.result = computeNovoselFaultLocation(v1, i1, z1, zsL, zsR, t, window);
            scalePU(novosel.result);
            finish(novosel);
        }
    }
    // The two-ended method fills the last table entry from the recording and settings on its own.
    fillTwoEndedOutcome(rec, settings, window, out.algorithms[6]);
    // The selection and the axis are computed after all seven entries are settled, so they see
    // every method's availability.
    out.selectedAlgorithm = chooseSelectedAlgorithm(out.algorithms, settings.selectedAlgorithm);
    out.distanceAxis = faultLocationDistanceAxis(out.algorithms, window, length);
    return out;
}

}  // namespace

}  // namespace velmor::protection
