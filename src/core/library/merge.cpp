/*
 * Aligns two recordings of one event and merges them into a single recording. Alignment is an
 * offset in milliseconds that is added to B's times to put them on A's time axis. It comes from
 * the start timestamps (with quarter-hour timezone correction), from the detected fault inceptions
 * refined by cross-correlation, or from two times the user enters. computeMergeAlignment runs the
 * first two and cross-checks them. mergeComtradeFiles calls validateMerge first, which supplies
 * the merge window and target rate. It then resamples every chosen channel onto one uniform grid
 * starting at zero and builds the merged metadata and header.
 */
#include "core/library/merge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "core/analysis/channel_detection.h"
#include "core/analysis/phasor.h"
#include "core/common/number_format.h"
#include "core/comtrade/text.h"
#include "core/protection/fault_timing.h"

namespace velmor::library {

using comtrade::Recording;
using common::fixedDecimals;

namespace {

// Marks positions outside a source's time range; the correlation code counts and skips non-finite
// values rather than treating them as zero.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A's nominal frequency when positive, else B's, else 50 Hz.
double frequencyOf(const Recording& a, const Recording& b) {
    if (a.metadata.nominalFrequency > 0) return a.metadata.nominalFrequency;
    if (b.metadata.nominalFrequency > 0) return b.metadata.nominalFrequency;
    return 50;
}

// The stored effective rate when positive; otherwise it is derived from the rate table and the
// timestamps.
double effectiveRate(const Recording& r) {
    if (r.metadata.effectiveSampleRate > 0) return r.metadata.effectiveSampleRate;
    return comtrade::computeEffectiveSampleRate(r.metadata.sampleRates, r.samples.timestamps);
}

double durationOf(const Recording& r) { return comtrade::computeDurationMs(r.samples.timestamps); }

// Calendar year of a date-time held as UTC fields (civil-from-days).
int yearOf(double ms) {
    // Days since 1970-01-01, floored so that a time before midnight falls on the earlier day, even
    // before 1970.
    const long long days = static_cast<long long>(std::floor(ms / 86400000.0));
    // Shifts day zero to 0000-03-01, so the leap day is the last day of each computed year and the
    // year arithmetic below needs no leap-day special case.
    const long long z = days + 719468;
    // Splits the count into 400-year eras of 146097 days; the adjustment for negative z makes the
    // division round down instead of toward zero.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Year within the era, 0 to 399, with the 4-, 100- and 400-year leap rules subtracted out of
    // the day count.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    // Months are counted from March here, so January and February belong to the following civil
    // year; this is why one is added on the next line.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Strips spaces, tabs, CR and LF from both ends; a string of nothing but those gives an empty
// string.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// First 15 characters (whole UTF-8 sequences).
std::string cut15(const std::string& s) {
    // The lead byte sets the step: under 0x80 one byte, under 0xE0 two, under 0xF0 three,
    // otherwise four. Continuation bytes are not inspected, and the min below clamps a sequence
    // cut off by the end of the string.
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < 15) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    return s.substr(0, std::min(i, s.size()));
}

// Index of the first timestamp at or after time, or t.size() when every timestamp is earlier; t
// must be ascending.
size_t firstAtOrAfter(std::span<const double> t, double time) {
    return static_cast<size_t>(std::lower_bound(t.begin(), t.end(), time) - t.begin());
}
// Index of the last sample ≤ time, or t.size() when there is none.
size_t lastAtOrBefore(std::span<const double> t, double time) {
    const auto it = std::upper_bound(t.begin(), t.end(), time);
    // upper_bound finds the first sample strictly later, so the one before it is the last sample
    // at or before time.
    return it == t.begin() ? t.size() : static_cast<size_t>(it - t.begin()) - 1;
}

// Linear interpolation of x at `time`; NaN outside [t.front(), t.back()].
// `cursor` only moves forward across calls with increasing times.
double interpolateAt(std::span<const double> x, std::span<const double> t, double time, size_t& cursor) {
    const size_t n = std::min(x.size(), t.size());
    // The comparisons are negated so that a NaN time also gives NaN.
    if (n == 0 || !(time >= t[0]) || !(time <= t[n - 1])) return NaN;
    while (cursor + 1 < n && t[cursor + 1] <= time) ++cursor;
    // An exact timestamp or the last sample is returned as is, without interpolating.
    if (cursor + 1 >= n || t[cursor] == time) return x[cursor];
    const double span = t[cursor + 1] - t[cursor];
    // Repeated timestamps (zero span) take the left sample instead of dividing by zero.
    if (!(span > 0)) return x[cursor];
    return x[cursor] + (x[cursor + 1] - x[cursor]) * (time - t[cursor]) / span;
}

// The superimposed quantity of one channel over the stretch the correlation
// reads: from 2.5 cycles before `t0` to four cycles after it (the delta needs
// one cycle of history, which is then dropped).
struct LocalDelta {
    std::vector<double> delta;
    // Views the recording's own timestamps, so a LocalDelta must not outlive the Recording it came
    // from.
    std::span<const double> times;
};
LocalDelta localDelta(const Recording& r, size_t channel, double t0, double f) {
    // T is one cycle in ms. Example: 50 Hz gives T = 20 and t0 = 100 ms, so the window runs from
    // the first sample at or after 50 ms to the first at or after 180 ms.
    const double T = 1000 / f;
    std::span<const double> t(r.samples.timestamps);
    std::span<const double> x(r.samples.analog[channel]);
    // Timestamps and values are cut to the shorter of the two so that the subspans below never run
    // past either.
    const size_t n = std::min(t.size(), x.size());
    t = t.first(n);
    x = x.first(n);
    const size_t from = firstAtOrAfter(t, t0 - 2.5 * T);
    // The +1 includes the first sample at or past the end bound, clamped to the sample count.
    const size_t to = std::min(n, firstAtOrAfter(t, t0 + 4 * T) + 1);
    // An empty result (no delta, no times) means no sample falls in the window.
    if (to <= from) return {};
    LocalDelta out;
    out.times = t.subspan(from, to - from);
    out.delta = protection::computeInterpolatedDelta(x.subspan(from, to - from), out.times, f);
    return out;
}

struct PhasePick {
    // Phase label from detectPhase and the channel's position in analogChannels.
    std::string phase;
    size_t position;
};
// Per detected phase, the first channel of a kind with that phase, phases in
// the order they first occur.
std::vector<PhasePick> firstPerPhase(const Recording& r, bool voltage) {
    std::vector<PhasePick> out;
    for (size_t p = 0; p < r.analogChannels.size(); ++p) {
        const auto& ch = r.analogChannels[p];
        // Voltage or current channels only, depending on `voltage`; computed channels and those
        // without a detected phase are skipped.
        if (voltage ? !analysis::isVoltageChannel(ch) : !analysis::isCurrentChannel(ch)) continue;
        if (analysis::isComputedChannel(ch)) continue;
        const auto phase = analysis::detectPhase(ch);
        if (!phase) continue;
        // A linear search keeps only the first channel seen for each phase; the list is at most a
        // few entries long.
        if (std::none_of(out.begin(), out.end(), [&](const PhasePick& k) { return k.phase == *phase; }))
            out.push_back({*phase, p});
    }
    return out;
}

bool parseNumber(const std::string& text, double& value) {
    // Trims, then accepts one leading "+", which from_chars rejects by itself. The whole text must
    // be consumed and finite: " 12.5 " parses, "12ms", "" and "inf" fail.
    const std::string s = trimmed(text);
    if (s.empty()) return false;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(value);
}

// Positions of the channels to include. No list means every channel in order; a list is returned
// in its own order with duplicates kept, after every entry is checked against count. An entry out
// of range throws MergeError naming the channel 1-based, e.g. position 7 becomes "channel 8".
std::vector<size_t> chosen(const std::optional<std::vector<size_t>>& list, size_t count, const char* kind,
                           const char* file) {
    if (!list) {
        std::vector<size_t> all(count);
        for (size_t i = 0; i < count; ++i) all[i] = i;
        return all;
    }
    for (size_t p : *list) {
        if (p >= count)
            throw MergeError(std::string("Cannot merge: file ") + file + " has no " + kind + " channel " +
                             std::to_string(p + 1) + ".");
    }
    return *list;
}

// A copy of t with the same amount added to each value; used to move a source onto the merged
// axis.
std::vector<double> shifted(const std::vector<double>& t, double by) {
    std::vector<double> out(t.size());
    for (size_t i = 0; i < t.size(); ++i) out[i] = t[i] + by;
    return out;
}

}  // namespace

// ------------------------------------------------------------ formats

std::string formatOffsetMs(double ms) {
    // Precision follows the magnitude: 0.25 gives "0.250 ms", −12.34 gives "-12.3 ms", 3600000
    // gives "3600.000 s".
    const double m = std::abs(ms);
    if (m < 1) return fixedDecimals(ms, 3) + " ms";
    if (m < 1000) return fixedDecimals(ms, 1) + " ms";
    return fixedDecimals(ms / 1000, 3) + " s";
}

std::string formatDurationMs(double ms) {
    // 250 gives "250 ms" and 1500 gives "1.50 s".
    if (ms < 1000) return fixedDecimals(ms, 0) + " ms";
    return fixedDecimals(ms / 1000, 2) + " s";
}

std::string formatRateHz(std::optional<double> hz) {
    // An absent or NaN rate shows an em dash. Rates of 1000 Hz and above show in kHz with one
    // decimal, e.g. 4800 gives "4.8 kHz".
    if (!hz || std::isnan(*hz)) return "—";
    if (*hz >= 1000) return fixedDecimals(*hz / 1000, 1) + " kHz";
    return comtrade::formatShortest(*hz) + " Hz";
}

// Signed whole hours, plus two-digit minutes only when the value has a fraction: 5.5 gives
// "+5h30", −2 gives "-2h", 0.25 gives "+0h15".
std::string formatHoursOffset(double hours) {
    const double m = std::abs(hours);
    double whole = std::floor(m);
    long long minutes = std::llround((m - whole) * 60);
    // Minutes that round to 60 carry into the hour: 1.9999 gives "+2h00" rather than "+1h60".
    if (minutes == 60) {
        whole += 1;
        minutes = 0;
    }
    std::string out = (hours < 0 ? "-" : "+") + fixedDecimals(whole, 0) + "h";
    if (m != std::floor(m)) out += (minutes < 10 ? "0" : "") + std::to_string(minutes);
    return out;
}

// ------------------------------------------------------------ alignment

AlignmentResult computeTimestampAlignment(const Recording& a, const Recording& b) {
    AlignmentResult r;
    r.method = "timestamp";
    // B's start minus A's start; it is NaN or infinite when either start is not a date.
    const double raw = b.metadata.startTime - a.metadata.startTime;
    if (!std::isfinite(raw)) {
        // Returns with the offset and confidence left at their defaults. computeMergeAlignment
        // treats a confidence that is not above zero as a failed method.
        r.description = "Start timestamps are not valid dates. Try fault detection or manual alignment.";
        return r;
    }
    double offset = raw;
    // Only differences of 29 minutes (1740000 ms) or more are checked. The difference is rounded
    // to whole quarter hours (900000 ms), and a remainder under one minute is taken as a timezone
    // difference. Example: raw 3600250 gives q = 4 and rest 250, so the offset becomes 250 ms with
    // a +1 h correction. Raw 1890000 gives q = 2 and rest 90000, which is not under a minute, so
    // the raw offset stays.
    if (std::abs(raw) >= 1740000) {
        const double q = std::round(raw / 900000);
        const double rest = raw - 900000 * q;
        if (std::abs(rest) < 60000) {
            offset = rest;
            // Four quarter hours per hour.
            r.timezoneCorrectionHours = q / 4;
        }
    }
    r.offsetMs = offset;
    // The same confidence for any finite start difference; computeMergeAlignment lowers it when
    // the fault method disagrees.
    r.confidence = 0.85;
    r.description = "Aligned by start timestamps (offset: " + formatOffsetMs(offset);
    if (r.timezoneCorrectionHours)
        r.description += " (" + formatHoursOffset(*r.timezoneCorrectionHours) + " timezone correction applied)";
    r.description += ")";
    return r;
}

namespace merge_detail {

std::optional<double> recordingInception(const Recording& r, double frequency) {
    // The inception only has to be right to a fraction of a cycle (the
    // cross-correlation refines it at full rate), so detection reads the
    // first voltage and current of each phase (a second set in the same
    // recording repeats what they show) on a copy averaged down to about 64
    // samples per cycle. Each average is stamped at the mean time of its
    // samples, so the averaging adds no delay.
    std::vector<size_t> positions;
    for (bool voltage : {true, false}) {
        for (const auto& pick : firstPerPhase(r, voltage)) positions.push_back(pick.position);
    }
    // Without a phase-labelled voltage or current, the standard channel positions are read
    // instead.
    if (positions.empty()) positions = protection::standardChannelPositions(r.analogChannels);
    const std::span<const double> t(r.samples.timestamps);
    const size_t n = t.size();
    size_t k = 1;
    if (n > 1 && frequency > 0) {
        // The mean rate over the whole record, from the first and last timestamps and the sample
        // count.
        const double rate = 1000.0 * static_cast<double>(n - 1) / (t[n - 1] - t[0]);
        // The averaging factor: samples per block, at least 1. Example at 50 Hz: 4800 Hz gives
        // 4800/3200 = 1.5, so k = 1 and no averaging. 19200 Hz gives k = 6, leaving 3200 Hz, which
        // is 64 samples per cycle.
        if (std::isfinite(rate) && rate > 0) k = std::max<size_t>(1, static_cast<size_t>(rate / (64 * frequency)));
    }
    std::vector<double> times;
    if (k > 1) {
        times.reserve(n / k);
        // Whole blocks only; a trailing partial block of fewer than k samples is dropped.
        for (size_t i = 0; i + k <= n; i += k) {
            double sum = 0;
            for (size_t j = i; j < i + k; ++j) sum += t[j];
            times.push_back(sum / static_cast<double>(k));
        }
    }
    std::vector<double> values;
    std::optional<double> best;
    // The earliest non-negative inception across every channel and every event is the recording's
    // inception. The result is nothing when no channel yields one.
    for (size_t p : positions) {
        if (p >= r.samples.analog.size()) continue;
        std::span<const double> x(r.samples.analog[p]);
        std::span<const double> tx = t;
        if (k > 1) {
            // `values` is reused across channels. `x` points into it only until the detection call
            // below finishes, before the next channel overwrites it.
            values.assign(times.size(), 0.0);
            for (size_t m = 0; m < times.size() && (m + 1) * k <= x.size(); ++m) {
                double sum = 0;
                for (size_t j = m * k; j < (m + 1) * k; ++j) sum += x[j];
                values[m] = sum / static_cast<double>(k);
            }
            x = values;
            tx = times;
        }
        for (const auto& e : protection::detectChannelFaultEvents(x, tx, frequency)) {
            if (e.inceptionMs >= 0 && (!best || e.inceptionMs < *best)) best = e.inceptionMs;
        }
    }
    return best;
}

// Measures how sharply the standard channels change one cycle either side of t0 and turns the
// largest relative RMS step into a confidence. Only channels whose samples cover [t0−T, t0+T]
// count. Example: 100 A before and 250 A after gives a step of 1.5, which is above 1, so the
// result is 0.95.
double stepConfidence(const Recording& r, double t0, double frequency) {
    const double T = 1000 / frequency;
    const auto& t = r.samples.timestamps;
    if (t.empty()) return 0.4;
    double s = 0;
    for (size_t p : protection::standardChannelPositions(r.analogChannels)) {
        if (p >= r.samples.analog.size()) continue;
        if (!(t.front() <= t0 - T && t.back() >= t0 + T)) continue;
        const auto& x = r.samples.analog[p];
        const double before = analysis::calculateRMSAtTime(x, t, t0 - T, frequency);
        const double after = analysis::calculateRMSAtTime(x, t, t0 + T, frequency);
        double step;
        // A channel dead before the event (under 0.001) has no ratio: it counts as a step of 10
        // when it rises above 0.1 and is skipped otherwise.
        if (!(before >= 0.001)) {
            if (!(after > 0.1)) continue;
            step = 10;
        } else {
            step = std::abs(after - before) / before;
        }
        if (std::isfinite(step)) s = std::max(s, step);
    }
    // Bands of relative step: above 1 gives 0.95, above 0.3 gives 0.85, above 0.1 gives 0.7, above
    // 0.05 gives 0.55; anything smaller, or no usable channel, gives 0.4.
    if (s > 1) return 0.95;
    if (s > 0.3) return 0.85;
    if (s > 0.1) return 0.7;
    if (s > 0.05) return 0.55;
    return 0.4;
}

// Finds the time shift that best matches B's superimposed quantity to A's around the two given
// instants. The lag is in ms: positive means B's waveform sits later relative to tB than A's does
// relative to tA. The result is nothing when either side has too few samples or no lag scores.
std::optional<CorrelationResult> correlateWindows(std::span<const double> deltaA, std::span<const double> timesA,
                                                  double tA, std::span<const double> deltaB,
                                                  std::span<const double> timesB, double tB, double frequency) {
    const double T = 1000 / frequency;
    const size_t nA = std::min(deltaA.size(), timesA.size());
    const size_t nB = std::min(deltaB.size(), timesB.size());
    timesA = timesA.first(nA);
    timesB = timesB.first(nB);
    // A's window starts half a cycle before tA and spans three cycles.
    const double start = tA - 0.5 * T, end = start + 3 * T;
    const size_t i0 = firstAtOrAfter(timesA, start);
    const size_t i1 = lastAtOrBefore(timesA, end);
    // At least five A samples are needed. lastAtOrBefore returns nA when no sample is at or before
    // the end, which this test also rejects.
    if (i0 >= nA || i1 >= nA || i1 < i0 + 4) return std::nullopt;
    const size_t len = i1 - i0 + 1;
    // The mean sample spacing of A's window converts the lag from samples to ms; A is assumed to
    // be close to uniformly sampled here.
    const double dt = (timesA[i1] - timesA[i0]) / static_cast<double>(len - 1);

    std::vector<double> a(deltaA.begin() + static_cast<long>(i0), deltaA.begin() + static_cast<long>(i1) + 1);
    std::vector<double> b(len, NaN);
    size_t cursor = 0;
    size_t validB = 0;
    for (size_t n = 0; n < len; ++n) {
        // B is sampled at the same distances from tB as A's samples are from tA, so b[n] lines up
        // with a[n] when the lag is zero. Points outside B's record are NaN.
        b[n] = interpolateAt(deltaB.first(nB), timesB, tB + (timesA[i0 + n] - tA), cursor);
        if (std::isfinite(b[n])) ++validB;
    }
    if (validB < 5) return std::nullopt;

    // Subtracts the mean and divides by the RMS over finite values only. A near-constant series
    // (RMS under 1e-10) is only centred, which keeps it from being blown up into noise.
    auto normalise = [](std::vector<double>& v) {
        double sum = 0;
        size_t count = 0;
        for (double x : v) {
            if (std::isfinite(x)) sum += x, ++count;
        }
        if (!count) return;
        const double mean = sum / static_cast<double>(count);
        double sq = 0;
        for (double& x : v) {
            if (!std::isfinite(x)) continue;
            x -= mean;
            sq += x * x;
        }
        const double rms = std::sqrt(sq / static_cast<double>(count));
        if (rms >= 1e-10) {
            for (double& x : v) x /= rms;
        }
    };
    normalise(a);
    normalise(b);

    // Lags are searched up to a third of the window either way.
    const long M = static_cast<long>(len / 3);
    // A lag must overlap at least 40% of the shorter of the window and B's finite samples.
    // Example: len 60 and validB 50 give N = 20 pairs.
    const size_t N = static_cast<size_t>(std::floor(0.4 * static_cast<double>(std::min(len, validB))));
    const double NEG_INF = -std::numeric_limits<double>::infinity();
    // Normalised over the overlap itself: dividing by the count alone would
    // favour lags that push the quiet pre-fault stretch out of the overlap.
    auto score = [&](long k, double sign) {
        if (k < -M || k > M) return NEG_INF;
        double sum = 0, ea = 0, eb = 0;
        size_t count = 0;
        for (long n = 0; n < static_cast<long>(len); ++n) {
            const long m = n + k;
            if (m < 0 || m >= static_cast<long>(len) || !std::isfinite(b[m]) || !std::isfinite(a[n])) continue;
            sum += a[n] * b[m];
            ea += a[n] * a[n];
            eb += b[m] * b[m];
            ++count;
        }
        if (count < N || count == 0 || !(ea > 0) || !(eb > 0)) return NEG_INF;
        return sign * sum / std::sqrt(ea * eb);
    };
    double best = NEG_INF;
    long bestLag = 0;
    // Both polarities are tried, so a channel wired with the opposite sign still matches; the
    // returned correlation is the better of the two signs.
    for (double sign : {1.0, -1.0}) {
        for (long k = -M; k <= M; ++k) {
            const double s = score(k, sign);
            if (s > best) {
                best = s;
                bestLag = k;
            }
        }
    }
    if (!std::isfinite(best)) return std::nullopt;
    // The neighbours are scored with whichever sign fits them best, so the parabola below fits the
    // same peak.
    auto both = [&](long k) { return std::max(score(k, 1.0), score(k, -1.0)); };
    const double left = both(bestLag - 1), centre = both(bestLag), right = both(bestLag + 1);
    double lag = static_cast<double>(bestLag);
    // Fits a parabola through the scores at bestLag−1, bestLag and bestLag+1, and moves to its
    // vertex by at most half a sample. Example: 0.8, 0.9 and 0.86 give c = 0.28 and a shift of
    // 0.06/0.28 = 0.214 samples.
    const double c = 2 * (2 * centre - left - right);
    if (std::isfinite(left) && std::isfinite(right) && std::abs(c) >= 1e-10)
        lag += std::clamp((right - left) / c, -0.5, 0.5);
    return CorrelationResult{lag * dt, best};
}

}  // namespace merge_detail

// Aligns the recordings by putting their detected fault inceptions on the same instant. It then
// refines that offset by correlating the superimposed quantities of matching channels. The
// confidence comes from how sharp the step is at each inception, not from the correlation score.
AlignmentResult computeFaultInceptionAlignment(const Recording& a, const Recording& b) {
    AlignmentResult r;
    r.method = "fault-inception";
    const double f = analysis::nominalFrequencyOrDefault(a.metadata.nominalFrequency);
    const double T = 1000 / f;
    const auto incA = merge_detail::recordingInception(a, f);
    const auto incB = merge_detail::recordingInception(b, f);
    if (!incA && !incB) {
        r.description = "Could not detect fault inception in either file. Try timestamp alignment or manual.";
        return r;
    }
    if (!incA || !incB) {
        const bool missingA = !incA;
        r.description = std::string("Could not detect fault inception in file ") + (missingA ? "A" : "B") + " (\"" +
                        (missingA ? a : b).metadata.stationName + "\"). Try timestamp alignment or manual.";
        return r;
    }
    // The coarse offset moves B's inception onto A's: incB + coarse = incA.
    const double coarse = *incA - *incB;

    // Refinement: the superimposed quantities of matching channels,
    // correlated around the two inceptions.
    std::map<size_t, LocalDelta> cacheA, cacheB;
    // Deltas are cached by channel position, computed around that recording's own inception; the
    // refinement passes below compute B's windows fresh instead.
    auto deltaOf = [&](std::map<size_t, LocalDelta>& cache, const Recording& rec, size_t p,
                       double t0) -> const LocalDelta& {
        auto it = cache.find(p);
        if (it == cache.end()) it = cache.emplace(p, localDelta(rec, p, t0, f)).first;
        return it->second;
    };
    // Only channels that carry the disturbance take part. A channel whose
    // superimposed quantity is a small fraction of the strongest one of its
    // kind (the healthy phase of a phase-to-phase fault) holds little but
    // noise, and noise correlates with anything that shares its sampling —
    // on such a pair the search would match sample instants instead of the
    // fault and cancel the clock offset.
    auto windowRms = [&](std::map<size_t, LocalDelta>& cache, const Recording& rec, size_t p, double t0) {
        const auto& d = deltaOf(cache, rec, p, t0);
        const size_t n = std::min(d.delta.size(), d.times.size());
        double sum = 0;
        size_t count = 0;
        // The same stretch correlateWindows reads, from half a cycle before t0 to two and a half
        // cycles after it.
        for (size_t i = firstAtOrAfter(d.times.first(n), t0 - 0.5 * T); i < n && d.times[i] <= t0 + 2.5 * T; ++i) {
            if (!std::isfinite(d.delta[i])) continue;
            sum += d.delta[i] * d.delta[i];
            ++count;
        }
        return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
    };
    auto kindOf = [](const Recording& rec, size_t p) {
        const auto& ch = rec.analogChannels[p];
        // 0 for voltage, 1 for current, 2 for anything else; these index the strongest-per-kind
        // array.
        return analysis::isVoltageChannel(ch) ? 0 : analysis::isCurrentChannel(ch) ? 1 : 2;
    };
    auto significance = [&](std::map<size_t, LocalDelta>& cache, const Recording& rec, double t0) {
        std::map<size_t, double> rms;
        double strongest[3] = {0, 0, 0};
        for (size_t p : protection::standardChannelPositions(rec.analogChannels)) {
            if (p >= rec.samples.analog.size()) continue;
            rms[p] = windowRms(cache, rec, p, t0);
            strongest[kindOf(rec, p)] = std::max(strongest[kindOf(rec, p)], rms[p]);
        }
        for (bool voltage : {true, false}) {
            for (const auto& pick : firstPerPhase(rec, voltage)) {
                if (pick.position >= rec.samples.analog.size() || rms.count(pick.position)) continue;
                rms[pick.position] = windowRms(cache, rec, pick.position, t0);
                auto& top = strongest[kindOf(rec, pick.position)];
                top = std::max(top, rms[pick.position]);
            }
        }
        std::set<size_t> out;
        for (const auto& [p, value] : rms) {
            // A channel carries the disturbance when its RMS is positive and at least 10% of the
            // strongest of its kind. Example: faulted phases at 500 and a healthy phase at 20 give
            // a threshold of 50, so the healthy phase is left out.
            if (value > 0 && value >= 0.1 * strongest[kindOf(rec, p)]) out.insert(p);
        }
        return out;
    };
    const std::set<size_t> carriesA = significance(cacheA, a, *incA);
    const std::set<size_t> carriesB = significance(cacheB, b, *incB);
    struct Candidate {
        merge_detail::CorrelationResult c;
        size_t pa, pb;
    };
    std::optional<Candidate> best;
    auto tryPair = [&](size_t pa, size_t pb) {
        if (pa >= a.samples.analog.size() || pb >= b.samples.analog.size()) return;
        if (!carriesA.count(pa) || !carriesB.count(pb)) return;
        const auto& da = deltaOf(cacheA, a, pa, *incA);
        const auto& db = deltaOf(cacheB, b, pb, *incB);
        const auto c = merge_detail::correlateWindows(da.delta, da.times, *incA, db.delta, db.times, *incB, f);
        if (c && (!best || c->correlation > best->c.correlation)) best = Candidate{*c, pa, pb};
    };
    // Same-phase pairs come first: voltage with voltage and current with current, for the first
    // channel of each phase. The pair with the highest correlation wins.
    for (bool voltage : {true, false}) {
        const auto pa = firstPerPhase(a, voltage);
        const auto pb = firstPerPhase(b, voltage);
        for (const auto& x : pa) {
            for (const auto& y : pb) {
                if (x.phase == y.phase) tryPair(x.position, y.position);
            }
        }
    }
    // When no same-phase pair reaches 0.5, every pairing of the first six standard channels of
    // each recording is also tried; tryPair still requires both channels to carry the disturbance.
    if (!best || best->c.correlation < 0.5) {
        auto sa = protection::standardChannelPositions(a.analogChannels);
        auto sb = protection::standardChannelPositions(b.analogChannels);
        sa.resize(std::min<size_t>(sa.size(), 6));
        sb.resize(std::min<size_t>(sb.size(), 6));
        for (size_t x : sa) {
            for (size_t y : sb) tryPair(x, y);
        }
    }
    double offset = coarse;
    bool refined = false;
    // A correlation below 0.3 is not trusted, and the coarse offset stands.
    if (best && best->c.correlation >= 0.3) {
        // B's waveform running late by `lag` on B's own axis means its
        // events sit that much later there, so the offset shrinks.
        double estimate = coarse - best->c.lagMs;
        // The detected inceptions may differ by a few samples (or more, when
        // one recording starts shortly before the fault): centre B's window
        // on the instant the estimate implies and correlate again, so both
        // windows cut the same stretch of the disturbance.
        for (int pass = 0; pass < 3 && std::abs(estimate - coarse) <= 1.5 * T; ++pass) {
            // tB is where the current estimate says B shows the instant A shows at its inception.
            // The new lag corrects that placement, and the loop stops once a pass moves the
            // estimate by less than 1 µs.
            const double tB = *incA - estimate;
            const auto db = localDelta(b, best->pb, tB, f);
            const auto& da = deltaOf(cacheA, a, best->pa, *incA);
            const auto c = merge_detail::correlateWindows(da.delta, da.times, *incA, db.delta, db.times, tB, f);
            if (!c || c->correlation < 0.3) break;
            const double next = *incA - tB - c->lagMs;
            const bool settled = std::abs(next - estimate) < 0.001;
            estimate = next;
            if (settled) break;
        }
        // A result more than one and a half cycles from the coarse offset is thrown away. Example
        // at 50 Hz: coarse 12.0 ms and a lag of 0.4 ms give 11.6 ms, well inside the 30 ms limit.
        if (std::abs(estimate - coarse) <= 1.5 * T) {
            offset = estimate;
            // "refined" is only reported when the offset moved by more than 0.01 ms.
            refined = std::abs(estimate - coarse) > 0.01;
        }
    }
    r.offsetMs = offset;
    // The weaker of the two recordings sets the confidence.
    r.confidence = std::min(merge_detail::stepConfidence(a, *incA, f), merge_detail::stepConfidence(b, *incB, f));
    r.description = "Aligned by fault inception (A: " + fixedDecimals(*incA, 1) + " ms, B: " + fixedDecimals(*incB, 1) +
                    " ms, offset: " + formatOffsetMs(offset);
    if (refined) r.description += ", refined from " + formatOffsetMs(coarse) + " by cross-correlation";
    r.description += ")";
    return r;
}

// The offset moves B's time onto A's: entering "105.2" and "98.7" gives +6.5 ms. Either text
// failing to parse gives nothing.
std::optional<AlignmentResult> computeManualAlignment(const std::string& fileATimeMs, const std::string& fileBTimeMs) {
    double ta = 0, tb = 0;
    if (!parseNumber(fileATimeMs, ta) || !parseNumber(fileBTimeMs, tb)) return std::nullopt;
    AlignmentResult r;
    r.offsetMs = ta - tb;
    r.confidence = 1;
    r.method = "manual";
    r.description = "Manual alignment (offset: " + formatOffsetMs(r.offsetMs) + ")";
    return r;
}

AlignmentRecommendation computeMergeAlignment(const Recording& a, const Recording& b) {
    AlignmentRecommendation rec;
    rec.timestampResult = computeTimestampAlignment(a, b);
    rec.faultResult = computeFaultInceptionAlignment(a, b);
    const double F = frequencyOf(a, b);
    auto& fault = rec.faultResult;
    auto& stamp = rec.timestampResult;
    // A positive confidence below 0.5 means the step at the inception was small in at least one
    // recording.
    if (fault.confidence > 0 && fault.confidence < 0.5)
        rec.warnings.push_back(
            "Weak fault detection. One or both files may not contain a clear fault. Verify these recordings "
            "capture the same event.");
    // Both methods worked: fault inception is recommended, and the question is only whether the
    // clocks agree.
    if (fault.confidence > 0 && stamp.confidence > 0) {
        const double d = std::abs(stamp.offsetMs - fault.offsetMs);
        rec.recommended = "fault-inception";
        // Agreement means within two cycles, e.g. 40 ms at 50 Hz. The accuracy is shown rounded up
        // to whole ms with a minimum of 1: 0.3 ms gives "< 1 ms" and 2.4 ms gives "< 3 ms".
        if (d < 2 * 1000 / F) {
            rec.syncStatus = "synced";
            rec.estimatedAccuracyMs = d;
            rec.reason = "Cross-validated: both methods agree within " + formatOffsetMs(d) +
                         ". Estimated alignment accuracy: < " + fixedDecimals(d < 1 ? 1 : std::ceil(d), 0) + " ms.";
            fault.confidence = std::max(fault.confidence, 0.95);
        } else {
            rec.syncStatus = "not-synced";
            rec.reason = "Timestamps NOT synchronized (methods disagree by " + formatOffsetMs(d) +
                         "). Fault detection is more reliable. Estimated accuracy: ~10-15 ms.";
            // Disagreement marks the timestamp result as unreliable so that it ranks below the
            // fault result.
            stamp.confidence = 0.15;
        }
    } else if (fault.confidence > 0) {
        // Start dates that are not dates cannot cross-check the fault.
        rec.recommended = "fault-inception";
        rec.syncStatus = "unknown";
        rec.reason = "Start timestamps are not valid dates. Using fault detection only.";
    } else {
        // Reached whenever the fault method has no positive confidence, whatever the timestamp
        // result is.
        rec.warnings.push_back(
            "No fault detected in either recording. Cannot verify alignment accuracy. Ensure relay clocks are "
            "GPS-synced.");
        rec.recommended = "timestamp";
        rec.syncStatus = "unknown";
        rec.reason = "No fault detected to cross-validate. Using timestamps only.";
    }
    return rec;
}

// ------------------------------------------------------------ validation and merge

MergeValidation validateMerge(const Recording& a, const Recording& b, const AlignmentResult& alignment) {
    MergeValidation v;
    const auto& ma = a.metadata;
    const auto& mb = b.metadata;
    // NaN never equals NaN, so two missing start times are compared explicitly.
    const bool sameStart = ma.startTime == mb.startTime || (std::isnan(ma.startTime) && std::isnan(mb.startTime));
    // Treated as the same recording when station, device, start, analog channel count and sample
    // count all match.
    if (ma.stationName == mb.stationName && ma.deviceId == mb.deviceId && sameStart &&
        a.analogChannels.size() == b.analogChannels.size() && a.samples.size() == b.samples.size())
        v.errors.push_back("These appear to be the same recording. Select two different recordings.");
    const double fA = ma.nominalFrequency, fB = mb.nominalFrequency;
    // Frequencies are only compared when both are known.
    if (fA > 0 && fB > 0 && fA != fB)
        v.errors.push_back("Cannot merge: different nominal frequencies (" + comtrade::formatShortest(fA) + " Hz vs " +
                           comtrade::formatShortest(fB) + " Hz).");
    for (const auto& [m, name] : {std::pair{&ma, "A"}, std::pair{&mb, "B"}}) {
        if (!std::isfinite(m->startTime)) continue;
        const int year = yearOf(m->startTime);
        // A start year outside 2000–2040 is a warning per file, not an error.
        if (year < 2000 || year > 2040)
            v.warnings.push_back(std::string("File ") + name + " has suspicious timestamp (year " +
                                 std::to_string(year) + "). The relay clock may not be set correctly.");
    }
    const double dA = durationOf(a), dB = durationOf(b);
    // Durations more than five times apart are a warning.
    if (dA > 0 && dB > 0 && std::max(dA, dB) > 5 * std::min(dA, dB))
        v.warnings.push_back("Very different recording durations (" + fixedDecimals(dA / 1000, 1) + "s vs " +
                             fixedDecimals(dB / 1000, 1) + "s). Ensure these are from the same event.");

    const double rA = effectiveRate(a), rB = effectiveRate(b);
    // The merged file uses the higher of the two rates, so neither source is decimated.
    v.targetSampleRate = std::max(rA, rB);
    const auto& ta = a.samples.timestamps;
    const auto& tb = b.samples.timestamps;
    const double off = alignment.offsetMs;
    // Returns at once with the messages gathered so far.
    if (ta.empty() || tb.empty() || !std::isfinite(off)) {
        v.errors.push_back("Cannot merge: these recordings do not overlap in time with the selected alignment.");
        return v;
    }
    const TimeSpanMs spanA{ta.front(), ta.back()};
    // B's span is moved onto A's axis by the offset. Example: A spans 0–500 ms, and B spans 0–400
    // ms with an offset of 200, so B becomes 200–600.
    const TimeSpanMs spanB{tb.front() + off, tb.back() + off};
    const TimeSpanMs overlap{std::max(spanA.start, spanB.start), std::min(spanA.end, spanB.end)};
    if (!(overlap.end > overlap.start)) {
        v.errors.push_back("Cannot merge: these recordings do not overlap in time with the selected alignment.");
        return v;
    }
    v.overlapMs = overlap;
    // The merge window is the union of the spans, 0–600 in the example, while the overlap is
    // 200–500. The merged file covers the whole window and fills each source's gaps.
    v.mergeWindowMs = TimeSpanMs{std::min(spanA.start, spanB.start), std::max(spanA.end, spanB.end)};
    const double cycle = 1000 / (fA > 0 ? fA : fB > 0 ? fB : 50);
    if (overlap.end - overlap.start < cycle)
        v.warnings.push_back("Very short overlap (" + fixedDecimals(overlap.end - overlap.start, 1) +
                             " ms, less than one cycle). Results may be limited.");
    // Rates more than 20 times apart are a warning.
    if (rA > 0 && rB > 0 && std::max(rA, rB) > 20 * std::min(rA, rB))
        v.warnings.push_back("Large sample rate difference (" + comtrade::formatShortest(rA) + " Hz vs " +
                             comtrade::formatShortest(rB) + " Hz, ratio " +
                             fixedDecimals(std::max(rA, rB) / std::min(rA, rB), 0) +
                             ":1). Interpolation quality may be reduced.");
    if (!(v.targetSampleRate > 0)) v.errors.push_back("Cannot merge: the sample rate of the recordings is unknown.");
    v.valid = v.errors.empty();
    return v;
}

std::vector<double> resampleAnalogChannel(std::span<const double> values, std::span<const double> sourceTimes,
                                          std::span<const double> targetTimes, double fill) {
    // Linear interpolation of a source channel onto target times; both time lists must be
    // ascending. Targets outside the source's first-to-last range keep `fill`.
    const size_t n = std::min(values.size(), sourceTimes.size());
    std::vector<double> out(targetTimes.size(), fill);
    if (n == 0) return out;
    const double first = sourceTimes[0], last = sourceTimes[n - 1];
    size_t j = 0;
    for (size_t k = 0; k < targetTimes.size(); ++k) {
        const double t = targetTimes[k];
        if (!(t >= first && t <= last)) continue;
        // Exact endpoints copy the sample directly.
        if (t == first) {
            out[k] = values[0];
            continue;
        }
        if (t == last) {
            out[k] = values[n - 1];
            continue;
        }
        while (j + 1 < n && sourceTimes[j + 1] <= t) ++j;
        if (j + 1 >= n) {
            out[k] = values[j];
            continue;
        }
        const double span = sourceTimes[j + 1] - sourceTimes[j];
        // Two samples with the same time take the earlier one.
        out[k] = span > 0 ? values[j] + (values[j + 1] - values[j]) * (t - sourceTimes[j]) / span : values[j];
    }
    return out;
}

// Digital states are not interpolated: each target takes the nearer source sample. Targets outside
// the source range keep `fill`.
std::vector<uint8_t> resampleDigitalChannel(std::span<const uint8_t> states, std::span<const double> sourceTimes,
                                            std::span<const double> targetTimes, uint8_t fill) {
    const size_t n = std::min(states.size(), sourceTimes.size());
    std::vector<uint8_t> out(targetTimes.size(), fill);
    if (n == 0) return out;
    const double first = sourceTimes[0], last = sourceTimes[n - 1];
    size_t j = 0;
    for (size_t k = 0; k < targetTimes.size(); ++k) {
        const double t = targetTimes[k];
        if (!(t >= first && t <= last)) continue;
        while (j + 1 < n && sourceTimes[j + 1] <= t) ++j;
        if (j + 1 >= n) {
            out[k] = states[j];
            continue;
        }
        // A target exactly halfway between two samples takes the earlier state.
        out[k] = (t - sourceTimes[j] <= sourceTimes[j + 1] - t) ? states[j] : states[j + 1];
    }
    return out;
}

// The prefix that tells the two sources apart. It is this side's station name when that is
// non-empty and differs from the other's, then the device id under the same test, otherwise the
// fallback. Trimmed values are compared and cut to 15 characters.
std::string generatePrefix(const comtrade::RecordingMetadata& self, const comtrade::RecordingMetadata& other,
                           const std::string& fallback) {
    const std::string station = trimmed(self.stationName);
    if (!station.empty() && station != trimmed(other.stationName)) return cut15(station);
    const std::string device = trimmed(self.deviceId);
    if (!device.empty() && device != trimmed(other.deviceId)) return cut15(device);
    return fallback;
}

Recording mergeComtradeFiles(const Recording& a, const Recording& b, const MergeOptions& options) {
    const MergeValidation v = validateMerge(a, b, options.alignment);
    if (!v.valid) {
        std::string message;
        // All validation errors are joined by single spaces into one message.
        for (const auto& e : v.errors) message += (message.empty() ? "" : " ") + e;
        throw MergeError(message);
    }
    const auto analogA = chosen(options.includeAnalogA, a.analogChannels.size(), "analog", "A");
    const auto analogB = chosen(options.includeAnalogB, b.analogChannels.size(), "analog", "B");
    const auto digitalA = chosen(options.includeDigitalA, a.digitalChannels.size(), "digital", "A");
    const auto digitalB = chosen(options.includeDigitalB, b.digitalChannels.size(), "digital", "B");

    const TimeSpanMs window = *v.mergeWindowMs;
    const double step = 1000 / v.targetSampleRate;
    // The tiny epsilon keeps a window that is an exact multiple of the step from losing its last
    // point to rounding. Example: 600 ms at 1000 Hz gives a step of 1 ms and 601 samples.
    const size_t count = static_cast<size_t>(std::floor((window.end - window.start) / step + 1e-9)) + 1;

    Recording out;
    auto& t = out.samples.timestamps;
    t.resize(count);
    // The merged axis starts at zero at the window's start.
    for (size_t k = 0; k < count; ++k) t[k] = static_cast<double>(k) * step;
    // Both sources are moved so that the window start becomes zero; B also takes the alignment
    // offset.
    const auto timesA = shifted(a.samples.timestamps, -window.start);
    const auto timesB = shifted(b.samples.timestamps, options.alignment.offsetMs - window.start);

    long long analogIndex = 1, digitalIndex = 1;
    // Each copied channel is renumbered from 1 across the merged file and renamed "prefix_name". A
    // channel with no sample column yields one filled entirely with the fill value.
    auto addAnalog = [&](const Recording& src, const std::vector<double>& times, size_t p, const std::string& prefix) {
        auto ch = src.analogChannels[p];
        ch.index = analogIndex++;
        ch.name = prefix + "_" + ch.name;
        out.analogChannels.push_back(std::move(ch));
        static const std::vector<double> none;
        const auto& x = p < src.samples.analog.size() ? src.samples.analog[p] : none;
        out.samples.analog.push_back(resampleAnalogChannel(x, times, t));
    };
    auto addDigital = [&](const Recording& src, const std::vector<double>& times, size_t p, const std::string& prefix) {
        auto ch = src.digitalChannels[p];
        ch.index = digitalIndex++;
        ch.name = prefix + "_" + ch.name;
        // Outside its source's range a digital channel reads its normal state, coerced to 0 or 1.
        const auto normal = static_cast<uint8_t>(ch.normalState != 0 ? 1 : 0);
        out.digitalChannels.push_back(ch);
        static const std::vector<uint8_t> none;
        const auto& x = p < src.samples.digital.size() ? src.samples.digital[p] : none;
        out.samples.digital.push_back(resampleDigitalChannel(x, times, t, normal));
    };
    // The merged channel order is A's analog, B's analog, A's digital, then B's digital; this
    // order also fixes the indices and channelNames.
    for (size_t p : analogA) addAnalog(a, timesA, p, options.prefixA);
    for (size_t p : analogB) addAnalog(b, timesB, p, options.prefixB);
    for (size_t p : digitalA) addDigital(a, timesA, p, options.prefixA);
    for (size_t p : digitalB) addDigital(b, timesB, p, options.prefixB);

    const auto& ma = a.metadata;
    const auto& mb = b.metadata;
    auto& m = out.metadata;
    m.stationName = ma.stationName + " + " + mb.stationName;
    m.deviceId = ma.deviceId + " + " + mb.deviceId;
    m.revisionYear = 1999;
    m.totalAnalogChannels = static_cast<int>(out.analogChannels.size());
    m.totalDigitalChannels = static_cast<int>(out.digitalChannels.size());
    m.nominalFrequency = frequencyOf(a, b);
    m.sampleRates = {{v.targetSampleRate, static_cast<long long>(count)}};
    // Timestamps are non-empty here because validateMerge rejects empty ones.
    const double firstA = a.samples.timestamps.front();
    // A's start moved by the distance from A's first sample to the window start; this is earlier
    // than A's start when B begins first.
    m.startTime = ma.startTime + (window.start - firstA);
    // A's trigger placed on A's sample axis; it is kept when it falls inside the window, and the
    // merged start is used otherwise.
    const double triggerOnA = firstA + (ma.triggerTime - ma.startTime);
    m.triggerTime = triggerOnA >= window.start && triggerOnA <= window.end ? ma.triggerTime : m.startTime;
    m.dataFileType = "ASCII";
    m.timeMult = 1;
    for (const auto& ch : out.analogChannels) m.channelNames.push_back(ch.name);
    for (const auto& ch : out.digitalChannels) m.channelNames.push_back(ch.name);
    m.durationMs = count > 1 ? t.back() - t.front() : 0;
    m.effectiveSampleRate = v.targetSampleRate;
    m.isMerged = true;
    m.mergeSourceNames = std::pair{ma.stationName, mb.stationName};
    m.mergeSourcePrefixes = std::pair{options.prefixA, options.prefixB};
    // Each source's first and last sample on the merged axis, recorded in the metadata and the
    // header.
    const comtrade::MergeSourceRange rangeA{timesA.front(), timesA.back()};
    const comtrade::MergeSourceRange rangeB{timesB.front(), timesB.back()};
    m.mergeSourceRanges = std::pair{rangeA, rangeB};
    comtrade::MergedHeaderInfo header;
    header.nameA = ma.stationName;
    header.deviceA = ma.deviceId;
    header.nameB = mb.stationName;
    header.deviceB = mb.deviceId;
    header.prefixA = options.prefixA;
    header.prefixB = options.prefixB;
    header.rangeA = rangeA;
    header.rangeB = rangeB;
    header.alignment = options.alignment.description;
    m.headerText = comtrade::formatMergedHeader(header);
    return out;
}

}  // namespace velmor::library
