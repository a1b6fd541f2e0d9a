/*
 * Builds distance-protection impedance loci from a recording and judges them against zone
 * characteristics. computeDistanceLoci takes the channel map from the settings or from voltage
 * auto-detection. It turns samples into sliding-DFT phasors, forms each loop's voltage and current
 * (phase differences for phase loops, k0-compensated currents for ground loops), and divides them
 * per sample into R/X points scaled by the VT/CT ratio. The zone builders, pointInZone,
 * zoneEntryAt and zoneVerdicts then test those points against mho or polygonal shapes. The
 * remaining helpers pick the faulted loop, thin loci and drive the plot's axes, zoom and playback.
 */
#include "core/protection/distance.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "core/analysis/sequence.h"
#include "core/comtrade/text.h"

namespace velmor::protection {

namespace {
// Public angles are in degrees and the trigonometry works in radians; multiplying by this converts
// degrees to radians.
constexpr double DEG = std::numbers::pi / 180.0;

// Magnitude comes from hypot and the angle from atan2 in degrees, e.g. (0, 1) gives magnitude 1
// and angle 90.
ComplexValue makeComplex(double re, double im) {
    return {re, im, std::hypot(re, im), std::atan2(im, re) / DEG};
}

// ChannelRef indices are 1-based and 0 means none, so with three channels only indices 1 to 3
// pass.
bool hasChannel(const analysis::ChannelRef& ref, size_t count) {
    return ref.index >= 1 && static_cast<size_t>(ref.index) <= count;
}

// Callers check hasChannel first; this converts the 1-based index to a vector position.
std::span<const double> channelSpan(const std::vector<std::vector<double>>& analog,
                                    const analysis::ChannelRef& ref) {
    return analog[static_cast<size_t>(ref.index - 1)];
}

std::string lower(std::string_view s) {
    return comtrade::toLowerAscii(s);
}

// Z = V/I per sample into a locus; zero-current samples stay 0 (invalid).
ImpedanceLocus divideLoop(const double* vRe, const double* vIm, const double* iRe,
                          const double* iIm, std::span<const double> t, size_t n, double scale) {
    // The caller must keep n within the timestamps and all four arrays, because the timestamps are
    // copied and each array is indexed up to n.
    ImpedanceLocus z;
    z.r.resize(n);
    z.x.resize(n);
    z.magnitude.resize(n);
    z.timeMs.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t k = 0; k < n; ++k) {
        // Division is V·conj(I)/|I|²; e.g. V = 10 and I = 2j give den 4, r = 0 and x = (0 − 20)/4
        // = −5, i.e. 10/(2j) = −5j.
        const double den = iRe[k] * iRe[k] + iIm[k] * iIm[k];
        // The negated test also sends a NaN current through this branch.
        if (!(den >= 1e-20)) {
            z.r[k] = z.x[k] = z.magnitude[k] = 0;
            continue;
        }
        // scale turns the quotient into the ohms the zone reaches use (see impedanceScale).
        const double r = (vRe[k] * iRe[k] + vIm[k] * iIm[k]) / den * scale;
        const double x = (vIm[k] * iRe[k] - vRe[k] * iIm[k]) / den * scale;
        z.r[k] = r;
        z.x[k] = x;
        z.magnitude[k] = std::sqrt(r * r + x * x);
    }
    return z;
}

// Z scales by VT/CT; e.g. VT ratio 1000 and CT ratio 200 give 5. A zero ratio leaves impedances
// unscaled (factor 1) so nothing divides by zero.
double impedanceScale(double ctRatio, double vtRatio) {
    return (ctRatio == 0 || vtRatio == 0) ? 1.0 : vtRatio / ctRatio;
}

struct Pt {
    double r, x;
};
}  // namespace

// Only two-character IDs ending in 'G' (AG, BG, CG) count as ground loops.
bool isGroundLoop(const LoopId& loop) { return loop.size() == 2 && loop[1] == 'G'; }

// Each known loop has a fixed plot colour, and any other ID falls back to grey.
std::string loopColor(const LoopId& loop) {
    if (loop == "AB") return "#ef4444";
    if (loop == "BC") return "#3b82f6";
    if (loop == "CA") return "#22c55e";
    if (loop == "AG") return "#f97316";
    if (loop == "BG") return "#8b5cf6";
    if (loop == "CG") return "#06b6d4";
    return "#888888";
}

// Polygons take their edge angle from the line angle z1Angle, mho circles from rcaAngle; every
// other zone field keeps its default.
DistanceZone newDistanceZone(const DistanceProtectionSettings& s) {
    DistanceZone z;
    z.alphaAngleDeg = s.characteristic == "polygonal" ? s.z1Angle : s.rcaAngle;
    return z;
}

// k0 = (Z0 − Z1)/(3·Z1); e.g. Z1 = 1∠80° and Z0 = 3∠80° give 2/3 = 0.667∠0°. A zero Z1 returns a
// default ComplexValue instead of dividing.
ComplexValue computeK0Factor(double z1Mag, double z1AngleDeg, double z0Mag, double z0AngleDeg) {
    const analysis::Complex z1 = std::polar(z1Mag, z1AngleDeg * DEG);
    const analysis::Complex z0 = std::polar(z0Mag, z0AngleDeg * DEG);
    const analysis::Complex den = 3.0 * z1;
    if (std::norm(den) < 1e-20) return {};
    const analysis::Complex k = analysis::complexDiv(z0 - z1, den);
    return makeComplex(k.real(), k.imag());
}

