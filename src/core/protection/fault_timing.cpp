/*
 * Finds when a fault starts and when it is cleared in a recording's analog channels, and lists the
 * transitions of its digital channels. For each channel, a ChannelData trims the samples and
 * lazily fills a shared Workspace with the one-cycle difference Δ (each sample minus the
 * interpolated sample one cycle earlier), Δ's half-cycle RMS, a running RMS and that RMS's prefix
 * sums. detectEvents uses these to confirm inceptions and to search for clearances by RMS or
 * phasor magnitude, or, on short records, by Δ. detectFaultTiming runs this over the chosen
 * channels, takes the earliest inception, narrows the clearance channels to the faulted phases,
 * and moves the clearance to the instant the last pole's current stops. Times are in milliseconds,
 * and -1 means not found.
 */
#include "core/protection/fault_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "core/analysis/phasor.h"
#include "core/analysis/sequence.h"
#include "core/protection/fault_classification.h"

namespace velmor::protection {

using analysis::Phasor;
using analysis::RmsSeries;

namespace {

using Span = std::span<const double>;

// Declared here because ChannelData's lazy getters call them; their definitions follow in the
// second anonymous namespace.
void interpolatedDeltaInto(Span x, Span t, double frequency, std::vector<double>& out);
void halfCycleRmsInto(Span x, Span t, double frequency, std::vector<double>& out);

// Both arrays are used only up to the shorter one's length, so a mismatch shortens the data
// instead of reading past either array.
size_t commonLength(Span x, Span t) {
    return std::min(x.size(), t.size());
}

// Index of the first entry of a sorted time array at or after `time`.
size_t lowerIndex(Span t, double time) {
    // Binary search, so `t` must be ascending. It returns t.size() when every time is earlier.
    // Example: t = 0, 1, 2 and time 1.5 give 2.
    return static_cast<size_t>(std::lower_bound(t.begin(), t.end(), time) - t.begin());
}

// Prefix sums of an RMS series, for O(1) window means.
struct PrefixSums {
    // Points at caller-owned storage (the workspace's `sums`), so that buffer must outlive every
    // mean() call and must not be rebuilt for another series in between. Non-finite RMS values are
    // added as 0.
    std::vector<double>* sum = nullptr;  // sum[i] = values[0] + ... + values[i-1]
    void build(const std::vector<double>& v, std::vector<double>& storage) {
        storage.resize(v.size() + 1);
        storage[0] = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            const double x = std::isfinite(v[i]) ? v[i] : 0.0;
            storage[i + 1] = storage[i] + x;
        }
        sum = &storage;
    }
    // Example: values 2, 4, 6 give sums 0, 2, 6, 12, so mean(1, 3) = (12 − 2) / 2 = 5. An empty or
    // inverted range gives NaN, which fails every `<` test in the callers.
    double mean(size_t from, size_t to) const {  // [from, to)
        if (to <= from) return std::numeric_limits<double>::quiet_NaN();
        return ((*sum)[to] - (*sum)[from]) / static_cast<double>(to - from);
    }
};

// Element ⌊q·n⌋ of the sorted list (0 for an empty list).
double quantileElement(std::vector<double> v, double q) {
    // `v` is taken by value because nth_element reorders it.
    if (v.empty()) return 0;
    // Example: four values with q = 0.5 give k = 2, the third smallest (an upper median). With q =
    // 0.75 they give k = 3, the largest.
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(std::floor(q * v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

// Short means fewer than 10 samples, or a span under the guard window plus two cycles. Example: T
// = 20 ms and guardCycles = 2 need at least 80 ms.
bool isShortRecording(Span t, size_t n, double T, double guardCycles) {
    if (n < 10) return true;
    return t[n - 1] - t[0] < guardCycles * T + 2 * T;
}

// Settling rule on an RMS series: from `start` on, a step is settled when its
// relative change is below the clearance threshold; the third settled step in
// a row gives the time of the first point of that triple.
double settleFrom(const RmsSeries& rms, size_t start, double peak, double clearanceThreshold) {
    int settled = 0;
    const auto& r = rms.values;
    // Starts at 1 at the earliest so that r[i − 1] exists.
    for (size_t i = std::max<size_t>(start, 1); i < r.size(); ++i) {
        const double prev = r[i - 1];
        // When the previous value is within 1 % of the peak of zero, dividing by it would turn
        // tiny changes into huge steps, so the peak is used as the divisor instead.
        const double denom = prev <= 0.01 * peak ? peak : prev;
        const double step = std::abs(r[i] - prev) / denom;
        if (step < clearanceThreshold) {
            // The three settled steps end at i − 2, i − 1 and i. Example: settled steps into
            // points 5, 6 and 7 return the time of point 5.
            if (++settled == 3) return rms.timestamps[i - 2];
        } else {
            settled = 0;
        }
    }
    return -1;
}

// Buffers reused from channel to channel (fresh memory costs more than the
// scans themselves on long recordings).
struct Workspace {
    // `delta` holds Δ, `deltaHalf` holds Δ's half-cycle RMS, `rawHalf` holds the raw signal's
    // half-cycle RMS, and `sums` holds the prefix sums of `rms`. They are overwritten whenever
    // another channel fills them.
    std::vector<double> delta, deltaHalf, rawHalf, sums;
    RmsSeries rms;
};

// Everything one channel's detection needs, computed once per channel.
struct ChannelData {
    Span x, t;
    size_t n = 0;
    double f = 50, T = 20;
    Workspace& ws;
    // Each flag makes its getter compute its buffer once. A new ChannelData on the same workspace
    // starts with every flag false, so it refills the buffers, and any older ChannelData on that
    // workspace must no longer be in use.
    bool haveDelta = false, haveDeltaHalf = false, haveRms = false, haveSums = false;
    PrefixSums rmsSums;

    // T is the cycle in ms from the resolved frequency, e.g. 20 ms at 50 Hz.
    ChannelData(Span xs, Span ts, double freq, Workspace& workspace) : ws(workspace) {
        n = commonLength(xs, ts);
        x = xs.first(n);
        t = ts.first(n);
        f = analysis::nominalFrequencyOrDefault(freq);
        T = 1000.0 / f;
    }
    const std::vector<double>& getDelta() {
        if (!haveDelta) {
            interpolatedDeltaInto(x, t, f, ws.delta);
            haveDelta = true;
        }
        return ws.delta;
    }
    const std::vector<double>& getDeltaHalf() {
        if (!haveDeltaHalf) {
            // The half-cycle RMS is taken over ws.delta, so Δ must be filled first.
            getDelta();
            halfCycleRmsInto(ws.delta, t, f, ws.deltaHalf);
            haveDeltaHalf = true;
        }
        return ws.deltaHalf;
    }
    const RmsSeries& getRms() {
        if (!haveRms) {
            analysis::calculateRMS(x, t, f, ws.rms);
            haveRms = true;
        }
        return ws.rms;
    }
    const PrefixSums& getRmsSums() {
        if (!haveSums) {
            rmsSums.build(getRms().values, ws.sums);
            haveSums = true;
        }
        return rmsSums;
    }
};

// The first sample of the disturbance that a check confirmed at `first`.
// The superimposed quantity of a fault passes through zero every half cycle,
// so walking back only while it stays large stops at its latest zero
// crossing, up to a quarter cycle late for a fault whose change grows from
// zero (an earth fault near a voltage zero, or one behind resistance). The
// onset is instead the sample after the last quiet stretch: at least a sixth
// of a cycle in which |Δ| stays at the noise level. Such a stretch never
// fits inside the fault (its zero crossings are brief), while before the
// fault |Δ| is noise alone. From the first sample above that level the
// onset extends back over the samples above half of it, where a change that
// grows from zero is already under way. Without a quiet stretch within 1.5
// cycles, the walk-back on half the detection threshold decides.
size_t onsetBefore(ChannelData& c, size_t first, double S, double noise, double B) {
    // Example: a guard noise of 0.1 and B = 20 give a quiet level of max(0.4, 1.0) = 1.0.
    const auto& delta = c.getDelta();
    const double level = std::max(4 * noise, 0.05 * B);
    const double quietSpan = c.T / 6;
    // The backward search never goes before S, the start of the detection scan, nor more than 1.5
    // cycles before `first`.
    const double limit = std::max(S, c.t[first] - 1.5 * c.T);
    size_t quietEnd = 0;  // the latest quiet sample of the current stretch + 1
    size_t quietCount = 0;
    // Walks backwards from the sample before `first`. The walk ends at the limit or when a quiet
    // stretch is found.
    for (size_t k = first; k-- > 0 && c.t[k] >= limit;) {
        if (std::abs(delta[k]) <= level) {
            // The first quiet sample met is the latest one in time, so quietEnd marks the end of
            // the stretch, just before the disturbance.
            if (quietCount++ == 0) quietEnd = k + 1;
            // At least three quiet samples spanning a sixth of a cycle (3.3 ms at 50 Hz) are
            // needed, so a single zero crossing of Δ is not taken for quiet.
            if (quietCount >= 3 && c.t[quietEnd - 1] - c.t[k] >= quietSpan) {
                size_t onset = quietEnd;
                while (onset > k + 1 && std::abs(delta[onset - 1]) > 0.5 * level) --onset;
                return onset;
            }
        } else {
            quietCount = 0;
        }
    }
    // The fallback walks back over samples whose |Δ| exceeds half of B, and stops at S or at the
    // first sample below that.
    size_t earliest = first;
    for (size_t k = first; k-- > 0;) {
        if (c.t[k] < S || !(std::abs(delta[k]) > 0.5 * B)) break;
        earliest = k;
    }
    return earliest;
}

double detectInceptionImpl(ChannelData& c, const FaultDetectionThresholds& thr) {
    const size_t n = c.n;
    const double T = c.T;
    if (isShortRecording(c.t, n, T, thr.guardCycles)) {
        // Records too short for a guard window fall back to the RMS-step detector.
        return timing_detail::detectInceptionByRms(c.x, c.t, c.f, thr.inceptionThreshold);
    }
    const double t0 = c.t[0];
    const double guardEnd = t0 + thr.guardCycles * T;
    const double P = timing_detail::guardWindowRms(c.x, c.t, c.f, thr.guardCycles);
    // A dead signal: below the fixed level, or noise alone (its one-cycle
    // difference is as large as itself, where a periodic signal's is tiny),
    // as on the winding of a transformer before it is energised.
    if (!(P >= 0.01) ||
        P < 2 * timing_detail::guardDeltaNoise(c.x, c.t, c.f, thr.guardCycles)) {
        return timing_detail::detectInceptionByRms(c.x, c.t, c.f, thr.inceptionThreshold);
    }
    const auto& d = c.getDeltaHalf();
    // Zero entries are left out because Δ is 0 throughout the first cycle and its half-cycle RMS
    // is 0 wherever the window was incomplete, which would pull the median down.
    std::vector<double> guardValues;
    for (size_t i = 0; i < n && c.t[i] <= guardEnd; ++i) {
        if (d[i] != 0) guardValues.push_back(d[i]);
    }
    const double noise = quantileElement(std::move(guardValues), 0.5);
    // Example: a noise of 0.2 with a multiplier of 5 gives 1.0, and P = 100 with a superimposed
    // threshold of 0.05 gives 5, so B = 5.
    const double B = std::max(noise * thr.noiseMultiplier, P * thr.superimposedThreshold);

    const double S = guardEnd + T;
    double nextCheck = S;
    int run = 0;
    size_t first = 0;
    for (size_t r = lowerIndex(c.t, S); r < n; ++r) {
        // Checks run at most once per half cycle. A run of persistenceCount checks above B, with
        // none below between them, confirms the disturbance. A value of 0 means no complete
        // window, which counts as a miss and resets the run.
        if (c.t[r] < nextCheck) continue;
        nextCheck = c.t[r] + T / 2;
        if (d[r] > 0 && d[r] > B) {
            if (run == 0) first = r;
            // The time returned is the walked-back onset, not the first check that exceeded B.
            if (++run >= thr.persistenceCount) return c.t[onsetBefore(c, first, S, noise, B)];
        } else {
            run = 0;
        }
    }
    return -1;
}

double findClearanceByRmsImpl(ChannelData& c, double from, double P,
                              const FaultDetectionThresholds& thr) {
    const RmsSeries& rms = c.getRms();
    const auto& r = rms.values;
    const auto& rt = rms.timestamps;
    const size_t m = r.size();
    if (m < 3) return -1;
    const PrefixSums& sums = c.getRmsSums();
    const double T = c.T;
    const double drop = thr.transitionDropThreshold;
    // The peak carries over between retries, so after a dip that recovered, the drop level stays
    // tied to the largest value seen since `from`.
    double peak = 0;
    size_t pos = lowerIndex(rt, from);
    while (pos < m) {
        size_t e = m;
        for (size_t i = pos; i < m; ++i) {
            if (r[i] > peak) peak = r[i];
            if (r[i] < peak * drop) {
                e = i;
                break;
            }
        }
        // No drop below the level before the end of the data, or a peak at the zero level, gives
        // no clearance.
        if (e == m || peak < 1e-6) return -1;
        const double level = peak * drop;
        // A dip that recovers within 3 cycles is not a clearance.
        size_t recovered = m;
        // Looks up to 3 cycles past the drop for a return to the level. If one is found, the
        // search resumes from that point.
        for (size_t j = e + 1; j < m && rt[j] <= rt[e] + 3 * T; ++j) {
            if (r[j] >= level) {
                recovered = j;
                break;
            }
        }
        if (recovered != m) {
            pos = recovered;
            continue;
        }
        // With a known pre-fault RMS P, the mean RMS over the 3 cycles after the drop must be
        // below 3·P or below 20 % of the peak. Otherwise the drop is taken for a reduced fault
        // current, and the search goes on past it. Example: P = 1 and peak = 20 accept a mean of
        // 2.5 but reject a mean of 5.
        if (P > 0) {
            const size_t end = static_cast<size_t>(
                std::upper_bound(rt.begin() + static_cast<std::ptrdiff_t>(e), rt.end(),
                                 rt[e] + 3 * T) -
                rt.begin());
            const double M = sums.mean(e, end);
            if (!(M < 3 * P) && !(M < 0.2 * peak)) {
                pos = e + 1;
                continue;
            }
        }
        // The clearance is the time the RMS settles after the drop, so it can still be -1.
        return settleFrom(rms, e + 1, peak, thr.clearanceThreshold);
    }
    return -1;
}

double findClearanceByPhasorImpl(ChannelData& c, double from, double to, double P,
                                 const FaultDetectionThresholds& thr) {
    const size_t n = c.n;
    if (n < 20) return -1;
    const double T = c.T;
    // The end is clipped to the last sample, and a window with no length gives -1.
    to = std::min(to, c.t[n - 1]);
    if (!(to > from)) return -1;
    // Magnitudes every quarter cycle, evaluated only as far as the search
    // reaches (the search moves forward with a one-cycle look-ahead). However
    // late damaged time stamps put `to`, there are never more points than
    // four per sample: a real recording has at least that many samples per
    // quarter cycle, so only a garbage time span gets the coarser step.
    double step = T / 4;
    // Example: T = 20 ms gives a step of 5 ms, so a 100 ms span gives 21 points. A span needing
    // more than 4n + 4 points instead gets its step stretched so that exactly 4n + 4 points cover
    // it.
    const size_t maxPoints = 4 * n + 4;
    const double points = std::floor((to - from) / step + 1e-9) + 1;
    size_t pointCount = maxPoints;
    if (points <= static_cast<double>(maxPoints)) {
        pointCount = static_cast<size_t>(points);
    } else {
        step = (to - from) / static_cast<double>(maxPoints - 1);
    }
    if (pointCount < 4) return -1;
    const RmsSeries& rms = c.getRms();
    if (rms.values.size() < 3) return -1;
    const PrefixSums& sums = c.getRmsSums();
    const auto& rt = rms.timestamps;
    analysis::ForwardSampleLocator nearest(c.t);
    std::vector<double> magCache;
    size_t lastSample = n;
    double lastMagnitude = 0;
    auto timeAt = [&](size_t k) { return from + static_cast<double>(k) * step; };
    // The cache grows in index order, so the locator is only ever asked for times that increase.
    // Each phasor is computed once per distinct sample.
    auto magAt = [&](size_t k) {
        while (magCache.size() <= k) {
            const size_t sample = nearest(timeAt(magCache.size()));
            // Points that share their nearest sample share its magnitude.
            if (sample != lastSample) {
                lastSample = sample;
                lastMagnitude = analysis::calculatePhasorAtSample(c.x, c.t, sample, c.f).magnitude;
            }
            magCache.push_back(lastMagnitude);
        }
        return magCache[k];
    };
    const double drop = thr.transitionDropThreshold;
    size_t v = 0;
    // At most five drops are examined. Each retry starts after a dip that recovered or whose
    // following level was too high, and the peak restarts from 0 at each retry.
    for (int attempt = 0; attempt < 5 && v < pointCount; ++attempt) {
        double peak = 0;
        size_t cidx = pointCount;
        for (size_t i = v; i < pointCount; ++i) {
            const double m = magAt(i);
            if (m > peak) peak = m;
            if (m < peak * drop) {
                cidx = i;
                break;
            }
        }
        if (cidx == pointCount || peak < 1e-9) return -1;
        const double level = peak * drop;
        double tc = timeAt(cidx);
        // Interpolates where the magnitude crossed the level. Example: 8 at 100 ms and 2 at 105 ms
        // with level 5 give tc = 100 + (5 − 8)/(2 − 8)·5 = 102.5 ms.
        if (cidx > v && magAt(cidx - 1) > level) {
            const double m0 = magAt(cidx - 1), m1 = magAt(cidx);
            tc = timeAt(cidx - 1) + (level - m0) / (m1 - m0) * (timeAt(cidx) - timeAt(cidx - 1));
        }
        // A dip that recovers within one cycle is not a clearance.
        size_t back = pointCount;
        // Unlike the RMS search, a return to the level is looked for within only one cycle of the
        // crossing.
        for (size_t j = cidx + 1; j < pointCount && timeAt(j) <= tc + T; ++j) {
            if (magAt(j) >= level) {
                back = j;
                break;
            }
        }
        if (back != pointCount) {
            v = back;
            continue;
        }
        // D is the largest RMS from `from` up to tc. It stands for the disturbance level that the
        // later mean is compared with.
        double D = 0;
        const size_t a = lowerIndex(rt, from);
        const size_t b = static_cast<size_t>(std::upper_bound(rt.begin(), rt.end(), tc) - rt.begin());
        for (size_t i = a; i < b; ++i) {
            if (rms.values[i] > D) D = rms.values[i];
        }
        const size_t mEnd = static_cast<size_t>(
            std::upper_bound(rt.begin(), rt.end(), std::min(tc + 3 * T, to)) - rt.begin());
        // M is the mean RMS over up to three cycles after tc, cut at `to`. The drop is accepted as
        // a clearance if M is below 3·P or below 20 % of D.
        const double M = sums.mean(lowerIndex(rt, tc), mEnd);
        if ((P > 0 && M < 3 * P) || (D > 0 && M < 0.2 * D)) return tc;
        v = cidx + 1;
    }
    return -1;
}

double findShortRecordClearance(ChannelData& c, double from, const FaultDetectionThresholds& thr) {
    const size_t n = c.n;
    const double T = c.T;
    // Records that reach a full cycle past the guard window use Δ's half-cycle RMS. Shorter ones
    // use the RMS drop-and-settle rule below.
    if (n >= 10 && c.t[n - 1] - c.t[0] >= thr.guardCycles * T + T) {
        const auto& h = c.getDeltaHalf();
        const double guardEnd = c.t[0] + thr.guardCycles * T;
        double sq = 0;
        size_t cnt = 0;
        for (size_t i = 0; i < n && c.t[i] <= guardEnd; ++i) {
            if (h[i] != 0) {
                sq += h[i] * h[i];
                ++cnt;
            }
        }
        // The noise is the RMS of the non-zero half-cycle values in the guard window, where zeros
        // mark incomplete windows.
        const double noise = cnt ? std::sqrt(sq / cnt) : 0;
        double peak = 0;
        const size_t fromIdx = lowerIndex(c.t, from);
        for (size_t i = fromIdx; i < n; ++i) peak = std::max(peak, h[i]);
        const double level = std::max(noise * thr.noiseMultiplier, peak * thr.clearanceThreshold);
        const size_t activityStart = lowerIndex(c.t, from + T);
        size_t end = activityStart;
        // Searches back from the end for the last sample above the level, at one cycle past `from`
        // or later. If none is found, `end` stays at that start.
        for (size_t i = n; i-- > activityStart;) {
            if (h[i] > level) {
                end = i;
                break;
            }
        }
        double nextCheck = end < n ? c.t[end] : 0;
        int quiet = 0;
        // From `end` onward, the values are checked every half cycle. Zero values (incomplete
        // windows) are skipped without breaking the count. The persistenceCount-th quiet check in
        // a row gives the clearance time.
        for (size_t i = end; i < n; ++i) {
            if (c.t[i] < nextCheck) continue;
            nextCheck = c.t[i] + T / 2;
            if (h[i] == 0) continue;
            if (h[i] > 0 && h[i] < level) {
                if (++quiet >= thr.persistenceCount) return c.t[i];
            } else {
                quiet = 0;
            }
        }
        return -1;
    }
    const RmsSeries& rms = c.getRms();
    const auto& r = rms.values;
    const size_t start = lowerIndex(rms.timestamps, from);
    double peak = 0;
    for (size_t i = start; i < r.size(); ++i) peak = std::max(peak, r[i]);
    if (peak < 1e-6) return -1;
    const double level = peak * thr.transitionDropThreshold;
    size_t i = start;
    while (i < r.size() && !(r[i] >= level)) ++i;
    while (i < r.size() && !(r[i] < level)) ++i;
    if (i >= r.size()) return -1;
    return settleFrom(rms, i + 1, peak, thr.clearanceThreshold);
}

struct InceptionClearance {
    double inception;
    double clearance;
};

std::vector<InceptionClearance> findEventInceptions(ChannelData& c,
                                                    const FaultDetectionThresholds& thr) {
    std::vector<InceptionClearance> out;
    double v = detectInceptionImpl(c, thr);
    if (v < 0) return out;
    const double T = c.T;
    const size_t n = c.n;
    const auto& delta = c.getDelta();
    // The re-trigger level W is the largest of three terms: the 75th percentile of |Δ| in the
    // guard window after its first cycle (where Δ is still 0), the superimposed threshold times P,
    // and 2 % of the largest |Δ|.
    const double P = timing_detail::guardWindowRms(c.x, c.t, c.f, thr.guardCycles);
    std::vector<double> guardAbs;
    double maxAbs = 0;
    const double t0 = c.t[0];
    for (size_t i = 0; i < n; ++i) {
        const double a = std::abs(delta[i]);
        if (a > maxAbs) maxAbs = a;
        if (c.t[i] >= t0 + T && c.t[i] <= t0 + thr.guardCycles * T) guardAbs.push_back(a);
    }
    const double p75 = quantileElement(std::move(guardAbs), 0.75);
    const double W = std::max({p75 * thr.noiseMultiplier, P * thr.superimposedThreshold,
                               0.02 * maxAbs});
    // The clearance search starts at least half a cycle after the inception, or later if
    // minFaultDurationMs is larger.
    const double offset = std::max(thr.minFaultDurationMs, T / 2);
    while (true) {
        const double clr = findClearanceByRmsImpl(c, v + offset, P, thr);
        out.push_back({v, clr});
        // The loop stops on a missing clearance or at MAX_CHANNEL_FAULT_EVENTS. These RMS
        // clearances only set where the next inception is searched for; detectEvents replaces
        // them.
        if (clr <= 0 || out.size() >= MAX_CHANNEL_FAULT_EVENTS) break;
        // A new disturbance needs a half-cycle of quiet after the last sample
        // above the re-trigger level, counted from clearance + 2T.
        double previousAbove = clr + 2 * T;
        double next = -1;
        // Example: T = 20 ms and clr = 100 ms start the search at 140. A sample above W at 140 has
        // a gap of 0, so it only becomes the last sample above. The next one at 165 has a gap of
        // 25 ≥ 10 and is accepted.
        for (size_t i = lowerIndex(c.t, clr + 2 * T); i < n; ++i) {
            if (std::abs(delta[i]) > W) {
                if (c.t[i] - previousAbove >= T / 2) {
                    next = c.t[i];
                    break;
                }
                previousAbove = c.t[i];
            }
        }
        if (next < 0) break;
        v = next;
    }
    return out;
}

std::vector<FaultEvent> detectEvents(ChannelData& c, const FaultDetectionThresholds& thr) {
    std::vector<FaultEvent> events;
    const size_t n = c.n;
    if (n == 0) return events;
    const double T = c.T;
    // A short record yields at most one event, index 1. Its clearance is refined by the
    // filter-based search only when one was found.
    if (isShortRecording(c.t, n, T, thr.guardCycles)) {
        const double inc = detectInceptionImpl(c, thr);
        if (inc < 0) return events;
        double clr = findShortRecordClearance(c, inc + thr.minFaultDurationMs, thr);
        if (clr >= 0) {
            clr = timing_detail::refineClearanceByWavelet(c.x, c.t, c.f, inc, clr, thr.guardCycles);
        }
        events.push_back({1, inc, clr});
        return events;
    }
    const auto found = findEventInceptions(c, thr);
    if (found.empty()) return events;
    const double P = timing_detail::guardWindowRms(c.x, c.t, c.f, thr.guardCycles);
    const double tLast = c.t[n - 1];
    std::vector<FaultEvent> candidates;
    for (size_t k = 0; k < found.size(); ++k) {
        const double inc = found[k].inception;
        // Each event's clearance is searched by phasor magnitude up to the next event's inception,
        // or up to the end of the record for the last event.
        const double to = k + 1 < found.size() ? found[k + 1].inception : tLast;
        const double clr = findClearanceByPhasorImpl(c, inc + T / 2, to, P, thr);
        candidates.push_back({0, inc, clr});
    }
    // Drop events too small against the channel's largest half-cycle RMS.
    halfCycleRmsInto(c.x, c.t, c.f, c.ws.rawHalf);
    const auto& raw = c.ws.rawHalf;
    const double overall = raw.empty() ? 0 : *std::max_element(raw.begin(), raw.end());
    for (const auto& e : candidates) {
        const double end = e.clearanceMs >= 0 ? e.clearanceMs : tLast;
        double peak = 0;
        for (size_t i = lowerIndex(c.t, e.inceptionMs); i < n && c.t[i] <= end; ++i) {
            peak = std::max(peak, raw[i]);
        }
        // Events are kept only if their half-cycle RMS peak, up to their clearance (or to the end
        // of the record), reaches 10 % of the channel's largest. The kept events are numbered from
        // 1 in order.
        if (peak < 0.1 * overall) continue;
        FaultEvent kept = e;
        kept.eventIndex = static_cast<int>(events.size()) + 1;
        events.push_back(kept);
    }
    return events;
}

}  // namespace

namespace {

void interpolatedDeltaInto(Span x, Span t, double frequency, std::vector<double>& out) {
    const size_t n = commonLength(x, t);
    out.assign(n, 0.0);
    if (n == 0) return;
    const double T = timing_detail::cycleMs(frequency);
    const double t0 = t[0];
    size_t u = 0;
    // Δ is left at 0 for samples in the first cycle, whose target time falls before the record.
    // `u` only moves forward, so the scan is linear for ascending times.
    for (size_t r = 0; r < n; ++r) {
        const double target = t[r] - T;
        if (target < t0) continue;
        while (u + 1 < r && t[u + 1] <= target) ++u;
        if (u + 1 < n && t[u + 1] <= t[r]) {
            const double ta = t[u], tb = t[u + 1];
            // Linear interpolation between the two samples around the target time. Example: T = 20
            // ms with samples every 5 ms puts t = 27's target, 7, between 5 and 10, so the past
            // value is x5 + (x10 − x5)·0.4. Equal times take x[u].
            const double past =
                tb == ta ? x[u] : x[u] + (x[u + 1] - x[u]) * (target - ta) / (tb - ta);
            out[r] = x[r] - past;
        } else {
            out[r] = x[r] - x[u];
        }
    }
}

void halfCycleRmsInto(Span x, Span t, double frequency, std::vector<double>& out) {
    const size_t n = commonLength(x, t);
    out.assign(n, 0.0);
    const double W = timing_detail::cycleMs(frequency) / 2;
    size_t s = 0;
    double sum = 0;
    size_t nanCount = 0;
    for (size_t r = 0; r < n; ++r) {
        if (std::isnan(x[r])) {
            ++nanCount;
        } else {
            sum += x[r] * x[r];
        }
        // The window holds the samples with times within T/2 of t[r]. Squares and NaN counts are
        // removed as samples leave it.
        while (s < r && t[s] < t[r] - W) {
            if (std::isnan(x[s])) {
                --nanCount;
            } else {
                sum -= x[s] * x[s];
            }
            ++s;
        }
        const size_t count = r - s + 1;
        // The output stays 0 unless the window has at least 2 samples, spans 80 % of a half cycle
        // (8 ms at 50 Hz) and holds no NaN. The max with 0 guards against a slightly negative
        // running sum.
        if (count < 2 || t[r] - t[s] < 0.8 * W || nanCount > 0) continue;
        out[r] = std::sqrt(std::max(0.0, sum) / static_cast<double>(count));
    }
}

}  // namespace

namespace timing_detail {

double cycleMs(double frequency) {
    return 1000.0 / analysis::nominalFrequencyOrDefault(frequency);
}

std::vector<double> halfCycleRms(Span x, Span t, double frequency) {
    std::vector<double> out;
    halfCycleRmsInto(x, t, frequency, out);
    return out;
}

// The RMS of the raw samples from the first time stamp through guardCycles cycles, end included. A
// record with no samples gives 0.
double guardWindowRms(Span x, Span t, double frequency, double guardCycles) {
    const size_t n = commonLength(x, t);
    if (n == 0) return 0;
    const double end = t[0] + guardCycles * cycleMs(frequency);
    double sq = 0;
    size_t cnt = 0;
    for (size_t i = 0; i < n && t[i] <= end; ++i) {
        sq += x[i] * x[i];
        ++cnt;
    }
    return cnt ? std::sqrt(sq / cnt) : 0;
}

double guardDeltaNoise(Span xs, Span ts, double frequency, double guardCycles) {
    const size_t n = commonLength(xs, ts);
    if (n == 0) return 0;
    const double T = cycleMs(frequency);
    const double end = ts[0] + guardCycles * T;
    const size_t b =
        static_cast<size_t>(std::upper_bound(ts.begin(), ts.begin() + n, end) - ts.begin());
    // Δ is computed only over the guard window. The first cycle, where Δ is 0, and non-finite
    // values are left out of its RMS.
    const auto delta = computeInterpolatedDelta(xs.first(b), ts.first(b), frequency);
    double sq = 0;
    size_t cnt = 0;
    for (size_t i = lowerIndex(ts.first(b), ts[0] + T); i < b; ++i) {
        if (!std::isfinite(delta[i])) continue;
        sq += delta[i] * delta[i];
        ++cnt;
    }
    return cnt ? std::sqrt(sq / static_cast<double>(cnt)) : 0;
}

CurrentStop findCurrentStop(Span xs, Span ts, double frequency, double coarseMs, double noise) {
    CurrentStop out;
    const size_t n = commonLength(xs, ts);
    if (n < 20 || !std::isfinite(coarseMs)) return out;
    const Span x = xs.first(n), t = ts.first(n);
    const double T = cycleMs(frequency);
    // The window spans 1.5 cycles before the coarse clearance and one cycle after it, but ends one
    // cycle before the last sample so that every difference has a later cycle to compare with.
    const double lo = coarseMs - 1.5 * T;
    const double hi = std::min(coarseMs + T, t[n - 1] - T);
    if (!(hi > lo)) return out;
    const size_t a = lowerIndex(t, lo);
    const size_t b = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), hi) - t.begin());
    if (b < a + 4) return out;
    // Difference from the waveform one cycle later, linearly interpolated.
    std::vector<double> fd(b - a, 0.0);
    double peak = 0, level = 0;
    size_t u = a;
    for (size_t i = a; i < b; ++i) {
        const double target = t[i] + T;
        while (u + 1 < n && t[u + 1] <= target) ++u;
        double later = x[u];
        if (u + 1 < n && t[u + 1] > t[u]) {
            later = x[u] + (x[u + 1] - x[u]) * (target - t[u]) / (t[u + 1] - t[u]);
        }
        const double d = x[i] - later;
        fd[i - a] = std::isfinite(d) ? d : 0.0;
        peak = std::max(peak, std::abs(fd[i - a]));
        // `level` is the largest finite |x| in the window. It is used to judge whether the change
        // is large enough to matter.
        if (std::isfinite(x[i])) level = std::max(level, std::abs(x[i]));
    }
    // Nothing changes here: the current flows on (or never flowed).
    if (!(peak > 10 * noise) || !(peak > 0.1 * level)) return out;
    // The last active sample: above a tenth of the activity that follows
    // the previous pass's last one. A pole whose last cycle carries a small
    // current (load, after the fault current stopped on another phase) ends
    // later than the large change before it.
    double activity = peak, lastActivity = peak;
    size_t last = fd.size();
    // Each pass finds the last sample above a tenth of the activity that follows the previous
    // pass's last active sample, then measures what follows it. Example: peak 100 and noise 0.5
    // give a first threshold of 10 and a last active sample k = 40. If activity 8 follows, the
    // second threshold is 3 and gives k = 55. If only 0.9 follows that, it is below 10·noise, and
    // the search stops at 55.
    for (int pass = 0; pass < 4; ++pass) {
        const double high = std::max(6 * noise, 0.1 * activity);
        size_t found = fd.size();
        // The first pass scans the whole window. Later passes look only at or after the previous
        // last active sample.
        for (size_t k = fd.size(); k-- > 0 && (last == fd.size() || k >= last);) {
            if (std::abs(fd[k]) > high) {
                found = k;
                break;
            }
        }
        if (found == fd.size()) break;
        last = found;
        lastActivity = activity;
        activity = 0;
        for (size_t k = last + 1; k < fd.size(); ++k) activity = std::max(activity, std::abs(fd[k]));
        if (!(activity > 10 * noise) || !(activity > 0.01 * peak)) break;
    }
    if (last + 1 >= fd.size()) return out;  // still changing at the window's end
    // What follows the last active sample runs down to the noise level (a
    // current decaying to its final zero) before the stop.
    const double low = std::max(3 * noise, 1e-3 * lastActivity);
    size_t s = last + 1;
    while (s < fd.size() && std::abs(fd[s]) > low && t[a + s] - t[a + last] <= T / 4) ++s;
    if (s >= fd.size()) return out;
    double stop = t[a + s];
    // A saturated CT: once the primary current stops, the secondary current
    // runs down as a one-signed decay (the core's flux discharging through
    // the burden) that takes the place of the post-fault waveform for many
    // cycles. Such a run-down ends the stretch found above with the current
    // still well above the noise; the stop is the extremum where it began.
    // The last quarter cycle of a current heading for a zero is one-signed
    // and falling too, but it falls ever faster (above its chord), where the
    // decay slows (below it).
    const size_t c = a + s;
    size_t k = c - 1;
    const bool positive = x[k] > 0;
    const double tol = 3 * noise;
    while (k > a && (x[k - 1] > 0) == positive && std::abs(x[k - 1]) >= std::abs(x[k]) - tol) --k;
    if (std::abs(x[c]) > 10 * noise && c - k >= 4 && std::abs(x[k]) > 10 * tol) {
        const size_t m = (k + c - 1) / 2;
        // Example: evenly spaced magnitudes 10, 6, 4, 3, 2.5 from k to c − 1 give m = k + 2 and a
        // chord value of 10 + (2.5 − 10)·0.5 = 6.25. Since 4 lies below the chord (beyond tol),
        // this is a decay, and the stop moves back to t[k].
        const double chord = std::abs(x[k]) + (std::abs(x[c - 1]) - std::abs(x[k])) *
                                                  (t[m] - t[k]) / (t[c - 1] - t[k]);
        if (std::abs(x[m]) < chord - tol) stop = t[k];
    }
    if (stop == t[c] && s >= 2) {
        // A current heading for a zero: extrapolate the zero from the two
        // samples before the stop, kept between them and the stop sample.
        const double y0 = fd[s - 2], y1 = fd[s - 1];
        if ((y0 > 0) == (y1 > 0) && std::abs(y1) < std::abs(y0)) {
            const double t1 = t[a + s - 1];
            // Extrapolates the zero of the shrinking one-cycle difference. Example: y0 = 4 and y1
            // = 2 at samples 1 ms apart give t1 + 1 ms, clamped to lie between t1 and the stop
            // sample.
            const double zero = t1 + y1 / (y0 - y1) * (t1 - t[a + s - 2]);
            stop = std::clamp(zero, t1, t[a + s]);
        }
    }
    out.timeMs = stop;
    // beforePeak covers the cycle before the stop. afterPeak covers the cycle after it, starting
    // one sample past the first sample after the stop. The caller compares the two to tell a pole
    // that opened from one whose current flows on.
    for (size_t i = lowerIndex(t, stop - T); i < n && t[i] < stop; ++i) {
        if (std::isfinite(x[i])) out.beforePeak = std::max(out.beforePeak, std::abs(x[i]));
    }
    for (size_t i = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), stop) - t.begin()) + 1;
         i < n && t[i] <= stop + T; ++i) {
        if (std::isfinite(x[i])) out.afterPeak = std::max(out.afterPeak, std::abs(x[i]));
    }
    return out;
}

