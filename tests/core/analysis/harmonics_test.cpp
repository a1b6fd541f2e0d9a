/*
 * Checks the harmonic analysis against synthetic signals whose spectra are known: per-order
 * magnitudes, angles and percentages, THD, the derived metrics, the IEEE 519 limit checks per
 * voltage class, and the harmonic trend with its point reduction. Signals come from the
 * uniformTimes and sample helpers, with time stamps and analysis instants in milliseconds. Each
 * spectrum is taken over one nominal cycle ending at the instant. The edge cases therefore probe
 * how that window is formed: too short, empty, pure DC, all zero, and unusable frequencies.
 */
#include "core/analysis/harmonics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_signals.h"

using namespace velmor::analysis;
using namespace velmor::analysis::testing;

namespace {

// Searches linearly for the entry with the given order and returns null when it is absent, for
// example for orders beyond the Nyquist limit. Callers dereference it only where the order must
// exist.
const HarmonicOrder* order(const HarmonicAnalysis& a, int h) {
    for (const auto& o : a.orders)
        if (o.order == h)
            return &o;
    return nullptr;
}

}  // namespace

TEST(Harmonics, PureSine) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, [](double s) { return 100 * std::sin(2 * PI * 50 * s); });
    // At 100 ms with 1 kHz sampling, the cycle window ending at the instant lies wholly inside the
    // recording.
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 100, 50);
    EXPECT_EQ(a.fundamentalFreq, 50);
    // fundamentalMag is an RMS value: a peak of 100 gives 100/√2 ≈ 70.71, while peakMagnitude
    // keeps 100.
    EXPECT_NEAR(a.fundamentalMag, 100 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(a.thdPercent, 0, 1e-9);
    // Angles are referred to a cosine, so a sine reads -90°.
    EXPECT_NEAR(order(a, 1)->angle, -90, 1e-9);
    EXPECT_EQ(order(a, 1)->percentage, 100);
    EXPECT_NEAR(order(a, 1)->peakMagnitude, 100, 1e-9);
    const HarmonicMetrics m = calculateHarmonicMetrics(a, v, t, 100, 50);
    // A signal with only the fundamental has k-factor 1.
    EXPECT_NEAR(m.kFactor, 1, 1e-9);
    // Peak 100 over the 21-sample window (both ends, one at a zero crossing).
    EXPECT_NEAR(m.crestFactor, 100 / std::sqrt(100.0 * 100 * 10 / 21), 1e-9);
    const IEEE519Result r = checkIEEE519Compliance(a);
    EXPECT_TRUE(r.allCompliant);
    // Without an explicit class, the check uses below_69kv.
    EXPECT_EQ(r.voltageClass, "below_69kv");
}

TEST(Harmonics, NyquistLimitsTheOrders) {
    // 1000 Hz sampling, f = 50: orders up to 9 (450 Hz); 10 (500 Hz) is not computed.
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, cosine(1, 50));
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 100, 50);
    // The ten entries are DC (order 0) plus orders 1 to 9.
    ASSERT_EQ(a.orders.size(), 10u);
    EXPECT_EQ(a.orders.back().order, 9);
    EXPECT_EQ(a.orders.back().frequency, 450);
    const IEEE519Result r = checkIEEE519Compliance(a, "above_161kv");
    ASSERT_EQ(r.individualResults.size(), 8u);  // orders 2 … 9
    EXPECT_EQ(r.individualResults.front().order, 2);
    EXPECT_EQ(r.individualResults.back().order, 9);
    // The above_161kv class has a THD limit of 1.5 %.
    EXPECT_EQ(r.thdLimit, 1.5);
}

TEST(Harmonics, FifthHarmonicTenPercent) {
    const auto t = uniformTimes(400, 2000);
    const auto v = sample(t, [](double s) {
        return 100 * std::cos(2 * PI * 50 * s) + 10 * std::cos(2 * PI * 250 * s);
    });
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 100, 50);
    const HarmonicMetrics m = calculateHarmonicMetrics(a, v, t, 100, 50);
    // h5Ratio is a percentage of the fundamental, so 10/100 gives 10.
    EXPECT_NEAR(m.h5Ratio, 10, 1e-9);
    EXPECT_NEAR(a.thdPercent, 10, 1e-9);
    // k-factor is Σ(Ih²·h²)/ΣIh² in per-unit: (1 + 0.01·25)/(1 + 0.01) ≈ 1.2376.
    EXPECT_NEAR(m.kFactor, (1 + 25 * 0.01) / 1.01, 1e-9);
    EXPECT_NEAR(m.evenHarmonicRatio, 0, 1e-9);
    for (const char* cls : {"below_69kv", "69kv_to_161kv", "above_161kv"}) {
        const IEEE519Result r = checkIEEE519Compliance(a, cls);
        EXPECT_FALSE(r.thdCompliant) << cls;
        EXPECT_FALSE(r.allCompliant) << cls;
        // individualResults starts at order 2, so index k holds order k + 2.
        EXPECT_FALSE(r.individualResults[3].compliant) << cls;  // order 5
        EXPECT_TRUE(r.individualResults[1].compliant) << cls;   // order 3
    }
}