LoopPhasors computeLoopPhasors(const ComplexSeries& va, const ComplexSeries& vb,
                               const ComplexSeries& vc, const ComplexSeries& ia,
                               const ComplexSeries& ib, const ComplexSeries& ic,
                               const LoopId& loop, const ComplexValue& k0,
                               const std::string& groundLoopMethod) {
    // All six series are read at index k, so the loop runs only over the shortest of them.
    const size_t n = std::min({va.re.size(), vb.re.size(), vc.re.size(), ia.re.size(),
                               ib.re.size(), ic.re.size()});
    LoopPhasors out;
    out.vRe.resize(n);
    out.vIm.resize(n);
    out.iRe.resize(n);
    out.iIm.resize(n);
    const ComplexSeries* vp = nullptr;
    const ComplexSeries* vq = nullptr;
    const ComplexSeries* ip = nullptr;
    const ComplexSeries* iq = nullptr;
    // Phase loops set both pointer pairs; ground loops leave vq null, and the loop below uses that
    // to tell the two kinds apart. An unknown ID yields empty series.
    if (loop == "AB") vp = &va, vq = &vb, ip = &ia, iq = &ib;
    else if (loop == "BC") vp = &vb, vq = &vc, ip = &ib, iq = &ic;
    else if (loop == "CA") vp = &vc, vq = &va, ip = &ic, iq = &ia;
    else if (loop == "AG") vp = &va, ip = &ia;
    else if (loop == "BG") vp = &vb, ip = &ib;
    else if (loop == "CG") vp = &vc, ip = &ic;
    else return {};
    const bool phaseOnly = groundLoopMethod == "phase-only";
    for (size_t k = 0; k < n; ++k) {
        // Phase-phase loop: V = Vp − Vq and I = Ip − Iq, with no k0 term.
        if (vq) {
            out.vRe[k] = vp->re[k] - vq->re[k];
            out.vIm[k] = vp->im[k] - vq->im[k];
            out.iRe[k] = ip->re[k] - iq->re[k];
            out.iIm[k] = ip->im[k] - iq->im[k];
            continue;
        }
        out.vRe[k] = vp->re[k];
        out.vIm[k] = vp->im[k];
        double nr, ni;  // the current multiplied by k0
        // With "phase-only", k0 multiplies the phase current itself, giving I·(1 + k0). Any other
        // method uses the residual Ia + Ib + Ic.
        if (phaseOnly) {
            nr = ip->re[k];
            ni = ip->im[k];
        } else {
            nr = ia.re[k] + ib.re[k] + ic.re[k];
            ni = ia.im[k] + ib.im[k] + ic.im[k];
        }
        // Complex product k0·(nr + j·ni) written out; e.g. Ia = 1, Ib = Ic = 0 and k0 = 0.667 give
        // a loop current of 1.667.
        out.iRe[k] = ip->re[k] + k0.re * nr - k0.im * ni;
        out.iIm[k] = ip->im[k] + k0.re * ni + k0.im * nr;
    }
    return out;
}

// Both outputs are sized to the timestamps and filled by the sliding DFT at the given frequency,
// one phasor per sample.
ComplexSeries slidingPhasors(std::span<const double> values, std::span<const double> timestamps,
                             double frequency) {
    ComplexSeries s;
    s.re.assign(timestamps.size(), 0.0);
    s.im.assign(timestamps.size(), 0.0);
    analysis::slidingDFTRectangular(values, timestamps, frequency, s.re, s.im);
    return s;
}

// Ground loops here always use the "standard" residual method, and each locus is cut to the
// shorter of the phasors and the timestamps.
LociMap computeLociFromPhasors(const ComplexSeries& va, const ComplexSeries& vb,
                               const ComplexSeries& vc, const ComplexSeries& ia,
                               const ComplexSeries& ib, const ComplexSeries& ic,
                               std::span<const double> timestamps, const ComplexValue& k0,
                               std::span<const LoopId> loops, double ctRatio, double vtRatio) {
    LociMap out;
    const double scale = impedanceScale(ctRatio, vtRatio);
    for (const auto& loop : loops) {
        const LoopPhasors p = computeLoopPhasors(va, vb, vc, ia, ib, ic, loop, k0, "standard");
        const size_t n = std::min(p.vRe.size(), timestamps.size());
        out[loop] = divideLoop(p.vRe.data(), p.vIm.data(), p.iRe.data(), p.iIm.data(), timestamps,
                               n, scale);
    }
    return out;
}

// All six phase channels must exist, otherwise the map is empty. Each channel's phasors are
// computed once and shared by every requested loop.
LociMap computeAllLoopLoci(const std::vector<std::vector<double>>& analog,
                           std::span<const double> timestamps, double frequency,
                           const LoopChannelSet& ch, const ComplexValue& k0,
                           std::span<const LoopId> loops, double ctRatio, double vtRatio) {
    const size_t count = analog.size();
    for (const auto* ref : {&ch.va, &ch.vb, &ch.vc, &ch.ia, &ch.ib, &ch.ic}) {
        if (!hasChannel(*ref, count)) return {};
    }
    const auto va = slidingPhasors(channelSpan(analog, ch.va), timestamps, frequency);
    const auto vb = slidingPhasors(channelSpan(analog, ch.vb), timestamps, frequency);
    const auto vc = slidingPhasors(channelSpan(analog, ch.vc), timestamps, frequency);
    const auto ia = slidingPhasors(channelSpan(analog, ch.ia), timestamps, frequency);
    const auto ib = slidingPhasors(channelSpan(analog, ch.ib), timestamps, frequency);
    const auto ic = slidingPhasors(channelSpan(analog, ch.ic), timestamps, frequency);
    return computeLociFromPhasors(va, vb, vc, ia, ib, ic, timestamps, k0, loops, ctRatio, vtRatio);
}