double detectInception(Span x, Span t, double frequency, const FaultDetectionThresholds& thr) {
    // A fresh workspace is used, so each call computes its buffers anew.
    Workspace ws;
    ChannelData c(x, t, frequency, ws);
    if (c.n == 0) return -1;
    return detectInceptionImpl(c, thr);
}

double detectInceptionByRms(Span x, Span t, double frequency, double threshold) {
    const RmsSeries rms = analysis::calculateRMS(x.first(commonLength(x, t)),
                                                 t.first(commonLength(x, t)),
                                                 analysis::nominalFrequencyOrDefault(frequency));
    const auto& r = rms.values;
    const size_t n = r.size();
    if (n < 5) return -1;
    // The baseline is the mean of the first k RMS values, with k = n/10 kept between 1 and 5.
    // Example: 30 values give k = 3.
    const size_t k = std::max<size_t>(1, std::min<size_t>(5, n / 10));
    double baseline = 0;
    for (size_t i = 0; i < k; ++i) baseline += r[i];
    baseline /= static_cast<double>(k);
    // A dead start (baseline below 0.01) triggers on the first two consecutive values above
    // max(0.01, 5 % of the largest RMS), and returns the first of the two.
    if (baseline < 0.01) {
        double maxRms = 0;
        for (double v : r) {
            if (v > maxRms) maxRms = v;
        }
        const double level = std::max(0.01, 0.05 * maxRms);
        for (size_t i = 1; i + 1 < n; ++i) {
            if (r[i] > level && r[i + 1] > level) return rms.timestamps[i];
        }
        return -1;
    }
    for (size_t i = k; i < n; ++i) {
        const double deviation = std::abs(r[i] - baseline) / baseline;
        const double step = r[i - 1] != 0 ? std::abs(r[i] - r[i - 1]) / r[i - 1] : 0;
        // Otherwise the first value to differ from the baseline, or from the previous value, by
        // more than the threshold fraction triggers. Example: threshold 0.2 and baseline 100
        // trigger on 121.
        if (deviation > threshold || step > threshold) return rms.timestamps[i];
    }
    return -1;
}

