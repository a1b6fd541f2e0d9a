#include "core/analysis/fast_math.h"

// Built with -fno-trapping-math (see CMakeLists.txt): the selections below
// become vector blends only when the compiler may evaluate every candidate
// unconditionally. Nothing here reads the floating-point exception flags.

namespace velmor::analysis::detail {

// On x86-64 Linux with GCC the kernel is also built for x86-64-v3 (AVX2, FMA)
// and the loader picks that copy on processors that have it: four lanes and
// real blends make it about three times faster than the baseline SSE2 copy.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VELMOR_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELMOR_VECTOR_CLONES
#endif

VELMOR_VECTOR_CLONES void atan2Span(const double* y, const double* x, double* out, size_t n) {
    using namespace atan_coefficients;
    constexpr double PIO4 = 7.85398163397448309616E-1, PIO4_LO = 3.061616997868383017e-17;
    constexpr double PIO2 = 1.57079632679489661923, PIO2_LO = 6.123233995736766036e-17;
    constexpr double PI = 3.14159265358979323846, PI_LO = 1.224646799147353207e-16;
    double special = 0;
    for (size_t k = 0; k < n; ++k) {
        const double ay = std::fabs(y[k]), ax = std::fabs(x[k]);
        // Every candidate is computed and then selected, so that the loop has
        // no branches (floating-point work is never made conditional).
        const bool swap = ay > ax;
        const double big = swap ? ay : ax, small = swap ? ax : ay;
        special += (small > 0) & (big <= DBL_MAX) ? 0.0 : 1.0;
        const bool mid = small > 0.66 * big;
        const double diff = small - big, sum = small + big;
        const double num = mid ? diff : small;
        const double den = mid ? sum : big;
        const double w = num / den;
        const double z = w * w;
        const double p = (((P0 * z + P1) * z + P2) * z + P3) * z + P4;
        const double q = ((((z + Q0) * z + Q1) * z + Q2) * z + Q3) * z + Q4;
        const double r0 = w + w * z * p / q;
        const double r0m = PIO4 + (r0 + PIO4_LO);
        const double r1 = mid ? r0m : r0;
        const double r1s = PIO2 - (r1 - PIO2_LO);
        const double r2 = swap ? r1s : r1;
        const double r2x = PI - (r2 - PI_LO);
        const double r3 = x[k] < 0 ? r2x : r2;
        const double neg = -r3;
        out[k] = y[k] < 0 ? neg : r3;
    }
    if (special == 0) [[likely]]
        return;
    for (size_t k = 0; k < n; ++k) {
        const double ay = std::fabs(y[k]), ax = std::fabs(x[k]);
        const bool swap = ay > ax;
        if (!((swap ? ax : ay) > 0 && (swap ? ay : ax) <= DBL_MAX))
            out[k] = std::atan2(y[k], x[k]);
    }
}

}  // namespace velmor::analysis::detail
