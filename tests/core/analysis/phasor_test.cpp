/*
 * Tests phasor, RMS and sliding-DFT evaluation against hand-computed values and against direct
 * sums. Two local references, directSlidingDFT and windowScale, recompute every window from
 * scratch. The running-sum results of slidingDFT and calculateRMS can then be compared sample by
 * sample across jitter, gaps, large bursts, NaN and infinities. Windows reach one nominal cycle
 * back: the phasor and DFT windows stop before the instant's sample, while the RMS windows include
 * it. The sample searches, angle normalisation, fast atan2 and phase sweep are checked against
 * linear search and the standard library.
 */
#include "core/analysis/phasor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/analysis/fast_math.h"
#include "test_signals.h"

using namespace velmor::analysis;
using namespace velmor::analysis::testing;

namespace {

// Quiet NaN used to poison individual samples so that NaN propagation can be tested.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Direct evaluation of the slidingDFT rule, for comparison.
PhasorSeries directSlidingDFT(const std::vector<double>& v, const std::vector<double>& t,
                              double f) {
    // Costs O(n · window). c advances to the first sample not older than one cycle before t[i],
    // and the window c..i-1 excludes sample i. Rows with fewer than two samples, or a span under
    // 0.8 cycle, keep 0 in all four series.
    const size_t n = t.size();
    PhasorSeries out;
    out.re.assign(n, 0);
    out.im.assign(n, 0);
    out.rms.assign(n, 0);
    out.angle.assign(n, 0);
    // T is the period in ms and w is in rad/s. Time stamps are in ms, so they are divided by 1000
    // before multiplying by w.
    const double T = 1000.0 / f, w = 2 * PI * f;
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        while (c < i && t[c] < t[i] - T)
            ++c;
        const size_t m = i - c;
        if (m < 2 || t[i] - t[c] < 0.8 * T)
            continue;
        double H = 0, D = 0;
        for (size_t k = c; k < i; ++k) {
            H += v[k] * std::cos(w * (t[k] / 1000));
            D += v[k] * std::sin(w * (t[k] / 1000));
        }
        // 2/m gives the peak, 1/√2 the RMS value, and the negated imaginary part makes a cosine at
        // time 0 read angle 0. The angle is atan2 in radians.
        out.re[i] = (2 * H / double(m)) / std::sqrt(2.0);
        out.im[i] = -(2 * D / double(m)) / std::sqrt(2.0);
        out.rms[i] = std::hypot(out.re[i], out.im[i]);
        out.angle[i] = std::atan2(out.im[i], out.re[i]);
    }
    return out;
}

// Scale of a window's sums: (2/m)/√2 · Σ|v| over the window ending before i.
std::vector<double> windowScale(const std::vector<double>& v, const std::vector<double>& t,
                                double f, bool inclusive) {
    // With inclusive false it returns Σ|v| over c..i-1; with inclusive true it returns the largest
    // |v| over c..i. Non-finite samples are skipped, so tolerances stay finite next to NaN or
    // infinities.
    const size_t n = t.size();
    std::vector<double> out(n, 0);
    const double T = 1000.0 / f;
    size_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        while (c < i && t[c] < t[i] - T)
            ++c;
        double s = 0, mx = 0;
        const size_t end = inclusive ? i + 1 : i;
        for (size_t k = c; k < end; ++k)
            if (std::isfinite(v[k])) {
                s += std::fabs(v[k]);
                mx = std::max(mx, std::fabs(v[k]));
            }
        out[i] = inclusive ? mx : s;
    }
    return out;
}

}  // namespace

TEST(Phasor, NominalFrequencyFallsBackTo50Hz) {
    // Zero and NaN fall back to 50, while a positive value is kept.
    EXPECT_EQ(nominalFrequencyOrDefault(0), 50);
    EXPECT_EQ(nominalFrequencyOrDefault(60), 60);
    EXPECT_EQ(nominalFrequencyOrDefault(NaN), 50);
}