double findClearanceByRms(Span x, Span t, double frequency, double fromMs, double preFaultRms,
                          const FaultDetectionThresholds& thr) {
    Workspace ws;
    ChannelData c(x, t, frequency, ws);
    return findClearanceByRmsImpl(c, fromMs, preFaultRms, thr);
}

double findClearanceByPhasor(Span x, Span t, double frequency, double fromMs, double toMs,
                             double preFaultRms, const FaultDetectionThresholds& thr) {
    Workspace ws;
    ChannelData c(x, t, frequency, ws);
    return findClearanceByPhasorImpl(c, fromMs, toMs, preFaultRms, thr);
}

double refineClearanceByWavelet(Span xs, Span ts, double frequency, double inceptionMs,
                                double clearanceMs, double guardCycles) {
    static constexpr double COEFFS[8] = {
        -0.23037781330885523, 0.7148465705525415,   -0.6308807679295904,
        -0.02798376941698385, 0.18703481171888114,  0.030841381835986965,
        -0.032883011666982945, -0.010597401784997278};
    const size_t n = commonLength(xs, ts);
    // Fewer than 20 samples, or a clearance not after the inception, returns the clearance
    // unchanged.
    if (n < 20 || !(clearanceMs > inceptionMs)) return clearanceMs;
    const Span x = xs.first(n), t = ts.first(n);
    const double T = cycleMs(frequency);
    const auto N = static_cast<std::ptrdiff_t>(n);
    // Indices past either end are reflected back into the signal. Example: N = 10 maps −2 to 2 and
    // 10 to 8.
    auto mirrored = [&](std::ptrdiff_t i) {
        if (i < 0) i = -i;
        if (i >= N) i = 2 * N - i - 2;
        return x[static_cast<size_t>(std::clamp<std::ptrdiff_t>(i, 0, N - 1))];
    };
    // The absolute output of an eight-tap filter ending at sample i.
    auto detail = [&](size_t i) {
        double y = 0;
        for (int k = 0; k < 8; ++k) y += COEFFS[k] * mirrored(static_cast<std::ptrdiff_t>(i) - k);
        return std::abs(y);
    };
    const double t0 = t[0];
    double sum = 0, sumSq = 0;
    size_t cnt = 0;
    for (size_t i = lowerIndex(t, t0 + T); i < n && t[i] <= t0 + guardCycles * T; ++i) {
        const double y = detail(i);
        sum += y;
        sumSq += y * y;
        ++cnt;
    }
    if (cnt < 2) return clearanceMs;
    const double mu = sum / cnt;
    const double sigma = std::sqrt(std::max(0.0, sumSq / cnt - mu * mu));
    // The activity level is the mean plus five standard deviations of the filter output over the
    // guard window after its first cycle.
    const double level = mu + 5 * sigma;
    const double low = std::max(inceptionMs + T / 2, clearanceMs - 2 * T);
    size_t last = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), clearanceMs) - t.begin());
    size_t found = n;
    // Searches back from the given clearance, but no earlier than half a cycle after inception or
    // two cycles before the clearance, for the last sample above the level.
    for (size_t i = last; i-- > 0;) {
        if (t[i] < low) break;
        if (detail(i) > level) {
            found = i;
            break;
        }
    }
    if (found == n) return clearanceMs;
    int quiet = 0;
    size_t first = 0;
    for (size_t i = found + 1; i < n; ++i) {
        if (detail(i) < level) {
            if (quiet++ == 0) first = i;
            // The first of three consecutive quiet samples after that activity gives the result,
            // which is never later than the given clearance. Every failure returns the clearance
            // unchanged.
            if (quiet == 3) return std::min(t[first], clearanceMs);
        } else {
            quiet = 0;
        }
    }
    return clearanceMs;
}

