/*
 * Computes a harmonic spectrum from the samples of one fundamental cycle before a chosen sample,
 * derives summary metrics from it, checks it against a table of limits chosen by voltage class,
 * and builds a trend of these figures over a recording. Times are in milliseconds and frequencies
 * in hertz, so 1000/f is one period in ms. The public entry points map a time to the nearest
 * sample and then call harmonicsAtSample and metricsAtSample. The trend steps one cycle at a time,
 * keeps at most MAX_HARMONIC_TREND_POINTS points, and reuses one scratch buffer for all of them.
 * Metrics take the order magnitudes from the analysis passed in and take the crest factor from the
 * samples themselves.
 */
#include "core/analysis/harmonics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/analysis/phasor.h"

namespace velmor::analysis {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double SQRT2 = std::numbers::sqrt2;

// Walks back from a while the previous sample is no earlier than t[a] − T. Example: t = 0, 1, …,
// 20 ms with a = 20 and T = 20 gives s = 0.
size_t windowStartBack(std::span<const double> t, size_t a, double T) {
    const double limit = t[a] - T;
    size_t s = a;
    while (s > 0 && t[s - 1] >= limit)
        --s;
    return s;
}

// Only the frequency is set; the empty order list makes every derived percentage, THD and
// fundamental zero.
HarmonicAnalysis emptyAnalysis(double f) {
    HarmonicAnalysis out;
    out.fundamentalFreq = f;
    return out;
}

// The spectrum of the cycle ending just before sample a. `scratch` holds the
// per-order sums between calls (no allocation per call in the trend).
HarmonicAnalysis harmonicsAtSample(std::span<const double> values, std::span<const double> t,
                                   size_t a, double f, int maxOrder, std::vector<double>& scratch) {
    // The harmonic window is [s, a): sample a itself is not summed, so it holds a − s samples.
    const size_t s = windowStartBack(t, a, 1000.0 / f);
    const size_t L = a - s;
    // Fewer than 4 samples give no spectrum.
    if (L < 4)
        return emptyAnalysis(f);
    // The span is in seconds. It must cover at least 80% of a cycle, which rejects windows cut
    // short at the start of a recording; at 50 Hz that means at least 0.016 s.
    const double span = (t[a] - t[s]) / 1000.0;
    if (span < 0.8 / f)
        return emptyAnalysis(f);
    // The Nyquist limit is estimated from the average rate in the window. Example: 20 samples
    // spanning 0.02 s gives 500 Hz, so at 50 Hz order 10 (500 Hz) stops the loop and top = 9.
    const double nyquist = double(L) / span / 2;

    double sum = 0, sumSq = 0;
    for (size_t k = s; k < a; ++k) {
        sum += values[k];
        sumSq += values[k] * values[k];
    }
    const double m = sum / double(L);
    // The true RMS includes the mean (DC).
    const double trueRms = std::sqrt(sumSq / double(L));

    // If maxOrder < 1, top stays 0 and only the DC entry is produced.
    int top = 0;  // highest order below the Nyquist limit
    for (int h = 1; h <= maxOrder; ++h) {
        if (double(h) * f >= nyquist)
            break;
        top = h;
    }
    // Σ (v − m)·cos(hωt) and Σ (v − m)·sin(hωt) for h = 1..top, from cos/sin
    // of ωt by complex rotation (each order's sum still runs over the window
    // in sample order).
    scratch.assign(2 * size_t(top + 1), 0.0);
    double* C = scratch.data();
    // C uses slots 0..top and S uses slots top+1..2·top+1. Slot 0 of each is never written, so
    // order h indexes directly.
    double* S = scratch.data() + (top + 1);
    const double omega = 2 * PI * f;
    for (size_t k = s; k < a; ++k) {
        // The phase uses absolute timestamps, so angles are referred to time zero of the
        // recording, not to the start of the window.
        const double th = omega * (t[k] / 1000.0);
        const double c1 = std::cos(th), s1 = std::sin(th);
        // Removing the mean keeps DC out of the order sums when the window is not a whole number
        // of cycles.
        const double d = values[k] - m;
        double ch = c1, sh = s1;
        for (int h = 1; h <= top; ++h) {
            C[h] += d * ch;
            S[h] += d * sh;
            // Multiplying (ch + i·sh) by (c1 + i·s1) advances to order h+1. nc holds the new
            // cosine because the sine update still needs the old ch.
            const double nc = ch * c1 - sh * s1;
            sh = sh * c1 + ch * s1;
            ch = nc;
        }
    }

    HarmonicAnalysis out;
    out.fundamentalFreq = f;
    out.trueRms = trueRms;
    out.orders.reserve(size_t(top + 1));
    HarmonicOrder dc;
    dc.order = 0;
    dc.frequency = 0;
    // Order 0 stores |mean|, with angle 180 for a negative mean and 0 otherwise.
    dc.magnitude = std::fabs(m);
    dc.peakMagnitude = std::fabs(m);
    dc.angle = m < 0 ? 180 : 0;
    out.orders.push_back(dc);
    for (int h = 1; h <= top; ++h) {
        // P and Q are the peak cosine and sine amplitudes. Example: 10·cos(ωt) over a full cycle
        // gives P = 10 and Q = 0, so the peak is 10, the RMS magnitude is about 7.07 and the angle
        // is 0. 10·sin(ωt) gives an angle of −90.
        const double P = 2 * C[h] / double(L);
        const double Q = 2 * S[h] / double(L);
        HarmonicOrder o;
        o.order = h;
        o.frequency = double(h) * f;
        o.peakMagnitude = std::sqrt(P * P + Q * Q);
        o.magnitude = o.peakMagnitude / SQRT2;
        o.angle = normalizeAngleDeg(std::atan2(-Q, P) * 180.0 / PI);
        out.orders.push_back(o);
    }
    // With no order 1 (top = 0), the fundamental is 0, so the percentages and THD below become 0.
    const double fund = top >= 1 ? out.orders[1].magnitude : 0.0;
    out.fundamentalMag = fund;
    double harmSq = 0, allSq = 0;
    for (HarmonicOrder& o : out.orders) {
        o.percentage = (o.order >= 1 && fund > 1e-9) ? o.magnitude / fund * 100 : 0;
        o.percentTrueRms = trueRms > 1e-9 ? o.magnitude / trueRms * 100 : 0;
        // allSq includes DC and the fundamental, so calculatedRms is the root sum of squares of
        // every listed order.
        allSq += o.magnitude * o.magnitude;
        if (o.order > 1)
            harmSq += o.magnitude * o.magnitude;
    }
    // Example: fundamental 100, h3 = 30 and h5 = 40 give √(900 + 1600) = 50, so THD is 50%.
    out.thdPercent = fund > 1e-9 ? std::sqrt(harmSq) / fund * 100 : 0;
    out.calculatedRms = std::sqrt(allSq);
    return out;
}

// Unlike the spectrum, the crest-factor window here includes sample i itself.
HarmonicMetrics metricsAtSample(const HarmonicAnalysis& analysis, std::span<const double> values,
                                std::span<const double> t, size_t i, double f) {
    HarmonicMetrics out;
    double num = 0, den = 0, even = 0;
    for (const HarmonicOrder& o : analysis.orders) {
        if (o.order < 1)
            continue;
        const double sq = o.magnitude * o.magnitude;
        // K = Σh²·Ih² / ΣIh² over orders 1 and up. Example: fundamental 1 and h3 0.5 give (1 +
        // 9·0.25) / 1.25 = 2.6.
        num += double(o.order) * double(o.order) * sq;
        den += sq;
        if (o.order % 2 == 0)
            even += sq;
    }
    // With no order 1 or above, K-factor is 1 and the even ratio is 0.
    out.kFactor = den > 1e-18 ? num / den : 1;
    out.evenHarmonicRatio = den > 1e-18 ? even / den * 100 : 0;

    // An out-of-range i or empty spans give L = 0, so the loop is skipped and rms stays 0.
    const bool haveSamples = i < std::min(values.size(), t.size());
    const size_t o = haveSamples ? windowStartBack(t, i, 1000.0 / f) : 0;
    const size_t L = haveSamples ? i - o + 1 : 0;
    double peak = 0, sumSq = 0;
    bool nan = false;
    for (size_t k = o; k < o + L; ++k) {
        const double v = values[k];
        if (std::isnan(v))
            nan = true;
        peak = std::max(peak, std::fabs(v));
        sumSq += v * v;
    }
    if (nan)
        peak = std::nan("");
    const double rms = L > 0 ? std::sqrt(sumSq / double(L)) : 0;
    // When rms is not above 1e-12, including when it is NaN, the crest factor is √2.
    out.crestFactor = rms > 1e-12 ? peak / rms : SQRT2;

    // Returns the percentage of the given order, or 0 when that order was not computed (above top
    // or above maxOrder).
    auto pct = [&](int order) {
        for (const HarmonicOrder& h : analysis.orders)
            if (h.order == order)
                return h.percentage;
        return 0.0;
    };
    out.h2Ratio = pct(2);
    out.h3Ratio = pct(3);
    out.h5Ratio = pct(5);
    out.thdPercent = analysis.thdPercent;
    out.fundamentalMag = analysis.fundamentalMag;
    out.trueRms = analysis.trueRms;
    return out;
}

}  // namespace