TEST(Phasor, CosineAt40msIsRmsMagnitudeAndZeroAngle) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, cosine(100, 50));
    // At 40 ms two full cycles precede the instant. The magnitude is RMS: 100/√2.
    const Phasor p = calculatePhasor(v, t, 40, 50);
    EXPECT_NEAR(p.magnitude, 100 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(p.angle, 0, 1e-9);
}

TEST(Phasor, AngleIsReferredToCosineAtRecordingTimeZero) {
    // Shifted by +30°; the reference stays a cosine at time 0 wherever the
    // instant is and wherever the recording starts (here at −100 ms).
    const auto t = uniformTimes(400, 1000, -100);
    const auto v = sample(t, cosine(100, 50, 30));
    for (double at : {-60.0, 0.0, 40.0, 57.0, 213.0}) {
        const Phasor p = calculatePhasor(v, t, at, 50);
        EXPECT_NEAR(p.magnitude, 70.71067811865476, 1e-9) << at;
        EXPECT_NEAR(p.angle, 30, 1e-9) << at;
    }
}

TEST(Phasor, SineIsMinus90) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, [](double ts) { return 10 * std::sin(2 * PI * 50 * ts); });
    EXPECT_NEAR(calculatePhasor(v, t, 60, 50).angle, -90, 1e-9);
}

TEST(Phasor, DcGivesZeroPhasorButFullRms) {
    const auto t = uniformTimes(100, 1000);
    const std::vector<double> v(100, 7.5);
    // A constant cancels in the one-cycle DFT, but RMS includes it in full.
    EXPECT_NEAR(calculatePhasor(v, t, 50, 50).magnitude, 0, 1e-12);
    EXPECT_NEAR(calculateRMSAtTime(v, t, 50, 50), 7.5, 1e-12);
}

TEST(Phasor, WindowsExcludeOrIncludeTheCurrentSample) {
    const auto t = uniformTimes(100, 1000);
    std::vector<double> v(100, 0.0);
    // A spike at the instant itself is outside the phasor window but inside
    // the RMS window (21 samples at 1 kHz / 50 Hz).
    v[50] = 21;
    // The phasor window at 50 ms is samples 30..49, so the spike is left out. The RMS window
    // 30..50 holds 21 samples: √(21²/21) = √21.
    EXPECT_EQ(calculatePhasor(v, t, 50, 50).magnitude, 0);
    EXPECT_NEAR(calculateRMSAtTime(v, t, 50, 50), std::sqrt(21.0 * 21.0 / 21.0), 1e-12);
    // The sample one cycle back is inside both.
    std::vector<double> w(100, 0.0);
    // t[30] is exactly one cycle back. The window keeps samples whose time is not less than t[i] -
    // T, so this one stays in.
    w[30] = 20;
    EXPECT_GT(calculatePhasor(w, t, 50, 50).magnitude, 0);
    EXPECT_NEAR(calculateRMSAtTime(w, t, 50, 50), std::sqrt(400.0 / 21.0), 1e-12);
    // One more back is outside both.
    std::vector<double> z(100, 0.0);
    // Sample 29 is 21 ms back, beyond the one-cycle limit.
    z[29] = 20;
    EXPECT_EQ(calculatePhasor(z, t, 50, 50).magnitude, 0);
    EXPECT_EQ(calculateRMSAtTime(z, t, 50, 50), 0);
}

TEST(Phasor, FirstSampleAndSecondSample) {
    const auto t = uniformTimes(100, 1000);
    std::vector<double> v(100, 0.0);
    v[0] = 3;
    v[1] = 4;
    // At time 0 there is no history, so the phasor is 0 with angle 0.
    const Phasor p = calculatePhasor(v, t, 0, 50);
    EXPECT_EQ(p.magnitude, 0);
    EXPECT_EQ(p.angle, 0);
    // calculateRMSAtTime needs only two samples here, not 0.8 cycle. At 1 ms the window 0..1 gives
    // √((9+16)/2) ≈ 3.54, while a single sample at 0 ms gives 0.
    EXPECT_NEAR(calculateRMSAtTime(v, t, 1, 50), std::sqrt((9.0 + 16.0) / 2), 1e-12);
    EXPECT_EQ(calculateRMSAtTime(v, t, 0, 50), 0);
}

