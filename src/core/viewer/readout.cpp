/*
 * Computes each channel's measurements at a cursor time and builds the readout's texts.
 * rawPeakTable is built once per recording and signal list. It is then passed as an optional
 * pointer into measureAtMainCursor, measureAtPoint and digitalStatesAt, supplying cached raw peaks
 * and the flag saying whether the timestamps never decrease, which locatorFor hands to the
 * SampleLocator. Each measurement resolves the time to the nearest axis sample once, then
 * readChannel reads phasor, RMS and instant for every analog channel and computed signal, scaled
 * by that channel's factor. The format functions turn those values into table, footer, CSV and
 * file-name text.
 */
#include "core/viewer/readout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include "core/common/angles.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Marks an absent sample and the peaks of a channel with no finite value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Positions absent from the factor map get 1.0, so those channels show their raw samples.
double factorAt(const comtrade::ChannelScaleFactors& factors, int position) {
    auto it = factors.find(position);
    return it == factors.end() ? 1.0 : it->second;
}

// An index past the channel's end gives NaN instead of reading out of range, so the value shows as
// "—".
double sampleAt(std::span<const double> values, size_t index) {
    return index < values.size() ? values[index] : NaN;
}

// Without a table the locator gets only the timestamps; with one it also gets the table's
// monotonic flag.
analysis::SampleLocator locatorFor(std::span<const double> ts, const RawPeakTable* table) {
    return table ? analysis::SampleLocator(ts, table->monotonicTimestamps)
                 : analysis::SampleLocator(ts);
}

// One channel's measurements at an instant already resolved to its sample.
struct ChannelReading {
    analysis::Phasor phasor;  // scaled
    double rms = 0;           // scaled
    double instant = 0;       // scaled
};

// The estimators read at the sample the locator finds among the channel's
// own samples (the one their linear search would find), so a cursor move does
// not scan every channel up to the cursor. `nearest` is the time axis' own
// nearest sample, for the instantaneous value.
ChannelReading readChannel(std::span<const double> values, std::span<const double> ts,
                           const analysis::SampleLocator& locator, size_t nearest, double timeMs,
                           double k, double frequency) {
    ChannelReading r;
    // The locator searches only among the samples this channel has. An empty channel returns the
    // default reading, with rms and instant 0.
    const size_t n = std::min(values.size(), ts.size());
    if (n == 0)
        return r;
    // The estimators use `at`, while the instant uses `nearest` on the full axis. For a channel
    // shorter than the axis and a cursor past its end, RMS reads at its last sample but the
    // instant is NaN.
    const size_t at = locator.nearestAmongFirst(n, timeMs);
    const analysis::Phasor raw = analysis::calculatePhasorAtSample(values, ts, at, frequency);
    // The magnitude scales by |k|, and a negative k turns the angle by 180°.
    const comtrade::ScaledPhasor scaled = comtrade::scalePhasor(raw.magnitude, raw.angle, k);
    r.phasor = {scaled.magnitude, scaled.angle};
    r.rms = comtrade::scaleMagnitude(analysis::calculateRMSAtSample(values, ts, at, frequency), k);
    // The instant keeps the sign of k: raw 2.0 with k = −10 gives −20.
    r.instant = sampleAt(values, nearest) * k;
    return r;
}

// No phase for a non-finite angle or magnitude. With requireMagnitude, a magnitude of 1e-9 or less
// also gives none, so a near-zero phasor shows no angle.
std::optional<double> phaseOf(const analysis::Phasor& p, bool requireMagnitude) {
    if (!std::isfinite(p.angle) || !std::isfinite(p.magnitude))
        return std::nullopt;
    if (requireMagnitude && p.magnitude <= MIN_PHASE_MAGNITUDE)
        return std::nullopt;
    return p.angle;
}

// Quotes only text holding a comma, quote, CR or LF, doubling inner quotes: a"b,c becomes
// "a""b,c".
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// An absent or non-finite value leaves the field empty, so the column count stays the same.
std::string csvNumber(std::optional<double> v, int decimals) {
    if (!v || !std::isfinite(*v))
        return "";
    return fixedText(*v, decimals);
}

// Rounds half up: 10.5 gives 11 and −10.5 gives −10. A non-finite value gives 0.
long long roundedMs(double ms) {
    if (!std::isfinite(ms))
        return 0;
    return static_cast<long long>(std::floor(ms + 0.5));
}

}  // namespace