bool isNoiseDominatedChannel(Span xs, Span ts, double frequency) {
    const size_t n = commonLength(xs, ts);
    if (n == 0) return false;
    const double T = cycleMs(frequency);
    const Span x = xs.first(n), t = ts.first(n);
    const double t0 = t[0];
    const double start = t0 + T, end = t0 + 3 * T;
    const size_t a = lowerIndex(t, start);
    const size_t b = static_cast<size_t>(std::upper_bound(t.begin(), t.end(), end) - t.begin());
    // Only the second and third cycles are examined, and they must span at least half a cycle.
    if (b <= a || t[b - 1] - t[a] < 0.5 * T) return false;
    // The superimposed quantity only up to the window's end is needed.
    const auto delta = computeInterpolatedDelta(x.first(b), t.first(b), frequency);
    std::vector<double> window;
    for (size_t i = a; i < b; ++i) window.push_back(std::abs(delta[i]));
    const double p75 = quantileElement(std::move(window), 0.75);
    double peak = 0;
    for (double v : x) {
        if (std::abs(v) > peak) peak = std::abs(v);
    }
    // A periodic signal's Δ is small next to its peak. A channel whose largest |x| is under ten
    // times the 75th percentile of |Δ| is treated as noise.
    return peak < 10 * p75;
}

}  // namespace timing_detail