TEST(Phasor, EmptyInputs) {
    const std::vector<double> none;
    EXPECT_EQ(calculatePhasor(none, none, 1, 50).magnitude, 0);
    EXPECT_EQ(calculateRMSAtTime(none, none, 1, 50), 0);
    EXPECT_TRUE(calculateRMS(none, none, 50).values.empty());
    EXPECT_TRUE(slidingDFT(none, none, 50).re.empty());
    // An empty time axis gives index 0.
    EXPECT_EQ(findSampleIndexForTime(none, 3), 0u);
}

TEST(Phasor, NearestSampleTieRules) {
    const std::vector<double> t{0, 1, 2, 3};
    // Exactly between: the phasor search takes the earlier, the binary search the later.
    EXPECT_EQ(findNearestSampleLinear(t, 1.5), 1u);
    EXPECT_EQ(findSampleIndexForTime(t, 1.5), 2u);
    EXPECT_EQ(findSampleIndexForTime(t, 1.4), 1u);
    EXPECT_EQ(findSampleIndexForTime(t, 1.6), 2u);
    // Queries outside the axis clamp to its first or last sample in both searches.
    EXPECT_EQ(findSampleIndexForTime(t, -5), 0u);
    EXPECT_EQ(findSampleIndexForTime(t, 50), 3u);
    EXPECT_EQ(findNearestSampleLinear(t, -5), 0u);
    EXPECT_EQ(findNearestSampleLinear(t, 50), 3u);
}

TEST(Phasor, PhasorAtMidpointUsesEarlierSample) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, [](double ts) {
        return 100 * std::cos(2 * PI * 50 * ts) + 50 * std::cos(2 * PI * 150 * ts);
    });
    // 40.5 ms ties between samples 40 and 41, so taking the earlier one makes the results
    // bit-identical to the 40 ms call.
    const Phasor mid = calculatePhasor(v, t, 40.5, 50);
    const Phasor at40 = calculatePhasor(v, t, 40, 50);
    EXPECT_EQ(mid.magnitude, at40.magnitude);
    EXPECT_EQ(mid.angle, at40.angle);
}

TEST(Phasor, SampleLocatorMatchesLinearSearch) {
    // A fixed seed keeps every trial reproducible.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0, 1);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> t;
        double x = -3;
        for (int k = 0; k < 300; ++k) {
            // About 20 % of steps add nothing, and floor(u·4)·0.25 can also be 0, so runs of equal
            // time stamps are common. These exercise the tie handling.
            if (step(rng) > 0.2)
                x += std::floor(step(rng) * 4) * 0.25;  // steps of 0, 0.25 ... with duplicates
            t.push_back(x);
        }
        // One locator is built per axis. Queries run from -5 to past the end in 1/16 ms steps,
        // covering points before, inside and after the data.
        const SampleLocator loc(t);
        ASSERT_TRUE(loc.monotonic());
        for (double q = -5; q < x + 2; q += 0.0625) {
            ASSERT_EQ(loc.nearest(q), findNearestSampleLinear(t, q)) << q;
            // A channel shorter than the time axis.
            ASSERT_EQ(loc.nearestAmongFirst(120, q),
                      findNearestSampleLinear(std::span<const double>(t).first(120), q))
                << q;
        }
    }
    // On a non-monotonic axis the locator must still agree with linear search.
    const std::vector<double> unordered{0, 5, 1, 7};
    const SampleLocator loc(unordered);
    EXPECT_FALSE(loc.monotonic());
    EXPECT_EQ(loc.nearest(1.1), findNearestSampleLinear(unordered, 1.1));
    for (const double q : {1.1, 4.0, 6.5, 9.0})
        EXPECT_EQ(loc.nearestAmongFirst(2, q),
                  findNearestSampleLinear(std::span<const double>(unordered).first(2), q))
            << q;
    // With a count of zero, nearestAmongFirst returns 0.
    EXPECT_EQ(loc.nearestAmongFirst(0, 3.0), 0u);
}

