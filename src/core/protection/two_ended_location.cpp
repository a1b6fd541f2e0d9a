/*
 * Locates a line fault from both ends' voltages and currents in a merged recording. Each end's
 * phase channels are found by a name prefix, and per-end positive and negative sequence phasors
 * are formed in primary units. The per-unit distance m is then solved sample by sample.
 * analyzeTwoEndedFaultLocation drives the path: channels, a window from one cycle after inception
 * to clearance, phasors over a slice around it, a choice of sequence, then line impedance in
 * primary ohms. It then computes the synchronised and the unsynchronised solution, each scaled to
 * line length and summarised. fillTwoEndedOutcome passes only the synchronised result on.
 */
#include "core/protection/two_ended_location.h"

#include <algorithm>
#include <cmath>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/analysis/sequence.h"
#include "core/protection/distance.h"

namespace velmor::protection {

using analysis::Complex;

namespace {

constexpr double DEG = 3.14159265358979323846 / 180;

Complex at(const ComplexSeries& s, size_t k) {
    return {s.re[k], s.im[k]};
}

bool finite(Complex z) {
    return std::isfinite(z.real()) && std::isfinite(z.imag());
}

// Every series is read only up to the shortest of them, so a short end never indexes past its
// data.
size_t lengthOf(std::span<const double> times, const EndPhasors& a, const EndPhasors& b) {
    return std::min({times.size(), a.v.re.size(), a.i.re.size(), b.v.re.size(), b.i.re.size()});
}

// Every sample starts unevaluated with zeros; n comes from lengthOf, so it never exceeds
// times.size().
FaultLocationResult emptyResult(std::span<const double> times, size_t n) {
    FaultLocationResult r;
    r.timeMs.assign(times.begin(), times.begin() + static_cast<long>(n));
    r.distance.assign(n, 0.0);
    r.distancePU.assign(n, 0.0);
    r.faultResistance.assign(n, 0.0);
    r.evaluated.assign(n, 0);
    return r;
}

// distance and distancePU both get the per-unit m here; finish later multiplies distance by the
// line length.
void accept(FaultLocationResult& r, size_t k, double m) {
    r.distance[k] = m;
    r.distancePU[k] = m;
    r.evaluated[k] = 1;
}

// Roots of |a − m·b| = |c + m·d| (a = V_S, b = Z·I_S, c = V_R − Z·I_R,
// d = Z·I_R): (|b|² − |d|²)·m² − 2·(Re(a·b̄) + Re(c·d̄))·m + |a|² − |c|² = 0.
std::vector<double> magnitudeRoots(Complex vS, Complex iS, Complex vR, Complex iR, Complex z) {
    // Expanding |a − m·b|² = |c + m·d|² gives the quadratic. The near-zero tests compare each
    // coefficient with the largest, so they are relative to the data's size.
    const Complex a = vS, b = z * iS, c = vR - z * iR, d = z * iR;
    const double qa = std::norm(b) - std::norm(d);
    const double qb = -2 * (std::real(a * std::conj(b)) + std::real(c * std::conj(d)));
    const double qc = std::norm(a) - std::norm(c);
    const double scale = std::max({std::abs(qa), std::abs(qb), std::abs(qc)});
    // All coefficients zero, or a NaN, which fails the comparison, gives no root.
    if (!(scale > 0))
        return {};
    // A vanishing m² term leaves a linear equation: one root, or none when the m term vanishes as
    // well.
    if (std::abs(qa) < 1e-12 * scale) {
        if (std::abs(qb) < 1e-12 * scale)
            return {};
        return {-qc / qb};
    }
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0)
        return {-qb / (2 * qa)};  // magnitudes never meet: the closest approach
    const double s = std::sqrt(disc);
    // Numerically stable pair.
    const double q = -0.5 * (qb + std::copysign(s, qb));
    // q/qa and qc/q give the two roots without subtracting nearly equal numbers. q is 0 only when
    // qb and qc are both 0, and then only the root 0 is kept.
    std::vector<double> roots;
    roots.push_back(q / qa);
    if (q != 0)
        roots.push_back(qc / q);
    return roots;
}

// Relative difference of the fault voltage as seen from each end, divided by the larger so it lies
// in 0..1. For example, lhs 10 and rhs 8 give 0.2; both sides zero count as a perfect match.
double magnitudeMismatch(double m, Complex vS, Complex iS, Complex vR, Complex iR, Complex z) {
    const double lhs = std::abs(vS - m * z * iS), rhs = std::abs(vR - (1 - m) * z * iR);
    const double scale = std::max(lhs, rhs);
    return scale > 0 ? std::abs(lhs - rhs) / scale : 0;
}

// Accepted m may therefore lie slightly outside 0..1, anywhere in −0.05..1.05.
constexpr double ON_LINE_MARGIN =
    0.05;  // roots this far beyond either end still count as on the line

bool onLine(double m) {
    return m >= -ON_LINE_MARGIN && m <= 1 + ON_LINE_MARGIN;
}

// Picks the channels whose name starts with "<prefix>_" and strips the prefix so the detector sees
// plain names. It returns an error text, or nullopt on success, when out holds indices into the
// recording's full analog list.
std::optional<std::string> prefixedPhaseChannels(const comtrade::Recording& rec,
                                                 const std::string& prefix, LineEndChannels& out) {
    const std::string lead = prefix + "_";
    std::vector<comtrade::AnalogChannel> mine;
    std::vector<int> positions;
    for (size_t p = 0; p < rec.analogChannels.size(); ++p) {
        const auto& ch = rec.analogChannels[p];
        if (ch.name.rfind(lead, 0) != 0)
            continue;
        auto stripped = ch;
        stripped.name = ch.name.substr(lead.size());
        mine.push_back(std::move(stripped));
        positions.push_back(static_cast<int>(p));
    }
    const auto found = analysis::autoDetectPhaseNeutralChannels(mine);
    if (!found)
        return std::string("no phase voltages and currents for ") + prefix;
    auto pos = [&](const analysis::ChannelRef& r) {
        // The detection numbers channels by their configuration index; map
        // back through the sub-list's positions.
        for (size_t k = 0; k < mine.size(); ++k) {
            // Matched by name, so if two prefixed channels strip to the same name, the first one's
            // position is used.
            if (mine[k].name == r.name)
                return positions[k];
        }
        return -1;
    };
    out.v = {pos(found->va), pos(found->vb), pos(found->vc)};
    out.i = {pos(found->ia), pos(found->ib), pos(found->ic)};
    // A detected channel whose name is not in the sub-list maps to -1 and is refused here.
    for (int p : out.v)
        if (p < 0)
            return std::string("no phase voltages for ") + prefix;
    for (int p : out.i)
        if (p < 0)
            return std::string("no phase currents for ") + prefix;
    return std::nullopt;
}

// Channels taken from the settings skip detection, so every index is checked against the sample
// columns before it is used.
bool validEnd(const comtrade::Recording& rec, const LineEndChannels& e) {
    for (int p : e.v)
        if (p < 0 || static_cast<size_t>(p) >= rec.samples.analog.size())
            return false;
    for (int p : e.i)
        if (p < 0 || static_cast<size_t>(p) >= rec.samples.analog.size())
            return false;
    return true;
}

}  // namespace

