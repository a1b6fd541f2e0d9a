/*
 * Computes per-sample derived signals from source arrays on a time axis in milliseconds:
 * time-domain and DFT sequence components, quantities from two phasor series (power, impedance,
 * directional angle and torque), six-source zero-sequence power, and time-domain transforms
 * (superimposed, DC offset, I²t, derivatives). The phasor kernels take rectangular RMS-scaled
 * series from the caller's Workspace, and each ws.dft call claims two more scratch buffers of
 * out.size() elements. Each kernel writes one value per element of out and reads sources at the
 * same indices. Non-finite magnitudes give NaN, while magnitudes below small thresholds give 0.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "core/analysis/fast_math.h"
#include "core/analysis/phasor.h"
#include "core/analysis/signal_kernels.h"
#include "core/analysis/sliding_core.h"

// Sequence components, two-phasor quantities (power, impedance,
// direction), superimposed and DC-offset components, I²t, derivatives.

namespace velmor::analysis::signal_kernels {

// Rule 2: the time-domain sequence templates.
void sequenceTimeDomain(std::string_view type, const Sources& src, std::span<const double> t,
                        double f, std::vector<double>& out) {
    const size_t n = out.size();
    // Reads src[0..2] without a size check, so the caller must supply at least three sources.
    const auto A = src[0], B = src[1], C = src[2];
    if (type == "zero_sequence") {
        for (size_t k = 0; k < n; ++k)
            out[k] = (A[k] + B[k] + C[k]) / 3;
        return;
    }
    // T is one period in ms. Reading B at t + T/3 and C at t + 2T/3 rotates their phasors by a and
    // a², the positive sequence; any other type takes the negative shifts. Example: f = 50 gives T
    // = 20 ms, so B is read 6.667 ms ahead.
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
    // Three transforms take six workspace buffers.
    const Rect A = ws.dft(src[0], t, f), B = ws.dft(src[1], t, f), C = ws.dft(src[2], t, f);
    const double ar = std::cos(2 * PI / 3), ai = std::sin(2 * PI / 3);
    const double a2r = std::cos(4 * PI / 3), a2i = std::sin(4 * PI / 3);
    // Coefficients of B and C: zero (1, 1), positive (a, a²), negative (a², a).
    double br = 1, bi = 0, cr = 1, ci = 0;
    // Any other type keeps the coefficients (1, 1), which gives the zero sequence.
    if (type == "positive_sequence_td") {
        br = ar, bi = ai, cr = a2r, ci = a2i;
    } else if (type == "negative_sequence_td") {
        br = a2r, bi = a2i, cr = ar, ci = ai;
    }
    detail::PhaseSweep sweep(t.first(n), 2 * PI * f);
    for (size_t k = 0; k < n; ++k) {
        const double bRe = (*B.re)[k], bIm = (*B.im)[k], cRe = (*C.re)[k], cIm = (*C.im)[k];
        // Each term is the complex product (br + j·bi)(bRe + j·bIm), summed with A and divided by
        // 3.
        const double re = ((*A.re)[k] + (br * bRe - bi * bIm) + (cr * cRe - ci * cIm)) / 3;
        const double im = ((*A.im)[k] + (br * bIm + bi * bRe) + (cr * cIm + ci * cRe)) / 3;
        double cs, sn;
        sweep.at(k, cs, sn);
        // Turns the RMS phasor back into a waveform at t[k]. Example: re = 1, im = 0 at cs = 1
        // gives √2.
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
        // which = 0 serves both fault_impedance and distance_to_fault, returning |Z| divided by
        // the divisor (1 unless a distance is asked).
        const int which = type == "impedance_r" ? 1 : type == "impedance_x" ? 2 : 0;
        double divisor = 1;
        if (type == "distance_to_fault") {
            divisor = param(params, "zPerKm", 0.4);
            // A non-positive or NaN zPerKm makes the whole output 0.
            if (!(divisor > 0)) {
                std::fill(out.begin(), out.end(), 0.0);
                return;
            }
        }
        for (size_t k = 0; k < n; ++k) {
            const double i2 = modSq(yr[k], yi[k]);
            // A current below 1e-18 squared gives 0 rather than a huge impedance.
            if (i2 < 1e-18) {
                out[k] = 0;
                continue;
            }
            // Z = V/I = V·conj(I)/|I|². Example: V = (10, 0), I = (2, 0) gives R = 5, X = 0, and a
            // distance of 5 / 0.4 = 12.5 with the default divisor.
            const double R = (xr[k] * yr[k] + xi[k] * yi[k]) / i2;
            const double X = (xi[k] * yr[k] - xr[k] * yi[k]) / i2;
            out[k] = which == 1 ? R : which == 2 ? X : std::sqrt(R * R + X * X) / divisor;
        }
    } else if (type == "directional_angle") {
        // slot 1 = I (x), slot 2 = V (y). ∠I − ∠V brought into (−180, 180] is
        // the argument of I·conj(V): one arctangent per sample, a run at a time.
        constexpr size_t RUN = 256;
        double pr[RUN], pi[RUN], ang[RUN];
        // Comparing squared magnitudes with minSq equals comparing RMS magnitudes with 1e-9,
        // without taking a root.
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
                // NaN overrides both the angle and the zero forced by a small magnitude.
                if (std::isnan(i) || std::isnan(v))
                    out[k] = NaN;
            }
        }
    } else if (type == "directional_torque") {
        // rca is given in degrees, 30 by default, and converted to radians.
        const double rca = param(params, "rca", 30) * PI / 180;
        const double cr = std::cos(rca), sr = std::sin(rca);
        // M is the largest |I|·|V| over the whole record, which scales the torque into [−1, 1].
        // NaN products never pass prod > M, and when no product exceeds 1e-9 the scale is 1.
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
                // Re((pr + j·pi)(cr − j·sr)) = pr·cr + pi·sr.
                out[k] = (pr * cr + pi * sr) / M;
            } else {
                out[k] = 0;
            }
        }
    }
}

// Sources 0–2 are the voltages and 3–5 the currents. V0 and I0 are their phasor means, and the
// output is Re(V0·conj(I0)), zero when either is below 1e-9 RMS.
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
    // Example: ctP_1 = 600, ctS_1 = 5 gives 120. A missing or non-positive secondary gives 1 for a
    // non-positive one, and the key uses the slot number as given.
    return s > 0 ? p / s : 1;
}

// Rule 11.
void superimposed(std::span<const double> x, std::span<const double> t, double f,
                  double delayCycles, std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    // The delay in ms: with f = 50 and delayCycles = 1, D = 20.
    const double D = 1000.0 / f * delayCycles;
    size_t j = 0;
    for (size_t r = 1; r < n; ++r) {
        const double target = t[r] - D;
        // Samples whose delayed time falls before t[0] stay 0, and sample 0 is never computed.
        if (target < t[0])
            continue;
        // j only advances and stays at most r − 1, so it never passes the current sample. This
        // relies on t being non-decreasing.
        while (j + 1 <= r - 1 && t[j + 1] <= target)
            ++j;
        double delayed;
        // An exact hit or two equal time stamps take x[j] instead of dividing by zero in the
        // interpolation.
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
    // Samples outside every half-cycle block stay 0. Example: block max 12, min −8 gives 2.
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
        // Trapezoidal rule on x² with the step in seconds. Example: x = 10 at both ends over 1 ms
        // adds 0.1.
        acc += (x[k - 1] * x[k - 1] + x[k] * x[k]) / 2 * (t[k] - t[k - 1]) / 1000;
        out[k] = acc;
    }
}

void derivative(std::span<const double> x, std::span<const double> t, std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    if (n < 2)
        return;
    // The slope is per second. A non-positive step gives 0, and a NaN step gives NaN.
    auto slope = [&](size_t a, size_t b) {
        const double dt = (t[b] - t[a]) / 1000;
        return dt > 0 ? (x[b] - x[a]) / dt : (std::isnan(dt) ? NaN : 0.0);
    };
    out[0] = slope(0, 1);
    out[n - 1] = slope(n - 2, n - 1);
    // Interior samples use the central difference over k − 1 and k + 1, while the ends use
    // one-sided differences.
    for (size_t k = 1; k + 1 < n; ++k)
        out[k] = slope(k - 1, k + 1);
}

void windowedSlope(std::span<const double> x, std::span<const double> t, double windowMs,
                   std::vector<double>& out) {
    const size_t n = out.size();
    std::fill(out.begin(), out.end(), 0.0);
    // The window is floored at 0.1 ms.
    const double w = std::max(0.1, windowMs);
    size_t l = 0;
    for (size_t k = 0; k < n; ++k) {
        // Samples in the first w ms of the record stay 0.
        if (t[k] - t[0] < w)
            continue;
        // l becomes the oldest sample no more than w before t[k]. Example: 1 ms spacing and w = 10
        // gives the slope over exactly 10 ms.
        while (l < k && t[l] < t[k] - w)
            ++l;
        if (l >= k)
            continue;
        const double dt = (t[k] - t[l]) / 1000;
        if (dt > 0)
            out[k] = (x[k] - x[l]) / dt;
    }
}

}  // namespace velmor::analysis::signal_kernels