TEST(Phasor, NormalizeAngle) {
    // The range is (-180, 180], so -180 maps to 180 and 181 maps to -179.
    EXPECT_EQ(normalizeAngleDeg(-180), 180);
    EXPECT_EQ(normalizeAngleDeg(180), 180);
    EXPECT_EQ(normalizeAngleDeg(181), -179);
    EXPECT_EQ(normalizeAngleDeg(-179), -179);
}

TEST(Phasor, NaNInWindowPropagates) {
    const auto t = uniformTimes(200, 1000);
    auto v = sample(t, cosine(100, 50));
    // The NaN lies at 45 ms, inside both windows that end at 50 ms.
    v[45] = NaN;
    EXPECT_TRUE(std::isnan(calculatePhasor(v, t, 50, 50).magnitude));
    EXPECT_TRUE(std::isnan(calculatePhasor(v, t, 50, 50).angle));
    EXPECT_TRUE(std::isnan(calculateRMSAtTime(v, t, 50, 50)));
    // Window 45..64 for the phasor at 65 (45 inside), 46..65 at 66 (outside).
    EXPECT_TRUE(std::isnan(calculatePhasor(v, t, 65, 50).magnitude));
    EXPECT_FALSE(std::isnan(calculatePhasor(v, t, 66, 50).magnitude));
    // The RMS window at 65 is 45..65, at 66 it is 46..66.
    EXPECT_TRUE(std::isnan(calculateRMSAtTime(v, t, 65, 50)));
    // The reference is the sum over the inclusive window 46..66, which holds 21 samples.
    double sum = 0;
    for (size_t k = 46; k <= 66; ++k)
        sum += v[k] * v[k];
    EXPECT_NEAR(calculateRMSAtTime(v, t, 66, 50), std::sqrt(sum / 21), 1e-9);
}

TEST(Rms, SeriesStartsAt80PercentOfACycle) {
    const auto t = uniformTimes(1000, 1000);
    const auto v = sample(t, cosine(100, 50));
    // Rows begin once the window spans 0.8 cycle: 16 ms at 1 kHz and 50 Hz, so the first 16
    // samples produce no value.
    const RmsSeries r = calculateRMS(v, t, 50);
    ASSERT_FALSE(r.timestamps.empty());
    EXPECT_EQ(r.timestamps.front(), 16);
    EXPECT_EQ(r.timestamps.back(), t.back());
    EXPECT_EQ(r.values.size(), 1000u - 16u);
    // A full window (21 samples, both ends included) of a cosine sampled 20
    // times per cycle: Σv² = 100² · (10 + cos² of the repeated end sample).
    const size_t k = 100 - 16;
    EXPECT_NEAR(r.values[k], std::sqrt(100.0 * 100 * 11 / 21), 1e-9);
}

TEST(Rms, NaNWindowsOnly) {
    const auto t = uniformTimes(300, 1000);
    auto v = sample(t, cosine(100, 50));
    v[100] = NaN;
    const RmsSeries r = calculateRMS(v, t, 50);
    for (size_t k = 0; k < r.timestamps.size(); ++k) {
        const double tm = r.timestamps[k];
        // The NaN at 100 ms reaches every inclusive window ending from 100 to 120 ms and no other.
        const bool contains = tm >= 100 && tm <= 120;
        EXPECT_EQ(std::isnan(r.values[k]), contains) << tm;
    }
}