// Only the three phase-phase loops are produced here; any ground loop ID in the list is skipped.
LociMap computeLoopLociFromLL(std::span<const double> vab, std::span<const double> vbc,
                              std::span<const double> vca,
                              const std::vector<std::vector<double>>& analog,
                              std::span<const double> timestamps, double frequency,
                              const CurrentChannelSet& cur, std::span<const LoopId> loops,
                              double ctRatio, double vtRatio) {
    const size_t count = analog.size();
    for (const auto* ref : {&cur.ia, &cur.ib, &cur.ic}) {
        if (!hasChannel(*ref, count)) return {};
    }
    const auto ia = slidingPhasors(channelSpan(analog, cur.ia), timestamps, frequency);
    const auto ib = slidingPhasors(channelSpan(analog, cur.ib), timestamps, frequency);
    const auto ic = slidingPhasors(channelSpan(analog, cur.ic), timestamps, frequency);
    const double scale = impedanceScale(ctRatio, vtRatio);
    LociMap out;
    for (const auto& loop : loops) {
        std::span<const double> v;
        // These pointers stay unset only on the skip path, which continues before they are used.
        const ComplexSeries *ip, *iq;
        if (loop == "AB") v = vab, ip = &ia, iq = &ib;
        else if (loop == "BC") v = vbc, ip = &ib, iq = &ic;
        else if (loop == "CA") v = vca, ip = &ic, iq = &ia;
        else continue;
        const auto vs = slidingPhasors(v, timestamps, frequency);
        // The current phasors and the line-voltage phasors are all sized to the timestamps by
        // slidingPhasors, so n is a valid bound for every array.
        const size_t n = timestamps.size();
        std::vector<double> iRe(n), iIm(n);
        for (size_t k = 0; k < n; ++k) {
            iRe[k] = ip->re[k] - iq->re[k];
            iIm[k] = ip->im[k] - iq->im[k];
        }
        out[loop] = divideLoop(vs.re.data(), vs.im.data(), iRe.data(), iIm.data(), timestamps, n,
                               scale);
    }
    return out;
}

// The circle passes through the origin: its centre lies reach/2 along the angle and its radius is
// |reach|/2. E.g. reach 10 at 90° gives centre (0, 5), radius 5, and a top at (0, 10). A negative
// reach puts the circle on the opposite side. The n + 1 points repeat the first point, closing the
// outline.
CharacteristicCurve generateMhoCharacteristic(double reach, double angleDeg, int n) {
    CharacteristicCurve c;
    const double a = angleDeg * DEG;
    const double cr = reach / 2 * std::cos(a), cx = reach / 2 * std::sin(a);
    const double radius = std::abs(reach) / 2;
    for (int i = 0; i <= n; ++i) {
        const double th = 2 * std::numbers::pi * i / n;
        c.r.push_back(cr + radius * std::cos(th));
        c.x.push_back(cx + radius * std::sin(th));
    }
    return c;
}

CharacteristicCurve generatePolygonalCharacteristic(double e, double t, double b, double alphaDeg,
                                                    double sigmaDeg) {
    const double alpha = alphaDeg * DEG, sigma = sigmaDeg * DEG;
    // s is cot(alpha), the R shift per ohm of X along the side edges, and c is tan(sigma), the
    // slope of the top and bottom edges. Each is forced to 0 where its tangent or cotangent would
    // blow up.
    const double s = std::abs(std::sin(alpha)) <= 1e-10 ? 0 : std::cos(alpha) / std::sin(alpha);
    const double c = std::abs(std::cos(sigma)) <= 1e-10 ? 0 : std::tan(sigma);
    const double m = 1 - s * c;
    // Each corner is where a side edge r = ±e + x·s meets a tilted edge x = t + c·r (or b + c·r).
    // Solving for the top-right corner gives h = (t + e·c)/(1 − s·c).
    const double h = (t + e * c) / m, d = (t - e * c) / m;
    const double f = (b + e * c) / m, p = (b - e * c) / m;
    CharacteristicCurve out;
    // Corners run bottom-left, bottom-right, top-right, top-left and back to the start. E.g. e =
    // 5, t = 10, b = 0, alpha = 90° and sigma = 0 give roughly the rectangle (−5, 0), (5, 0), (5,
    // 10), (−5, 10).
    out.r = {-e + p * s, e + f * s, e + h * s, -e + d * s, -e + p * s};
    out.x = {p, f, h, d, p};
    return out;
}

// Origin-centred circle of n + 1 points whose last point repeats the first.
CharacteristicCurve generateLoadEncroachmentCircle(double radius, int n) {
    CharacteristicCurve c;
    for (int i = 0; i <= n; ++i) {
        const double th = 2 * std::numbers::pi * i / n;
        c.r.push_back(radius * std::cos(th));
        c.x.push_back(radius * std::sin(th));
    }
    return c;
}