std::vector<double> computeInterpolatedDelta(Span x, Span t, double frequency) {
    std::vector<double> out;
    interpolatedDeltaInto(x, t, frequency, out);
    return out;
}

std::vector<FaultEvent> detectChannelFaultEvents(Span samples, Span timestamps, double frequency,
                                                 const FaultDetectionThresholds& thresholds) {
    Workspace ws;
    ChannelData c(samples, timestamps, frequency, ws);
    return detectEvents(c, thresholds);
}

analysis::ChannelFaultEventDetector channelFaultEventDetector(
    const FaultDetectionThresholds& thresholds) {
    // The thresholds are captured by copy, so the returned detector does not depend on the
    // caller's object.
    return [thresholds](Span samples, Span timestamps, double frequency) {
        return detectChannelFaultEvents(samples, timestamps, frequency, thresholds);
    };
}

std::vector<size_t> standardChannelPositions(
    const std::vector<comtrade::AnalogChannel>& channels) {
    std::vector<size_t> out;
    for (size_t i = 0; i < channels.size(); ++i) {
        const auto& ch = channels[i];
        // Positions of voltage or current channels that are not computed and have a detected
        // phase.
        if (!(analysis::isVoltageChannel(ch) || analysis::isCurrentChannel(ch))) continue;
        if (analysis::isComputedChannel(ch)) continue;
        if (!analysis::detectPhase(ch)) continue;
        out.push_back(i);
    }
    return out;
}