TEST(SlidingDft, CosineReadsItsRmsAndPhaseOnceAWholeCycleIsIn) {
    const auto t = uniformTimes(200, 1000);
    const auto v = sample(t, cosine(100, 50));
    const PhasorSeries s = slidingDFT(v, t, 50, t.size());
    // Spans under 0.8 cycle stay 0. Rows 16..19 hold partial windows that are positive but not
    // exact, and from row 20 a whole cycle is in.
    for (size_t k = 0; k < 16; ++k) {
        EXPECT_EQ(s.re[k], 0);
        EXPECT_EQ(s.rms[k], 0);
        EXPECT_EQ(s.angle[k], 0);
    }
    for (size_t k = 16; k < 20; ++k)
        EXPECT_GT(s.rms[k], 0);
    for (size_t k = 20; k < 200; ++k) {
        EXPECT_NEAR(s.rms[k], 70.71067811865476, 1e-9) << k;
        EXPECT_NEAR(s.angle[k], 0, 1e-9) << k;
    }
    // A DC offset is not removed: it changes only the partial windows.
    const auto w = sample(t, cosine(100, 50, 0, 10));
    const PhasorSeries s2 = slidingDFT(w, t, 50, t.size());
    for (size_t k = 16; k < 20; ++k)
        EXPECT_GT(std::fabs(s2.rms[k] - s.rms[k]), 1e-3) << k;
    for (size_t k = 20; k < 200; ++k)
        EXPECT_NEAR(s2.rms[k], s.rms[k], 1e-9) << k;
}

TEST(SlidingDft, AngleIsRadiansAndMatchesPhasorReference) {
    const auto t = uniformTimes(400, 4000);
    // At 4 kHz sampling with a -135° phase, the angle must read in radians.
    const auto v = sample(t, cosine(10, 50, -135));
    const PhasorSeries s = slidingDFT(v, t, 50);
    // slidingDFT reports radians, unlike calculatePhasor, which reports degrees.
    EXPECT_NEAR(s.angle[300], -135 * PI / 180, 1e-9);
    EXPECT_NEAR(s.rms[300], 10 / std::sqrt(2.0), 1e-9);
}

TEST(SlidingDft, NaNAffectsOnlyWindowsContainingIt) {
    const auto t = uniformTimes(300, 1000);
    auto v = sample(t, cosine(100, 50));
    v[100] = NaN;
    const PhasorSeries s = slidingDFT(v, t, 50);
    for (size_t k = 20; k < 300; ++k) {
        const bool contains = k >= 101 && k <= 120;  // window k−20 .. k−1
        EXPECT_EQ(std::isnan(s.re[k]), contains) << k;
        if (!contains) {
            EXPECT_NEAR(s.rms[k], 70.71067811865476, 1e-9) << k;
        }
    }
}

// The running sums stay within 1e-9 (relative to the window's scale) of a
// direct evaluation, on jittered time stamps, a fault-like jump of 10⁴, a
// gap, NaN and infinities, at small and large absolute times.
TEST(SlidingDft, RecursiveMatchesDirectSums) {
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0, 1);
    std::uniform_real_distribution<double> jitter(-0.02, 0.02);
    for (double start : {0.0, -250.0, 9.99e5}) {
        std::vector<double> t;
        for (size_t k = 0; k < 6000; ++k) {
            // A 0.25 ms step gives 80 samples per 50 Hz cycle, the m ≈ 80 used in the tolerance.
            double tk = start + double(k) * 0.25;
            if (k > 3000)
                tk += 40;  // a gap of two cycles
            if (k > 1000 && k < 2000)
                tk += jitter(rng);  // non-uniform stretch
            t.push_back(tk);
        }
        std::vector<double> v(t.size());
        for (size_t k = 0; k < t.size(); ++k) {
            const double ts = t[k] / 1000;
            double x = 100 * std::cos(2 * PI * 50 * ts + 0.3) + noise(rng) + 5;
            if (k >= 2500 && k < 2700)
                x *= 1e4;  // a burst that later leaves the windows
            v[k] = x;
        }
        // A single NaN must make exactly the windows that contain it NaN.
        v[4000] = NaN;
        // (infinities where cos and sin are far from 0, so their products' signs are clear)
        v[4503] = std::numeric_limits<double>::infinity();
        v[4511] = -std::numeric_limits<double>::infinity();
        v[4701] = std::numeric_limits<double>::infinity();
        const PhasorSeries fast = slidingDFT(v, t, 50);
        const PhasorSeries ref = directSlidingDFT(v, t, 50);
        // The exclusive form gives Σ|v| over each phasor window.
        const auto scale = windowScale(v, t, 50, false);
        size_t compared = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            // 1e-9 of the output's natural scale √2·Σ|v|/m (m ≈ 80 samples per cycle here).
            const double tol = 1e-9 * (1 + scale[k] * std::sqrt(2.0) / 80);
            // Where the reference is not finite, only the NaN pattern is compared. An infinite
            // real part must match exactly, sign included.
            if (!std::isfinite(ref.re[k]) || !std::isfinite(ref.im[k])) {
                EXPECT_EQ(std::isnan(fast.re[k]), std::isnan(ref.re[k])) << start << " " << k;
                EXPECT_EQ(std::isnan(fast.im[k]), std::isnan(ref.im[k])) << start << " " << k;
                if (std::isinf(ref.re[k])) {
                    EXPECT_EQ(fast.re[k], ref.re[k]) << k;
                }
                continue;
            }
            ASSERT_NEAR(fast.re[k], ref.re[k], tol) << start << " " << k;
            ASSERT_NEAR(fast.im[k], ref.im[k], tol) << start << " " << k;
            ASSERT_NEAR(fast.rms[k], ref.rms[k], tol) << start << " " << k;
            // The angle is compared only above 1e-3 RMS, because the angle of a near-zero phasor
            // is dominated by rounding.
            if (ref.rms[k] > 1e-3) {
                ASSERT_NEAR(fast.angle[k], ref.angle[k], 1e-9) << start << " " << k;
            }
            ++compared;
        }
        // Requiring more than 5000 of the 6000 rows ensures that most rows were really compared
        // rather than skipped as non-finite.
        EXPECT_GT(compared, 5000u);
    }
}

