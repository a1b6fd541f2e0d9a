/*
 * Computes symmetrical components and line-to-line conversions for three-phase phasors and sample
 * arrays. Phasors in degrees convert to complex form and back, and the sequence transform uses the
 * 120° rotation operator. A missing line-to-line quantity is derived from the other two, since the
 * three sum to zero. Phase-to-neutral values come from line-to-line differences divided by three,
 * either per phasor for power analysis or per sample for waveforms.
 */
#include "core/analysis/sequence.h"

#include <cmath>
#include <numbers>

namespace velmor::analysis {

namespace {
constexpr double PI = std::numbers::pi;
}

// Rotation operator a = 1∠120°; a² = 1∠240° is computed with the same trigonometry instead of by
// squaring.
Complex rotationA() {
    return {std::cos(2 * PI / 3), std::sin(2 * PI / 3)};
}
Complex rotationA2() {
    return {std::cos(4 * PI / 3), std::sin(4 * PI / 3)};
}

Complex phasorToComplex(const Phasor& p) {
    const double rad = p.angle * PI / 180.0;
    return {p.magnitude * std::cos(rad), p.magnitude * std::sin(rad)};
}

Phasor complexToPhasor(Complex z) {
    Phasor p;
    p.magnitude = complexAbs(z);
    // atan2 can return −180 for a negative-zero imaginary part; normalizeAngleDeg turns that into
    // 180.
    p.angle = normalizeAngleDeg(std::atan2(z.imag(), z.real()) * 180.0 / PI);
    return p;
}

void calculateSequenceComplex(Complex A, Complex B, Complex C, Complex& zero, Complex& positive,
                              Complex& negative) {
    // zero = (A+B+C)/3, positive = (A+aB+a²C)/3, negative = (A+a²B+aC)/3. The balanced set 1∠0,
    // 1∠−120, 1∠120 gives positive 1∠0, with the other two near zero up to rounding.
    const Complex a = rotationA(), a2 = rotationA2();
    const Complex three{3, 0};
    zero = complexDiv(complexAdd(complexAdd(A, B), C), three);
    positive = complexDiv(complexAdd(complexAdd(A, complexMul(a, B)), complexMul(a2, C)), three);
    negative = complexDiv(complexAdd(complexAdd(A, complexMul(a2, B)), complexMul(a, C)), three);
}

SequenceComponents calculateSequenceComponents(const Phasor& a, const Phasor& b, const Phasor& c) {
    Complex z, p, n;
    calculateSequenceComplex(phasorToComplex(a), phasorToComplex(b), phasorToComplex(c), z, p, n);
    return {complexToPhasor(z), complexToPhasor(p), complexToPhasor(n)};
}

Complex deriveThirdLLPhasor(Complex x, Complex y) {
    // Line-to-line voltages sum to zero, so the third is −(x + y), whichever two are given.
    const Complex s = complexAdd(x, y);
    return {-s.real(), -s.imag()};
}

PNPhasors derivePNFromLLPhasor(Complex vab, Complex vbc, Complex vca) {
    const Complex three{3, 0};
    // Assumes no zero-sequence part: Vab − Vca = 2Va − Vb − Vc, which equals 3Va when Va + Vb + Vc
    // = 0.
    return {complexDiv(complexSub(vab, vca), three), complexDiv(complexSub(vbc, vab), three),
            complexDiv(complexSub(vca, vbc), three)};
}

PNSamples derivePNFromLL(std::span<const double> vab, std::span<const double> vbc,
                         std::span<const double> vca,
                         std::optional<std::span<const double>> residual) {
    // The output length follows vab; a shorter vbc or vca yields NaN past its end.
    const size_t n = vab.size();
    // A residual is used only when it is exactly as long as vab. A third of it is added equally to
    // every phase, giving back a zero-sequence term that the L-L differences cannot carry.
    const bool useResidual = residual && residual->size() == n;
    PNSamples out;
    out.van.resize(n);
    out.vbn.resize(n);
    out.vcn.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const double z = useResidual ? (*residual)[k] / 3 : 0.0;
        const double ab = vab[k];
        const double bc = k < vbc.size() ? vbc[k] : std::nan("");
        const double ca = k < vca.size() ? vca[k] : std::nan("");
        out.van[k] = (ab - ca) / 3 + z;
        out.vbn[k] = (bc - ab) / 3 + z;
        out.vcn[k] = (ca - bc) / 3 + z;
    }
    return out;
}

std::optional<LLSamples> ensureCompleteLLSamples(const LLChannelSet& set,
                                                 const std::vector<std::vector<double>>& analog) {
    auto take = [&](const std::optional<LLChannelRef>& ref) -> std::optional<std::vector<double>> {
        if (!ref)
            return std::nullopt;
        // Channel references are 1-based; index 0, or an index past the analog arrays, counts as
        // missing.
        const long long pos = ref->index - 1;
        if (pos < 0 || pos >= (long long)analog.size())
            return std::nullopt;
        // A copy is taken, so negation leaves the recording's samples untouched.
        std::vector<double> out = analog[size_t(pos)];
        if (ref->negated)
            for (double& v : out)
                v = -v;
        return out;
    };
    std::optional<std::vector<double>> ab = take(set.vab), bc = take(set.vbc), ca = take(set.vca);
    const int present = int(ab.has_value()) + int(bc.has_value()) + int(ca.has_value());
    auto negSum = [](const std::vector<double>& x, const std::vector<double>& y) {
        std::vector<double> out(x.size());
        for (size_t k = 0; k < x.size(); ++k)
            out[k] = -(x[k] + (k < y.size() ? y[k] : std::nan("")));
        return out;
    };
    // With exactly two present, the third is −(x + y). Its length is that of the first argument,
    // with NaN past the second argument's end. With fewer than two present, nothing is returned.
    if (present == 2) {
        if (!ab)
            ab = negSum(*bc, *ca);
        else if (!bc)
            bc = negSum(*ab, *ca);
        else
            ca = negSum(*ab, *bc);
    }
    if (!(ab && bc && ca))
        return std::nullopt;
    return LLSamples{std::move(*ab), std::move(*bc), std::move(*ca)};
}

}  // namespace velmor::analysis
