#include "core/analysis/computed_signals.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "core/analysis/channel_detection.h"
#include "core/analysis/fast_math.h"
#include "core/analysis/phasor.h"
#include "core/analysis/sliding_core.h"

namespace velmor::analysis {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double SQRT2 = std::numbers::sqrt2;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Sources = std::vector<std::span<const double>>;
using Params = std::map<std::string, double>;

double param(const Params& params, const std::string& key, double fallback) {
    auto it = params.find(key);
    return it == params.end() ? fallback : it->second;
}

void requireSources(std::string_view type, const Sources& sources, size_t count) {
    if (sources.size() < count)
        throw std::invalid_argument("Template " + std::string(type) + " needs " +
                                    std::to_string(count) + " source channel" +
                                    (count == 1 ? "" : "s"));
}

// Rounds half upward, as Math.round.
double roundHalfUp(double x) {
    return std::floor(x + 0.5);
}

// A parameter used as an integer (output mode, harmonic order): rounded half
// upward; not a number counts 0, and the range is kept finite.
int integerParam(double v) {
    if (!std::isfinite(v))
        return 0;
    return int(std::clamp(roundHalfUp(v), -1e6, 1e6));
}

// The rectangular RMS-scaled phasor series of a source (slidingDFT).
struct Rect {
    std::vector<double>* re;
    std::vector<double>* im;
};

class Workspace {
public:
    Workspace(ComputeScratch* scratch, size_t n) : m_scratch(scratch ? scratch : &m_own), m_n(n) {}
    std::vector<double>& next() { return m_scratch->buffer(m_used++, m_n); }
    Rect dft(std::span<const double> x, std::span<const double> t, double f) {
        Rect r{&next(), &next()};
        slidingDFTRectangular(x, t, f, *r.re, *r.im);
        return r;
    }

private:
    ComputeScratch m_own;
    ComputeScratch* m_scratch;
    size_t m_n;
    size_t m_used = 0;
};

inline double modSq(double re, double im) {
    return re * re + im * im;
}

// The smallest s with √s ≥ r: comparing a square with it is comparing the
// root with r, without taking the root.
double smallestSquareWithRootAtLeast(double r) {
    double s = r * r;
    while (std::sqrt(s) >= r)
        s = std::nextafter(s, 0.0);
    while (std::sqrt(s) < r)
        s = std::nextafter(s, 1.0);
    return s;
}

// ---- trailing windows (rules 8–10) -----------------------------------------
// Window of sample r: l advanced while l < r and t[l] < t[r] − T; samples l..r.

// Mean-removed one-window DFT sums over the trailing window, for NH orders
// whose cos/sin come a block at a time from `fill(kb, ke, c, s)` (c[j·B + i],
// s[j·B + i] of order j at sample kb + i, B = PhaseSweep::kBlock). Each
// sample's terms (x, per order x·cos, x·sin, cos, sin, and 1 + |x|) are kept
// in a ring, added when the sample enters and subtracted when it leaves; the
// sums are recomputed exactly when the rounding could exceed 1e-11 of the
// window's scale (Σ(1 + |x|)) and after a non-finite value has left. A
// non-finite value in the window gives NaN. visit(r, d, sums, c, s) with
// sums = {Σx, then per order Σx·c, Σx·s, Σc, Σs} and c[j·B], s[j·B] the
// order-j cos/sin at r; skipped(r) for short windows.
template <int NH, class Fill, class Visit, class Skip>
void forEachTrailingSpectrum(std::span<const double> x, std::span<const double> t, double T,
                             Fill&& fill, Visit&& visit, Skip&& skipped) {
    constexpr int K = 2 + 4 * NH;
    constexpr int SCALE = K - 1;
    constexpr size_t B = detail::PhaseSweep::kBlock;
    const size_t n = std::min(x.size(), t.size());
    detail::SampleRing<K> ring;
    double sums[K] = {};
    double peak = 0, ops = 0;
    size_t badMark = 0;  // one past the newest non-finite sample (0: none)
    size_t anchor = 0;   // samples from here on entered after the last exact summation
    size_t l = 0;
    const double minSpan = 0.8 * T;
    double cs[NH * B], sn[NH * B];
    for (size_t kb = 0; kb < n; kb += B) {
        const size_t ke = std::min(kb + B, n);
        fill(kb, ke, cs, sn);
        ring.reserveSpan(l, ke - 1);
        for (size_t k = kb; k < ke; ++k) {
            const double v = x[k];
            double* slot = ring.slot(k);
            slot[0] = v;
            for (int j = 0; j < NH; ++j) {
                const double c = cs[size_t(j) * B + (k - kb)], sv = sn[size_t(j) * B + (k - kb)];
                slot[1 + 4 * j] = v * c;
                slot[2 + 4 * j] = v * sv;
                slot[3 + 4 * j] = c;
                slot[4 + 4 * j] = sv;
            }
            slot[SCALE] = 1 + std::fabs(v);
        }
        for (size_t r = kb; r < ke; ++r) {
            const double* in = ring.slot(r);
            for (int j = 0; j < K; ++j)
                sums[j] += in[j];
            if (!(in[SCALE] <= DBL_MAX)) [[unlikely]]
                badMark = r + 1;
            peak = std::max(peak, sums[SCALE]);
            ops += 1;
            const double limit = t[r] - T;
            while (l < r && t[l] < limit) {
                const double* out = ring.slot(l);
                for (int j = 0; j < K; ++j)
                    sums[j] -= out[j];
                ops += 1;
                ++l;
            }
            const size_t d = r - l + 1;
            if (d < 4 || t[r] - t[l] < minSpan) {
                skipped(r);
                continue;
            }
            const double* cr = cs + (r - kb);
            const double* sr = sn + (r - kb);
            if (badMark > l) {
                double nanSums[K];
                for (int j = 0; j < K; ++j)
                    nanSums[j] = NaN;
                visit(r, d, nanSums, cr, sr);
                continue;
            }
            if (badMark > anchor || ops * DBL_EPSILON * peak > 1e-11 * sums[SCALE] ||
                !(sums[SCALE] >= 0)) {
                for (int j = 0; j < K; ++j)
                    sums[j] = 0;
                for (size_t k = l; k <= r; ++k) {
                    const double* term = ring.slot(k);
                    for (int j = 0; j < K; ++j)
                        sums[j] += term[j];
                }
                peak = sums[SCALE];
                ops = 0;
                anchor = r + 1;
            }
            visit(r, d, sums, cr, sr);
        }
    }
}

// Rule 8, "envelope": √(Σx²/d) over the trailing window (≥ 2 samples, span rule).
void envelope(std::span<const double> x, std::span<const double> t, double f,
              std::vector<double>& out) {
    detail::WindowSum sum;
    const double T = 1000.0 / f, minSpan = 0.8 * T;
    const size_t n = out.size();
    size_t l = 0;
    double peak = 0, ops = 0;
    for (size_t r = 0; r < n; ++r) {
        sum.add(x[r] * x[r]);
        peak = std::max(peak, sum.value());
        ops += 1;
        while (l < r && t[l] < t[r] - T) {
            sum.remove(x[l] * x[l]);
            ops += 1;
            ++l;
        }
        const size_t d = r - l + 1;
        if (d < 2 || t[r] - t[l] < minSpan) {
            out[r] = 0;
            continue;
        }
        if (sum.allFinite() &&
            (ops * DBL_EPSILON * peak > 1e-11 * sum.value() || !(sum.value() >= 0))) {
            sum.resetFinite();
            for (size_t k = l; k <= r; ++k)
                sum.addFinite(x[k] * x[k]);
            peak = sum.value();
            ops = 0;
        }
        out[r] = std::sqrt(sum.value() / double(d));
    }
}

// Rule 8, "adjusted_envelope": largest |x| over the trailing window (≥ 2
// samples, no span rule), by a monotonic queue.
void adjustedEnvelope(std::span<const double> x, std::span<const double> t, double f,
                      std::vector<double>& out) {
    const double T = 1000.0 / f;
    const size_t n = out.size();
    std::deque<size_t> q;  // indices with decreasing |x|
    long nanCount = 0;
    size_t l = 0;
    for (size_t r = 0; r < n; ++r) {
        const double a = std::fabs(x[r]);
        if (std::isnan(a)) {
            ++nanCount;
        } else {
            while (!q.empty() && std::fabs(x[q.back()]) <= a)
                q.pop_back();
            q.push_back(r);
        }
        while (l < r && t[l] < t[r] - T) {
            if (std::isnan(x[l]))
                --nanCount;
            if (!q.empty() && q.front() == l)
                q.pop_front();
            ++l;
        }
        if (r - l + 1 < 2) {
            out[r] = 0;
            continue;
        }
        out[r] = nanCount > 0 ? NaN : std::fabs(x[q.front()]);
    }
}

// Rule 9 "ct_saturation": H2/H1 × 100 of the mean-removed window DFT.
void ctSaturation(std::span<const double> x, std::span<const double> t, double f,
                  std::vector<double>& out) {
    constexpr size_t B = detail::PhaseSweep::kBlock;
    const size_t n = out.size();
    detail::PhaseSweep sweep(t.first(n), 2 * PI * f);
    size_t lastD = 0;
    double g = 0, invD = 0;
    // The smallest p1 whose RMS magnitude √p1/√2 is above 1e-9.
    auto h1Above = [](double p) { return std::sqrt(p) * (1 / SQRT2) > 1e-9; };
    double minP1 = 2e-18;
    while (h1Above(minP1))
        minP1 = std::nextafter(minP1, 0.0);
    while (!h1Above(minP1))
        minP1 = std::nextafter(minP1, 1.0);
    forEachTrailingSpectrum<2>(
        x, t.first(n), 1000.0 / f,
        [&](size_t kb, size_t ke, double* c, double* s) {
            sweep.fill(kb, ke, c, s);
            for (size_t i = 0; i < ke - kb; ++i) {  // cos/sin of 2ωt
                c[B + i] = c[i] * c[i] - s[i] * s[i];
                s[B + i] = 2 * s[i] * c[i];
            }
        },
        [&](size_t r, size_t d, const double* S, const double*, const double*)
            __attribute__((always_inline)) {
                if (d != lastD) {
                    lastD = d;
                    g = 2 / double(d);
                    invD = 1 / double(d);
                }
                const double m = S[0] * invD;
                const double C1 = g * (S[1] - m * S[3]), S1 = g * (S[2] - m * S[4]);
                const double C2 = g * (S[5] - m * S[7]), S2 = g * (S[6] - m * S[8]);
                const double p1 = C1 * C1 + S1 * S1, p2 = C2 * C2 + S2 * S2;
                // H2/H1 = √(p2/p1) (the √2 of the RMS scaling cancels), and
                // H1 > 1e-9 is p1 ≥ minP1: one root and one division per sample
                if (std::isnan(p1) || std::isnan(p2))
                    out[r] = NaN;
                else
                    out[r] = p1 >= minP1 ? std::sqrt(p2 / p1) * 100 : 0;
            },
        [&](size_t r) { out[r] = 0; });
}

// Rule 10 "harmonic_extraction": order h over the fundamental's window.
void harmonicExtraction(std::span<const double> x, std::span<const double> t, double f, int h,
                        bool envelopeMode, std::vector<double>& out) {
    const size_t n = out.size();
    detail::PhaseSweep sweep(t.first(n), 2 * PI * f * h);
    size_t lastD = 0;
    double g = 0, invD = 0;
    forEachTrailingSpectrum<1>(
        x, t.first(n), 1000.0 / f,
        [&](size_t kb, size_t ke, double* c, double* s) { sweep.fill(kb, ke, c, s); },
        [&](size_t r, size_t d, const double* S, const double* c, const double* s) {
            if (d != lastD) {
                lastD = d;
                g = 2 / double(d);
                invD = 1 / double(d);
            }
            const double m = S[0] * invD;
            const double C = g * (S[1] - m * S[3]);
            const double Sn = g * (S[2] - m * S[4]);
            // at the sample's own time: cos/sin of hωt at r
            out[r] = envelopeMode ? std::sqrt(C * C + Sn * Sn) : C * c[0] + Sn * s[0];
        },
        [&](size_t r) { out[r] = 0; });
}

// ---- half-cycle blocks (rules 12, 13) --------------------------------------

struct HalfCycleBlock {
    size_t first = 0, last = 0;
    double mid = 0, max = 0, min = 0;
};

std::vector<HalfCycleBlock> halfCycleBlocks(std::span<const double> x, std::span<const double> t,
                                            double f) {
    std::vector<HalfCycleBlock> blocks;
    const size_t n = std::min(x.size(), t.size());
    const double half = 1000.0 / f / 2;
    size_t l = 0;
    while (l + 1 < n) {
        size_t o = l + 1;
        while (o < n - 1 && t[o] < t[l] + half)
            ++o;
        HalfCycleBlock b;
        b.first = l;
        b.last = o;
        b.mid = (t[l] + t[o]) / 2;
        double mx = -std::numeric_limits<double>::infinity(),
               mn = std::numeric_limits<double>::infinity();
        bool nan = false;
        for (size_t k = l; k <= o; ++k) {
            if (std::isnan(x[k]))
                nan = true;
            mx = std::max(mx, x[k]);
            mn = std::min(mn, x[k]);
        }
        b.max = nan ? NaN : mx;
        b.min = nan ? NaN : mn;
        blocks.push_back(b);
        l = o + 1;
    }
    return blocks;
}

// X/R from the least-squares slope of ln(dc) over blocks[from..to].
double xrFit(const std::vector<HalfCycleBlock>& blocks, size_t from, size_t to, double f) {
    double n = 0, su = 0, sy = 0, suu = 0, suy = 0;
    double firstMid = 0;
    bool haveFirst = false;
    for (size_t j = from; j <= to; ++j) {
        const double dc = std::fabs((blocks[j].max + blocks[j].min) / 2);
        if (!(dc > 0.01))
            continue;
        if (!haveFirst) {
            firstMid = blocks[j].mid;
            haveFirst = true;
        }
        const double u = blocks[j].mid - firstMid, y = std::log(dc);
        n += 1;
        su += u;
        sy += y;
        suu += u * u;
        suy += u * y;
    }
    if (n < 2)
        return 0;
    const double den = n * suu - su * su;
    if (!(std::fabs(den) > 1e-12))
        return 0;
    const double slope = (n * suy - su * sy) / den;
    if (!(slope < -1e-6))
        return 0;
    const double xr = (-1 / slope / 1000) * 2 * PI * f;
    if (!std::isfinite(xr) || xr < 0 || xr > 100)
        return 0;
    return xr;
}

void xrRatio(std::span<const double> x, std::span<const double> t, double f,
             const ComputeOptions& options, std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    const std::vector<HalfCycleBlock> blocks = halfCycleBlocks(x, t, f);
    if (blocks.empty())
        return;
    auto dcOf = [&](size_t j) { return std::fabs((blocks[j].max + blocks[j].min) / 2); };
    // Per-block fits from the largest-dc block of [from, to] to `to`.
    // Blocks holding NaN are left out of the choice and of the fits.
    auto process = [&](size_t from, size_t to) {
        size_t best = to + 1;
        for (size_t j = from; j <= to; ++j)
            if (!std::isnan(dcOf(j)) && (best > to || dcOf(j) > dcOf(best)))
                best = j;
        if (best > to)
            return;
        const double p2p = blocks[best].max - blocks[best].min;
        if (dcOf(best) < 0.05 * p2p || to - best + 1 < 4)
            return;
        for (size_t j = best; j <= to; ++j) {
            const double v = xrFit(blocks, best, j, f);
            for (size_t k = blocks[j].first; k <= blocks[j].last; ++k)
                out[k] = v;
        }
    };
    std::vector<FaultEvent> events;
    if (options.detectChannelFaultEvents)
        events = options.detectChannelFaultEvents(x, t, f);
    if (events.empty()) {
        process(0, blocks.size() - 1);
        return;
    }
    const double lastTime = t[std::min(x.size(), t.size()) - 1];
    for (const FaultEvent& e : events) {
        const double end = e.clearanceMs == -1 ? lastTime : e.clearanceMs;
        std::vector<size_t> inside;
        for (size_t j = 0; j < blocks.size(); ++j)
            if (blocks[j].mid >= e.inceptionMs && blocks[j].mid <= end)
                inside.push_back(j);
        if (inside.size() < 4)
            continue;
        process(inside.front(), inside.back());
    }
}

// ---- frequency (rules 6, 7) -------------------------------------------------

size_t powerOfTwoAtLeast(size_t v) {
    size_t p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// "frequency": f everywhere, then from sample 2P on the rate of change of the
// unwrapped slidingDFT angle over P samples, limited to 0.5 f … 1.5 f.
// The series is produced in one pass and handed over a run at a time:
// sink(first, count, F) with F[0..count) the values of samples first.. (the
// runs cover 0..n−1 in order). Only the last P samples' phasor state is kept.
template <class Sink>
void frequencyStream(std::span<const double> x, std::span<const double> t, double f, size_t n,
                     Sink&& sink) {
    constexpr size_t B = detail::PhaseSweep::kBlock;
    double Fb[B + 1];
    if (n < 4) {
        for (size_t k = 0; k < n; ++k)
            Fb[k] = f;
        sink(0, n, static_cast<const double*>(Fb));
        return;
    }
    const size_t P = size_t(samplesPerCycle(t.first(n), f));
    // Per sample: rms² (compared with 1e-12 instead of rms with 1e-6), the
    // unwrapped angle and the number of non-finite angle steps so far; kept
    // in rings long enough to reach back P samples from any sample of a run.
    // (with P ≥ n no sample reaches back P samples, so n bounds the rings)
    const size_t mask = powerOfTwoAtLeast(std::min(P, n) + 2 * (B + 1)) - 1;
    std::vector<double> rms2(mask + 1), unwrapped(mask + 1), bad(mask + 1);
    double re[B + 1], im[B + 1], angles[B + 1];
    size_t runStart = 0;
    double prevAngle = 0, acc = 0, badCount = 0;
    double lastDt = std::numeric_limits<double>::quiet_NaN(), perRad = 0;
    const double* tt = t.data();
    detail::forEachSlidingDft(
        x.first(n), t.first(n), f,
        [&](size_t k, double scale, double H, double D) __attribute__((always_inline)) {
            re[k - runStart] = H * scale;
            im[k - runStart] = -D * scale;
        },
        [&](size_t k) { re[k - runStart] = im[k - runStart] = 0; },
        [&](size_t from, size_t end) {
            const size_t len = end - from;
            detail::atan2Span(im, re, angles, len);
            for (size_t i = 0; i < len; ++i) {
                const size_t k = from + i;
                const double angle = angles[i];
                if (k == 0) {
                    acc = angle;
                    if (!std::isfinite(angle))
                        badCount += 1;
                } else {
                    double d = angle - prevAngle;
                    if (!std::isfinite(d)) [[unlikely]] {
                        badCount += 1;
                        d = 0;
                    } else if (d > PI) {
                        d -= 2 * PI;
                    } else if (d < -PI) {
                        d += 2 * PI;
                    }
                    acc += d;
                }
                prevAngle = angle;
                rms2[k & mask] = re[i] * re[i] + im[i] * im[i];
                unwrapped[k & mask] = acc;
                bad[k & mask] = badCount;
            }
            for (size_t i = 0; i < len; ++i) {
                const size_t e = from + i;
                Fb[i] = f;
                if (e < 2 * P)
                    continue;
                const size_t ie = e & mask, ib = (e - P) & mask;
                const double rmsE = rms2[ie], rmsB = rms2[ib];
                if (std::isnan(rmsE) || std::isnan(rmsB) || bad[ie] != bad[ib]) {
                    Fb[i] = NaN;
                    continue;
                }
                const double dt = (tt[e] - tt[e - P]) / 1000;
                if (dt != lastDt) {  // the span is the same for most samples
                    lastDt = dt;
                    perRad = 1 / (2 * PI * dt);
                }
                if (dt > 0 && rmsE > 1e-12 && rmsB > 1e-12)
                    Fb[i] =
                        std::clamp(f + (unwrapped[ie] - unwrapped[ib]) * perRad, 0.5 * f, 1.5 * f);
            }
            sink(from, len, static_cast<const double*>(Fb));
            runStart = end;
        });
}

void frequencySeries(std::span<const double> x, std::span<const double> t, double f,
                     std::vector<double>& out) {
    frequencyStream(x, t, f, out.size(), [&](size_t first, size_t count, const double* F) {
        std::copy(F, F + count, out.begin() + std::ptrdiff_t(first));
    });
}

// "rocof": mean of the raw slopes (F[e] − F[e−P]) / Δt over the last
// min(e + 1, 3P) samples, limited to ± the clamp when it is above 0. F is
// consumed as it is produced; only its last P values are kept.
void rocofSeries(std::span<const double> x, std::span<const double> t, double f, double clamp,
                 std::vector<double>& out) {
    const size_t n = out.size();
    if (n < 10) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    const size_t P = size_t(samplesPerCycle(t.first(n), f));
    const size_t W = 3 * P;
    const size_t fMask = powerOfTwoAtLeast(std::min(P, n) + 1) - 1;
    std::vector<double> F(fMask + 1);
    // The raw slopes of the last W samples, in a ring (W ≤ 3N).
    const size_t mask = powerOfTwoAtLeast(std::min(W, 3 * n) + 1) - 1;
    std::vector<double> raw(mask + 1, 0.0);
    // Running sum of the finite slopes; one past the newest NaN, +∞ and −∞
    // slope (0: none), so the window's sum is NaN, ±∞ or the finite sum
    // exactly as a direct left-to-right sum would be.
    double sum = 0;
    size_t nanMark = 0, posMark = 0, negMark = 0;
    double ops = 0;  // exact re-summation every 4096 updates
    size_t lastCount = 0;
    double perCount = 0;
    double lastDt = NaN, perDt = 0;
    const double* tt = t.data();
    frequencyStream(x, t, f, n, [&](size_t e0, size_t len, const double* Fr) {
        for (size_t j = 0; j < len; ++j) {
            const size_t e = e0 + j;
            F[e & fMask] = Fr[j];
            double slope = 0;
            if (e >= P) {
                const double dt = (tt[e] - tt[e - P]) / 1000;
                if (dt != lastDt) {  // the span is the same for most samples
                    lastDt = dt;
                    perDt = 1 / dt;
                }
                if (dt > 0)
                    slope = (Fr[j] - F[(e - P) & fMask]) * perDt;
                else if (std::isnan(dt))
                    slope = NaN;
            }
            raw[e & mask] = slope;
            const bool finite = std::fabs(slope) <= DBL_MAX;
            sum += finite ? slope : 0.0;
            if (!finite) [[unlikely]] {
                size_t& mark = std::isnan(slope) ? nanMark : slope > 0 ? posMark : negMark;
                mark = e + 1;
            }
            ops += 1;
            if (e >= W) {
                const double old = raw[(e - W) & mask];
                sum -= std::fabs(old) <= DBL_MAX ? old : 0.0;
                ops += 1;
            }
            const size_t count = std::min(e + 1, W);
            const size_t first = e + 1 - count;  // the window is first..e
            if (count != lastCount) {
                lastCount = count;
                perCount = 1 / double(count);
            }
            double v;
            if (std::max(nanMark, std::max(posMark, negMark)) <= first) [[likely]] {
                if (ops >= 4096) {
                    sum = 0;
                    for (size_t k = first; k <= e; ++k)
                        sum += raw[k & mask];
                    ops = 0;
                }
                v = sum * perCount;
            } else if (nanMark > first || (posMark > first && negMark > first)) {
                v = NaN;
            } else {
                v = posMark > first ? std::numeric_limits<double>::infinity()
                                    : -std::numeric_limits<double>::infinity();
            }
            if (clamp > 0 && !std::isnan(v))
                v = std::clamp(v, -clamp, clamp);
            out[e] = v;
        }
    });
}

}  // namespace

std::vector<double>& ComputeScratch::buffer(size_t index, size_t size) {
    if (buffers.size() <= index)
        buffers.resize(index + 1);
    buffers[index].resize(size);
    return buffers[index];
}

int samplesPerCycle(std::span<const double> t, double f) {
    const size_t n = t.size();
    if (n < 2)
        return 4;
    const double spacing = (t[n - 1] - t[0]) / double(n - 1);
    const double p = roundHalfUp(1000.0 / (f * spacing));
    if (!std::isfinite(p))
        return 4;
    return int(std::max(4.0, std::min(p, 1e9)));
}

double ForwardInterpolator::at(double time) {
    const size_t n = std::min(m_x.size(), m_t.size());
    if (n == 0)
        return NaN;
    if (time <= m_t[0])
        return m_x[0];
    if (time >= m_t[n - 1])
        return m_x[n - 1];
    if (m_pos >= n - 1 || m_t[m_pos] > time)
        m_pos = 0;
    while (m_pos + 1 < n && m_t[m_pos + 1] <= time)
        ++m_pos;
    const size_t lo = m_pos, hi = lo + 1;
    if (m_t[lo] == time || m_t[hi] == m_t[lo])
        return m_x[lo];
    return m_x[lo] + (m_x[hi] - m_x[lo]) * (time - m_t[lo]) / (m_t[hi] - m_t[lo]);
}

namespace {

// Rule 2: the time-domain sequence templates.
void sequenceTimeDomain(std::string_view type, const Sources& src, std::span<const double> t,
                        double f, std::vector<double>& out) {
    const size_t n = out.size();
    const auto A = src[0], B = src[1], C = src[2];
    if (type == "zero_sequence") {
        for (size_t k = 0; k < n; ++k)
            out[k] = (A[k] + B[k] + C[k]) / 3;
        return;
    }
    const double T = 1000.0 / f;
    const double sign = type == "positive_sequence_td" ? 1.0 : -1.0;
    ForwardInterpolator b(B, t), c(C, t);
    for (size_t k = 0; k < n; ++k)
        out[k] = (A[k] + b.at(t[k] + sign * T / 3) + c.at(t[k] + sign * 2 * T / 3)) / 3;
}

// Rule 3: the DFT sequence templates, as the waveform √2·(re·cos ωt − im·sin ωt).
void sequenceDft(std::string_view type, const Sources& src, std::span<const double> t, double f,
                 Workspace& ws, std::vector<double>& out) {
    const size_t n = out.size();
    const Rect A = ws.dft(src[0], t, f), B = ws.dft(src[1], t, f), C = ws.dft(src[2], t, f);
    const double ar = std::cos(2 * PI / 3), ai = std::sin(2 * PI / 3);
    const double a2r = std::cos(4 * PI / 3), a2i = std::sin(4 * PI / 3);
    // Coefficients of B and C: zero (1, 1), positive (a, a²), negative (a², a).
    double br = 1, bi = 0, cr = 1, ci = 0;
    if (type == "positive_sequence_td") {
        br = ar, bi = ai, cr = a2r, ci = a2i;
    } else if (type == "negative_sequence_td") {
        br = a2r, bi = a2i, cr = ar, ci = ai;
    }
    detail::PhaseSweep sweep(t.first(n), 2 * PI * f);
    for (size_t k = 0; k < n; ++k) {
        const double bRe = (*B.re)[k], bIm = (*B.im)[k], cRe = (*C.re)[k], cIm = (*C.im)[k];
        const double re = ((*A.re)[k] + (br * bRe - bi * bIm) + (cr * cRe - ci * cIm)) / 3;
        const double im = ((*A.im)[k] + (br * bIm + bi * bRe) + (cr * cIm + ci * cRe)) / 3;
        double cs, sn;
        sweep.at(k, cs, sn);
        out[k] = SQRT2 * (re * cs - im * sn);
    }
}

// Rules 4, 5, 17–19 on the phasor series of two sources.
void twoPhasorTemplate(std::string_view type, const Sources& src, std::span<const double> t,
                       double f, const Params& params, Workspace& ws, std::vector<double>& out) {
    const size_t n = out.size();
    const Rect X = ws.dft(src[0], t, f), Y = ws.dft(src[1], t, f);
    const double* xr = X.re->data();
    const double* xi = X.im->data();
    const double* yr = Y.re->data();
    const double* yi = Y.im->data();
    if (type == "active_power" || type == "zero_seq_active_power_2ch") {
        // V.rms·I.rms·cos(∠V − ∠I) = Re(V·conj(I))
        const bool threshold = type == "zero_seq_active_power_2ch";
        for (size_t k = 0; k < n; ++k) {
            const double p = xr[k] * yr[k] + xi[k] * yi[k];
            if (threshold) {
                const double v = modSq(xr[k], xi[k]), i = modSq(yr[k], yi[k]);
                if (std::isnan(v) || std::isnan(i))
                    out[k] = NaN;
                else
                    out[k] = (v >= 1e-18 && i >= 1e-18) ? p : 0;
            } else {
                out[k] = p;
            }
        }
    } else if (type == "reactive_power") {
        for (size_t k = 0; k < n; ++k)
            out[k] = xi[k] * yr[k] - xr[k] * yi[k];  // Im(V·conj(I))
    } else if (type == "apparent_power") {
        for (size_t k = 0; k < n; ++k)
            out[k] = std::sqrt(modSq(xr[k], xi[k])) * std::sqrt(modSq(yr[k], yi[k]));
    } else if (type == "power_factor") {
        for (size_t k = 0; k < n; ++k) {
            const double v = std::sqrt(modSq(xr[k], xi[k])), i = std::sqrt(modSq(yr[k], yi[k]));
            if (std::isnan(v) || std::isnan(i))
                out[k] = NaN;
            else
                out[k] = (v > 0 && i > 0) ? (xr[k] * yr[k] + xi[k] * yi[k]) / (v * i) : 0;
        }
    } else if (type == "fault_impedance" || type == "impedance_r" || type == "impedance_x" ||
               type == "distance_to_fault") {
        const int which = type == "impedance_r" ? 1 : type == "impedance_x" ? 2 : 0;
        double divisor = 1;
        if (type == "distance_to_fault") {
            divisor = param(params, "zPerKm", 0.4);
            if (!(divisor > 0)) {
                std::fill(out.begin(), out.end(), 0.0);
                return;
            }
        }
        for (size_t k = 0; k < n; ++k) {
            const double i2 = modSq(yr[k], yi[k]);
            if (i2 < 1e-18) {
                out[k] = 0;
                continue;
            }
            const double R = (xr[k] * yr[k] + xi[k] * yi[k]) / i2;
            const double X = (xi[k] * yr[k] - xr[k] * yi[k]) / i2;
            out[k] = which == 1 ? R : which == 2 ? X : std::sqrt(R * R + X * X) / divisor;
        }
    } else if (type == "directional_angle") {
        // slot 1 = I (x), slot 2 = V (y). ∠I − ∠V brought into (−180, 180] is
        // the argument of I·conj(V): one arctangent per sample, a run at a time.
        constexpr size_t RUN = 256;
        double pr[RUN], pi[RUN], ang[RUN];
        const double minSq = smallestSquareWithRootAtLeast(1e-9);
        for (size_t k0 = 0; k0 < n; k0 += RUN) {
            const size_t len = std::min(RUN, n - k0);
            for (size_t j = 0; j < len; ++j) {
                const size_t k = k0 + j;
                pr[j] = xr[k] * yr[k] + xi[k] * yi[k];
                pi[j] = xi[k] * yr[k] - xr[k] * yi[k];
            }
            detail::atan2Span(pi, pr, ang, len);
            for (size_t j = 0; j < len; ++j) {
                const size_t k = k0 + j;
                const double i = modSq(xr[k], xi[k]), v = modSq(yr[k], yi[k]);
                const double deg = normalizeAngleDeg(ang[j] * (180 / PI));
                out[k] = (i >= minSq && v >= minSq) ? deg : 0.0;
                if (std::isnan(i) || std::isnan(v))
                    out[k] = NaN;
            }
        }
    } else if (type == "directional_torque") {
        const double rca = param(params, "rca", 30) * PI / 180;
        const double cr = std::cos(rca), sr = std::sin(rca);
        double M = 0;
        for (size_t k = 0; k < n; ++k) {
            const double prod = std::sqrt(modSq(xr[k], xi[k])) * std::sqrt(modSq(yr[k], yi[k]));
            if (prod > M)
                M = prod;
        }
        if (!(M > 1e-9))
            M = 1;
        for (size_t k = 0; k < n; ++k) {
            const double i = std::sqrt(modSq(xr[k], xi[k])), v = std::sqrt(modSq(yr[k], yi[k]));
            if (std::isnan(i) || std::isnan(v)) {
                out[k] = NaN;
            } else if (i >= 1e-9 && v >= 1e-9) {
                // |V||I|·cos(∠I − ∠V − rca) = Re(I·conj(V)·e^{−j·rca})
                const double pr = xr[k] * yr[k] + xi[k] * yi[k];
                const double pi = xi[k] * yr[k] - xr[k] * yi[k];
                out[k] = (pr * cr + pi * sr) / M;
            } else {
                out[k] = 0;
            }
        }
    }
}

void zeroSeqActivePower(const Sources& src, std::span<const double> t, double f, Workspace& ws,
                        std::vector<double>& out) {
    const size_t n = out.size();
    Rect r[6];
    for (int j = 0; j < 6; ++j)
        r[j] = ws.dft(src[size_t(j)], t, f);
    for (size_t k = 0; k < n; ++k) {
        const double vr = ((*r[0].re)[k] + (*r[1].re)[k] + (*r[2].re)[k]) / 3;
        const double vi = ((*r[0].im)[k] + (*r[1].im)[k] + (*r[2].im)[k]) / 3;
        const double ir = ((*r[3].re)[k] + (*r[4].re)[k] + (*r[5].re)[k]) / 3;
        const double ii = ((*r[3].im)[k] + (*r[4].im)[k] + (*r[5].im)[k]) / 3;
        const double v = std::sqrt(modSq(vr, vi)), i = std::sqrt(modSq(ir, ii));
        if (std::isnan(v) || std::isnan(i))
            out[k] = NaN;
        else
            out[k] = (v >= 1e-9 && i >= 1e-9) ? vr * ir + vi * ii : 0;
    }
}

double ctRatio(const Params& params, size_t slot) {
    const double p = param(params, "ctP_" + std::to_string(slot), 1);
    const double s = param(params, "ctS_" + std::to_string(slot), 1);
    return s > 0 ? p / s : 1;
}

// Rule 11.
void superimposed(std::span<const double> x, std::span<const double> t, double f,
                  double delayCycles, std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    const double D = 1000.0 / f * delayCycles;
    size_t j = 0;
    for (size_t r = 1; r < n; ++r) {
        const double target = t[r] - D;
        if (target < t[0])
            continue;
        while (j + 1 <= r - 1 && t[j + 1] <= target)
            ++j;
        double delayed;
        if (t[j] == target || t[j + 1] == t[j])
            delayed = x[j];
        else
            delayed = x[j] + (x[j + 1] - x[j]) * (target - t[j]) / (t[j + 1] - t[j]);
        out[r] = x[r] - delayed;
    }
}

void dcOffset(std::span<const double> x, std::span<const double> t, double f,
              std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    for (const HalfCycleBlock& b : halfCycleBlocks(x, t, f))
        for (size_t k = b.first; k <= b.last; ++k)
            out[k] = (b.max + b.min) / 2;
}

void integralI2t(std::span<const double> x, std::span<const double> t, std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    if (n < 2)
        return;
    double acc = 0;
    for (size_t k = 1; k < n; ++k) {
        acc += (x[k - 1] * x[k - 1] + x[k] * x[k]) / 2 * (t[k] - t[k - 1]) / 1000;
        out[k] = acc;
    }
}

void derivative(std::span<const double> x, std::span<const double> t, std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    if (n < 2)
        return;
    auto slope = [&](size_t a, size_t b) {
        const double dt = (t[b] - t[a]) / 1000;
        return dt > 0 ? (x[b] - x[a]) / dt : (std::isnan(dt) ? NaN : 0.0);
    };
    out[0] = slope(0, 1);
    out[n - 1] = slope(n - 2, n - 1);
    for (size_t k = 1; k + 1 < n; ++k)
        out[k] = slope(k - 1, k + 1);
}

void windowedSlope(std::span<const double> x, std::span<const double> t, double windowMs,
                   std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    const double w = std::max(0.1, windowMs);
    size_t l = 0;
    for (size_t k = 0; k < n; ++k) {
        if (t[k] - t[0] < w)
            continue;
        while (l < k && t[l] < t[k] - w)
            ++l;
        if (l >= k)
            continue;
        const double dt = (t[k] - t[l]) / 1000;
        if (dt > 0)
            out[k] = (x[k] - x[l]) / dt;
    }
}

bool setsEverySample(std::string_view type) {
    static constexpr std::string_view ALL[] = {"frequency",          "rocof",
                                               "ct_saturation",      "harmonic_extraction",
                                               "envelope",           "active_power",
                                               "reactive_power",     "apparent_power",
                                               "power_factor",       "fault_impedance",
                                               "impedance_r",        "impedance_x",
                                               "distance_to_fault",  "directional_angle",
                                               "directional_torque", "zero_seq_active_power_2ch"};
    return std::find(std::begin(ALL), std::end(ALL), type) != std::end(ALL);
}

size_t requiredSources(std::string_view type) {
    if (const ComputedSignalTemplate* tpl = findComputedSignalTemplate(type))
        return size_t(tpl->minChannelSlots.value_or(tpl->channelSlots));
    return 0;
}

}  // namespace

void computeSignalData(std::string_view type, const Sources& sourcesIn, std::span<const double> t,
                       double f, const Params& params, const ComputeOptions& options,
                       std::vector<double>& out, ComputeScratch* scratch) {
    const size_t n = t.size();
    // Templates that set every sample themselves skip the zero fill, a whole
    // extra pass over the output.
    if (setsEverySample(type))
        out.resize(n);
    else
        out.assign(n, 0.0);
    if (!findComputedSignalTemplate(type))
        return;  // rule 21
    requireSources(type, sourcesIn, requiredSources(type));
    // Sources shorter than the time stamps read as NaN beyond their end.
    std::vector<std::vector<double>> padded;
    Sources sources = sourcesIn;
    for (auto& s : sources)
        if (s.size() < n) {
            padded.emplace_back(s.begin(), s.end());
            padded.back().resize(n, NaN);
            s = padded.back();
        } else {
            s = s.first(n);
        }
    Workspace ws(scratch, n);
    const int mode = integerParam(param(params, "outputMode", 0));
    const auto x = sources.empty() ? std::span<const double>() : sources[0];

    if (type == "reverse_polarity") {
        for (size_t k = 0; k < n; ++k)
            out[k] = -x[k];
    } else if (type == "absolute_value") {
        for (size_t k = 0; k < n; ++k)
            out[k] = std::fabs(x[k]);
    } else if (type == "multiply_constant") {
        const double factor = param(params, "factor", 1);
        for (size_t k = 0; k < n; ++k)
            out[k] = x[k] * factor;
    } else if (type == "subtraction") {
        for (size_t k = 0; k < n; ++k)
            out[k] = sources[0][k] - sources[1][k];
    } else if (type == "residual_3i0" || type == "residual_voltage" || type == "residual_current" ||
               type == "addition_n") {
        for (size_t k = 0; k < n; ++k) {
            double sum = sources[0][k];
            for (size_t j = 1; j < sources.size(); ++j)
                sum += sources[j][k];
            out[k] = sum;
        }
    } else if (type == "positive_sequence_td" || type == "negative_sequence_td" ||
               type == "zero_sequence") {
        if (mode == 1)
            sequenceDft(type, sources, t, f, ws, out);
        else
            sequenceTimeDomain(type, sources, t, f, out);
    } else if (type == "active_power" && mode == 1) {
        for (size_t k = 0; k < n; ++k)
            out[k] = sources[0][k] * sources[1][k];
    } else if (type == "active_power" || type == "reactive_power" || type == "apparent_power" ||
               type == "power_factor" || type == "fault_impedance" || type == "impedance_r" ||
               type == "impedance_x" || type == "distance_to_fault" ||
               type == "directional_angle" || type == "directional_torque" ||
               type == "zero_seq_active_power_2ch") {
        twoPhasorTemplate(type, sources, t, f, params, ws, out);
    } else if (type == "frequency") {
        frequencySeries(x, t, f, out);
    } else if (type == "rocof") {
        rocofSeries(x, t, f, param(params, "rocofClampHzPerSec", 10), out);
    } else if (type == "envelope") {
        envelope(x, t, f, out);
    } else if (type == "adjusted_envelope") {
        adjustedEnvelope(x, t, f, out);
    } else if (type == "ct_saturation") {
        ctSaturation(x, t, f, out);
    } else if (type == "harmonic_extraction") {
        const int h = std::max(1, integerParam(param(params, "harmonic", 2)));
        harmonicExtraction(x, t, f, h, mode == 1, out);
    } else if (type == "superimposed_delta_prot") {
        superimposed(x, t, f, param(params, "delayCycles", 1), out);
    } else if (type == "dc_offset") {
        dcOffset(x, t, f, out);
    } else if (type == "xr_ratio") {
        xrRatio(x, t, f, options, out);
    } else if (type == "integral_i2t") {
        integralI2t(x, t, out);
    } else if (type == "derivative_didt") {
        derivative(x, t, out);
    } else if (type == "delta_i_delta_t") {
        windowedSlope(x, t, param(params, "windowMs", 10), out);
    } else if (type == "zero_seq_active_power") {
        zeroSeqActivePower(sources, t, f, ws, out);
    } else if (type == "differential_current") {
        for (size_t k = 0; k < n; ++k)
            out[k] = 0;
        for (size_t j = 0; j < sources.size(); ++j) {
            const double ratio = ctRatio(params, j);
            for (size_t k = 0; k < n; ++k)
                out[k] += ratio * sources[j][k];
        }
    } else if (type == "bias_current") {
        const double k = param(params, "biasFactor", 0.5);
        std::vector<double>& sum = ws.next();
        std::fill(sum.begin(), sum.end(), 0.0);
        for (size_t j = 0; j < sources.size(); ++j) {
            // The rms of ratio·x is |ratio| times the rms of x.
            const double ratio = std::fabs(ctRatio(params, j));
            const Rect r = ws.dft(sources[j], t, f);
            for (size_t i = 0; i < n; ++i)
                sum[i] += std::sqrt(modSq((*r.re)[i], (*r.im)[i])) * ratio;
        }
        for (size_t i = 0; i < n; ++i)
            out[i] = k * sum[i];
    }
}

std::vector<double> computeSignalData(std::string_view type, const Sources& sources,
                                      std::span<const double> t, double f, const Params& params,
                                      const ComputeOptions& options) {
    std::vector<double> out;
    computeSignalData(type, sources, t, f, params, options, out, nullptr);
    return out;
}

// ---- the builder's list rules ------------------------------------------------

std::string makeComputedSignalId(long long ms, std::string_view six) {
    return "cs_" + std::to_string(ms) + "_" + std::string(six);
}

std::string generateComputedSignalId() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string six(6, '0');
    std::uniform_int_distribution<int> pick(0, 35);
    for (char& c : six)
        c = digits[pick(rng)];
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return makeComputedSignalId(ms, six);
}