TEST(Rms, RecursiveMatchesDirectSums) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> t;
    for (size_t k = 0; k < 8000; ++k)
        t.push_back(double(k) * 0.1 + (k > 4000 ? 15 : 0));
    std::vector<double> v(t.size());
    for (size_t k = 0; k < t.size(); ++k) {
        v[k] = 50 * std::sin(2 * PI * 60 * t[k] / 1000) + noise(rng);
        if (k >= 2000 && k < 2500)
            v[k] *= 1e5;
        if (k >= 5000 && k < 5600)
            v[k] = 0;  // silence after a burst: the sum must come back to 0
    }
    v[3000] = NaN;
    const RmsSeries r = calculateRMS(v, t, 60);
    const double T = 1000.0 / 60;
    size_t s = 0, j = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        while (s < i && t[s] < t[i] - T)
            ++s;
        // The RMS window includes sample i, so L = i - s + 1.
        const size_t L = i - s + 1;
        // Skipped rows are not emitted in the series, so j counts only the rows that calculateRMS
        // produces.
        if (L < 2 || t[i] - t[s] < 0.8 * T)
            continue;
        double sum = 0, mx = 0;
        for (size_t k = s; k <= i; ++k) {
            sum += v[k] * v[k];
            if (std::isfinite(v[k]))
                mx = std::max(mx, std::fabs(v[k]));
        }
        const double ref = std::sqrt(sum / double(L));
        ASSERT_LT(j, r.values.size());
        // Each emitted row must carry exactly the time stamp of its sample.
        ASSERT_EQ(r.timestamps[j], t[i]);
        if (std::isnan(ref)) {
            EXPECT_TRUE(std::isnan(r.values[j])) << i;
        } else {
            ASSERT_NEAR(r.values[j], ref, 1e-9 * (1 + ref)) << i;
            // After the 1e5 burst and the silence, the running sum must return to exactly 0, not a
            // rounding residue.
            if (ref == 0) {
                EXPECT_EQ(r.values[j], 0) << i;
            }
        }
        ++j;
    }
    // The series must not contain extra rows beyond the reference ones.
    EXPECT_EQ(j, r.values.size());
}

