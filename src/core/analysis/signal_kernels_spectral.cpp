#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/analysis/fast_math.h"
#include "core/analysis/phasor.h"
#include "core/analysis/signal_kernels.h"
#include "core/analysis/sliding_core.h"

// Envelope, CT-saturation indicator and harmonic extraction over a trailing
// one-cycle window.

namespace velmor::analysis::signal_kernels {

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
namespace {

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

}  // namespace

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

}  // namespace velmor::analysis::signal_kernels
