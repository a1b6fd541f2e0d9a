/*
 * Checks the symmetrical-component and phasor helpers against hand-worked cases. These cover the
 * sequence components of balanced, reversed, equal and single-phase sets, the degree convention of
 * complex/phasor conversion and the rotation operator a. They also cover line-to-line to
 * phase-neutral derivation, both for phasors and for sample arrays. ensureCompleteLLSamples is
 * checked for filling a missing line-to-line array from the other two, honouring negation and
 * leaving the recording's arrays unchanged.
 */
#include "core/analysis/sequence.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor::analysis;

namespace {
// The angle is checked only when the expected magnitude is above the tolerance, since a near-zero
// phasor has no meaningful angle.
void expectPhasor(const Phasor& p, double mag, double angle, double tol = 1e-9) {
    EXPECT_NEAR(p.magnitude, mag, tol);
    if (mag > tol) {
        EXPECT_NEAR(p.angle, angle, 1e-7);
    }
}
}  // namespace

TEST(Sequence, BalancedSetIsPurePositive) {
    // B lagging A by 120° with C leading it is the positive rotation, so only the positive
    // component remains.
    const auto s = calculateSequenceComponents({1, 0}, {1, -120}, {1, 120});
    expectPhasor(s.positive, 1, 0);
    EXPECT_NEAR(s.negative.magnitude, 0, 1e-12);
    EXPECT_NEAR(s.zero.magnitude, 0, 1e-12);
}

TEST(Sequence, ReverseRotationIsPureNegative) {
    // Swapping B and C reverses the rotation, leaving only the negative component.
    const auto s = calculateSequenceComponents({1, 0}, {1, 120}, {1, -120});
    expectPhasor(s.negative, 1, 0);
    EXPECT_NEAR(s.positive.magnitude, 0, 1e-12);
}

TEST(Sequence, EqualPhasorsArePureZero) {
    const auto s = calculateSequenceComponents({1, 30}, {1, 30}, {1, 30});
    expectPhasor(s.zero, 1, 30);
    EXPECT_NEAR(s.positive.magnitude, 0, 1e-12);
    EXPECT_NEAR(s.negative.magnitude, 0, 1e-12);
}

TEST(Sequence, SinglePhaseQuantitySplitsIntoThirds) {
    // With 3∠0 on A alone, each component is (3 + 0 + 0) / 3 = 1∠0.
    const auto s = calculateSequenceComponents({3, 0}, {0, 0}, {0, 0});
    expectPhasor(s.zero, 1, 0);
    expectPhasor(s.positive, 1, 0);
    expectPhasor(s.negative, 1, 0);
}

TEST(Sequence, ComplexToPhasorAngleConvention) {
    // A negative-zero imaginary part would give atan2 = −180, but the conversion still reports
    // 180.
    EXPECT_EQ(complexToPhasor({-1, 0}).angle, 180);
    EXPECT_EQ(complexToPhasor({-1, -0.0}).angle, 180);
    EXPECT_NEAR(complexToPhasor({0, -2}).angle, -90, 1e-12);
    EXPECT_EQ(complexToPhasor({0, -2}).magnitude, 2);
    const Complex z = phasorToComplex({2, 60});
    EXPECT_NEAR(z.real(), 1, 1e-12);
    EXPECT_NEAR(z.imag(), std::sqrt(3.0), 1e-12);
}

TEST(Sequence, RotationOperators) {
    // a = 1∠120° = −0.5 + j√3/2, and a² = 1∠−120°.
    EXPECT_NEAR(rotationA().real(), -0.5, 1e-15);
    EXPECT_NEAR(rotationA().imag(), std::sqrt(3.0) / 2, 1e-15);
    EXPECT_NEAR(rotationA2().imag(), -std::sqrt(3.0) / 2, 1e-15);
}

TEST(Sequence, ThirdLineToLinePhasor) {
    const Complex vab = phasorToComplex({std::sqrt(3.0), 30});
    const Complex vbc = phasorToComplex({std::sqrt(3.0), -90});
    const Complex vca = phasorToComplex({std::sqrt(3.0), 150});
    // Line-to-line phasors sum to zero, so the third is −(first + second), whichever two are
    // given.
    const Complex third = deriveThirdLLPhasor(vab, vbc);
    EXPECT_NEAR(third.real(), vca.real(), 1e-12);
    EXPECT_NEAR(third.imag(), vca.imag(), 1e-12);
    const Complex ab = deriveThirdLLPhasor(vbc, vca);
    EXPECT_NEAR(ab.real(), vab.real(), 1e-12);
}

