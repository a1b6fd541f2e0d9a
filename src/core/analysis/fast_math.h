#pragma once

// Internal helpers that keep the per-sample series fast while staying within
// rounding distance of the direct formulas:
// - fastAtan2: a rational arctangent (Cephes' atan, about 2 ulp) used where
//   an angle is produced for every sample; special cases go to std::atan2.
// - PhaseSweep: cos(ω t_k) and sin(ω t_k), with t_k in seconds, for samples
//   visited in increasing order. Blocks of samples on a uniform time grid are
//   generated from one exactly computed anchor per block and a table of the
//   step's rotations (recomputed only when the step changes); a block
//   whose time stamps deviate from a straight line falls back to std::cos /
//   std::sin per sample. The phase error stays below 1e-10 rad plus a few ulp
//   of the phase itself (the rounding any direct evaluation already has).
// - WindowSum: a running sum over a forward-moving window that keeps
//   non-finite terms aside (so NaN and infinities propagate exactly as in a
//   direct left-to-right sum) and is re-anchored by an exact summation.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

namespace velmor::analysis::detail {

// Cephes' rational arctangent on |x| ≤ 0.66: atan(x) ≈ x + x·z·P(z)/Q(z),
// z = x², P of degree 4 and Q monic of degree 5.
namespace atan_coefficients {
inline constexpr double P0 = -8.750608600031904122785E-1, P1 = -1.615753718733365076637E1,
                        P2 = -7.500855792314704667340E1, P3 = -1.228866684490136173410E2,
                        P4 = -6.485021904942025371773E1;
inline constexpr double Q0 = 2.485846490142306297962E1, Q1 = 1.650270098316988542046E2,
                        Q2 = 4.328810604912902668951E2, Q3 = 4.853903996359136964868E2,
                        Q4 = 1.945506571482613964425E2;
}  // namespace atan_coefficients

inline double atanReduced(double x) {  // x >= 0, finite or +inf
    using namespace atan_coefficients;
    constexpr double T3P8 = 2.41421356237309504880;
    constexpr double MOREBITS = 6.123233995736765886130E-17;
    constexpr double PIO2 = 1.57079632679489661923;
    constexpr double PIO4 = 7.85398163397448309616E-1;
    double y;
    int flag = 0;
    if (x > T3P8) {
        y = PIO2;
        flag = 1;
        x = -1.0 / x;
    } else if (x <= 0.66) {
        y = 0.0;
    } else {
        y = PIO4;
        flag = 2;
        x = (x - 1.0) / (x + 1.0);
    }
    double z = x * x;
    z = z * ((((P0 * z + P1) * z + P2) * z + P3) * z + P4) /
        (((((z + Q0) * z + Q1) * z + Q2) * z + Q3) * z + Q4);
    z = x * z + x;
    if (flag == 2)
        z += 0.5 * MOREBITS;
    else if (flag == 1)
        z += MOREBITS;
    return y + z;
}

inline double fastAtan2(double y, double x) {
    const double q = std::fabs(y) / std::fabs(x);
    // Zeros, infinities, NaN (and ratios that under- or overflow) take the
    // library path, which also gives the signs of zero their meaning.
    if (!(q > 0 && q <= DBL_MAX)) [[unlikely]]
        return std::atan2(y, x);
    constexpr double PI = 3.14159265358979323846;
    double r = atanReduced(q);
    if (x < 0)
        r = PI - r;
    return y < 0 ? -r : r;
}

// atan2 of n pairs, to the accuracy of fastAtan2, written without branches so
// that the compiler can vectorise it: one reduction to [0, 1] by min/max, one
// more to |w| ≤ 0.66 by (z − 1)/(z + 1), Cephes' rational arctangent, and the
// octant restored by selections (the low parts of π/4, π/2 and π are added so
// the restored angle keeps its last bits). Pairs with a zero, infinite or
// not-a-number part are redone by std::atan2, which gives them their meaning.
void atan2Span(const double* y, const double* x, double* out, size_t n);

// cos/sin of omega · (t_k / 1000), computed a block at a time. Used through
// `fill` (a range into caller arrays) or `at` (k visited in non-decreasing
// order).
class PhaseSweep {
public:
    static constexpr size_t kBlock = 64;

    PhaseSweep(std::span<const double> timesMs, double omegaRadPerSec)
        : m_t(timesMs), m_omega(omegaRadPerSec) {}

    // Valid until the next call with a k outside the current block.
    inline void at(size_t k, double& c, double& s) {
        if (k < m_begin || k >= m_end) {
            m_begin = k;
            m_end = std::min(k + kBlock, m_t.size());
            fill(m_begin, m_end, m_cos.data(), m_sin.data());
        }
        c = m_cos[k - m_begin];
        s = m_sin[k - m_begin];
    }