TEST(FastMath, Atan2MatchesStd) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    double worst = 0;
    for (int k = 0; k < 200000; ++k) {
        // Magnitudes span 10^-6 to 10^6 on each axis, so ratios cover twelve decades.
        const double y = u(rng) * std::pow(10, 6 * u(rng)), x = u(rng) * std::pow(10, 6 * u(rng));
        worst = std::max(worst, std::fabs(detail::fastAtan2(y, x) - std::atan2(y, x)));
    }
    EXPECT_LT(worst, 1e-15);
    // Signed zeros, NaN and infinities must match std::atan2 exactly, or both be NaN.
    for (double y : {0.0, -0.0, 1.0, -1.0, NaN, std::numeric_limits<double>::infinity()})
        for (double x : {0.0, -0.0, 1.0, -1.0, NaN, -std::numeric_limits<double>::infinity()}) {
            const double a = detail::fastAtan2(y, x), b = std::atan2(y, x);
            if (std::isnan(b)) {
                EXPECT_TRUE(std::isnan(a));
            } else {
                EXPECT_EQ(a, b) << y << " " << x;
            }
        }
}

TEST(FastMath, Atan2SpanMatchesStd) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> y, x;
    for (int k = 0; k < 100000; ++k) {
        y.push_back(u(rng) * std::pow(10, 6 * u(rng)));
        x.push_back(u(rng) * std::pow(10, 6 * u(rng)));
    }
    // The reduction boundaries and the octant edges, each side.
    for (double q : {0.66, 1.0, 2.414213562373095, 1e-300, 1e300})
        for (double sy : {1.0, -1.0})
            for (double sx : {1.0, -1.0}) {
                y.push_back(sy * q);
                x.push_back(sx);
                // nextafter toward zero gives the value just below each boundary, so each side of
                // it is tested.
                y.push_back(sy * std::nextafter(q, 0.0));
                x.push_back(sx);
            }
    const double inf = std::numeric_limits<double>::infinity();
    for (double a : {0.0, -0.0, 1.0, -1.0, NaN, inf, -inf})
        for (double b : {0.0, -0.0, 1.0, -1.0, NaN, inf, -inf}) {
            y.push_back(a);
            x.push_back(b);
        }
    std::vector<double> out(y.size());
    detail::atan2Span(y.data(), x.data(), out.data(), y.size());
    for (size_t k = 0; k < y.size(); ++k) {
        const double ref = std::atan2(y[k], x[k]);
        if (std::isnan(ref)) {
            EXPECT_TRUE(std::isnan(out[k])) << y[k] << " " << x[k];
        } else if (y[k] == 0 || std::isinf(y[k]) || std::isinf(x[k])) {
            EXPECT_EQ(out[k], ref) << y[k] << " " << x[k];  // signs of zero included
            EXPECT_EQ(std::signbit(out[k]), std::signbit(ref)) << y[k] << " " << x[k];
        } else {
            ASSERT_NEAR(out[k], ref, 1e-15) << y[k] << " " << x[k];
        }
    }
}

TEST(FastMath, PhaseSweepMatchesDirectTrig) {
    std::vector<double> t;
    for (size_t k = 0; k < 5000; ++k)
        t.push_back(double(k) * 0.1);  // uniform
    for (size_t k = 0; k < 5000; ++k)
        t.push_back(500 + double(k) * 0.1 + (k % 7) * 1e-3);  // not uniform
    for (size_t k = 0; k < 5000; ++k)
        t.push_back(1e6 + double(k) * 0.1);  // large times
    const double w = 2 * PI * 50;
    // PhaseSweep is built once for the axis and w. at(k) returns cos and sin of w·t[k]/1000, which
    // must stay within 2e-10 even near 1e6 ms, where the phase is about 3.1e5 rad.
    detail::PhaseSweep sweep(t, w);
    for (size_t k = 0; k < t.size(); ++k) {
        double c, s;
        sweep.at(k, c, s);
        const double th = w * (t[k] / 1000);
        ASSERT_NEAR(c, std::cos(th), 2e-10) << k;
        ASSERT_NEAR(s, std::sin(th), 2e-10) << k;
    }
}