CharacteristicCurve clipPolygonByDirection(const CharacteristicCurve& curve, double angleDeg,
                                           const std::string& direction) {
    std::vector<Pt> in;
    const size_t n = std::min(curve.r.size(), curve.x.size());
    for (size_t i = 0; i < n; ++i) in.push_back({curve.r[i], curve.x[i]});
    // A closing vertex equal to the first is dropped so that edge isn't counted twice. A polygon
    // with fewer than three distinct corners cannot be clipped and gives an empty curve.
    if (in.size() > 1 && in.front().r == in.back().r && in.front().x == in.back().x) in.pop_back();
    if (in.size() < 3) return {};
    const double sa = std::sin(angleDeg * DEG), ca = std::cos(angleDeg * DEG);
    const bool forward = direction != "reverse";
    // value is the signed side of the line through the origin: at 0° it is x, so forward keeps the
    // upper half plane; at 90° it is r.
    auto value = [&](const Pt& p) { return p.r * sa + p.x * ca; };
    // Only "reverse" keeps the other side; any other direction string counts as forward. The 1e-12
    // tolerance keeps vertices lying on the line.
    auto inside = [&](double v) { return forward ? v >= -1e-12 : v <= 1e-12; };
    std::vector<Pt> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Pt& a = in[i];
        const Pt& b = in[(i + 1) % in.size()];
        const double va = value(a), vb = value(b);
        const bool ia = inside(va), ib = inside(vb);
        if (ia) out.push_back(a);
        if (ia != ib) {
            // Crossing point of edge a→b with the line, at the fraction where value reaches zero.
            const double tt = va / (va - vb);
            out.push_back({a.r + tt * (b.r - a.r), a.x + tt * (b.x - a.x)});
        }
    }
    // A clip that leaves under three vertices means the polygon lies wholly on the rejected side.
    // The result is closed by repeating its first vertex.
    if (out.size() < 3) return {};
    CharacteristicCurve c;
    for (const auto& p : out) {
        c.r.push_back(p.r);
        c.x.push_back(p.x);
    }
    c.r.push_back(out.front().r);
    c.x.push_back(out.front().x);
    return c;
}

std::optional<LoopId> detectFaultedLoop(const LociMap& loci, std::optional<double> timeMs,
                                        double frequency) {
    // The search window is two cycles either side of timeMs: 40 ms at 50 Hz, with 50 Hz assumed
    // when the frequency is not positive.
    const double span = 2 * 1000.0 / (frequency > 0 ? frequency : 50);
    std::optional<LoopId> best;
    double bestMag = std::numeric_limits<double>::infinity();
    for (const auto& loop : ALL_LOOPS) {
        auto it = loci.find(loop);
        if (it == loci.end()) continue;
        const auto& z = it->second;
        for (size_t k = 0; k < z.magnitude.size(); ++k) {
            const double m = z.magnitude[k];
            // The negated comparison also skips NaN magnitudes.
            if (!(m >= MIN_VALID_IMPEDANCE)) continue;
            if (timeMs && !(std::abs(z.timeMs[k] - *timeMs) <= span)) continue;
            // Strict < keeps the earlier loop of ALL_LOOPS on an exact tie in magnitude.
            if (m < bestMag) {
                bestMag = m;
                best = loop;
            }
        }
    }
    return best;
}

// Only the three double-line-to-ground codes map to a loop, namely their phase-phase loop.
std::optional<LoopId> dlgPhasePhaseLoop(const std::string& code) {
    if (code == "DLG-AB") return LoopId("AB");
    if (code == "DLG-BC") return LoopId("BC");
    if (code == "DLG-CA") return LoopId("CA");
    return std::nullopt;
}

std::optional<FaultedLoopChoice> chooseFaultedLoop(const LociMap& loci,
                                                   const std::optional<std::string>& faultCode,
                                                   std::optional<double> timeMs, double frequency) {
    // A double-line-to-ground code overrides the minimum-impedance search, but only when its
    // phase-phase loop has samples.
    if (faultCode) {
        if (auto loop = dlgPhasePhaseLoop(*faultCode)) {
            auto it = loci.find(*loop);
            if (it != loci.end() && !it->second.timeMs.empty())
                return FaultedLoopChoice{*loop, DLG_LOOP_REASON};
        }
    }
    if (auto loop = detectFaultedLoop(loci, timeMs, frequency)) return FaultedLoopChoice{*loop, ""};
    return std::nullopt;
}

// Binary search for the first time ≥ t, then the nearer of it and its predecessor, ties going to
// the earlier. E.g. {0, 1, 2} with t = 1.5 returns index 1. Times must be ascending. Empty input
// returns 0, which the caller must not index.
size_t findSampleIndexForTime(std::span<const double> times, double t) {
    if (times.empty()) return 0;
    size_t lo = 0, hi = times.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (times[mid] < t) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= times.size()) return times.size() - 1;
    if (lo > 0 && std::abs(times[lo - 1] - t) <= std::abs(times[lo] - t)) return lo - 1;
    return lo;
}

ImpedanceLocus subsampleLocus(const ImpedanceLocus& z, size_t max, std::optional<TimeWindow> w) {
    const size_t n = z.r.size();
    // max = 0 means no limit.
    if (n <= max || max == 0) return z;
    ImpedanceLocus out;
    auto take = [&](size_t i) {
        out.r.push_back(z.r[i]);
        out.x.push_back(z.x[i]);
        out.magnitude.push_back(z.magnitude[i]);
        out.timeMs.push_back(z.timeMs[i]);
    };
    if (!w) {
        // Uniform stride without a window, plus the last sample; e.g. n = 1050 and max = 500 give
        // stride 3 and points 0, 3, …, 1047 plus 1049, 351 in all.
        const size_t k = (n + max - 1) / max;
        for (size_t i = 0; i < n; i += k) take(i);
        if ((n - 1) % k != 0) take(n - 1);
        return out;
    }
    auto inWindow = [&](size_t i) { return z.timeMs[i] >= w->startMs && z.timeMs[i] <= w->endMs; };
    size_t inside = 0;
    for (size_t i = 0; i < n; ++i) inside += inWindow(i) ? 1 : 0;
    const size_t outside = n - inside;
    // Every in-window sample is kept and at least 100 outside ones are budgeted, so the result can
    // exceed max. E.g. n = 2000, max = 500 and 300 inside give budget 200, stride 9 and 189
    // outside points.
    const size_t budget = std::max<size_t>(100, max > inside ? max - inside : 0);
    const size_t k = std::max<size_t>(1, (outside + budget - 1) / budget);
    size_t outsideSeen = 0;
    for (size_t i = 0; i < n; ++i) {
        if (inWindow(i)) take(i);
        else if (outsideSeen++ % k == 0) take(i);
    }
    return out;
}