// Needs two distinct merge-source prefixes, and swapEnds only decides which one is local. A
// failure on either end gives nullopt, and the error text is dropped.
std::optional<TwoEndedChannels> detectTwoEndedChannels(const comtrade::Recording& rec,
                                                       bool swapEnds) {
    const auto& prefixes = rec.metadata.mergeSourcePrefixes;
    if (!prefixes || prefixes->first == prefixes->second)
        return std::nullopt;
    TwoEndedChannels out;
    out.localName = swapEnds ? prefixes->second : prefixes->first;
    out.remoteName = swapEnds ? prefixes->first : prefixes->second;
    if (prefixedPhaseChannels(rec, out.localName, out.local))
        return std::nullopt;
    if (prefixedPhaseChannels(rec, out.remoteName, out.remote))
        return std::nullopt;
    return out;
}

// From V_S − m·Z·I_S = V_R − (1 − m)·Z·I_R it follows that m = (V_S − V_R + Z·I_R) / (Z·(I_S +
// I_R)). Only the real part is kept, and unlike the unsynchronised method no on-line bound is
// applied.
FaultLocationResult computeTwoEndedSynchronised(const EndPhasors& s, const EndPhasors& r, Complex z,
                                                std::span<const double> times, FaultWindow window) {
    const size_t n = lengthOf(times, s, r);
    auto out = emptyResult(times, n);
    for (size_t k = 0; k < n; ++k) {
        // A negated range test, so a NaN time is skipped too.
        if (!(times[k] >= window.inceptionMs && times[k] <= window.clearanceMs))
            continue;
        const Complex vS = at(s.v, k), iS = at(s.i, k), vR = at(r.v, k), iR = at(r.i, k);
        if (!finite(vS) || !finite(iS) || !finite(vR) || !finite(iR))
            continue;
        const Complex den = z * (iS + iR);
        // The denominator must exceed a billionth of the voltage sum; when everything is zero the
        // test fails and the sample is skipped.
        if (!(std::abs(den) > 1e-9 * (std::abs(vS) + std::abs(vR))))
            continue;
        const Complex m = (vS - vR + z * iR) / den;
        if (!std::isfinite(m.real()))
            continue;
        accept(out, k, m.real());
    }
    return out;
}

