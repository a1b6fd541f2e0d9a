/*
 * Decides fault direction by comparing an operating current phasor with a polarising voltage
 * phasor against a relay characteristic angle (RCA), returning FORWARD, REVERSE or INDETERMINATE
 * with a margin, torque and warnings. `evaluateDirection` is the core test. The window scans apply
 * it once per step along the recording and vote over a time window. The instant functions apply it
 * to phasors at one time: quadrature phase-fault, residual earth-fault with an optional wattmetric
 * override, and negative-sequence. `analyzeDirectional` ties these together: it resolves and
 * scales channels, infers the earthing type to pick the earth RCA unless one is given, then fills
 * the window and instant verdicts.
 */
#include "core/protection/directional.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "core/analysis/channel_detection.h"
#include "core/analysis/sequence.h"
#include "core/common/angles.h"
#include "core/common/number_format.h"

namespace velmor::protection {

using Cx = std::complex<double>;

namespace {
// Degrees-to-radians factor; phasor angles are kept in degrees and converted only for
// trigonometry.
constexpr double DEG = std::numbers::pi / 180.0;

// Rounds to a number of decimals, e.g. round(12.3456, 2): 1234.56 rounds to 1235, giving 12.35.
double round(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

Cx toCx(const Phasor& p) { return std::polar(p.magnitude, p.angle * DEG); }
// A zero vector gets angle 0, so no angle comes from `std::arg` of a signed zero.
Phasor toPhasor(Cx z) {
    const double m = std::abs(z);
    return {m, m == 0 ? 0.0 : wrapAngle(std::arg(z) / DEG)};
}
// Outputs keep 3 decimals of magnitude and 2 of angle.
Phasor rounded(const Phasor& p) { return {round(p.magnitude, 3), round(p.angle, 2)}; }

// Selects the low-margin CT-polarity warnings, which are removed once the wattmetric test has made
// the decision.
bool mentionsCtPolarity(const std::string& w) { return w.find("CT polarity") != std::string::npos; }
}  // namespace

double wrapAngle(double deg) {
    return common::wrapAngleDegrees(deg);
}

// Forward when the operating angle minus the polarising angle, less the RCA, lies within ±90°. The
// margin is the distance from the ±90° boundary as a percentage of 90°. Example: op −20°, pol 0°,
// RCA 30° gives dir −20° and rel −50°, so FORWARD; margin is |50−90|/90·100 = 44.4%; torque is
// |V||I|·cos 50° ≈ 0.643|V||I|. A margin below `minMargin` gives INDETERMINATE.
DirectionalDecision evaluateDirection(const Phasor& op, const Phasor& pol, double rca,
                                      double minMargin) {
    DirectionalDecision d;
    d.rcaDeg = rca;
    d.operateCurrent = rounded(op);
    d.polariseVoltage = rounded(pol);
    // The negated comparison also rejects NaN. The early return leaves the direction and angles at
    // their defaults.
    if (!(op.magnitude >= 1e-9)) {
        d.warnings.push_back("Zero operating current. No directional decision possible");
        return d;
    }
    // A missing voltage only warns; the angle test still runs on whatever angle the zero phasor
    // carries.
    if (!(pol.magnitude >= 1e-9)) {
        d.warnings.push_back("Zero polarising voltage. Directional decision unreliable");
    }
    const double dir = wrapAngle(op.angle - pol.angle);
    const double rel = wrapAngle(dir - rca);
    const bool forward = std::abs(rel) <= 90;
    const double torque = pol.magnitude * op.magnitude * std::cos(rel * DEG);
    const double margin = std::min(100.0, std::abs(std::abs(rel) - 90) / 90 * 100);
    // The polarity warning is only added for decisions that still count as directional, with a
    // margin between `minMargin` and 30%.
    if (margin >= minMargin && margin < 30) {
        d.warnings.push_back("Low margin (" + common::formatDouble("%.1f", margin) +
                             "%). Directional decision is sensitive to CT polarity. Verify CT "
                             "polarity convention matches expected direction (outward from bus = "
                             "positive per NPAG C2 §2).");
    }
    d.direction = margin < minMargin ? "INDETERMINATE" : forward ? "FORWARD" : "REVERSE";
    d.directionalAngle = round(dir, 2);
    d.relativeAngle = round(rel, 2);
    d.torque = round(torque, 3);
    d.marginPercent = round(margin, 2);
    return d;
}

// One point per step, one cycle by default, starting one cycle after the first sample. Empty time
// stamps or a non-positive frequency give no points.
std::vector<DirectionPoint> scanDirection(std::span<const double> op, std::span<const double> pol,
                                          std::span<const double> t, double f, double rca,
                                          std::optional<double> stepMs) {
    std::vector<DirectionPoint> pts;
    if (t.empty() || !(f > 0)) return pts;
    const double cycle = 1000.0 / f;
    double step = stepMs && *stepMs > 0 ? *stepMs : cycle;
    // Never more points than samples, however late damaged time stamps put
    // the last one.
    const double first = t.front() + cycle;
    const double span = t.back() - first;
    // Example: 1000 samples, with a damaged last time stamp making the span 1e6 ms. At a 20 ms
    // step that would be 50 000 points; the step widens to 1000 ms, keeping about 1000 points.
    if (span / step > static_cast<double>(t.size()))
        step = span / static_cast<double>(t.size());
    analysis::ForwardSampleLocator nearest(t);
    for (double time = first; time <= t.back(); time += step) {
        const size_t k = nearest(time);
        const Phasor i = analysis::calculatePhasorAtSample(op, t, k, f);
        const Phasor v = analysis::calculatePhasorAtSample(pol, t, k, f);
        // Uses the declared default `minMargin`, so every point carries the same indeterminate
        // band.
        const auto d = evaluateDirection(i, v, rca);
        pts.push_back({round(time, 2), d.direction, d.directionalAngle, d.torque, d.marginPercent});
    }
    const size_t n = pts.size();
    // Thins to 500 evenly spaced points at index round(k·n/500). For n = 1200, k = 1 takes index 2
    // (from 2.4) and k = 499 takes 1198 (from 1197.6). `min` keeps the index below n; the first
    // point is always kept.
    if (n > 500) {
        std::vector<DirectionPoint> thin;
        thin.reserve(500);
        for (size_t k = 0; k < 500; ++k) {
            const size_t i = std::min(n - 1, static_cast<size_t>(std::llround(static_cast<double>(k) * n / 500)));
            thin.push_back(pts[i]);
        }
        pts = std::move(thin);
    }
    return pts;
}

// Overrides the angle decision with the torque sign wherever |torque| exceeds 0.01. Smaller
// torques keep the angle-based direction.
void applyWattmetricDirection(std::vector<DirectionPoint>& points) {
    for (auto& p : points) {
        if (std::abs(p.torque) > 0.01) p.direction = p.torque > 0 ? "FORWARD" : "REVERSE";
    }
}

// Votes over the points with start ≤ time ≤ end. Ties go to FORWARD, then REVERSE, then
// INDETERMINATE. The verdict is low confidence when the winner has under 60% of the points or the
// mean margin is under 20%. Example: 6 forward, 3 reverse, 1 indeterminate gives FORWARD at 60%,
// not low by share.
WindowVerdict summariseDirection(const std::vector<DirectionPoint>& points, double start, double end) {
    WindowVerdict v;
    double angleSum = 0, marginSum = 0;
    for (const auto& p : points) {
        if (!(p.timeMs >= start && p.timeMs <= end)) continue;
        ++v.totalCycles;
        if (p.direction == "FORWARD") ++v.forwardCount;
        else if (p.direction == "REVERSE") ++v.reverseCount;
        else ++v.indeterminateCount;
        angleSum += p.directionalAngle;
        marginSum += p.marginPercent;
    }
    // An empty window returns the counts at zero and every other field at its default.
    if (v.totalCycles == 0) return v;
    int winner;
    if (v.forwardCount >= v.reverseCount && v.forwardCount >= v.indeterminateCount) {
        v.direction = "FORWARD";
        winner = v.forwardCount;
    } else if (v.reverseCount >= v.forwardCount && v.reverseCount >= v.indeterminateCount) {
        v.direction = "REVERSE";
        winner = v.reverseCount;
    } else {
        v.direction = "INDETERMINATE";
        winner = v.indeterminateCount;
    }
    const double n = v.totalCycles;
    v.percentage = round(winner / n * 100, 1);
    v.meanAngle = round(angleSum / n, 2);
    v.meanMargin = round(marginSum / n, 2);
    v.isLowConfidence = winner / n * 100 < 60 || marginSum / n < 20;
    return v;
}

// Quadrature connection: Ia is polarised by Vbc, Ib by Vca, Ic by Va b. The voltages and time
// stamps are cut to the shortest of them. The three phases' points are pooled, so each scan time
// contributes three votes.
WindowVerdict phaseFaultWindowVerdict(const ThreePhaseSamples& s, std::span<const double> t,
                                      double f, double rca, double start, double end) {
    const size_t n = std::min({t.size(), s.va.size(), s.vb.size(), s.vc.size()});
    std::vector<double> pa(n), pb(n), pc(n);
    for (size_t k = 0; k < n; ++k) {
        pa[k] = s.vb[k] - s.vc[k];
        pb[k] = s.vc[k] - s.va[k];
        pc[k] = s.va[k] - s.vb[k];
    }
    const auto tt = t.first(n);
    std::vector<DirectionPoint> all;
    for (auto [op, pol] : {std::pair{s.ia, std::span<const double>(pa)},
                           std::pair{s.ib, std::span<const double>(pb)},
                           std::pair{s.ic, std::span<const double>(pc)}}) {
        auto pts = scanDirection(op, pol, tt, f, rca);
        all.insert(all.end(), pts.begin(), pts.end());
    }
    return summariseDirection(all, start, end);
}

PhaseFaultInstant phaseFaultDirectionAt(const Phasor& va, const Phasor& vb, const Phasor& vc,
                                        const Phasor& ia, const Phasor& ib, const Phasor& ic,
                                        double rca) {
    PhaseFaultInstant r;
    r.a = evaluateDirection(ia, toPhasor(toCx(vb) - toCx(vc)), rca);
    r.b = evaluateDirection(ib, toPhasor(toCx(vc) - toCx(va)), rca);
    r.c = evaluateDirection(ic, toPhasor(toCx(va) - toCx(vb)), rca);
    int fwd = 0, rev = 0;
    for (const auto* d : {&r.a, &r.b, &r.c}) {
        fwd += d->direction == "FORWARD";
        rev += d->direction == "REVERSE";
    }
    r.overall = (fwd == 0 && rev == 0) ? "INDETERMINATE" : fwd >= rev ? "FORWARD" : "REVERSE";
    return r;
}

// The polarising signal is −(Va+Vb+Vc), that is −3V0. The operating signal is the residual channel
// when given, else the sum of the phase currents; n is shortened to the current lengths only in
// that second case.
WindowVerdict earthFaultWindowVerdict(const ThreePhaseSamples& s,
                                      std::optional<std::span<const double>> residual,
                                      std::span<const double> t, double f, double rca,
                                      bool wattmetric, double start, double end) {
    size_t n = std::min({t.size(), s.va.size(), s.vb.size(), s.vc.size()});
    std::vector<double> pol(n), op;
    for (size_t k = 0; k < n; ++k) pol[k] = -(s.va[k] + s.vb[k] + s.vc[k]);
    if (residual) {
        op.assign(residual->begin(), residual->end());
    } else {
        n = std::min({n, s.ia.size(), s.ib.size(), s.ic.size()});
        op.resize(n);
        for (size_t k = 0; k < n; ++k) op[k] = s.ia[k] + s.ib[k] + s.ic[k];
    }
    auto pts = scanDirection(op, pol, t.first(n), f, rca);
    if (wattmetric) applyWattmetricDirection(pts);
    return summariseDirection(pts, start, end);
}

// From the three-phase phasors this derives 3V0, 3I0, V0, I0, Z0 = V0/I0 and the zero-sequence
// powers. The direction comes from 3I0 against −3V0, the same pairing as the earth-fault window
// scan.
ResidualQuantities computeResidualQuantities(const Phasor& va, const Phasor& vb, const Phasor& vc,
                                             const Phasor& ia, const Phasor& ib, const Phasor& ic,
                                             std::optional<Phasor> residual, double rca,
                                             bool wattmetric) {
    ResidualQuantities q;
    const Cx v3 = toCx(va) + toCx(vb) + toCx(vc);
    Cx i0, i3;
    if (residual) {
        // A residual channel (IN, 3I0, Ires) records Ia + Ib + Ic, the same
        // quantity the earth-fault verdict uses in place of the phase sum.
        i3 = toCx(*residual);
        i0 = i3 / 3.0;
    } else {
        i3 = toCx(ia) + toCx(ib) + toCx(ic);
        i0 = i3 / 3.0;
    }
    const Cx v0 = v3 / 3.0;
    q.residualVoltage = rounded(toPhasor(v3));
    q.residualCurrent = rounded(toPhasor(i3));
    q.zeroSeqVoltage = rounded(toPhasor(v0));
    q.zeroSeqCurrent = rounded(toPhasor(i0));
    const double v0m = std::abs(v0), i0m = std::abs(i0);
    // arg(3V0) equals arg(V0), since dividing by 3 keeps the angle; phi stays in radians and is
    // not wrapped, because only cos and sin use it.
    const double phi = std::arg(v3) - std::arg(i0);
    // Zero residual current makes the impedance infinite, which later stops earthing inference.
    if (i0m < 1e-9) {
        q.zeroSeqImpedance = {std::numeric_limits<double>::infinity(), 0,
                              std::numeric_limits<double>::infinity(), 0};
    } else {
        const double zm = v0m / i0m;
        const double za = wrapAngle(phi / DEG);
        q.zeroSeqImpedance = {round(zm, 3), round(za, 2), round(zm * std::cos(za * DEG), 3),
                              round(zm * std::sin(za * DEG), 3)};
    }
    const double p0 = v0m * i0m * std::cos(phi);
    q.zeroSeqActivePower = round(p0, 3);
    q.zeroSeqReactivePower = round(v0m * i0m * std::sin(phi), 3);
    q.decision = evaluateDirection(toPhasor(i3), toPhasor(-v3), rca);
    // Wattmetric test with a dead band of 1% of |V0||I0|. Example: |V0| = 1000, |I0| = 2, phi =
    // 100° gives P0 = 2000·cos 100° ≈ −347 W. That is below −20, so FORWARD, since negative P0 is
    // taken as forward.
    if (wattmetric && 3 * i0m > 1e-9) {
        const double limit = 0.01 * v0m * i0m;
        auto& w = q.decision.warnings;
        if (p0 > limit || p0 < -limit) {
            q.decision.direction = p0 < -limit ? "FORWARD" : "REVERSE";
            w.erase(std::remove_if(w.begin(), w.end(), mentionsCtPolarity), w.end());
        } else {
            q.decision.direction = "INDETERMINATE";
            w.push_back("Wattmetric P₀ ≈ 0 (" + common::formatDouble("%.1f", p0) +
                        " W): insufficient active power for reliable direction.");
        }
    }
    return q;
}

// Scores four earthing types. Index 0 is solid, 1 resistance, 2 Petersen, 3 insulated. The Z0
// angle gives one of the four 2 points; the voltage displacement, current ratio and |Z0| add 1–2
// points each. Nothing is returned when Z0 is infinite or |V0| is below 1.
std::optional<EarthingInference> inferEarthingType(const ResidualQuantities& q, double vph,
                                                   double iph) {
    const auto& z = q.zeroSeqImpedance;
    if (!std::isfinite(z.magnitude) || !(q.zeroSeqVoltage.magnitude >= 1)) return std::nullopt;
    EarthingInference e;
    int& solid = e.scores[0];
    int& resistance = e.scores[1];
    int& petersen = e.scores[2];
    int& insulated = e.scores[3];
    // The angle of the earthing path: a forward earth fault returns its
    // zero-sequence current through the source behind the relay, which the
    // measured V0/I0 shows negated (currents count out of the busbar), so the
    // path's impedance is −V0/I0: near 0° through a neutral resistor, near +90°
    // through a Petersen coil, near −90° through the network's capacitance.
    const double phi = wrapAngle(z.angleDeg + 180);
    const std::string angle = "Z₀ angle = " + common::formatDouble("%.1f", phi) + "° ";
    if (std::abs(phi) > 70 && phi > 0) {
        petersen += 2;
        e.evidence.push_back(angle + "(inductive → Petersen coil)");
    } else if (std::abs(phi) > 70 && phi < 0) {
        insulated += 2;
        e.evidence.push_back(angle + "(capacitive → insulated neutral)");
    } else if (std::abs(phi) < 30) {
        resistance += 2;
        e.evidence.push_back(angle + "(resistive → resistance earthing)");
    } else {
        solid += 2;
        e.evidence.push_back(angle + "(mixed R+X → solidly earthed)");
    }
    // Each ratio test is skipped when its phase reference is not positive, so a zero reference
    // adds no evidence.
    if (vph > 0) {
        const double pct = q.residualVoltage.magnitude / vph * 100;
        const std::string open = "3V₀/Vph = " + common::formatDouble("%.0f", pct) + "% ";
        if (pct > 80) {
            ++petersen, ++insulated;
            e.evidence.push_back(open + "(near full displacement → compensated/insulated)");
        } else if (pct < 30) {
            ++solid;
            e.evidence.push_back(open + "(small displacement → solidly earthed)");
        }
    }
    if (iph > 0) {
        const double pct = q.residualCurrent.magnitude / iph * 100;
        const std::string open = "3I₀/Iph = " + common::formatDouble("%.1f", pct) + "% ";
        if (pct < 5) {
            petersen += 2;
            e.evidence.push_back(open + "(very small → Petersen coil compensation)");
        } else if (pct < 20) {
            ++insulated, ++petersen;
            e.evidence.push_back(open + "(small earth current)");
        } else if (pct > 50) {
            solid += 2;
            e.evidence.push_back(open + "(large → solidly earthed)");
        }
    }
    const std::string zText = "|Z₀| = " + common::formatDouble("%.0f", z.magnitude) + " Ω ";
    if (z.magnitude > 500) {
        ++petersen, ++insulated;
        e.evidence.push_back(zText + "(high impedance path)");
    } else if (z.magnitude < 50) {
        ++solid;
        e.evidence.push_back(zText + "(low impedance → solidly earthed)");
    }
    static const char* const TYPES[4] = {"solidly_earthed", "resistance_earthed", "petersen_coil",
                                         "insulated_neutral"};
    // The first highest score wins, so ties favour the lower index: solid before resistance,
    // Petersen and insulated.
    int win = 0;
    for (int i = 1; i < 4; ++i) {
        if (e.scores[i] > e.scores[win]) win = i;
    }
    // Example: Petersen 2+1+2+1 = 6 and insulated 1+1 = 2 give a lead of 4, so HIGH. A lead of 0,
    // which is a tie, gives LOW.
    int runnerUp = -1000;
    for (int i = 0; i < 4; ++i) {
        if (i != win) runnerUp = std::max(runnerUp, e.scores[i]);
    }
    const int lead = e.scores[win] - runnerUp;
    e.confidence = lead >= 2 ? "HIGH" : lead == 1 ? "MODERATE" : "LOW";
    // Alternatives are the other types that scored and are within one point of the winner.
    for (int i = 0; i < 4; ++i) {
        if (i != win && e.scores[i] > 0 && e.scores[i] >= e.scores[win] - 1) e.alternatives.push_back(TYPES[i]);
    }
    e.earthingType = TYPES[win];
    // Solid earthing maps to the distribution preset (−45°), not the transmission one.
    switch (win) {
        case 2: e.presetId = "petersen_coil"; break;
        case 3: e.presetId = "insulated"; break;
        case 1: e.presetId = "resistance_earthed"; break;
        default: e.presetId = "solidly_earthed_dist"; break;
    }
    // Each of the four preset ids set above exists in `EARTH_FAULT_RCA_PRESETS`, so the lookup
    // result is not null here.
    e.rcaDeg = findRcaPreset(EARTH_FAULT_RCA_PRESETS, e.presetId)->rcaDeg;
    return e;
}

// Compares I2 with −V2: angle = I2 − (V2 + 180°), FORWARD within ±90°. The strength is |V2|·|I2|.
// When both are negligible it returns early with the angle and direction at their defaults.
NegativeSequenceDirection negativeSequenceDirection(const Phasor& va, const Phasor& vb,
                                                    const Phasor& vc, const Phasor& ia,
                                                    const Phasor& ib, const Phasor& ic) {
    NegativeSequenceDirection r;
    r.v2 = analysis::calculateSequenceComponents(va, vb, vc).negative;
    r.i2 = analysis::calculateSequenceComponents(ia, ib, ic).negative;
    const bool lowV = r.v2.magnitude < 1e-6, lowI = r.i2.magnitude < 1e-6;
    if (lowV && lowI) {
        r.warnings.push_back("Negligible V2 and I2. No negative-sequence fault detected");
        return r;
    }
    if (lowV) r.warnings.push_back("Negligible V2. Negative-sequence polarisation unreliable");
    if (lowI) r.warnings.push_back("Negligible I2. Negative-sequence direction unreliable");
    r.angle = round(wrapAngle(r.i2.angle - wrapAngle(r.v2.angle + 180)), 2);
    r.direction = std::abs(r.angle) <= 90 ? "FORWARD" : "REVERSE";
    r.signalStrength = round(r.v2.magnitude * r.i2.magnitude, 3);
    return r;
}

namespace {
// Source data: an analog position, or (at analog count + k) computed signal k.
std::optional<std::span<const double>> sourceData(const comtrade::Recording& rec,
                                                  const std::vector<comtrade::ComputedSignal>& computed,
                                                  int index) {
    const size_t analogCount = rec.samples.analog.size();
    // Example: with 8 analog channels, index 9 selects computed signal 1. Negative indices and
    // indices past both lists give nothing.
    if (index < 0) return std::nullopt;
    if (static_cast<size_t>(index) < analogCount) return std::span<const double>(rec.samples.analog[index]);
    const size_t k = static_cast<size_t>(index) - analogCount;
    if (k < computed.size()) return std::span<const double>(computed[k].data);
    return std::nullopt;
}

// Uses only the first two source indices of the signal and evaluates both at `timeMs` at the
// recording's nominal frequency.
std::optional<std::pair<Phasor, Phasor>> sourcePhasors(const comtrade::Recording& rec,
                                                       const std::vector<comtrade::ComputedSignal>& computed,
                                                       const comtrade::ComputedSignal& s, double timeMs) {
    if (s.sourceChannelIndices.size() < 2) return std::nullopt;
    const auto first = sourceData(rec, computed, s.sourceChannelIndices[0]);
    const auto second = sourceData(rec, computed, s.sourceChannelIndices[1]);
    if (!first || !second) return std::nullopt;
    const auto& t = rec.samples.timestamps;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    return std::make_pair(analysis::calculatePhasor(*first, t, timeMs, f),
                          analysis::calculatePhasor(*second, t, timeMs, f));
}
}  // namespace

// The first directional signal whose two sources resolve wins. Its first source operates and its
// second polarises, with RCA from the "rca" parameter, else 30°.
std::optional<DirectionalDecision> computedSignalDirection(
    const comtrade::Recording& rec, const std::vector<comtrade::ComputedSignal>& computed, double timeMs) {
    for (const auto& s : computed) {
        if (s.templateType != "directional_angle" && s.templateType != "directional_torque") continue;
        const auto ph = sourcePhasors(rec, computed, s, timeMs);
        if (!ph) continue;
        double rca = 30;
        if (s.params) {
            if (auto it = s.params->find("rca"); it != s.params->end()) rca = it->second;
        }
        return evaluateDirection(ph->first, ph->second, rca);
    }
    return std::nullopt;
}

// The first source, rotated by 180°, polarises the second. This mirrors the −3V0 polarisation used
// in `computeResidualQuantities`.
std::optional<DirectionalDecision> zeroSequencePowerSignalDirection(
    const comtrade::Recording& rec, const std::vector<comtrade::ComputedSignal>& computed, double timeMs,
    double earthRca) {
    for (const auto& s : computed) {
        if (s.templateType != "zero_seq_active_power_2ch") continue;
        const auto ph = sourcePhasors(rec, computed, s, timeMs);
        if (!ph) continue;
        const Phasor negated{ph->first.magnitude, wrapAngle(ph->first.angle + 180)};
        return evaluateDirection(ph->second, negated, earthRca);
    }
    return std::nullopt;
}

const std::vector<RcaPreset> PHASE_FAULT_RCA_PRESETS = {
    {"90-30", "90°-30° (30° RCA)", 30, "Plain feeders, zero-sequence source behind relay"},
    {"90-45", "90°-45° (45° RCA)", 45, "Transformer feeders, zero-sequence source in front of relay"},
    {"custom", "Custom", 30, "Enter a custom RCA value"},
};

// `inferEarthingType` and `analyzeDirectional` read these `rcaDeg` values by id. For "custom",
// `analyzeDirectional` takes `earthCustomRca` instead.
const std::vector<RcaPreset> EARTH_FAULT_RCA_PRESETS = {
    {"resistance_earthed", "Resistance Earthed (0°)", 0, "Fault current mostly resistive, in phase with voltage"},
    {"solidly_earthed_dist", "Solidly Earthed Distribution (-45°)", -45, "Distribution networks with moderate X/R ratio"},
    {"solidly_earthed_trans", "Solidly Earthed Transmission (-60°)", -60, "Transmission networks with high X/R ratio"},
    {"insulated", "Insulated Neutral (90°)", 90, "Unearthed or insulated neutral systems"},
    {"petersen_coil", "Petersen Coil / Wattmetric (0°)", 0, "Compensated earthing, wattmetric principle"},
    {"custom", "Custom", 0, "Enter a custom RCA value"},
};

// Returns a pointer into the vector, valid while the vector lives, or null for an unknown id.
const RcaPreset* findRcaPreset(const std::vector<RcaPreset>& presets, const std::string& id) {
    for (const auto& p : presets) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Text with no leading number or a non-finite value gives 0. Others are clamped to ±95°, e.g.
// "120" gives 95 and "-30deg" gives −30, since `strtod` stops at 'd'.
double parseCustomRca(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(v)) return 0;
    return std::clamp(v, -95.0, 95.0);
}

bool DirectionalChannels::complete() const {
    // Checks only for non-negative positions; `directionalChannels` has already turned
    // out-of-range positions into −1.
    return std::all_of(phases.begin(), phases.end(), [](int p) { return p >= 0; });
}

// An override of exactly six entries, in the order Va, Vb, Vc, Ia, Ib, Ic as `analyzeDirectional`
// reads them, replaces auto-detection. Any other length auto-detects. The residual channel is
// always auto-detected, and out-of-range positions become −1.
DirectionalChannels directionalChannels(const std::vector<comtrade::AnalogChannel>& channels,
                                        const std::vector<int>& channelOverride) {
    DirectionalChannels c;
    const int count = static_cast<int>(channels.size());
    if (channelOverride.size() == 6) {
        c.autoDetected = false;
        for (size_t k = 0; k < 6; ++k) {
            const int p = channelOverride[k];
            c.phases[k] = p >= 0 && p < count ? p : -1;
        }
    } else {
        const auto v = analysis::autoDetectPhaseChannels(channels, "voltage");
        const auto i = analysis::autoDetectPhaseChannels(channels, "current");
        for (size_t k = 0; k < 3; ++k) {
            c.phases[k] = v[k] >= 0 && v[k] < count ? v[k] : -1;
            c.phases[k + 3] = i[k] >= 0 && i[k] < count ? i[k] : -1;
        }
    }
    const int r = analysis::findResidualCurrentChannel(channels);
    c.residual = r >= 0 && r < count ? r : -1;
    return c;
}

DirectionalAnalysis analyzeDirectional(const comtrade::Recording& rec,
                                       const std::vector<comtrade::ComputedSignal>& computed,
                                       const DirectionalInputs& in) {
    DirectionalAnalysis a;
    a.channels = in.channels;
    a.startMs = in.startMs;
    a.endMs = in.endMs;
    a.atMs = in.atMs.value_or((in.startMs + in.endMs) / 2);
    a.phaseRcaDeg = in.phaseRcaDeg;
    const auto& t = rec.samples.timestamps;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    // A position must have both samples and a channel definition to be usable.
    const size_t analogCount = std::min(rec.samples.analog.size(), rec.analogChannels.size());
    auto usable = [&](int pos) { return pos >= 0 && static_cast<size_t>(pos) < analogCount; };
    // Scaled copies of the channels read (raw × display factor).
    std::map<int, std::vector<double>> scaled;
    // Each channel is scaled once and cached. Spans into `std::map` values stay valid when later
    // channels are inserted, so earlier spans remain usable.
    auto samples = [&](int pos) -> std::span<const double> {
        auto it = scaled.find(pos);
        if (it == scaled.end()) {
            const auto fit = in.factors.find(pos);
            const double factor = fit == in.factors.end() ? 1.0 : fit->second;
            std::vector<double> v(rec.samples.analog[pos]);
            if (factor != 1.0)
                for (double& x : v) x *= factor;
            it = scaled.emplace(pos, std::move(v)).first;
        }
        return it->second;
    };
    auto phasor = [&](int pos) { return analysis::calculatePhasor(samples(pos), t, a.atMs, f); };

    const auto& ch = in.channels.phases;
    // Incomplete means no time stamps or any of the six positions unusable. In that case only the
    // computed-signal paths below run.
    a.complete = !t.empty() && std::all_of(ch.begin(), ch.end(), usable);
    const bool hasResidual = usable(in.channels.residual);
    a.earthPreset = in.earthPreset.value_or(DEFAULT_EARTH_RCA_PRESET);
    a.earthAuto = !in.earthPreset;
    Phasor va, vb, vc, ia, ib, ic;
    std::optional<Phasor> ir;
    if (a.complete) {
        va = phasor(ch[0]), vb = phasor(ch[1]), vc = phasor(ch[2]);
        ia = phasor(ch[3]), ib = phasor(ch[4]), ic = phasor(ch[5]);
        if (hasResidual) ir = phasor(in.channels.residual);
        // Probe with RCA 0 and no wattmetric, used only for Z0 and the magnitudes. The largest
        // phase voltage and current serve as the references for the ratio tests.
        const auto probe = computeResidualQuantities(va, vb, vc, ia, ib, ic, ir, 0, false);
        a.earthing = inferEarthingType(probe, std::max({va.magnitude, vb.magnitude, vc.magnitude}),
                                       std::max({ia.magnitude, ib.magnitude, ic.magnitude}));
        // The inferred preset replaces the default only when the caller gave none.
        if (a.earthAuto && a.earthing) a.earthPreset = a.earthing->presetId;
    }
    // An unknown preset id falls back to the default preset and its RCA.
    if (const auto* p = findRcaPreset(EARTH_FAULT_RCA_PRESETS, a.earthPreset)) {
        a.earthRcaDeg = a.earthPreset == "custom" ? in.earthCustomRca : p->rcaDeg;
    } else {
        a.earthPreset = DEFAULT_EARTH_RCA_PRESET;
        a.earthRcaDeg = findRcaPreset(EARTH_FAULT_RCA_PRESETS, a.earthPreset)->rcaDeg;
    }
    // Only the Petersen preset switches the earth verdicts to the wattmetric rule.
    a.wattmetric = a.earthPreset == "petersen_coil";

    if (a.complete) {
        const ThreePhaseSamples s{samples(ch[0]), samples(ch[1]), samples(ch[2]),
                                  samples(ch[3]), samples(ch[4]), samples(ch[5])};
        std::optional<std::span<const double>> residualSamples;
        if (hasResidual) residualSamples = samples(in.channels.residual);
        a.phaseWindow = phaseFaultWindowVerdict(s, t, f, a.phaseRcaDeg, a.startMs, a.endMs);
        a.earthWindow = earthFaultWindowVerdict(s, residualSamples, t, f, a.earthRcaDeg, a.wattmetric,
                                                a.startMs, a.endMs);
        a.phaseAt = phaseFaultDirectionAt(va, vb, vc, ia, ib, ic, a.phaseRcaDeg);
        a.residualAt = computeResidualQuantities(va, vb, vc, ia, ib, ic, ir, a.earthRcaDeg, a.wattmetric);
        a.earthAt = a.residualAt->decision;
        if (in.negativeSequence) a.negativeSequence = negativeSequenceDirection(va, vb, vc, ia, ib, ic);
    } else if (!t.empty()) {
        a.earthAt = zeroSequencePowerSignalDirection(rec, computed, a.atMs, a.earthRcaDeg);
    }
    // The computed-signal direction is evaluated whether or not the channels are complete.
    if (!t.empty()) a.computedAt = computedSignalDirection(rec, computed, a.atMs);
    return a;
}

}  // namespace velmor::protection