TimeWindow distanceDisplayWindow(double inceptionMs, std::optional<double> clearanceMs) {
    // The window starts 20 ms before inception and ends 40 ms after clearance, or after inception
    // when clearance is absent.
    return {inceptionMs - 20, clearanceMs.value_or(inceptionMs) + 40};
}

// Primary-unit channels scale their unit to amperes (kA ×1000, mA ×0.001, else 1), matched
// case-insensitively. Secondary channels use the CT primary/secondary ratio, or 1 when the
// secondary is zero.
double currentRatioFor(const comtrade::AnalogChannel* ch, double ctPrimary, double ctSecondary) {
    if (ch && ch->isPrimary) {
        const std::string u = lower(ch->unit);
        if (u == "ka") return 1000;
        if (u == "ma") return 0.001;
        return 1;
    }
    return ctSecondary == 0 ? 1 : ctPrimary / ctSecondary;
}

// Same rule for volts. E.g. a primary kV voltage with a primary A current gives a 1000/1 impedance
// scale, putting Z in ohms.
double voltageRatioFor(const comtrade::AnalogChannel* ch, double vtPrimary, double vtSecondary) {
    if (ch && ch->isPrimary) {
        const std::string u = lower(ch->unit);
        if (u == "kv") return 1000;
        if (u == "mv") return 0.001;
        return 1;
    }
    return vtSecondary == 0 ? 1 : vtPrimary / vtSecondary;
}

std::optional<DistanceChannelMap> channelMapFromDetection(
    const analysis::VoltageChannelDetection& d) {
    // Detection indices are 1-based and stored positions 0-based; anything below 1 becomes none.
    auto pos = [](long long index) -> std::optional<int> {
        if (index < 1) return std::nullopt;
        return static_cast<int>(index - 1);
    };
    DistanceChannelMap m;
    if (d.mode == "phase-neutral" && d.phaseNeutral) {
        const auto& p = *d.phaseNeutral;
        m.mode = "phase-neutral";
        m.va = pos(p.va.index), m.vb = pos(p.vb.index), m.vc = pos(p.vc.index);
        m.ia = pos(p.ia.index), m.ib = pos(p.ib.index), m.ic = pos(p.ic.index);
        return m;
    }
    if (d.mode == "line-to-line" && d.lineToLine) {
        const auto& l = *d.lineToLine;
        m.mode = "line-to-line";
        // In line-to-line mode the va/vb/vc slots hold the Vab, Vbc and Vca positions, and an
        // absent pair leaves its slot empty.
        if (l.vab) m.va = pos(l.vab->index);
        if (l.vbc) m.vb = pos(l.vbc->index);
        if (l.vca) m.vc = pos(l.vca->index);
        m.ia = pos(l.ia.index), m.ib = pos(l.ib.index), m.ic = pos(l.ic.index);
        return m;
    }
    return std::nullopt;
}

ZoneSet buildZoneCharacteristics(const DistanceProtectionSettings& s, bool showPhase,
                                 bool showGround) {
    ZoneSet set;
    const bool polygonal = s.characteristic == "polygonal";
    auto build = [&](bool useGroundReach) {
        std::vector<ZoneShape> shapes;
        for (const auto& z : s.zones) {
            ZoneShape shape;
            const bool reverse = z.direction == "reverse";
            if (!polygonal) {
                // Reverse mho zones negate the reach, which puts the circle on the opposite side
                // of the origin. The centre and radius are kept so pointInZone can test the exact
                // circle instead of the sampled outline.
                const double reach = reverse ? -z.reachOhms : z.reachOhms;
                shape.kind = "mho";
                shape.outline = generateMhoCharacteristic(reach, z.alphaAngleDeg);
                shape.centreR = reach / 2 * std::cos(z.alphaAngleDeg * DEG);
                shape.centreX = reach / 2 * std::sin(z.alphaAngleDeg * DEG);
                shape.radius = std::abs(reach) / 2;
            } else {
                shape.kind = "polygon";
                const double e = useGroundReach ? z.rReachGroundOhms : z.rReachPhaseOhms;
                // With directionalClip the polygon extends as far below the R axis as above and is
                // then cut by the directional line at the line angle. Without it, the bottom edge
                // sits on the R axis.
                const double bottom = s.directionalClip ? -z.reachOhms : 0;
                shape.outline = generatePolygonalCharacteristic(e, z.reachOhms, bottom,
                                                                z.alphaAngleDeg, z.sigmaAngleDeg);
                if (s.directionalClip) {
                    shape.outline = clipPolygonByDirection(shape.outline, s.z1Angle, z.direction);
                }
            }
            shapes.push_back(std::move(shape));
        }
        return shapes;
    };
    // Resistive reach of the main set: Rφ when phase loops are shown, Rg when
    // only ground loops (or none) are.
    set.main = build(!showPhase);
    // A separate ground set exists only for polygons with both loop kinds shown; zoneEntryAt then
    // uses it for ground loops.
    if (polygonal && showPhase && showGround) set.ground = build(true);
    return set;
}

bool pointInZone(const ZoneShape& zone, double r, double x) {
    // The mho test includes the boundary.
    if (zone.kind == "mho") return std::hypot(r - zone.centreR, x - zone.centreX) <= zone.radius;
    const auto& pr = zone.outline.r;
    const auto& px = zone.outline.x;
    const size_t n = std::min(pr.size(), px.size());
    if (n < 3) return false;
    bool inside = false;
    // Even-odd ray casting toward +R. The repeated closing point forms a zero-length edge that
    // never toggles, and the division runs only for edges that straddle x, so their x values
    // differ.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        if ((px[i] > x) != (px[j] > x) &&
            r < (pr[j] - pr[i]) * (x - px[i]) / (px[j] - px[i]) + pr[i]) {
            inside = !inside;
        }
    }
    return inside;
}