// Without a shared time base only magnitudes can be compared, so each sample yields zero, one or
// two candidates. One root on the line is accepted. Two roots are told apart by the mismatch each
// gives on the check phasors cs and cr with impedance cz or z; the smaller wins, and a tie goes to
// the first.
FaultLocationResult computeTwoEndedUnsynchronised(const EndPhasors& s, const EndPhasors& r,
                                                  Complex z, std::span<const double> times,
                                                  FaultWindow window, const EndPhasors* cs,
                                                  const EndPhasors* cr, std::optional<Complex> cz) {
    const size_t n = lengthOf(times, s, r);
    auto out = emptyResult(times, n);
    // The check data must cover every sample of the main series, or it is not used at all.
    const bool canCheck = cs && cr && lengthOf(times, *cs, *cr) >= n;
    const Complex zc = cz.value_or(z);
    for (size_t k = 0; k < n; ++k) {
        if (!(times[k] >= window.inceptionMs && times[k] <= window.clearanceMs))
            continue;
        const Complex vS = at(s.v, k), iS = at(s.i, k), vR = at(r.v, k), iR = at(r.i, k);
        if (!finite(vS) || !finite(iS) || !finite(vR) || !finite(iR))
            continue;
        std::vector<double> roots;
        for (double m : magnitudeRoots(vS, iS, vR, iR, z)) {
            if (std::isfinite(m) && onLine(m))
                roots.push_back(m);
        }
        if (roots.empty())
            continue;
        double m = roots[0];
        if (roots.size() == 2) {
            if (canCheck) {
                const Complex a = at(cs->v, k), b = at(cs->i, k), c = at(cr->v, k),
                              d = at(cr->i, k);
                const double e0 = magnitudeMismatch(roots[0], a, b, c, d, zc);
                const double e1 = magnitudeMismatch(roots[1], a, b, c, d, zc);
                m = e1 < e0 ? roots[1] : roots[0];
            } else {
                continue;  // two places fit equally well: no answer from this sample
            }
        }
        accept(out, k, m);
    }
    return out;
}

