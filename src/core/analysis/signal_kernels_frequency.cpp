#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/analysis/fast_math.h"
#include "core/analysis/phasor.h"
#include "core/analysis/signal_kernels.h"
#include "core/analysis/sliding_core.h"

// Frequency and rate of change of frequency from zero crossings and
// per-cycle phase.

namespace velmor::analysis::signal_kernels {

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

}  // namespace velmor::analysis::signal_kernels