// Starts at NaN and takes the first finite sample as both peaks; infinities and NaNs are skipped,
// so an empty or all-non-finite channel keeps NaN, NaN.
RawPeaks rawPeaks(const std::vector<double>& samples) {
    RawPeaks p{NaN, NaN};
    bool any = false;
    for (double v : samples) {
        if (!std::isfinite(v))
            continue;
        if (!any) {
            p.max = p.min = v;
            any = true;
        } else {
            p.max = std::max(p.max, v);
            p.min = std::min(p.min, v);
        }
    }
    return p;
}

RawPeakTable rawPeakTable(const comtrade::Recording& recording,
                          const std::vector<comtrade::ComputedSignal>& computed) {
    RawPeakTable table;
    // Analog peaks follow samples.analog order, which measureAtMainCursor indexes by position.
    for (const auto& values : recording.samples.analog)
        table.analog.push_back(rawPeaks(values));
    for (const auto& signal : computed)
        table.computed[signal.id] = rawPeaks(signal.data);
    table.monotonicTimestamps = analysis::timestampsNeverDecrease(recording.samples.timestamps);
    return table;
}

MainCursorMeasurements measureAtMainCursor(const comtrade::Recording& recording,
                                           const std::vector<comtrade::ComputedSignal>& computed,
                                           const comtrade::ChannelScaleFactors& factors,
                                           double cursorMs, double frequency,
                                           const RawPeakTable* peakTable) {
    MainCursorMeasurements m;
    const auto& ts = recording.samples.timestamps;
    // With an empty time axis or a non-finite cursor, all three maps stay empty.
    if (ts.empty() || !std::isfinite(cursorMs))
        return m;
    const analysis::SampleLocator locator = locatorFor(ts, peakTable);
    // The axis' nearest sample is found once and shared by every channel.
    const size_t nearest = locator.nearest(cursorMs);
    // Writes the same key into phasors, rms and info. The peaks are scaled by k like the readings.
    const auto put = [&](const ChannelKey& key, std::span<const double> values, double k,
                         const RawPeaks& raw, bool requireMagnitude) {
        const ChannelReading r = readChannel(values, ts, locator, nearest, cursorMs, k, frequency);
        const comtrade::Peaks peaks = comtrade::scalePeaks(raw.max, raw.min, k);
        m.phasors[key] = r.phasor;
        m.rms[key] = r.rms;
        m.info[key] = {r.instant, r.rms, peaks.peakPos, peaks.peakNeg,
                       phaseOf(r.phasor, requireMagnitude)};
    };
    // Stops at the first position with no sample data, even if more channel descriptions follow.
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        if (i >= recording.samples.analog.size())
            break;
        const auto& values = recording.samples.analog[i];
        const RawPeaks raw =
            peakTable && i < peakTable->analog.size() ? peakTable->analog[i] : rawPeaks(values);
        // Analog phases are kept at any finite magnitude; only computed signals drop phases at
        // tiny magnitudes.
        put(ChannelKey::analog(i), values, factorAt(factors, static_cast<int>(i)), raw, false);
    }
    for (const auto& signal : computed) {
        RawPeaks raw;
        // The default iterator is never compared, because the next condition tests peakTable
        // first.
        auto cached = peakTable ? peakTable->computed.find(signal.id)
                                : std::map<std::string, RawPeaks>::const_iterator{};
        if (peakTable && cached != peakTable->computed.end()) {
            raw = cached->second;
        } else {
            raw = rawPeaks(signal.data);
        }
        put(ChannelKey::computed(signal.id), signal.data,
            comtrade::getComputedSignalScaleFactor(signal, &factors), raw, true);
    }
    return m;
}

// Unlike the main cursor, reads no peaks and drops tiny-magnitude phases for analog channels too.
// The table serves only the locator.
PointMeasurements measureAtPoint(const comtrade::Recording& recording,
                                 const std::vector<comtrade::ComputedSignal>& computed,
                                 const comtrade::ChannelScaleFactors& factors, double timeMs,
                                 double frequency, const RawPeakTable* peaks) {
    PointMeasurements out;
    const auto& ts = recording.samples.timestamps;
    if (ts.empty() || !std::isfinite(timeMs))
        return out;
    const analysis::SampleLocator locator = locatorFor(ts, peaks);
    const size_t nearest = locator.nearest(timeMs);
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        if (i >= recording.samples.analog.size())
            break;
        const ChannelReading r =
            readChannel(recording.samples.analog[i], ts, locator, nearest, timeMs,
                        factorAt(factors, static_cast<int>(i)), frequency);
        // Analog channels past the end of samples.analog are left out of the map.
        out[ChannelKey::analog(i)] = {r.instant, r.rms, phaseOf(r.phasor, true)};
    }
    for (const auto& signal : computed) {
        const ChannelReading r =
            readChannel(signal.data, ts, locator, nearest, timeMs,
                        comtrade::getComputedSignalScaleFactor(signal, &factors), frequency);
        out[ChannelKey::computed(signal.id)] = {r.instant, r.rms, phaseOf(r.phasor, true)};
    }
    return out;
}