// Loops are tried in the order given and each is sampled at its nearest time. The first loop with
// a valid point in any zone wins, and within it the lowest zone index.
std::optional<ZoneEntry> zoneEntryAt(const LociMap& loci, std::span<const LoopId> activeLoops,
                                     double timeMs, const ZoneSet& zones) {
    for (const auto& loop : activeLoops) {
        auto it = loci.find(loop);
        if (it == loci.end() || it->second.timeMs.empty()) continue;
        const auto& z = it->second;
        const size_t k = findSampleIndexForTime(z.timeMs, timeMs);
        if (!(z.magnitude[k] >= MIN_VALID_IMPEDANCE)) continue;
        const auto& set = (isGroundLoop(loop) && !zones.ground.empty()) ? zones.ground : zones.main;
        for (size_t i = 0; i < set.size(); ++i) {
            if (pointInZone(set[i], z.r[k], z.x[k])) return ZoneEntry{loop, i, z.r[k], z.x[k]};
        }
    }
    return std::nullopt;
}

DistanceAxes distanceAxisScale(const DistanceProtectionSettings& s, bool bothLoopKinds) {
    // Axes cover 1.3 × the largest of |Z1|, the zone reaches and, when both loop kinds are shown,
    // the ground resistive reaches. E.g. 10 gives extent 13, R from −6.5 to 13 and X from −5.2 to
    // 13.
    double largest = s.z1Mag;
    for (const auto& z : s.zones) {
        largest = std::max(largest, z.reachOhms);
        if (bothLoopKinds) largest = std::max(largest, z.rReachGroundOhms);
    }
    DistanceAxes a;
    a.extent = 1.3 * largest;
    a.rMin = -0.5 * a.extent;
    a.rMax = a.extent;
    a.xMin = -0.4 * a.extent;
    a.xMax = a.extent;
    return a;
}

std::string k0Text(const ComplexValue& k0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "k₀ = %.3f ∠%.1f°", k0.magnitude, k0.angle);
    return buf;
}

std::string k0RectText(const ComplexValue& k0) {
    char buf[96];
    // The sign is printed separately so a negative imaginary part reads "- j0.123" instead of "+
    // j-0.123".
    std::snprintf(buf, sizeof buf, "(%.3f %s j%.3f)", k0.re, k0.im < 0 ? "-" : "+", std::abs(k0.im));
    return buf;
}

// Returns the first listed speed above the current one, and wraps to the first entry once none is
// larger.
double nextPlaybackSpeed(double speed) {
    for (double s : PLAYBACK_SPEEDS) {
        if (s > speed) return s;
    }
    return PLAYBACK_SPEEDS[0];
}

std::optional<double> parsePlaybackSpeed(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A leading number is enough and trailing text is ignored; empty text, non-positive or NaN
    // values and values above 100 are rejected.
    if (end == text.c_str() || !(v > 0) || v > 100) return std::nullopt;
    return v;
}

std::string playbackSpeedLabel(double speed) {
    char buf[32];
    // %g drops trailing zeros, so 2 gives "2x" and 0.5 gives "0.5x".
    std::snprintf(buf, sizeof buf, "%gx", speed);
    return buf;
}

PlaybackState startPlayback(PlaybackState s, double startMs, double endMs) {
    // Starting at or past the end rewinds to the start; otherwise play resumes where it stopped.
    if (s.timeMs >= endMs) s.timeMs = startMs;
    s.playing = true;
    return s;
}

PlaybackState advancePlayback(PlaybackState s, double frameIntervalMs, double speed, double endMs) {
    if (!s.playing) return s;
    // Recording time advances 0.02 ms per real millisecond at speed 1, e.g. +0.32 ms for a 16 ms
    // frame. Frame gaps are capped at 100 ms so a stalled frame doesn't jump ahead.
    s.timeMs += 0.02 * std::min(frameIntervalMs, 100.0) * speed;
    if (s.timeMs >= endMs) {
        s.timeMs = endMs;
        s.playing = false;
    }
    return s;
}

double playbackSliderStep(double startMs, double endMs) {
    const double span = endMs - startMs;
    // The step is a thousandth of the span, or 0.1 ms when the span is zero.
    return span == 0 ? 0.1 : span / 1000;
}

std::optional<ViewBox> autoZoomTarget(std::span<const double> r, std::span<const double> x,
                                      double extent) {
    const size_t n = std::min(r.size(), x.size());
    if (n == 0) return std::nullopt;
    double r0 = r[0], r1 = r[0], x0 = x[0], x1 = x[0];
    for (size_t i = 1; i < n; ++i) {
        r0 = std::min(r0, r[i]), r1 = std::max(r1, r[i]);
        x0 = std::min(x0, x[i]), x1 = std::max(x1, x[i]);
    }
    // A square view whose side is the larger of the R and X spans, but never below 15% of the
    // extent. E.g. r in 0…2, x in 1…5 and extent 10 give size 4, centre (1, 3), R −2.6…4.6 and X
    // −0.6…6.6.
    const double size = std::max({r1 - r0, x1 - x0, 0.15 * extent});
    const double cr = (r0 + r1) / 2, cx = (x0 + x1) / 2, half = 0.9 * size;
    return ViewBox{cr - half, cr + half, cx - half, cx + half};
}

ViewBox approachView(const ViewBox& v, const ViewBox& t) {
    // Growing the view is faster than shrinking it: the lower bound grows the
    // view when the target is below it, the upper bound when above.
    auto lower = [](double shown, double target) {
        // Each call closes 4% of the gap when widening and 1% when narrowing, so repeated calls
        // ease toward the target.
        return shown + (target - shown) * (target < shown ? 0.04 : 0.01);
    };
    auto upper = [](double shown, double target) {
        return shown + (target - shown) * (target > shown ? 0.04 : 0.01);
    };
    return {lower(v.rMin, t.rMin), upper(v.rMax, t.rMax), lower(v.xMin, t.xMin), upper(v.xMax, t.xMax)};
}

