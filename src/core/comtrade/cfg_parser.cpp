/*
 * Parses the text of a COMTRADE configuration file into a ComtradeConfig and throws ParseError,
 * prefixed "CFG parse error: ", at the first unusable required value. parseConfiguration
 * normalises the text into lines. A cursor then reads them strictly in file order: station line,
 * channel counts, analog and digital channel lines, nominal frequency, sample rates, start and
 * trigger times, data file type and an optional time multiplier. Numbers come from
 * readInteger/readDecimal, where NaN means unreadable: required fields fail on it, optional ones
 * take defaults. Large values are clamped into the integer types. The revision year from the
 * station line decides the date field order and the time stamp unit.
 */
#include "core/comtrade/cfg_parser.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "core/comtrade/text.h"

namespace velmor::comtrade {

namespace {

// Limit for the analog and for the digital count each; the total field is not checked against it.
constexpr int MAX_CHANNELS = 10000;
const std::string PREFIX = "CFG parse error: ";

[[noreturn]] void fail(const std::string& message) { throw ParseError(PREFIX + message); }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// 9.2e18 lies just below LLONG_MAX, so the cast stays in range; every caller has ruled out NaN
// first.
long long clampToLongLong(double v) {
    if (v >= 9.2e18) return LLONG_MAX;
    if (v <= -9.2e18) return LLONG_MIN;
    return static_cast<long long>(v);
}

// Values inside the range are truncated toward zero by the cast.
int clampToInt(double v) {
    if (v >= INT_MAX) return INT_MAX;
    if (v <= INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// An unreadable field gives an empty optional rather than a default.
std::optional<long long> optionalInteger(std::string_view field) {
    const double v = readInteger(field);
    if (std::isnan(v)) return std::nullopt;
    return clampToLongLong(v);
}

// Line preparation: BOM, line endings, U+001A, trailing white space and
// trailing blank lines. The returned views point into `storage`.
std::vector<std::string_view> prepareLines(std::string_view text, std::string& storage) {
    // UTF-8 byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    storage.clear();
    storage.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both CR and CRLF become a single LF, so files with any of the usual line endings split
        // the same way; U+001A is dropped wherever it appears.
        if (c == '\r') {
            storage.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c != '\x1A') {
            storage.push_back(c);
        }
    }
    std::vector<std::string_view> lines;
    // The views point into `storage`, which the caller owns and must keep alive while the lines
    // are used.
    for (std::string_view line : splitView(storage, '\n')) lines.push_back(trimEndView(line));
    while (!lines.empty() && trimView(lines.back()).empty()) lines.pop_back();
    return lines;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// HH:MM:SS[.fraction] with one or two hour digits and one to nine fraction
// digits; nothing else, not even inner white space.
bool parseClock(std::string_view t, int& h, int& m, int& s, long long& micros) {
    size_t i = 0;
    auto digits = [&](size_t count, int& out) {
        if (i + count > t.size()) return false;
        out = 0;
        for (size_t k = 0; k < count; ++k) {
            if (!isDigit(t[i + k])) return false;
            out = out * 10 + (t[i + k] - '0');
        }
        i += count;
        return true;
    };
    // Two hour digits only when the first two characters are digits, so "9:05:00" is read with
    // one.
    const size_t hourDigits = t.size() > 1 && isDigit(t[0]) && isDigit(t[1]) ? 2 : 1;
    if (!digits(hourDigits, h)) return false;
    if (i >= t.size() || t[i++] != ':') return false;
    if (!digits(2, m)) return false;
    if (i >= t.size() || t[i++] != ':') return false;
    if (!digits(2, s)) return false;
    micros = 0;
    if (i == t.size()) return true;
    if (t[i++] != '.') return false;
    const size_t fracStart = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    const size_t fracLen = i - fracStart;
    if (i != t.size() || fracLen < 1 || fracLen > 9) return false;
    // Fractions are padded or cut to six digits: ".5" gives 500000 µs, ".123456789" gives 123456.
    for (size_t k = 0; k < 6; ++k)
        micros = micros * 10 + (k < fracLen ? t[fracStart + k] - '0' : 0);
    return true;
}

// Digits after the point of a date/time line's seconds (0 without a fraction).
size_t fractionDigits(std::string_view line) {
    const size_t comma = line.find(',');
    // The point is searched only after the comma, so dots in the date are ignored; e.g.
    // "01/02/2020,10:00:00.123" gives 3.
    const size_t point = line.find('.', comma == std::string_view::npos ? 0 : comma);
    if (comma == std::string_view::npos || point == std::string_view::npos) return 0;
    size_t end = point + 1;
    while (end < line.size() && isDigit(line[end])) ++end;
    return end - point - 1;
}

}  // namespace

// The suffix is compared after upper-casing, so "12a" and "12A" both give 12; negative counts
// fail.
double parseChannelCount(std::string_view field, char suffix) {
    const std::string upper = toUpperAscii(trimView(field));
    if (upper.empty() || upper.back() != suffix)
        fail("Channel count " + quoted(field) + " does not end with expected suffix '" +
             std::string(1, suffix) + "'.");
    const double value = readInteger(std::string_view(upper).substr(0, upper.size() - 1));
    if (std::isnan(value) || value < 0) fail("Invalid channel count value: " + quoted(field));
    return value;
}

DateTimeMs parseComtradeDateTime(std::string_view line, std::string_view label, int revisionYear) {
    const std::string_view trimmed = trimView(line);
    const std::string labelText(label);
    const size_t comma = trimmed.find(',');
    if (comma == std::string_view::npos)
        fail(labelText + " line is missing comma separator: " + quoted(trimmed));
    const std::string_view datePart = trimView(trimmed.substr(0, comma));
    const std::string_view timePart = trimView(trimmed.substr(comma + 1));

    const auto parts = splitView(datePart, '/');
    if (parts.size() != 3) fail(labelText + " date must be DD/MM/YYYY, got " + quoted(datePart));
    double day, month;
    // The 1991 revision writes dates as MM/DD/YYYY, later ones as DD/MM/YYYY.
    if (revisionYear <= 1991) {
        month = readInteger(parts[0]);
        day = readInteger(parts[1]);
    } else {
        day = readInteger(parts[0]);
        month = readInteger(parts[1]);
    }
    double year = readInteger(parts[2]);
    // Two-digit years: 0–69 map to 2000–2069 and 70–99 to 1970–1999, e.g. 95 gives 1995.
    if (year < 100) year += year < 70 ? 2000 : 1900;
    if (std::isnan(day) || std::isnan(month) || std::isnan(year))
        fail(labelText + " contains invalid date components: " + quoted(datePart));

    int h = 0, m = 0, s = 0;
    long long micros = 0;
    if (!parseClock(timePart, h, m, s, micros))
        fail(labelText + " time must be HH:MM:SS[.SSSSSSSSS], got " + quoted(timePart));
    // Microseconds are cut to whole milliseconds: 123456 µs gives 123 ms.
    return makeUtcMs(year, month, day, h, m, s, static_cast<double>(micros / 1000));
}

ComtradeConfig parseConfiguration(std::string_view text) {
    std::string storage;
    const std::vector<std::string_view> lines = prepareLines(text, storage);
    // With two lines assured, the first take() below always yields a line.
    if (lines.size() < 2)
        fail("File must contain at least 2 lines (station line and channel count line).");

    ComtradeConfig cfg;
    size_t next = 0;
    auto take = [&]() -> std::optional<std::string_view> {
        if (next >= lines.size()) return std::nullopt;
        return lines[next++];
    };

    // 1. Station line.
    {
        const auto fields = splitView(*take(), ',');
        cfg.stationName = trim(fields[0]);
        cfg.deviceId = fields.size() > 1 ? trim(fields[1]) : "";
        // 1991 stays when the revision field is missing, blank or unreadable.
        cfg.revisionYear = 1991;
        if (fields.size() >= 3 && !trimView(fields[2]).empty()) {
            const double year = readInteger(trimView(fields[2]));
            if (!std::isnan(year)) cfg.revisionYear = clampToInt(year);
        }
    }

    // 2. Channel counts.
    {
        const auto line = take();
        if (!line) fail("Missing channel count line.");
        const auto fields = splitView(*line, ',');
        if (fields.size() < 3)
            fail("Channel count line must have at least 3 fields, got " +
                 std::to_string(fields.size()) + ": " + quoted(*line));
        const double analog = parseChannelCount(fields[1], 'A');
        const double digital = parseChannelCount(fields[2], 'D');
        // The total is read but not compared with the analog plus digital counts.
        const double total = readInteger(trimView(fields[0]));
        if (std::isnan(total)) fail("Invalid total channel count: " + quoted(fields[0]));
        // Checked before the int casts below, which keeps them in range.
        if (analog > MAX_CHANNELS || digital > MAX_CHANNELS)
            fail("Channel count exceeds maximum allowed (10000). Analog: " +
                 formatShortest(analog) + ", Digital: " + formatShortest(digital) + ".");
        cfg.totalChannels = clampToLongLong(total);
        cfg.totalAnalogChannels = static_cast<int>(analog);
        cfg.totalDigitalChannels = static_cast<int>(digital);
    }

    // 3. Analog channel lines.
    cfg.analogChannels.reserve(static_cast<size_t>(cfg.totalAnalogChannels));
    for (int n = 1; n <= cfg.totalAnalogChannels; ++n) {
        const auto line = take();
        if (!line)
            fail("Expected " + std::to_string(cfg.totalAnalogChannels) +
                 " analog channel lines but only found " + std::to_string(n - 1) + ".");
        const auto f = splitView(*line, ',');
        if (f.size() < 10)
            fail("Analog channel line " + std::to_string(n) + " requires at least 10 fields, got " +
                 std::to_string(f.size()) + ": " + quoted(*line));
        AnalogChannel ch;
        const double index = readInteger(f[0]);
        // An unreadable index leaves the channel's default index.
        if (!std::isnan(index)) ch.index = clampToLongLong(index);
        ch.name = trim(f[1]);
        ch.phase = trim(f[2]);
        ch.circuitComponent = trim(f[3]);
        ch.unit = trim(f[4]);
        ch.multiplier = readDecimal(f[5]);
        if (std::isnan(ch.multiplier))
            fail("Analog channel " + formatShortest(index) + ": invalid multiplier (a): " +
                 quoted(f[5]));
        // A blank offset means 0, but non-blank text that does not read as a number fails.
        if (trimView(f[6]).empty()) {
            ch.offset = 0;
        } else {
            ch.offset = readDecimal(f[6]);
            if (std::isnan(ch.offset))
                fail("Analog channel " + formatShortest(index) + ": invalid offset (b): " +
                     quoted(f[6]));
        }
        // Skew, min, max, primary and secondary fall back to 0, −99999, 99999, 1 and 1 when
        // missing or unreadable.
        const double skew = readDecimal(f[7]);
        ch.skew = std::isnan(skew) ? 0 : skew;
        const double mn = readDecimal(f[8]);
        ch.min = std::isnan(mn) ? -99999 : mn;
        const double mx = readDecimal(f[9]);
        ch.max = std::isnan(mx) ? 99999 : mx;
        const double primary = f.size() > 10 ? readDecimal(f[10]) : std::nan("");
        ch.primary = std::isnan(primary) ? 1 : primary;
        const double secondary = f.size() > 11 ? readDecimal(f[11]) : std::nan("");
        ch.secondary = std::isnan(secondary) ? 1 : secondary;
        const std::string flag = f.size() > 12 ? toUpperAscii(trimView(f[12])) : "P";
        // Any flag but "S", including a missing one, counts as primary.
        ch.isPrimary = flag != "S";
        cfg.analogChannels.push_back(std::move(ch));
    }

    // 4. Digital channel lines.
    cfg.digitalChannels.reserve(static_cast<size_t>(cfg.totalDigitalChannels));
    for (int n = 1; n <= cfg.totalDigitalChannels; ++n) {
        const auto line = take();
        if (!line)
            fail("Expected " + std::to_string(cfg.totalDigitalChannels) +
                 " digital channel lines but only found " + std::to_string(n - 1) + ".");
        const auto f = splitView(*line, ',');
        if (f.size() < 2)
            fail("Digital channel line " + std::to_string(n) + " requires at least 2 fields, got " +
                 std::to_string(f.size()) + ": " + quoted(*line));
        DigitalChannel ch;
        ch.index = optionalInteger(f[0]);
        ch.name = trim(f[1]);
        ch.phase = f.size() > 2 ? trim(f[2]) : "";
        ch.circuitComponent = f.size() > 3 ? trim(f[3]) : "";
        // Without a fifth field the normal state keeps its default; an unreadable one gives 0.
        if (f.size() > 4) {
            const double state = readInteger(f[4]);
            ch.normalState = std::isnan(state) ? 0 : clampToInt(state);
        }
        cfg.digitalChannels.push_back(std::move(ch));
    }

    // 5. Nominal frequency.
    {
        const auto line = take();
        if (!line) fail("Missing nominal frequency line.");
        const double f = readDecimal(trimView(*line));
        // A frequency of 0 is accepted.
        if (std::isnan(f) || f < 0) fail("Invalid nominal frequency: " + quoted(*line));
        cfg.nominalFrequency = f;
    }

    // 6. and 7. Sample rates.
    {
        const auto line = take();
        if (!line) fail("Missing number of sample rates line.");
        const double count = readInteger(trimView(*line));
        if (std::isnan(count) || count < 0) fail("Invalid number of sample rates: " + quoted(*line));
        cfg.numberOfSampleRates = clampToLongLong(count);
        // A count of 0 still expects one rate line, e.g. "0" then "0,1500" gives one rate ending
        // at sample 1500.
        const long long expected = cfg.numberOfSampleRates == 0 ? 1 : cfg.numberOfSampleRates;
        for (long long k = 0; k < expected; ++k) {
            const auto rateLine = take();
            if (!rateLine)
                fail("Expected " + std::to_string(expected) + " sample rate line(s) but only found " +
                     std::to_string(k) + ".");
            const auto f = splitView(*rateLine, ',');
            if (f.size() < 2) fail("Sample rate line must have at least 2 fields: " + quoted(*rateLine));
            const double rate = readDecimal(trimView(f[0]));
            const double endSample = readInteger(trimView(f[1]));
            if (std::isnan(rate) || std::isnan(endSample))
                fail("Invalid sample rate values: " + quoted(*rateLine));
            cfg.sampleRates.push_back({rate, clampToLongLong(endSample)});
        }
        // The total sample count is the end sample of the last rate line.
        cfg.totalSamples = cfg.sampleRates.empty() ? 0 : cfg.sampleRates.back().endSample;
    }

    // 8. and 9. Start and trigger time.
    size_t clockDigits = 0;
    {
        const auto line = take();
        if (!line) fail("Missing start time line.");
        // The date order depends on revisionYear, so the station line must be parsed before this.
        cfg.startTime = parseComtradeDateTime(*line, "start time", cfg.revisionYear);
        clockDigits = fractionDigits(*line);
    }
    {
        const auto line = take();
        if (!line) fail("Missing trigger time line.");
        cfg.triggerTime = parseComtradeDateTime(*line, "trigger time", cfg.revisionYear);
        // The wider fraction of the two lines decides the unit, so nine digits on the trigger line
        // alone already switch a 2013 file to nanoseconds.
        clockDigits = std::max(clockDigits, fractionDigits(*line));
    }
    // From the 2013 revision on, time stamps count in the resolution of the
    // date/time fields: nanoseconds when they carry more than six digits.
    cfg.timeStampUnitsPerMs = cfg.revisionYear >= 2013 && clockDigits > 6 ? 1e6 : 1000;

    // 10. Data file type.
    {
        const auto line = take();
        if (!line) fail("Missing data file type line.");
        const std::string_view trimmed = trimView(*line);
        const std::string type = toUpperAscii(trimmed);
        // Case-insensitive; the type is stored upper-cased.
        if (type != "ASCII" && type != "BINARY" && type != "BINARY32" && type != "FLOAT32")
            fail("Unsupported data file type " + quoted(trimmed) +
                 ". Expected one of: ASCII, BINARY, BINARY32, FLOAT32");
        cfg.dataFileType = type;
    }

    // 11. Optional time multiplier; a line that is not a positive finite
    // number is left alone (it may be a 2013 time-code line).
    cfg.timeMult = 1;
    // The line is only looked at, not taken: the cursor does not move, and any lines after it are
    // ignored.
    if (next < lines.size()) {
        const double mult = readDecimal(trimView(lines[next]));
        if (std::isfinite(mult) && mult > 0) cfg.timeMult = mult;
    }
    return cfg;
}

}  // namespace velmor::comtrade