TwoEndedAnalysis analyzeTwoEndedFaultLocation(const comtrade::Recording& rec,
                                              const FaultLocationSettings& line,
                                              const TwoEndedSettings& settings,
                                              FaultWindow window) {
    TwoEndedAnalysis out;
    out.inceptionMs = window.inceptionMs;
    out.clearanceMs = window.clearanceMs;
    out.unitLabel = distanceUnitLabel(line);
    // Channels given in the settings override detection, and swapEnds then has no effect.
    const auto channels =
        settings.channels ? settings.channels : detectTwoEndedChannels(rec, settings.swapEnds);
    if (!channels || !validEnd(rec, channels->local) || !validEnd(rec, channels->remote)) {
        out.reason = TWO_ENDED_NO_CHANNELS_TEXT;
        return out;
    }
    out.channels = *channels;
    const auto& t = rec.samples.timestamps;
    // A negative inception means no fault was found.
    if (window.inceptionMs < 0 || t.empty()) {
        out.reason = TWO_ENDED_NO_FAULT_TEXT;
        return out;
    }
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    // T is one cycle in ms, for example 20 ms at 50 Hz.
    const double T = 1000 / f;
    // A clearance not after inception means the recording holds no clearing, and the window runs
    // to the last timestamp. For example, inception 100 ms, clearance 180 ms at 50 Hz evaluates
    // 120..180 ms over a slice from 60 ms to 200 ms.
    const double clearance =
        window.clearanceMs > window.inceptionMs ? window.clearanceMs : t.back();
    // Full-cycle phasors of fault data only: from one cycle after inception
    // up to the clearance.
    const FaultWindow evaluated{window.inceptionMs + T, clearance};
    if (!(evaluated.clearanceMs > evaluated.inceptionMs)) {
        out.reason = "Fault too short for two-ended location";
        return out;
    }
    // Phasors over the stretch around the fault only: a merged recording
    // holds NaN outside each source's span, which must not reach the DFT.
    const size_t from = analysis::findSampleIndexForTime(t, window.inceptionMs - 2 * T);
    // One past the found index, capped at the recording length; at least five samples are required
    // below.
    const size_t to = std::min(t.size(), analysis::findSampleIndexForTime(t, clearance + T) + 1);
    if (to <= from + 4) {
        out.reason = "Fault too short for two-ended location";
        return out;
    }
    // A view into the recording's timestamps, valid only while the recording lives.
    const std::span<const double> times(t.data() + from, to - from);

    // Primary units per end, so the ends may use different ratios.
    auto endPhasors = [&](const LineEndChannels& e, bool intoLine) {
        // Both scales come from each end's first phase channel, so all three phases share them. A
        // current measured out of the line is negated so that both ends' currents point into it.
        const double vScale =
            voltageRatioFor(&rec.analogChannels[e.v[0]], line.vtPrimary, line.vtSecondary);
        const double iScale =
            currentRatioFor(&rec.analogChannels[e.i[0]], line.ctPrimary, line.ctSecondary) *
            (intoLine ? 1.0 : -1.0);
        std::array<ComplexSeries, 6> ph;
        for (int p = 0; p < 3; ++p) {
            const auto& v = rec.samples.analog[e.v[p]];
            const auto& i = rec.samples.analog[e.i[p]];
            ph[p] = slidingPhasors(
                std::span<const double>(v).subspan(from, std::min(v.size(), to) - from), times, f);
            ph[3 + p] = slidingPhasors(
                std::span<const double>(i).subspan(from, std::min(i.size(), to) - from), times, f);
        }
        const Complex a = analysis::rotationA(), a2 = analysis::rotationA2();
        std::array<EndPhasors, 2> seq;  // [0] positive, [1] negative
        const size_t n = times.size();
        for (auto& sq : seq) {
            for (auto* c : {&sq.v, &sq.i}) {
                c->re.assign(n, NAN);
                c->im.assign(n, NAN);
            }
        }
        // Entries past the computed phasors keep the NaN filled above.
        for (size_t k = 0; k < ph[0].re.size() && k < n; ++k) {
            Complex abc[2][3];  // [voltage, current][phase]
            for (int p = 0; p < 3; ++p) {
                abc[0][p] = at(ph[p], k) * vScale;
                abc[1][p] = at(ph[3 + p], k) * iScale;
            }
            for (int kind = 0; kind < 2; ++kind) {
                const auto& x = abc[kind];
                const Complex pos = (x[0] + a * x[1] + a2 * x[2]) / 3.0;
                const Complex neg = (x[0] + a2 * x[1] + a * x[2]) / 3.0;
                auto& p1 = kind == 0 ? seq[0].v : seq[0].i;
                auto& p2 = kind == 0 ? seq[1].v : seq[1].i;
                p1.re[k] = pos.real(), p1.im[k] = pos.imag();
                p2.re[k] = neg.real(), p2.im[k] = neg.imag();
            }
        }
        return seq;
    };
    const auto local = endPhasors(channels->local, settings.localCurrentIntoLine);
    const auto remote = endPhasors(channels->remote, settings.remoteCurrentIntoLine);

    // Unbalanced fault: negative sequence, where the pre-fault load does not enter.
    const size_t mid = analysis::findSampleIndexForTime(
        times, (evaluated.inceptionMs + evaluated.clearanceMs) / 2);
    const double i1 = std::abs(at(local[0].i, mid) + at(remote[0].i, mid));
    const double i2 = std::abs(at(local[1].i, mid) + at(remote[1].i, mid));
    const int use = std::isfinite(i2) && std::isfinite(i1) && i2 >= 0.1 * i1 ? 1 : 0;
    out.sequence = use == 1 ? "negative" : "positive";

    // Z2 = Z1 on a line. The entered Z1 is in secondary ohms unless stated primary.
    const double ctIt = line.ctSecondary != 0 ? line.ctPrimary / line.ctSecondary : 0;
    const double vtIt = line.vtSecondary != 0 ? line.vtPrimary / line.vtSecondary : 0;
    const double itScale = (ctIt > 0 && vtIt > 0) ? vtIt / ctIt : 1;
    const double zMag = line.z1Mag * (line.z1Reference == "secondary" ? itScale : 1);
    const Complex z = std::polar(zMag, line.z1Angle * DEG);

    // Scales distance to line length only when a length is set, leaving distancePU per unit, then
    // summarises over the evaluated window.
    auto finish = [&](TwoEndedMethodOutcome& o, FaultLocationResult r) {
        if (line.lineLength > 0) {
            for (auto& d : r.distance)
                d *= line.lineLength;
        }
        o.summary = computeFaultLocationSummary(r, evaluated.inceptionMs, evaluated.clearanceMs,
                                                line.lineLength);
        o.result = std::move(r);
    };
    finish(out.synchronised,
           computeTwoEndedSynchronised(local[use], remote[use], z, times, evaluated));
    // The other sequence serves as the unsynchronised method's check data, with the same
    // impedance.
    const int other = 1 - use;
    finish(out.unsynchronised,
           computeTwoEndedUnsynchronised(local[use], remote[use], z, times, evaluated,
                                         &local[other], &remote[other], z));
    // Set only after both outcomes are filled; every earlier return leaves it false with a reason.
    out.available = true;
    return out;
}

void fillTwoEndedOutcome(const comtrade::Recording& recording,
                         const FaultLocationSettings& settings, FaultWindow window,
                         AlgorithmOutcome& outcome) {
    // Uses the two-ended settings held inside the fault-location settings. Only the synchronised
    // result reaches the outcome, and on failure its result and summary are left as they were.
    const TwoEndedAnalysis two =
        analyzeTwoEndedFaultLocation(recording, settings, settings.twoEnded, window);
    if (!two.available) {
        outcome.available = false;
        outcome.reason = two.reason;
        return;
    }
    outcome.available = true;
    outcome.result = two.synchronised.result;
    outcome.summary = two.synchronised.summary;
}

}  // namespace velmor::protection