    // cos/sin for samples b .. e−1 (at most kBlock of them) into cs[0..], sn[0..].
    void fill(size_t b, size_t e, double* cs, double* sn) {
        const size_t count = e - b;
        if (count == 0)
            return;
        const double t0 = m_t[b];
        const double th0 = m_omega * (t0 / 1000.0);
        cs[0] = std::cos(th0);
        sn[0] = std::sin(th0);
        if (count == 1)
            return;
        const double tl = m_t[e - 1];
        const double h = (tl - t0) / double(count - 1);
        const double radPerMs = std::fabs(m_omega) / 1000.0;
        bool uniform = std::isfinite(h) && h > 0 && radPerMs > 0;
        if (uniform) {
            // Phase error budget: 1e-10 rad plus a few ulp of the phase itself
            // (the rounding a direct evaluation of ω·t already carries).
            const double thMax = radPerMs * std::max(std::fabs(t0), std::fabs(tl));
            const double epsPhase = 1e-10 + 8.0 * thMax * DBL_EPSILON;
            const double epsMs = 0.5 * epsPhase / radPerMs;
            const double* tb = m_t.data() + b;
            int off = 0;  // counts samples off the line (or not a number)
            for (size_t j = 1; j < count; ++j)
                off += !(std::fabs(tb[j] - t0 - double(j) * h) <= epsMs);
            uniform = off == 0;
            if (uniform) {
                // cos/sin(θ0 + j·δ) from the anchor and a table of cos/sin(j·δ)
                // (each entry evaluated directly, so the error does not grow
                // along the block and the products vectorise).
                if (!(std::fabs(h - m_stepMs) * double(kBlock) <= epsMs)) {
                    m_stepMs = h;
                    const double dth = m_omega * (h / 1000.0);
                    for (size_t j = 0; j < kBlock; ++j) {
                        m_rc[j] = std::cos(double(j) * dth);
                        m_rs[j] = std::sin(double(j) * dth);
                    }
                }
                const double c0 = cs[0], s0 = sn[0];
                const double* rc = m_rc.data();
                const double* rs = m_rs.data();
                for (size_t j = 1; j < count; ++j) {
                    cs[j] = c0 * rc[j] - s0 * rs[j];
                    sn[j] = s0 * rc[j] + c0 * rs[j];
                }
                return;
            }
        }
        for (size_t j = 1; j < count; ++j) {
            const double th = m_omega * (m_t[b + j] / 1000.0);
            cs[j] = std::cos(th);
            sn[j] = std::sin(th);
        }
    }

private:
    std::span<const double> m_t;
    double m_omega;
    size_t m_begin = 1, m_end = 0;
    double m_stepMs = std::numeric_limits<double>::quiet_NaN();
    std::array<double, kBlock> m_rc{}, m_rs{};  // cos/sin(j·δ) for the current step
    std::array<double, kBlock> m_cos{}, m_sin{};
};

// Running sum whose non-finite terms are counted instead of added, so that
// value() equals what a direct left-to-right sum of the same terms gives for
// NaN and infinities, and stays within rounding of it otherwise.
class WindowSum {
public:
    inline void add(double x) {
        if (std::isfinite(x)) {
            m_sum += x;
        } else if (std::isnan(x)) {
            ++m_nan;
        } else if (x > 0) {
            ++m_posInf;
        } else {
            ++m_negInf;
        }
    }
    inline void remove(double x) {
        if (std::isfinite(x)) {
            m_sum -= x;
        } else if (std::isnan(x)) {
            --m_nan;
        } else if (x > 0) {
            --m_posInf;
        } else {
            --m_negInf;
        }
    }
    // Replaces the finite part by an exact sum (the caller passes the finite
    // terms of the current window through `resetFinite` + `addFinite`).
    inline void resetFinite() { m_sum = 0; }
    inline void addFinite(double x) {
        if (std::isfinite(x))
            m_sum += x;
    }
    inline bool allFinite() const { return (m_nan | m_posInf | m_negInf) == 0; }
    inline double value() const {
        if (allFinite())
            return m_sum;
        if (m_nan > 0 || (m_posInf > 0 && m_negInf > 0))
            return std::numeric_limits<double>::quiet_NaN();
        return m_posInf > 0 ? std::numeric_limits<double>::infinity()
                            : -std::numeric_limits<double>::infinity();
    }
    inline void clear() { *this = WindowSum{}; }

private:
    double m_sum = 0;
    long m_nan = 0, m_posInf = 0, m_negInf = 0;
};

// FIFO of per-sample terms addressed by sample index (indices enter in
// increasing order and leave from the front).
template <int K>
class SampleRing {
public:
    SampleRing() : m_data(64 * K), m_mask(63) {}
    // Makes room so that indices [front, back] (inclusive) fit.
    inline void reserveSpan(size_t front, size_t back) {
        if (back - front + 1 > m_mask + 1)
            grow(front, back);
    }
    inline double* slot(size_t k) { return &m_data[(k & m_mask) * K]; }
    inline double* data() { return m_data.data(); }
    inline size_t mask() const { return m_mask; }

private:
    void grow(size_t front, size_t back) {
        size_t cap = m_mask + 1;
        while (cap < back - front + 1)
            cap *= 2;
        std::vector<double> next(cap * K);
        for (size_t k = front; k < back; ++k)
            for (int j = 0; j < K; ++j)
                next[(k & (cap - 1)) * K + j] = m_data[(k & m_mask) * K + j];
        m_data.swap(next);
        m_mask = cap - 1;
    }
    std::vector<double> m_data;
    size_t m_mask;
};

}  // namespace velmor::analysis::detail
