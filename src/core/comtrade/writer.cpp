/*
 * Turns a recording, or a time window of it, into COMTRADE 1999 ASCII text. writeComtrade builds a
 * .cfg and .dat pair in memory for the chosen analog, computed and digital channels, clipping the
 * samples to the window and deriving value ranges, rate segments and start and trigger times for
 * it. toCFF packs that pair, with optional info text, into one combined-file text with LF line
 * ends. serializeComtradeAsCFF writes a whole recording straight into combined form from its
 * stored metadata, with CRLF line ends and an optional header section. Both paths write the time
 * column in whole microseconds from the first written sample, and a non-finite value as an empty
 * field.
 */
#include "core/comtrade/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/comtrade/text.h"
#include "core/comtrade/time_base.h"

namespace velmor::comtrade {

namespace {

const char* const CRLF = "\r\n";

// Rounds halves upward, not away from zero: 2.5 gives 3 and -2.5 gives -2.
double jsRound(double v) { return std::floor(v + 0.5); }

// Fills the primary/secondary field of an analog channel line.
std::string flag(const AnalogChannel& ch) { return ch.isPrimary ? "P" : "S"; }

// Smallest and largest finite value of data[g, h), as text to 6 decimals.
std::pair<std::string, std::string> minMaxText(const std::vector<double>& data, size_t g, size_t h) {
    double lo = INFINITY, hi = -INFINITY;
    h = std::min(h, data.size());
    for (size_t k = g; k < h; ++k) {
        const double v = data[k];
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // NaN values are skipped, so an empty range or an all-NaN range leaves lo above hi and writes
    // fixed placeholder limits instead of infinities.
    if (lo > hi) return {"-99999", "99999"};
    return {formatFixed6(lo), formatFixed6(hi)};
}

void appendValue(std::string& out, double v) {
    out.push_back(',');
    // The comma is always written, so a missing value still keeps its column; only the digits are
    // left out.
    if (std::isfinite(v)) appendFixed6(out, v);
}

void appendInteger(std::string& out, long long v) {
    // 24 bytes hold any long long in decimal, sign included, so the count snprintf returns is the
    // full length.
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%lld", v);
    out.append(buf, static_cast<size_t>(n));
}

// Returns 0 with fewer than two samples; with an even number of steps it averages the two middle
// ones, e.g. steps 1, 1, 3, 5 give 2.
double medianOfSteps(const std::vector<double>& t, size_t g, size_t h) {
    std::vector<double> d;
    d.reserve(h - g);
    for (size_t k = g + 1; k < h; ++k) d.push_back(t[k] - t[k - 1]);
    if (d.empty()) return 0;
    std::sort(d.begin(), d.end());
    const size_t m = d.size() / 2;
    return d.size() % 2 ? d[m] : (d[m - 1] + d[m]) / 2;
}

// The declared rate segments that samples [g, h) fall in, clipped to them and
// numbered from g, when the samples keep every one's spacing; otherwise
// nothing (the rates then say less about the samples than their stamps do).
std::optional<std::vector<RateSpan>> declaredSpansOf(const RecordingMetadata& meta,
                                                     const std::vector<double>& t, size_t g,
                                                     size_t h) {
    // Spans are cut over the whole recording so that segment boundaries stay where the
    // configuration put them; only afterwards are they clipped to the window.
    const std::vector<RateSpan> spans = rateSpans(meta.sampleRates, t.size());
    if (!ratesGiveTime(spans)) return std::nullopt;
    std::vector<RateSpan> kept;
    for (const RateSpan& span : spans) {
        const size_t first = std::max(span.first, g), last = std::min(span.last, h);
        if (first >= last) continue;
        // One clipped segment whose stamps stray beyond the tolerance rejects all of them, and the
        // caller falls back to a single rate taken from the median step.
        if (!spanKeepsItsRate(t, {span.rate, first, last})) return std::nullopt;
        // Ends become sample counts within the window: spans [0,1000) at 1000 Hz and [1000,3000)
        // at 2400 Hz, with a window of [500,2000), give end samples 500 and 1500.
        kept.push_back({span.rate, first - g, last - g});
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        // Every line ends with CRLF, the last one included.
        out += CRLF;
    }
    return out;
}

std::string withLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // CR and CRLF both become one LF and a lone LF stays as it is: "a\r\nb\rc" becomes
        // "a\nb\nc".
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string formatComtradeTimestamp(DateTimeMs ms) {
    // A non-finite time is written as time 0 so the line keeps its fixed layout.
    if (!std::isfinite(ms)) ms = 0;
    const UtcFields f = utcFields(ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%lld,%02d:%02d:%02d.%06d", f.day, f.month, f.year,
                  f.hour, f.minute, f.second, f.millisecond * 1000);
    return buf;
}

std::string exportBaseName(const std::string& stationName, const std::string& deviceId) {
    // Keeps only ASCII letters, digits, '_', '-', '.' and spaces, and turns each run of spaces
    // into one underscore: "Sub Station #1" becomes "Sub_Station_1".
    auto clean = [](const std::string& s) {
        std::string kept;
        for (char c : s) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ' ';
            if (ok) kept.push_back(c);
        }
        std::string out;
        for (size_t i = 0; i < kept.size();) {
            if (kept[i] == ' ') {
                while (i < kept.size() && kept[i] == ' ') ++i;
                out.push_back('_');
            } else {
                out.push_back(kept[i++]);
            }
        }
        return trim(out);
    };
    const std::string a = clean(stationName);
    const std::string b = clean(deviceId);
    if (a.empty() && b.empty()) return "recording";
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + "_" + b;
}

WriteComtradeResult writeComtrade(const WriteComtradeInput& in) {
    const RecordingMetadata& meta = *in.metadata;
    const RecordingSamples& s = *in.samples;
    const std::vector<double>& t = s.timestamps;
    const size_t n = t.size();

    size_t g = 0, h = n;
    if (in.timeRange) {
        const auto [a, b] = *in.timeRange;
        g = 0;
        while (g < n && !(t[g] >= a)) ++g;
        h = g;
        while (h < n && t[h] <= b) ++h;
    }
    const size_t P = h - g;
    // The first written sample gets time 0 in the data file; every later time is taken relative to
    // it.
    const double t0 = g < n ? t[g] : 0;

    const size_t C = in.analogChannels.size() + in.computedSignals.size();
    const size_t D = in.digitalChannels.size();
    std::vector<std::string> lines;
    lines.push_back(meta.stationName + "," + meta.deviceId + ",1999");
    lines.push_back(std::to_string(C + D) + "," + std::to_string(C) + "A," + std::to_string(D) + "D");
    size_t number = 1;
    static const std::vector<double> EMPTY;
    // Maps an output channel to its sample column through analogIndices; a missing or out-of-range
    // index yields the static empty vector, so that channel's fields are all left empty.
    auto analogData = [&](size_t i) -> const std::vector<double>& {
        const int pos = i < in.analogIndices.size() ? in.analogIndices[i] : -1;
        return pos >= 0 && static_cast<size_t>(pos) < s.analog.size() ? s.analog[static_cast<size_t>(pos)] : EMPTY;
    };
    for (size_t i = 0; i < in.analogChannels.size(); ++i, ++number) {
        const AnalogChannel& ch = in.analogChannels[i];
        const auto [lo, hi] = minMaxText(analogData(i), g, h);
        lines.push_back(std::to_string(number) + "," + ch.name + "," + ch.phase + "," +
                        ch.circuitComponent + "," + ch.unit + ",1,0,0," + lo + "," + hi + "," +
                        formatShortest(ch.primary) + "," + formatShortest(ch.secondary) + "," + flag(ch));
    }
    for (const ComputedSignal* sig : in.computedSignals) {
        const auto [lo, hi] = minMaxText(sig->data, g, h);
        // A computed signal is written with multiplier 1, offset 0, skew 0, a 1:1 ratio and a
        // primary flag, so its stored values are written unscaled.
        lines.push_back(std::to_string(number++) + "," + sig->name + ",,computed," + sig->unit +
                        ",1,0,0," + lo + "," + hi + ",1,1,P");
    }
    for (const DigitalChannel& ch : in.digitalChannels)
        lines.push_back(std::to_string(number++) + "," + ch.name + "," + ch.phase + "," +
                        ch.circuitComponent + "," + std::to_string(ch.normalState));
    lines.push_back(formatShortest(meta.nominalFrequency));
    if (in.timeRange && P > 1) {
        if (const auto declared = declaredSpansOf(meta, t, g, h)) {
            // Time stamps rounded to microseconds would give 2398 for 2400 Hz.
            lines.push_back(std::to_string(declared->size()));
            for (const RateSpan& span : *declared)
                lines.push_back(formatShortest(span.rate) + "," + std::to_string(span.last));
        } else {
            const double median = medianOfSteps(t, g, h);
            // The median step gives the rate: 0.41667 ms steps give 1000 / 0.41667, which rounds
            // to 2400 Hz; without a positive step the recording's effective rate is used.
            const double rate = median > 0 ? jsRound(1000 / median) : meta.effectiveSampleRate;
            lines.push_back("1");
            lines.push_back(formatShortest(rate) + "," + std::to_string(P));
        }
    } else if (P <= 1) {
        lines.push_back("1");
        lines.push_back(formatShortest(meta.effectiveSampleRate) + "," + std::to_string(P));
    } else if (meta.sampleRates.empty()) {
        // Without declared segments the time stamps carry the time.
        lines.push_back("1");
        lines.push_back("0," + std::to_string(P));
    } else {
        lines.push_back(std::to_string(meta.sampleRates.size()));
        for (size_t i = 0; i < meta.sampleRates.size(); ++i) {
            const auto& seg = meta.sampleRates[i];
            // The last segment is made to end at the written sample count, so the rate table
            // covers exactly the samples in the data file.
            const long long end = i + 1 == meta.sampleRates.size() ? static_cast<long long>(P) : seg.endSample;
            lines.push_back(formatShortest(seg.rate) + "," + std::to_string(end));
        }
    }
    DateTimeMs start = meta.startTime, trigger = meta.triggerTime;
    if (in.timeRange && n > 0) {
        // The start moves by the offset of the first kept sample from the first recorded one.
        const double first = g < n ? t[g] - t[0] : 0;
        start = meta.startTime + first;
        const double triggerOffset = meta.triggerTime - meta.startTime;
        const double last = h > 0 && h - 1 < n ? t[h - 1] - t[0] : first;
        // A trigger outside the kept samples would point past the data, so the trigger then falls
        // back to the new start time.
        trigger = (triggerOffset >= first && triggerOffset <= last) ? meta.triggerTime : start;
    }
    lines.push_back(formatComtradeTimestamp(start));
    lines.push_back(formatComtradeTimestamp(trigger));
    lines.push_back("ASCII");
    lines.push_back("1");

    WriteComtradeResult result;
    result.cfg = joinLines(lines);
    std::string& dat = result.dat;
    // Only a capacity estimate for the text (about 12 characters for number and time, 14 per
    // analog and 2 per digital value); a longer line just grows the string.
    dat.reserve(P * (12 + 14 * C + 2 * D));
    for (size_t k = g; k < h; ++k) {
        appendInteger(dat, static_cast<long long>(k - g + 1));
        dat.push_back(',');
        dat += formatShortest(jsRound((t[k] - t0) * 1000));
        for (size_t i = 0; i < in.analogChannels.size(); ++i) {
            const auto& data = analogData(i);
            appendValue(dat, k < data.size() ? data[k] : NAN);
        }
        for (const ComputedSignal* sig : in.computedSignals) {
            // A signal shorter than the recording has empty fields beyond its
            // end, so the digital columns keep their places.
            appendValue(dat, k < sig->data.size() ? sig->data[k] : NAN);
        }
        for (size_t j = 0; j < D; ++j) {
            const int pos = j < in.digitalIndices.size() ? in.digitalIndices[j] : -1;
            // A digital channel without a mapped column, or shorter than the recording, reads as 0
            // here instead of an empty field.
            const uint8_t v = pos >= 0 && static_cast<size_t>(pos) < s.digital.size() &&
                                      k < s.digital[static_cast<size_t>(pos)].size()
                                  ? s.digital[static_cast<size_t>(pos)][k]
                                  : 0;
            dat.push_back(',');
            appendInteger(dat, v);
        }
        dat += CRLF;
    }
    result.baseName = exportBaseName(meta.stationName, meta.deviceId);
    return result;
}

std::string toCFF(const WriteComtradeResult& result, const std::optional<std::string>& infoText) {
    std::string out = "--- file type: CFG ---\n";
    out += withLineFeeds(result.cfg);
    out += "--- file type: DAT ---\n";
    out += withLineFeeds(result.dat);
    // The info text is copied as it stands, with one LF added after it; its own line ends are not
    // converted.
    if (infoText) {
        out += "--- file type: INF ---\n";
        out += *infoText;
        out += "\n";
    }
    return out;
}

std::string serializeComtradeAsCFF(const Recording& rec) {
    const RecordingMetadata& m = rec.metadata;
    const RecordingSamples& s = rec.samples;
    std::vector<std::string> lines;
    lines.push_back("--- file type: CFG ---");
    lines.push_back(m.stationName + "," + m.deviceId + ",1999");
    // Channel counts and digital numbering come from the metadata totals, while the lines come
    // from the channel lists.
    const int A = m.totalAnalogChannels, D = m.totalDigitalChannels;
    lines.push_back(std::to_string(A + D) + "," + std::to_string(A) + "A," + std::to_string(D) + "D");
    // Channels are numbered by position, so the numbers are always 1..A and
    // A+1..A+D whatever the source file had written.
    for (size_t i = 0; i < rec.analogChannels.size(); ++i) {
        const AnalogChannel& ch = rec.analogChannels[i];
        lines.push_back(std::to_string(i + 1) + "," + ch.name + "," + ch.phase + "," +
                        ch.circuitComponent + "," + ch.unit + ",1,0," + formatShortest(ch.skew) + "," +
                        formatShortest(ch.min) + "," + formatShortest(ch.max) + "," +
                        formatShortest(ch.primary) + "," + formatShortest(ch.secondary) + "," + flag(ch));
    }
    for (size_t i = 0; i < rec.digitalChannels.size(); ++i) {
        const DigitalChannel& ch = rec.digitalChannels[i];
        lines.push_back(std::to_string(static_cast<size_t>(A) + i + 1) + "," + ch.name + "," +
                        ch.phase + "," + ch.circuitComponent + "," + std::to_string(ch.normalState));
    }
    lines.push_back(formatShortest(m.nominalFrequency));
    if (m.sampleRates.empty()) {
        // A count of 0 is still followed by one rate line; rate 0 lets the
        // time stamps carry the time.
        lines.push_back("0");
        lines.push_back("0," + std::to_string(s.size()));
    } else {
        lines.push_back(std::to_string(m.sampleRates.size()));
        for (const auto& seg : m.sampleRates)
            lines.push_back(formatShortest(seg.rate) + "," + std::to_string(seg.endSample));
    }
    lines.push_back(formatComtradeTimestamp(m.startTime));
    lines.push_back(formatComtradeTimestamp(m.triggerTime));
    lines.push_back("ASCII");
    lines.push_back("1");
    lines.push_back("--- file type: DAT ---");
    std::string out = joinLines(lines);

    const size_t n = s.size();
    out.reserve(out.size() + n * (12 + 14 * static_cast<size_t>(A) + 2 * static_cast<size_t>(D)));
    const double t0 = n ? s.timestamps[0] : 0;
    for (size_t k = 0; k < n; ++k) {
        appendInteger(out, static_cast<long long>(k + 1));
        out.push_back(',');
        // Times are whole microseconds from the first sample, e.g. a stamp 0.41667 ms after it is
        // written as 417.
        out += formatShortest(jsRound((s.timestamps[k] - t0) * 1000));
        for (const auto& ch : s.analog) appendValue(out, k < ch.size() ? ch[k] : NAN);
        for (const auto& ch : s.digital) {
            out.push_back(',');
            appendInteger(out, k < ch.size() ? ch[k] : 0);
        }
        out += CRLF;
    }
    if (m.headerText) {
        // The header section ends its lines with CRLF, unlike the LF line ends toCFF writes.
        out += "--- file type: HDR ---";
        out += CRLF;
        out += *m.headerText;
        out += CRLF;
    }
    return out;
}

}  // namespace velmor::comtrade