TEST(Harmonics, EarlyInstantGivesEmptyResult) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, cosine(1, 50));
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 15, 50);  // 15 samples: < 0.8 cycle
    EXPECT_TRUE(a.orders.empty());
    EXPECT_EQ(a.thdPercent, 0);
    EXPECT_EQ(a.fundamentalFreq, 50);
    // At 16 ms, sixteen samples span exactly 0.8 cycle, the minimum, so orders appear.
    EXPECT_FALSE(calculateHarmonicsAtTime(v, t, 16, 50).orders.empty());
    // Empty input yields no orders rather than failing.
    EXPECT_TRUE(calculateHarmonicsAtTime({}, {}, 16, 50).orders.empty());
}

TEST(Harmonics, NegativeDcOffset) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, cosine(10, 50, 0, -2));
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 100, 50);
    const HarmonicOrder* dc = order(a, 0);
    ASSERT_TRUE(dc);
    EXPECT_NEAR(dc->magnitude, 2, 1e-9);
    // A negative DC level is reported as magnitude 2 with angle 180, not as a negative magnitude.
    EXPECT_EQ(dc->angle, 180);
    EXPECT_EQ(dc->percentage, 0);
    EXPECT_NEAR(a.thdPercent, 0, 1e-9);
    // The RMS combines DC and AC: √(2² + (10/√2)²) = √54.
    EXPECT_NEAR(a.calculatedRms, std::sqrt(4 + 50.0), 1e-9);
    EXPECT_NEAR(a.trueRms, std::sqrt(4 + 50.0), 1e-9);
    // DC has 0 % of the fundamental, but relative to true RMS it is 2/√54 · 100 ≈ 27.2 %.
    EXPECT_NEAR(dc->percentTrueRms, 2 / std::sqrt(54.0) * 100, 1e-9);
}

TEST(Harmonics, ZeroSignal) {
    const auto t = uniformTimes(200, 1000);
    const std::vector<double> v(200, 0.0);
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, 100, 50);
    const HarmonicMetrics m = calculateHarmonicMetrics(a, v, t, 100, 50);
    EXPECT_EQ(a.thdPercent, 0);
    EXPECT_EQ(m.kFactor, 1);
    // For an all-zero signal the metrics take fixed values (k-factor 1, crest factor √2) instead
    // of dividing by zero.
    EXPECT_EQ(m.crestFactor, std::sqrt(2.0));
    EXPECT_EQ(order(a, 1)->percentage, 0);
}

TEST(Harmonics, SpectrumMatchesDirectEvaluation) {
    // The orders are built by rotation from cos/sin of ωt; compare with a
    // direct evaluation of every order on a rich, non-uniformly sampled signal.
    std::vector<double> t;
    // Samples are 0.2 ms apart (5 kHz) with 0.01 ms jitter, offset to 1e5 ms to exercise precision
    // at large times.
    for (int k = 0; k < 3000; ++k)
        t.push_back(1e5 + k * 0.2 + 0.01 * std::sin(k));
    std::vector<double> v(t.size());
    for (size_t k = 0; k < t.size(); ++k) {
        const double s = t[k] / 1000;
        // The signal has a DC level of 3, a fundamental with a 0.2 rad phase, a third harmonic,
        // and a component at 1150 Hz (order 23).
        v[k] = 3 + 100 * std::cos(2 * PI * 50 * s + 0.2) + 7 * std::sin(2 * PI * 150 * s) +
               2 * std::cos(2 * PI * 1150 * s);
    }
    const double at = t[2000];
    const HarmonicAnalysis a = calculateHarmonicsAtTime(v, t, at, 50);
    size_t s = 2000;
    // s is the first sample within 20 ms before t[2000]. The reference window s..1999 excludes the
    // instant's own sample.
    while (s > 0 && t[s - 1] >= t[2000] - 20)
        --s;
    const double L = double(2000 - s);
    // The window mean is subtracted before the per-order sums, so DC does not leak into the orders
    // on this non-uniform window.
    double mean = 0;
    for (size_t k = s; k < 2000; ++k)
        mean += v[k];
    mean /= L;
    // There are 26 entries, DC plus orders 1 to 25, although 5 kHz sampling would allow orders up
    // to 49.
    ASSERT_EQ(a.orders.size(), 26u);
    for (int h = 1; h <= 25; ++h) {
        double C = 0, S = 0;
        for (size_t k = s; k < 2000; ++k) {
            C += (v[k] - mean) * std::cos(2 * PI * h * 50 * (t[k] / 1000));
            S += (v[k] - mean) * std::sin(2 * PI * h * 50 * (t[k] / 1000));
        }
        // P and Q are peak components, so they are compared with peakMagnitude, not the RMS
        // magnitude.
        const double P = 2 * C / L, Q = 2 * S / L;
        EXPECT_NEAR(order(a, h)->peakMagnitude, std::sqrt(P * P + Q * Q), 1e-9) << h;
    }
}