std::vector<DigitalState> digitalStatesAt(const comtrade::Recording& recording, double timeMs,
                                          const RawPeakTable* peaks) {
    // Yields one state per digital channel in channel order, so readoutCsv can pair state i with
    // digitalChannels[i].
    std::vector<DigitalState> states;
    const auto& ts = recording.samples.timestamps;
    if (ts.empty() || !std::isfinite(timeMs))
        return states;
    const size_t nearest = locatorFor(ts, peaks).nearest(timeMs);
    states.reserve(recording.digitalChannels.size());
    for (size_t i = 0; i < recording.digitalChannels.size(); ++i) {
        const auto& ch = recording.digitalChannels[i];
        // The coverage check comes before the sample, so an uncovered channel is Inactive whatever
        // its data holds.
        if (!comtrade::isChannelActiveAt(ch.name, timeMs, recording.metadata)) {
            states.push_back(DigitalState::Inactive);
            continue;
        }
        // Missing sample data, or a nearest index past this channel's end, counts as Low rather
        // than Inactive.
        const bool high = i < recording.samples.digital.size() &&
                          nearest < recording.samples.digital[i].size() &&
                          recording.samples.digital[i][nearest] != 0;
        states.push_back(high ? DigitalState::High : DigitalState::Low);
    }
    return states;
}

// Prefixes are chosen on |v|: 1234.5 V gives 1.2345 with two decimals and " k V". Zero skips the
// milli branch and prints plainly with two decimals.
std::string formatReadoutValue(double v, std::string_view unit) {
    if (!std::isfinite(v))
        return "—";
    const double a = std::fabs(v);
    const std::string u(unit);
    if (a >= 1e6)
        return fixedText(v / 1e6, 2) + " M " + u;
    if (a >= 1e3)
        return fixedText(v / 1e3, 2) + " k " + u;
    if (a > 0 && a < 0.001)
        return fixedText(v * 1e3, 2) + " m " + u;
    return fixedText(v, 2) + " " + u;
}

// Uses one decimal at 1 and above, and three from 0.01. Below that it uses an exponent: 0.05 gives
// three decimals, while 0.001 formats as "1.0e-03" and becomes "1.0e-3".
std::string formatPanelNumber(double v) {
    if (!std::isfinite(v))
        return "—";
    const double a = std::fabs(v);
    if (a >= 1e6)
        return fixedText(v / 1e6, 1) + "M";
    if (a >= 1e3)
        return fixedText(v / 1e3, 1) + "k";
    if (a >= 1)
        return fixedText(v, 1);
    if (a >= 0.01)
        return fixedText(v, 3);
    // One digit after the point and a bare exponent: "1.2e-3", "0.0e+0".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1e", v);
    std::string s = buf;
    // "%.1e" always writes the sign right after 'e' and at least two exponent digits. So e + 2
    // starts the digits, and stripping leading zeros keeps at least one.
    const auto e = s.find('e');
    std::string exp = s.substr(e + 2);
    while (exp.size() > 1 && exp[0] == '0')
        exp.erase(0, 1);
    return s.substr(0, e) + "e" + (s[e + 1] == '-' ? "-" : "+") + exp;
}

std::string formatAngle(std::optional<double> degrees) {
    if (!degrees || !std::isfinite(*degrees))
        return "—";
    return fixedText(*degrees, 1) + "°";
}

// Wraps b − a into (−180, 180]. a = 170 and b = −170 give −340, which wraps to 20.
double phaseDelta(double a, double b) {
    return common::wrapAngleDegrees(b - a);
}

ReadoutFooter readoutFooter(const comtrade::Recording& recording, std::optional<double> cursorMs,
                            std::optional<double> timeReferenceMs) {
    const auto& ts = recording.samples.timestamps;
    // Without a cursor the first timestamp is used, or 0 when there are no samples.
    const double t = cursorMs ? *cursorMs : (ts.empty() ? 0.0 : ts.front());
    const double at = recording.metadata.startTime + t;
    // The shown t is relative to the reference: a cursor at 12.5 with a reference of 2.154 gives
    // "t = 10.346 ms".
    return {dateText(at), clockText(at),
            "t = " + fixedText(t - timeReferenceMs.value_or(0), 3) + " ms"};
}