// Each row holds the key, a label, the individual-order limit in percent and the THD limit in
// percent. Row 0 doubles as the fallback.
const IEEE519Limits IEEE519_LIMITS[3] = {
    {"below_69kv", "< 69 kV", 3, 5},
    {"69kv_to_161kv", "69–161 kV", 1.5, 2.5},
    {"above_161kv", "> 161 kV", 1, 1.5},
};

// Matches the key exactly; the first match wins.
const IEEE519Limits& ieee519LimitsFor(std::string_view voltageClass) {
    for (const IEEE519Limits& l : IEEE519_LIMITS)
        if (l.voltageClass == voltageClass)
            return l;
    return IEEE519_LIMITS[0];
}

// Computes floor(x·scale + 0.5) / scale. Example with 2 decimals: 0.125 gives 13/100 = 0.13, while
// −0.125 gives −12/100 = −0.12.
double roundHalfUp(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::floor(value * scale + 0.5) / scale;
}

// Has no early exit, so it also works on timestamps in any order. An empty span returns 0.
size_t findNearestSampleFullScan(std::span<const double> t, double timeMs) {
    size_t best = 0;
    double bestD = t.empty() ? 0 : std::fabs(t[0] - timeMs);
    for (size_t i = 1; i < t.size(); ++i) {
        const double d = std::fabs(t[i] - timeMs);
        if (d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

HarmonicAnalysis calculateHarmonicsAtTime(std::span<const double> values, std::span<const double> t,
                                          double timeMs, double f, int maxOrder) {
    // Both series are cut to the shorter length before locating the sample.
    const size_t n = std::min(values.size(), t.size());
    if (n == 0)
        return emptyAnalysis(f);
    std::vector<double> scratch;
    return harmonicsAtSample(values.first(n), t.first(n),
                             findNearestSampleFullScan(t.first(n), timeMs), f, maxOrder, scratch);
}

HarmonicMetrics calculateHarmonicMetrics(const HarmonicAnalysis& analysis,
                                         std::span<const double> values, std::span<const double> t,
                                         double timeMs, double f) {
    const size_t n = std::min(values.size(), t.size());
    // Without samples the metrics still come from the analysis orders, and the crest factor falls
    // back to √2.
    if (n == 0)
        return metricsAtSample(analysis, {}, {}, 0, f);
    return metricsAtSample(analysis, values.first(n), t.first(n),
                           findNearestSampleFullScan(t.first(n), timeMs), f);
}

// THD and each order from 2 through 25 are compared, inclusive, against the class limits as
// percentages of the fundamental. Orders not computed are not listed. allCompliant is the AND of
// every check.
IEEE519Result checkIEEE519Compliance(const HarmonicAnalysis& analysis,
                                     std::string_view voltageClass) {
    const IEEE519Limits& limits = ieee519LimitsFor(voltageClass);
    IEEE519Result out;
    out.voltageClass = std::string(limits.voltageClass);
    out.thdLimit = limits.thdLimit;
    out.thdActual = analysis.thdPercent;
    out.thdCompliant = analysis.thdPercent <= limits.thdLimit;
    out.allCompliant = out.thdCompliant;
    for (const HarmonicOrder& o : analysis.orders) {
        if (o.order < 2 || o.order > 25)
            continue;
        IEEE519IndividualResult r{o.order, o.percentage, limits.individualLimit,
                                  o.percentage <= limits.individualLimit};
        out.allCompliant = out.allCompliant && r.compliant;
        out.individualResults.push_back(r);
    }
    return out;
}

std::vector<HarmonicTrendPoint> calculateHarmonicTrend(std::span<const double> values,
                                                       std::span<const double> t, double f,
                                                       int maxOrder) {
    std::vector<HarmonicTrendPoint> points;
    const size_t n = std::min(values.size(), t.size());
    if (n == 0)
        return points;
    values = values.first(n);
    t = t.first(n);
    const SampleLocator locator(t);
    // T is the period in ms.
    const double T = 1000.0 / f;
    const double last = t[n - 1];
    // No cycle to step by, or more cycles than any recording holds: nothing.
    if (!(T > 0) || !((last - t[0]) / T <= 1e8))
        return points;
    std::vector<double> times;
    // The first point lies one cycle after the first sample, so its window can be full. Later
    // times come from repeated addition of T.
    for (double time = t[0] + T; time <= last; time += T) {
        times.push_back(time);
        if (time + T == time)
            break;  // a cycle below the time stamps' resolution
    }
    // Only the points that remain after the reduction to 500 are evaluated:
    // point k is the one at position round(k · count / 500), capped at count − 1.
    const size_t count = times.size();
    // Example: count = 1000 picks positions 0, 2, 4, …, 998.
    std::vector<size_t> chosen;
    if (count <= MAX_HARMONIC_TREND_POINTS) {
        for (size_t k = 0; k < count; ++k)
            chosen.push_back(k);
    } else {
        for (size_t k = 0; k < MAX_HARMONIC_TREND_POINTS; ++k) {
            const size_t pos = size_t(
                std::floor(double(k) * double(count) / double(MAX_HARMONIC_TREND_POINTS) + 0.5));
            chosen.push_back(std::min(pos, count - 1));
        }
    }
    // One buffer serves every point; harmonicsAtSample reassigns it each call.
    std::vector<double> scratch;
    points.reserve(chosen.size());
    for (size_t index : chosen) {
        const double time = times[index];
        // With increasing time stamps the located sample is the one a full
        // scan finds; otherwise fall back to the full scan.
        const size_t a =
            locator.monotonic() ? locator.nearest(time) : findNearestSampleFullScan(t, time);
        const HarmonicAnalysis h = harmonicsAtSample(values, t, a, f, maxOrder, scratch);
        const HarmonicMetrics m = metricsAtSample(h, values, t, a, f);
        // Indexed directly by order; orders that are absent keep 0.
        double ratio[11] = {};
        for (const HarmonicOrder& o : h.orders)
            if (o.order >= 2 && o.order <= 10)
                ratio[o.order] = o.percentage;
        HarmonicTrendPoint p;
        p.timeMs = time;
        // Figures are rounded to 2 decimals, except the crest factor, which gets 3.
        p.thdPercent = roundHalfUp(h.thdPercent, 2);
        p.h2Ratio = roundHalfUp(ratio[2], 2);
        p.h3Ratio = roundHalfUp(ratio[3], 2);
        p.h4Ratio = roundHalfUp(ratio[4], 2);
        p.h5Ratio = roundHalfUp(ratio[5], 2);
        p.h6Ratio = roundHalfUp(ratio[6], 2);
        p.h7Ratio = roundHalfUp(ratio[7], 2);
        p.h8Ratio = roundHalfUp(ratio[8], 2);
        p.h9Ratio = roundHalfUp(ratio[9], 2);
        p.h10Ratio = roundHalfUp(ratio[10], 2);
        p.kFactor = roundHalfUp(m.kFactor, 2);
        p.crestFactor = roundHalfUp(m.crestFactor, 3);
        p.fundamentalMag = roundHalfUp(h.fundamentalMag, 2);
        points.push_back(p);
    }
    return points;
}

}  // namespace velmor::analysis