FaultTiming detectFaultTiming(const std::vector<std::vector<double>>& analog,
                              const std::vector<comtrade::AnalogChannel>& channels, Span timestamps,
                              double frequency, const FaultTimingOptions& options) {
    const auto& thr = options.thresholds;
    const double f = analysis::nominalFrequencyOrDefault(frequency);
    const double T = 1000.0 / f;
    const size_t count = std::min(analog.size(), channels.size());
    if (timestamps.empty()) return {};

    std::vector<size_t> selected;
    // Channels are chosen by name when names are given. If none match, every channel is used.
    // Without names, the standard phase channels are used, minus the noise-dominated ones.
    if (options.channelNames) {
        for (size_t i = 0; i < count; ++i) {
            const auto& names = *options.channelNames;
            if (std::find(names.begin(), names.end(), channels[i].name) != names.end()) {
                selected.push_back(i);
            }
        }
        if (selected.empty()) {
            for (size_t i = 0; i < count; ++i) selected.push_back(i);
        }
    } else {
        for (size_t i : standardChannelPositions(channels)) {
            if (i >= count) continue;
            if (timing_detail::isNoiseDominatedChannel(analog[i], timestamps, f)) continue;
            selected.push_back(i);
        }
    }

    struct ChannelEvents {
        size_t position;
        std::vector<FaultEvent> events;
    };
    std::vector<ChannelEvents> withEvents;
    double inception = -1;
    // One workspace serves every channel in turn, since each ChannelData refills it.
    Workspace ws;
    for (size_t i : selected) {
        if (analog[i].empty()) continue;
        ChannelData channel(analog[i], timestamps, f, ws);
        auto events = detectEvents(channel, thr);
        if (events.empty()) continue;
        for (const auto& e : events) {
            // The inception is the earliest event inception on any channel.
            if (e.inceptionMs >= 0 && (inception < 0 || e.inceptionMs < inception)) {
                inception = e.inceptionMs;
            }
        }
        withEvents.push_back({i, std::move(events)});
    }
    if (inception < 0) return {};

    const size_t n = std::min(timestamps.size(), analog.empty() ? 0 : timestamps.size());
    const double tLast = timestamps[n - 1];

    // Faulted phases at one cycle into the fault restrict the clearance channels.
    std::vector<std::string> faultedPhases;
    // The classifier sees phasors one cycle into the fault. The probe is moved so it stays a cycle
    // before the end, and classification is skipped when the probe would not fall after the
    // inception.
    const double probe = std::min(inception + T, tLast - T);
    if (probe > inception) {
        // For each phase A, B and C, the first non-computed single-phase voltage and current
        // channel is used. All three voltages are required; the currents are optional.
        int vPos[3] = {-1, -1, -1}, iPos[3] = {-1, -1, -1};
        for (size_t i = 0; i < count; ++i) {
            const auto& ch = channels[i];
            if (analysis::isComputedChannel(ch)) continue;
            const auto ph = analysis::detectPhase(ch);
            if (!ph || ph->size() != 1) continue;
            const int k = (*ph)[0] - 'A';
            if (k < 0 || k > 2) continue;
            if (analysis::isVoltageChannel(ch) && vPos[k] < 0) vPos[k] = static_cast<int>(i);
            if (analysis::isCurrentChannel(ch) && iPos[k] < 0) iPos[k] = static_cast<int>(i);
        }
        if (vPos[0] >= 0 && vPos[1] >= 0 && vPos[2] >= 0) {
            static const char* V_NAMES[3] = {"VA", "VB", "VC"};
            static const char* I_NAMES[3] = {"IA", "IB", "IC"};
            PhasorMap voltages, currents;
            Phasor vp[3], ip[3];
            for (int k = 0; k < 3; ++k) {
                vp[k] = analysis::calculatePhasor(analog[static_cast<size_t>(vPos[k])], timestamps,
                                                  probe, f);
                voltages[V_NAMES[k]] = vp[k];
                if (iPos[k] >= 0) {
                    ip[k] = analysis::calculatePhasor(analog[static_cast<size_t>(iPos[k])],
                                                      timestamps, probe, f);
                    currents[I_NAMES[k]] = ip[k];
                }
            }
            ClassifyInputs in;
            in.thresholds = thr;
            if (!currents.empty()) in.currents = currents;
            if (currents.size() == 3) {
                in.currentSequence = analysis::calculateSequenceComponents(ip[0], ip[1], ip[2]);
            }
            const auto result = classifyFaultType(
                voltages, analysis::calculateSequenceComponents(vp[0], vp[1], vp[2]), in);
            // Only one or two faulted phases narrow the channels. A three-phase result or no
            // result leaves them all.
            if (result.phases.size() == 1 || result.phases.size() == 2) {
                faultedPhases = result.phases;
            }
        }
    }

    std::vector<const ChannelEvents*> clearanceChannels;
    bool anyCurrent = false;
    for (const auto& ce : withEvents) {
        if (analysis::isCurrentChannel(channels[ce.position])) anyCurrent = true;
    }
    // When any channel with events is a current channel, only current channels decide the
    // clearance.
    for (const auto& ce : withEvents) {
        if (!anyCurrent || analysis::isCurrentChannel(channels[ce.position])) {
            clearanceChannels.push_back(&ce);
        }
    }
    if (!faultedPhases.empty()) {
        std::vector<const ChannelEvents*> restricted;
        for (const auto* ce : clearanceChannels) {
            const auto ph = analysis::detectPhase(channels[ce->position]);
            if (ph && std::find(faultedPhases.begin(), faultedPhases.end(), *ph) !=
                          faultedPhases.end()) {
                restricted.push_back(ce);
            }
        }
        // If no channel matches the faulted phases, the unrestricted list stays.
        if (!restricted.empty()) clearanceChannels = std::move(restricted);
    }

    std::vector<double> values;
    for (const auto* ce : clearanceChannels) {
        const double c = ce->events.back().clearanceMs;
        if (c >= 0) values.push_back(c);
    }
    double clearance = -1;
    if (!values.empty()) {
        std::sort(values.begin(), values.end());
        const double latest = values.back();
        // With three or more clearances, the latest one is replaced by the median when it lies
        // more than 5 cycles past it. Example: T = 20 ms and values 100, 102, 250 give 102.
        if (values.size() >= 3) {
            const double median = values[values.size() / 2];
            clearance = latest - median > 5 * T ? median : latest;
        } else {
            clearance = latest;
        }
    } else {
        // Without any event clearance, each channel is searched again by phasor from half a cycle
        // after the inception to the end, then by RMS plus filter refinement. The latest result
        // wins.
        for (const auto* ce : clearanceChannels) {
            ChannelData c(analog[ce->position], timestamps, f, ws);
            const double P = timing_detail::guardWindowRms(c.x, c.t, f, thr.guardCycles);
            double value = findClearanceByPhasorImpl(c, inception + T / 2, tLast, P, thr);
            if (value < 0) {
                value = findClearanceByRmsImpl(
                    c, inception + std::max(thr.minFaultDurationMs, T / 2), P, thr);
                if (value >= 0) {
                    value = timing_detail::refineClearanceByWavelet(c.x, c.t, f, inception, value,
                                                                    thr.guardCycles);
                }
            }
            if (value >= 0 && value > clearance) clearance = value;
        }
    }
    if (clearance > inception) {
        // The one-cycle estimates confirm a clearance about half a cycle
        // after the current stopped. The clearance is the instant the last
        // pole's current stops: on the faulted phases' current channels the
        // end of the fault current, on the other current channels a pole
        // that opened in the same trip (its current falls to nothing).
        double refined = -1;
        // Every selected current channel is checked, not only the clearance channels. Faulted ones
        // always count; others count only when their current falls below 5 % after the stop. The
        // latest stop after the inception replaces the clearance.
        for (size_t i : selected) {
            if (analog[i].empty() || !analysis::isCurrentChannel(channels[i])) continue;
            const bool faulted =
                std::any_of(clearanceChannels.begin(), clearanceChannels.end(),
                            [&](const ChannelEvents* ce) { return ce->position == i; });
            const double noise =
                timing_detail::guardDeltaNoise(analog[i], timestamps, f, thr.guardCycles);
            const auto stop =
                timing_detail::findCurrentStop(analog[i], timestamps, f, clearance, noise);
            if (stop.timeMs <= inception) continue;
            if (faulted || stop.afterPeak < 0.05 * stop.beforePeak) {
                refined = std::max(refined, stop.timeMs);
            }
        }
        if (refined > inception) clearance = refined;
    }
    return {inception, clearance};
}

std::vector<DigitalEvent> extractDigitalEvents(
    const std::vector<comtrade::DigitalChannel>& digitalChannels,
    const comtrade::RecordingSamples& samples) {
    std::vector<DigitalEvent> out;
    const auto& t = samples.timestamps;
    for (size_t c = 0; c < digitalChannels.size() && c < samples.digital.size(); ++c) {
        const auto& d = samples.digital[c];
        const size_t n = std::min(d.size(), t.size());
        if (n < 2) continue;
        // A change between consecutive samples records the later sample's time. The label is
        // "high" when the new value is 1 and "low" otherwise.
        for (size_t i = 1; i < n; ++i) {
            if (d[i] != d[i - 1]) {
                out.push_back({digitalChannels[c].name, t[i], d[i] == 1 ? "high" : "low"});
            }
        }
    }
    // The stable sort keeps channel order for transitions at the same time.
    std::stable_sort(out.begin(), out.end(),
                     [](const DigitalEvent& a, const DigitalEvent& b) { return a.timeMs < b.timeMs; });
    return out;
}

}  // namespace velmor::protection