TEST(Sequence, PhaseNeutralFromLineToLinePhasors) {
    const Complex vab = phasorToComplex({std::sqrt(3.0), 30});
    const Complex vbc = phasorToComplex({std::sqrt(3.0), -90});
    const Complex vca = phasorToComplex({std::sqrt(3.0), 150});
    // √3∠30°, √3∠−90° and √3∠150° are the line-to-line set of a balanced 1∠0° system.
    const PNPhasors pn = derivePNFromLLPhasor(vab, vbc, vca);
    expectPhasor(complexToPhasor(pn.van), 1, 0);
    expectPhasor(complexToPhasor(pn.vbn), 1, -120);
    expectPhasor(complexToPhasor(pn.vcn), 1, 120);
}

TEST(Sequence, PhaseNeutralSamplesWithAndWithoutResidual) {
    const std::vector<double> ab{3, 6}, bc{0, 3}, ca{-3, -9}, res{3, 6}, shortRes{3};
    // Without a residual, van = (ab − ca) / 3 = (3 + 3) / 3 = 2, vbn = (bc − ab) / 3 = −1 and vcn
    // = (ca − bc) / 3 = −1.
    const PNSamples plain = derivePNFromLL(ab, bc, ca);
    EXPECT_DOUBLE_EQ(plain.van[0], 2);
    EXPECT_DOUBLE_EQ(plain.vbn[0], -1);
    EXPECT_DOUBLE_EQ(plain.vcn[0], -1);
    // With a residual, each phase gains res / 3: van[1] = (6 + 9) / 3 + 6 / 3 = 7.
    const PNSamples withRes = derivePNFromLL(ab, bc, ca, std::span<const double>(res));
    EXPECT_DOUBLE_EQ(withRes.van[1], (6.0 + 9.0) / 3 + 2);
    EXPECT_DOUBLE_EQ(withRes.vcn[0], -1 + 1);
    // A residual one sample shorter is ignored.
    const PNSamples ignored = derivePNFromLL(ab, bc, ca, std::span<const double>(shortRes));
    EXPECT_EQ(ignored.van, plain.van);
    EXPECT_EQ(ignored.vcn, plain.vcn);
}

TEST(Sequence, EnsureCompleteLLSamples) {
    const std::vector<std::vector<double>> analog{{1, 2, 3}, {10, 20, 30}, {5, 5, 5}};
    LLChannelSet set;
    set.vab = LLChannelRef{1, "VAB", false};
    set.vbc = LLChannelRef{2, "VBC", false};
    // References are 1-based, so vab = 1 reads analog[0]; the missing VCA is −(vab + vbc) = −(1 +
    // 10) = −11.
    auto out = ensureCompleteLLSamples(set, analog);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->vab, analog[0]);
    EXPECT_EQ(out->vca, (std::vector<double>{-11, -22, -33}));
    // A negated channel comes back negated, and the derivation uses it.
    set.vab->negated = true;
    // With vab negated, vca = −(−1 + 10) = −9.
    out = ensureCompleteLLSamples(set, analog);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->vab, (std::vector<double>{-1, -2, -3}));
    EXPECT_EQ(out->vca, (std::vector<double>{-9, -18, -27}));
    EXPECT_EQ(analog[0], (std::vector<double>{1, 2, 3}));  // the recording's array is untouched
    // Only one present: nothing. A reference beyond the arrays counts as absent.
    LLChannelSet one;
    one.vab = LLChannelRef{1, "VAB", false};
    EXPECT_FALSE(ensureCompleteLLSamples(one, analog));
    // Position 9 lies beyond the three arrays, so VBC counts as absent.
    one.vbc = LLChannelRef{9, "VBC", false};
    EXPECT_FALSE(ensureCompleteLLSamples(one, analog));
    // All three present: returned as they are.
    LLChannelSet all{LLChannelRef{1, "", false}, LLChannelRef{2, "", false},
                     LLChannelRef{3, "", false}};
    out = ensureCompleteLLSamples(all, analog);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->vca, analog[2]);
}