std::vector<double> mimicFiltered(std::span<const double> x, std::span<const double> t,
                                  double frequency, double angleDeg) {
    const size_t n = std::min(x.size(), t.size());
    std::vector<double> y(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    // X/R comes from the line angle, clamped to 1°…89.5° so the tangent stays finite and positive.
    const double xr = std::tan(std::clamp(angleDeg, 1.0, 89.5) * std::numbers::pi / 180);
    const double omega = 2 * std::numbers::pi * analysis::nominalFrequencyOrDefault(frequency);
    for (size_t k = 1; k < n; ++k) {
        const double dt = (t[k] - t[k - 1]) / 1000;
        // A repeated or backward timestamp holds the previous output. The first sample is always
        // copied unfiltered.
        if (!(dt > 0)) {
            y[k] = y[k - 1];
            continue;
        }
        // τ is the line's L/R in samples: y ∝ x + τ·dt·dx/dt, which is near zero for an
        // exponential with time constant τ·dt, so a decaying DC offset with the line's time
        // constant is suppressed.
        const double tau = xr / (omega * dt);
        // gain is the filter's magnitude at the nominal frequency. Dividing by it keeps the
        // fundamental's amplitude, and it is recomputed per sample because dt may vary.
        const double gain = std::abs(std::complex<double>(1 + tau, 0) - tau * std::polar(1.0, -omega * dt));
        y[k] = ((1 + tau) * x[k] - tau * x[k - 1]) / gain;
    }
    return y;
}

DistanceLociResult computeDistanceLoci(const comtrade::Recording& rec,
                                       const DistanceProtectionSettings& settings) {
    DistanceLociResult res;
    // The result starts as missing-channels and unavailable; only a non-empty loci map at the end
    // clears the message, so every early return reports missing channels.
    res.message = DISTANCE_MISSING_CHANNELS_TEXT;
    std::optional<DistanceChannelMap> map = settings.channelMap;
    if (!map) {
        if (auto d = analysis::autoDetectVoltageChannels(rec.analogChannels)) {
            map = channelMapFromDetection(*d);
        }
    }
    if (!map) return res;
    res.channelMap = *map;
    const auto& analog = rec.samples.analog;
    const size_t count = std::min(analog.size(), rec.analogChannels.size());
    // A position must fall inside both the sample arrays and the channel list.
    auto valid = [&](const std::optional<int>& i) {
        return i && *i >= 0 && static_cast<size_t>(*i) < count;
    };
    auto ref = [&](const std::optional<int>& i) {
        analysis::ChannelRef r;
        r.index = valid(i) ? *i + 1 : 0;
        return r;
    };
    // All three currents are required in either mode.
    if (!valid(map->ia) || !valid(map->ib) || !valid(map->ic)) return res;
    const double frequency = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    const auto& t = rec.samples.timestamps;
    res.k0 = computeK0Factor(settings.z1Mag, settings.z1Angle, settings.z0Mag, settings.z0Angle);
    const comtrade::AnalogChannel* firstCurrent = &rec.analogChannels[static_cast<size_t>(*map->ia)];
    const comtrade::AnalogChannel* firstVoltage = nullptr;
    for (const auto* v : {&map->va, &map->vb, &map->vc}) {
        if (valid(*v)) {
            firstVoltage = &rec.analogChannels[static_cast<size_t>(**v)];
            break;
        }
    }
    // The scales come from IA and the first valid voltage channel and are applied to every loop.
    res.ctRatio = currentRatioFor(firstCurrent, settings.ctPrimary, settings.ctSecondary);
    res.vtRatio = voltageRatioFor(firstVoltage, settings.vtPrimary, settings.vtSecondary);
    if (map->mode == "line-to-line") {
        analysis::LLChannelSet set;
        auto llRef = [&](const std::optional<int>& i) -> std::optional<analysis::LLChannelRef> {
            if (!valid(i)) return std::nullopt;
            analysis::LLChannelRef r;
            r.index = *i + 1;
            // A line voltage recorded in the opposite order (e.g. Vba) is flagged from its name,
            // so the completed set can flip it.
            const auto pair = analysis::detectLLPair(rec.analogChannels[static_cast<size_t>(*i)].name);
            r.negated = pair && pair->negated;
            return r;
        };
        set.vab = llRef(map->va);
        set.vbc = llRef(map->vb);
        set.vca = llRef(map->vc);
        const auto ll = analysis::ensureCompleteLLSamples(set, analog);
        if (!ll) return res;
        CurrentChannelSet cur{ref(map->ia), ref(map->ib), ref(map->ic)};
        res.loci = computeLoopLociFromLL(ll->vab, ll->vbc, ll->vca, analog, t, frequency, cur,
                                         PHASE_PHASE_LOOPS, res.ctRatio, res.vtRatio);
        // Ground loops in this mode use phase-neutral voltages derived from the line voltages. The
        // decaying-DC filter is not applied on this path.
        const auto pn = analysis::derivePNFromLL(ll->vab, ll->vbc, ll->vca);
        const auto va = slidingPhasors(pn.van, t, frequency);
        const auto vb = slidingPhasors(pn.vbn, t, frequency);
        const auto vc = slidingPhasors(pn.vcn, t, frequency);
        const auto ia = slidingPhasors(analog[static_cast<size_t>(*map->ia)], t, frequency);
        const auto ib = slidingPhasors(analog[static_cast<size_t>(*map->ib)], t, frequency);
        const auto ic = slidingPhasors(analog[static_cast<size_t>(*map->ic)], t, frequency);
        auto ground = computeLociFromPhasors(va, vb, vc, ia, ib, ic, t, res.k0, PHASE_GROUND_LOOPS,
                                             res.ctRatio, res.vtRatio);
        // The ground loci are merged into the phase-phase map under their own loop IDs.
        for (auto& [k, v] : ground) res.loci[k] = std::move(v);
    } else {
        if (!valid(map->va) || !valid(map->vb) || !valid(map->vc)) return res;
        LoopChannelSet ch{ref(map->va), ref(map->vb), ref(map->vc),
                          ref(map->ia), ref(map->ib), ref(map->ic)};
        if (settings.removeDecayingDc) {
            std::vector<std::vector<double>> filtered(6);
            const std::optional<int>* used[6] = {&map->va, &map->vb, &map->vc,
                                                 &map->ia, &map->ib, &map->ic};
            LoopChannelSet fch;
            analysis::ChannelRef* refs[6] = {&fch.va, &fch.vb, &fch.vc, &fch.ia, &fch.ib, &fch.ic};
            // Each filtered channel goes into a local six-entry table with references 1…6, so
            // computeAllLoopLoci reads the filtered copies instead of the recording.
            for (int k = 0; k < 6; ++k) {
                filtered[size_t(k)] = mimicFiltered(analog[static_cast<size_t>(**used[k])], t,
                                                    frequency, settings.z1Angle);
                refs[k]->index = k + 1;
            }
            res.loci = computeAllLoopLoci(filtered, t, frequency, fch, res.k0, ALL_LOOPS,
                                          res.ctRatio, res.vtRatio);
        } else {
            res.loci = computeAllLoopLoci(analog, t, frequency, ch, res.k0, ALL_LOOPS,
                                          res.ctRatio, res.vtRatio);
        }
    }
    res.available = !res.loci.empty();
    if (res.available) res.message.clear();
    return res;
}

// Only the fields computeDistanceLoci reads are compared. Zones, the characteristic and the fault
// times can change while the cached loci are reused.
bool sameLociInputs(const DistanceProtectionSettings& a, const DistanceProtectionSettings& b) {
    return a.channelMap == b.channelMap && a.z1Mag == b.z1Mag && a.z1Angle == b.z1Angle &&
           a.z0Mag == b.z0Mag && a.z0Angle == b.z0Angle && a.ctPrimary == b.ctPrimary &&
           a.ctSecondary == b.ctSecondary && a.vtPrimary == b.vtPrimary &&
           a.vtSecondary == b.vtSecondary && a.removeDecayingDc == b.removeDecayingDc;
}

DistanceAnalysis analyzeDistanceProtection(const comtrade::Recording& rec,
                                           const DistanceProtectionSettings& settings,
                                           const DistanceFaultInputs& inputs,
                                           const DistanceLociResult* reuse) {
    DistanceAnalysis a;
    // A reused result must come from settings that sameLociInputs finds equal, since it is taken
    // without checks.
    a.loci = reuse ? *reuse : computeDistanceLoci(rec, settings);
    a.inceptionMs = settings.faultInceptionMs.value_or(inputs.inceptionMs);
    a.clearanceMs = settings.faultClearanceMs.value_or(inputs.clearanceMs);
    // Non-finite times become −1, and a negative inception means the faulted-loop search is not
    // limited to a time window.
    if (!std::isfinite(a.inceptionMs)) a.inceptionMs = -1;
    if (!std::isfinite(a.clearanceMs)) a.clearanceMs = -1;
    a.faultCode = inputs.faultCode;
    if (!a.loci.available) return a;
    const double f = analysis::nominalFrequencyOrDefault(rec.metadata.nominalFrequency);
    a.faulted = chooseFaultedLoop(a.loci.loci, inputs.faultCode,
                                  a.inceptionMs >= 0 ? std::optional(a.inceptionMs) : std::nullopt, f);
    return a;
}

std::vector<ZoneVerdict> zoneVerdicts(const ImpedanceLocus& z, const LoopId& loop,
                                      const DistanceProtectionSettings& settings, double fromMs) {
    const bool ground = isGroundLoop(loop);
    // Only the loop's own kind is shown, so a ground loop's main set uses Rg and a phase loop's
    // uses Rφ.
    const ZoneSet zones = buildZoneCharacteristics(settings, !ground, ground);
    std::vector<ZoneVerdict> out;
    const size_t n = std::min({z.timeMs.size(), z.r.size(), z.x.size(), z.magnitude.size()});
    for (size_t i = 0; i < zones.main.size(); ++i) {
        ZoneVerdict v;
        v.zoneIndex = i;
        // A negative zone time counts as 0, which trips on the first sample inside the zone.
        const double hold = i < settings.zones.size() ? std::max(0.0, settings.zones[i].timeMs) : 0;
        std::optional<double> since;
        for (size_t k = 0; k < n && !v.tripMs; ++k) {
            if (z.timeMs[k] < fromMs) continue;
            const bool inside =
                z.magnitude[k] >= MIN_VALID_IMPEDANCE && pointInZone(zones.main[i], z.r[k], z.x[k]);
            // Leaving the zone restarts the timer, so a trip needs an unbroken stay. E.g. with a
            // 300 ms zone time and an entry at 100 ms, it trips at the first sample at or after
            // 400 ms.
            if (!inside) {
                since.reset();
                continue;
            }
            if (!v.enteredMs) v.enteredMs = z.timeMs[k];
            if (!since) since = z.timeMs[k];
            if (z.timeMs[k] - *since >= hold) v.tripMs = z.timeMs[k];
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace velmor::protection