namespace {

std::string newId(const SignalBuildContext& ctx) {
    return ctx.newId ? ctx.newId() : generateComputedSignalId();
}

// Sources by index: analog position, or analog count + k for the k-th signal.
std::optional<std::span<const double>> resolveSource(const SignalBuildContext& ctx, int index,
                                                     const std::vector<ComputedSignal>& list) {
    const int A = int(ctx.channels.size());
    if (index < 0)
        return std::nullopt;
    if (index < A) {
        if (size_t(index) >= ctx.analog.size())
            return std::nullopt;
        return std::span<const double>(ctx.analog[size_t(index)]);
    }
    const size_t k = size_t(index - A);
    if (k >= list.size())
        return std::nullopt;
    return std::span<const double>(list[k].data);
}

ComputedSignal buildSignal(const SignalBuildContext& ctx, const ComputedSignalTemplate& tpl,
                           const std::vector<int>& sources, const std::string& name,
                           const std::string& unit, const Params& params, size_t colorIndex,
                           const std::vector<ComputedSignal>& list) {
    Sources spans;
    for (int index : sources) {
        auto s = resolveSource(ctx, index, list);
        if (!s)
            throw std::invalid_argument("Invalid channel index " + std::to_string(index));
        spans.push_back(*s);
    }
    ComputedSignal sig;
    sig.data =
        computeSignalData(tpl.type, spans, ctx.timestamps, ctx.frequency, params, ctx.options);
    sig.id = newId(ctx);
    sig.templateType = tpl.type;
    sig.name = name;
    sig.sourceChannelIndices = sources;
    sig.unit = unit;
    sig.color = std::string(COMPUTED_SIGNAL_COLORS[colorIndex % COMPUTED_SIGNAL_COLORS.size()]);
    sig.visible = true;
    if (!params.empty())
        sig.params = params;
    return sig;
}

std::string messageOf(const std::exception& e, const char* fallback) {
    const std::string what = e.what();
    return what.empty() ? fallback : what;
}

// Batch rule for the unit: the default unit, else the first source's unit
// (empty for "xr_ratio" and "power_factor").
std::string batchUnit(const SignalBuildContext& ctx, const ComputedSignalTemplate& tpl,
                      int firstSource) {
    if (!tpl.defaultUnit.empty())
        return tpl.defaultUnit;
    if (tpl.type == "xr_ratio" || tpl.type == "power_factor")
        return "";
    if (firstSource >= 0 && size_t(firstSource) < ctx.channels.size())
        return ctx.channels[size_t(firstSource)].unit;
    return "";
}

SignalBuildResult batch(const SignalBuildContext& ctx, const std::vector<std::string>& types,
                        const std::vector<int>& sources) {
    SignalBuildResult result;
    std::vector<ComputedSignal> list = ctx.existing;
    try {
        for (size_t k = 0; k < types.size(); ++k) {
            const ComputedSignalTemplate* tpl = findComputedSignalTemplate(types[k]);
            ComputedSignal sig = buildSignal(ctx, *tpl, sources, tpl->defaultName,
                                             batchUnit(ctx, *tpl, sources.front()), {},
                                             ctx.existing.size() + k, list);
            list.push_back(sig);
            result.created.push_back(std::move(sig));
        }
    } catch (const std::exception& e) {
        result.message = messageOf(e, "Batch computation failed");
    } catch (...) {
        result.message = "Batch computation failed";
    }
    return result;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

SignalBuildResult addComputedSignal(const SignalBuildContext& ctx,
                                    const AddSignalRequest& request) {
    SignalBuildResult result;
    const ComputedSignalTemplate* tpl = findComputedSignalTemplate(request.templateType);
    if (!tpl) {
        result.message = "Computation failed";
        return result;
    }
    std::vector<int> sources;
    for (int s : request.slotSources)
        if (s != -1)
            sources.push_back(s);
    if (int(sources.size()) < tpl->minChannelSlots.value_or(tpl->channelSlots)) {
        result.message = "Please select a channel for each slot.";
        return result;
    }
    const int limit = int(ctx.channels.size() + ctx.existing.size());
    for (int s : sources)
        if (s >= limit || s < 0) {
            result.message = "Invalid channel index " + std::to_string(s);
            return result;
        }
    try {
        result.created.push_back(buildSignal(ctx, *tpl, sources,
                                             request.name.empty() ? tpl->defaultName : request.name,
                                             request.unit.empty() ? tpl->defaultUnit : request.unit,
                                             request.params, ctx.existing.size(), ctx.existing));
    } catch (const std::exception& e) {
        result.message = messageOf(e, "Computation failed");
    } catch (...) {
        result.message = "Computation failed";
    }
    return result;
}

SignalBuildResult createAllSequences(const SignalBuildContext& ctx) {
    const std::array<int, 3> phases = autoDetectPhaseChannels(ctx.channels, "");
    if (phases[0] < 0 || phases[1] < 0 || phases[2] < 0) {
        SignalBuildResult r;
        r.message =
            "Cannot auto-detect 3 phase channels (A, B, C). Please create signals individually.";
        return r;
    }
    return batch(ctx, {"positive_sequence_td", "negative_sequence_td", "zero_sequence"},
                 {phases[0], phases[1], phases[2]});
}

SignalBuildResult createPowerSignals(const SignalBuildContext& ctx) {
    int v = -1, a = -1;
    for (size_t p = 0; p < ctx.channels.size(); ++p) {
        const std::string unit = lowerAscii(ctx.channels[p].unit);
        if (v < 0 && unit.find('v') != std::string::npos)
            v = int(p);
        if (a < 0 && unit.find('a') != std::string::npos)
            a = int(p);
    }
    if (v < 0 || a < 0) {
        SignalBuildResult r;
        r.message = "Cannot auto-detect a voltage and current channel for batch power creation.";
        return r;
    }
    return batch(ctx, {"active_power", "reactive_power", "apparent_power"}, {v, a});
}

std::vector<double> recomputeComputedSignal(const SignalBuildContext& ctx,
                                            const ComputedSignal& signal) {
    Sources spans;
    for (int index : signal.sourceChannelIndices) {
        auto s = resolveSource(ctx, index, ctx.existing);
        if (!s)
            throw std::invalid_argument("Invalid channel index " + std::to_string(index));
        spans.push_back(*s);
    }
    return computeSignalData(signal.templateType, spans, ctx.timestamps, ctx.frequency,
                             signal.params.value_or(Params{}), ctx.options);
}

std::vector<ComputedSignal> removeComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id) {
    std::erase_if(list, [&](const ComputedSignal& s) { return s.id == id; });
    return list;
}

std::vector<ComputedSignal> toggleComputedSignal(std::vector<ComputedSignal> list,
                                                 std::string_view id) {
    for (ComputedSignal& s : list)
        if (s.id == id)
            s.visible = !s.visible;
    return list;
}

std::string describeComputedSignalSources(const ComputedSignal& signal,
                                          const std::vector<comtrade::AnalogChannel>& channels,
                                          const std::vector<ComputedSignal>& list) {
    const ComputedSignalTemplate* tpl = findComputedSignalTemplate(signal.templateType);
    std::string out = tpl ? tpl->label : signal.templateType;
    out += " (";
    const int A = int(channels.size());
    for (size_t k = 0; k < signal.sourceChannelIndices.size(); ++k) {
        const int index = signal.sourceChannelIndices[k];
        if (k > 0)
            out += ", ";
        if (index >= 0 && index < A)
            out += channels[size_t(index)].name;
        else if (index >= A && size_t(index - A) < list.size())
            out += list[size_t(index - A)].name;
        else
            out += "Ch " + std::to_string(index);
    }
    return out + ")";
}

}  // namespace velmor::analysis