TEST(Harmonics, TrendPointsAndReduction) {
    auto t = uniformTimes(10000, 1000);  // 0 … 9999 ms
    auto v = sample(t, cosine(100, 50));
    auto trend = calculateHarmonicTrend(v, t, 50);
    // On a 10 s recording there is one point per cycle from 20 ms to 9980 ms: 499 points.
    ASSERT_EQ(trend.size(), 499u);
    EXPECT_EQ(trend.front().timeMs, 20);
    EXPECT_NEAR(trend.back().timeMs, 9980, 1e-6);
    // 70.7107 rounds to 70.71.
    EXPECT_NEAR(trend[10].fundamentalMag, 70.71, 1e-12);  // rounded to 2 decimals
    EXPECT_EQ(trend[10].kFactor, 1);
    // The crest factor is stored rounded to three decimals.
    EXPECT_NEAR(trend[10].crestFactor, roundHalfUp(trend[10].crestFactor, 3), 1e-12);

    t = uniformTimes(20000, 1000);
    v = sample(t, cosine(100, 50));
    trend = calculateHarmonicTrend(v, t, 50);
    // At 20 s there are 999 points (20 to 19980 ms) before the reduction to 500.
    ASSERT_EQ(trend.size(), 500u);  // 999 points reduced to 500
    EXPECT_EQ(trend[0].timeMs, 20);
    // Point k is the one at position round(k · 999 / 500).
    EXPECT_NEAR(trend[1].timeMs, 20.0 * (1 + 2), 1e-6);
    EXPECT_NEAR(trend[499].timeMs, 20.0 * (1 + 997), 1e-6);
    EXPECT_TRUE(calculateHarmonicTrend({}, {}, 50).empty());
}

TEST(Harmonics, RoundHalfUp) {
    EXPECT_EQ(roundHalfUp(2.5, 0), 3);
    // Halves round toward +∞, so -2.5 becomes -2, not -3.
    EXPECT_EQ(roundHalfUp(-2.5, 0), -2);
    EXPECT_NEAR(roundHalfUp(1.23456, 2), 1.23, 1e-12);
    EXPECT_TRUE(std::isnan(roundHalfUp(std::nan(""), 2)));
}

TEST(Harmonics, LimitsTable) {
    EXPECT_EQ(ieee519LimitsFor("69kv_to_161kv").individualLimit, 1.5);
    EXPECT_EQ(ieee519LimitsFor("69kv_to_161kv").label, "69–161 kV");
    // An unknown class falls back to the below_69kv limits.
    EXPECT_EQ(ieee519LimitsFor("bogus").voltageClass, "below_69kv");
}

TEST(Harmonics, TrendWithUnusableFrequencyEnds) {
    const auto t = uniformTimes(100, 1000);
    const auto v = sample(t, cosine(1, 50));
    // A non-positive or NaN frequency yields an empty trend. A huge frequency, whose cycle is far
    // shorter than one sample step, yields at most one point.
    EXPECT_TRUE(calculateHarmonicTrend(v, t, -50).empty());
    EXPECT_TRUE(calculateHarmonicTrend(v, t, 0).empty());
    EXPECT_TRUE(calculateHarmonicTrend(v, t, std::nan("")).empty());
    EXPECT_LE(calculateHarmonicTrend(v, t, 1e20).size(), 1u);
}