// Writes a row for every analog channel, leaving fields blank where the measurements lack that
// key. A rename at the channel's position replaces its name.
std::string readoutCsv(const comtrade::Recording& recording, double cursorMs,
                       const std::map<int, std::string>& renames, const MainCursorMeasurements& m,
                       const std::vector<DigitalState>& digitalStates) {
    const auto& meta = recording.metadata;
    const double at = meta.startTime + cursorMs;
    std::vector<std::string> lines;
    // An empty station name or device id shows as "—".
    lines.push_back("# Station: " + (meta.stationName.empty() ? "—" : meta.stationName) +
                    ", Device: " + (meta.deviceId.empty() ? "—" : meta.deviceId));
    lines.push_back("# Time: " + dateText(at) + " " + clockText(at) +
                    " (t = " + fixedText(cursorMs, 3) + " ms)");
    lines.emplace_back();
    lines.emplace_back("Channel,Unit,Instant,Pk+,Pk-,RMS,Mag,Angle");
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        const auto& ch = recording.analogChannels[i];
        auto rename = renames.find(static_cast<int>(i));
        const std::string name = rename != renames.end() ? rename->second : ch.name;
        std::optional<double> instant, pkPos, pkNeg, rms, mag, angle;
        const ChannelKey key = ChannelKey::analog(i);
        // Each group of columns is filled only when its own map holds the key, so partial
        // measurements still produce a row.
        if (auto it = m.info.find(key); it != m.info.end()) {
            instant = it->second.instant;
            pkPos = it->second.peakPos;
            pkNeg = it->second.peakNeg;
        }
        if (auto it = m.rms.find(key); it != m.rms.end())
            rms = it->second;
        if (auto it = m.phasors.find(key); it != m.phasors.end()) {
            mag = it->second.magnitude;
            angle = it->second.angle;
        }
        lines.push_back(csvField(name) + "," + csvField(ch.unit) + "," + csvNumber(instant, 4) +
                        "," + csvNumber(pkPos, 4) + "," + csvNumber(pkNeg, 4) + "," +
                        csvNumber(rms, 4) + "," + csvNumber(mag, 4) + "," + csvNumber(angle, 1));
    }
    // Skips the digital section when there are no states, and pairs channels with states only up
    // to the shorter list.
    if (!digitalStates.empty()) {
        lines.emplace_back();
        lines.emplace_back("Digital Channel,State");
        for (size_t i = 0; i < recording.digitalChannels.size() && i < digitalStates.size(); ++i) {
            const char* state = digitalStates[i] == DigitalState::Inactive ? "inactive"
                                : digitalStates[i] == DigitalState::High   ? "1"
                                                                           : "0";
            lines.push_back(csvField(recording.digitalChannels[i].name) + "," + state);
        }
    }
    std::string out;
    // Joins the lines with "\n" and adds no trailing newline.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i];
    }
    return out;
}

// Keeps ASCII letters and digits and writes one "_" for every other byte or UTF-8 sequence: "Süd
// 1" gives "S_d_1".
std::string stationFileStem(std::string_view stationName, std::string_view fallback) {
    if (stationName.empty())
        return std::string(fallback);
    std::string out;
    for (size_t i = 0; i < stationName.size();) {
        const auto c = static_cast<unsigned char>(stationName[i]);
        // The c < 0x80 test keeps bytes that a locale would call alphanumeric out of the stem.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
        out += '_';
        ++i;
        // Continuation bytes are skipped only after a lead byte of 0xC0 or above; a stray
        // continuation byte gets its own "_".
        if (c >= 0xC0) {
            while (i < stationName.size() &&
                   (static_cast<unsigned char>(stationName[i]) & 0xC0) == 0x80) {
                ++i;
            }
        }
    }
    return out;
}

std::string readoutFileName(std::string_view stationName, double cursorMs,
                            std::string_view extension) {
    // Station "North" with a cursor at 10.6 ms and extension "csv" gives
    // "North_readout_t11ms.csv".
    return stationFileStem(stationName, "readout") + "_readout_t" +
           std::to_string(roundedMs(cursorMs)) + "ms." + std::string(extension);
}

std::string readoutPdfTitle(std::string_view stationName, std::optional<double> cursorMs) {
    // The station name goes into the title as it stands. Without a cursor the time part is "t0ms".
    return "Readout-" +
           (stationName.empty() ? std::string("Recording") : std::string(stationName)) + "-t" +
           std::to_string(cursorMs ? roundedMs(*cursorMs) : 0) + "ms";
}

}  // namespace velmor::viewer
