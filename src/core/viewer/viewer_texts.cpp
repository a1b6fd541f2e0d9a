/*
 * Formats numbers, dates and recording details as display strings. jsNumberText and fixedText
 * print numbers the way a script runtime does, with the shortest round-trip digits and
 * toFixed-style halves. The date helpers reparse the ISO text of library::formatIsoDateTime into
 * parts, and they give "—" or an empty string for non-finite or out-of-range times. The remaining
 * functions build status-bar, fault-classification and cursor texts from these pieces.
 */
#include "core/viewer/viewer_texts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/library/date_time.h"

namespace velmor::viewer {

namespace {

// Date-times further than this from 1970 are not representable.
constexpr double MAX_DATE_MS = 8.64e15;

bool validDate(double ms) {
    return std::isfinite(ms) && std::fabs(ms) <= MAX_DATE_MS;
}

struct DateParts {
    int year, month, day, hour, minute, second, milli;
};

// Fields the scan cannot fill stay 0 from the value-initialised struct.
DateParts partsOf(double ms) {
    // "YYYY-MM-DDTHH:MM:SS.mmmZ"; years before 0 do not occur in recordings.
    const std::string iso = library::formatIsoDateTime(ms);
    DateParts p{};
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &p.year, &p.month, &p.day, &p.hour, &p.minute,
                &p.second, &p.milli);
    return p;
}

}  // namespace

// Zero, including −0, prints "0". Magnitudes in [1e-7, 1e21) use fixed notation, e.g. 0.1 gives
// "0.1". Other values use scientific notation with a signed exponent stripped of leading zeros,
// e.g. 2.5e21 gives "2.5e+21".
std::string jsNumberText(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0)
        return "0";
    char buf[64];
    const double a = std::fabs(v);
    std::to_chars_result r;
    if (a >= 1e-7 && a < 1e21) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        // "1e-08" → "1e-8", "1e+21" → "1e+21"
        std::string s(buf, r.ptr);
        const auto e = s.find('e');
        std::string mant = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        const char sign = exp[0];
        exp = exp.substr(1);
        while (exp.size() > 1 && exp[0] == '0')
            exp.erase(0, 1);
        return mant + "e" + (sign == '-' ? "-" : "+") + exp;
    }
    return std::string(buf, r.ptr);
}

// Trims ASCII whitespace, then requires stod to consume the whole rest and give a finite value.
// Blank input, trailing text like "12abc", overflow (stod throws), "inf" and "nan" all give
// nullopt.
std::optional<double> parseNumberText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string trimmed(text.substr(first, last - first + 1));
    size_t used = 0;
    double value = 0;
    try {
        value = std::stod(trimmed, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != trimmed.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string fixedText(double v, int decimals) {
    if (!std::isfinite(v))
        return jsNumberText(v);
    // Exact halves round away from zero, as a script's toFixed does (printf
    // would round them to even).
    const double scale = std::pow(10.0, decimals);
    const double scaled = std::fabs(v) * scale;
    // Example: 2.5 with 0 decimals has a fraction of exactly 0.5, so v becomes 3 and prints "3",
    // where %.0f would give "2". The value 1.005, stored just below the half, is not adjusted.
    if (scaled < 1e15 && scaled - std::floor(scaled) == 0.5) {
        v = std::copysign((std::floor(scaled) + 1) / scale, v);
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // A value that rounds to zero prints without its sign.
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string formatTriggerTime(comtrade::DateTimeMs ms) {
    if (!validDate(ms))
        return "—";
    static constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateParts p = partsOf(ms);
    char buf[64];
    // Month abbreviation, unpadded day, four-digit year and 24-hour time to the second;
    // milliseconds are dropped.
    std::snprintf(buf, sizeof buf, "%s %d, %04d %02d:%02d:%02d", MONTHS[p.month - 1], p.day, p.year,
                  p.hour, p.minute, p.second);
    return buf;
}

std::string isoText(comtrade::DateTimeMs ms) {
    // Unlike the other date helpers, an invalid time gives an empty string rather than "—".
    return validDate(ms) ? library::formatIsoDateTime(ms) : std::string();
}

std::string dateText(comtrade::DateTimeMs ms) {
    if (!validDate(ms))
        return "—";
    const DateParts p = partsOf(ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

std::string clockText(comtrade::DateTimeMs ms) {
    if (!validDate(ms))
        return "—";
    const DateParts p = partsOf(ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.milli);
    return buf;
}

std::string fileNameBase(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // Only the last extension is stripped; a name without a dot, or whose last dot is at position
    // 0 such as ".cfg", is kept whole.
    if (dot == std::string_view::npos || dot == 0)
        return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

StatusFileItems statusFileItems(std::string_view fileName,
                                const comtrade::RecordingMetadata& metadata) {
    StatusFileItems items;
    items.fileBase = fileNameBase(fileName);
    if (!metadata.stationName.empty() && metadata.stationName != items.fileBase) {
        items.station = metadata.stationName;
    }
    // The device is compared with the station name, not with the file base.
    if (!metadata.deviceId.empty() && metadata.deviceId != metadata.stationName) {
        items.device = metadata.deviceId;
    }
    return items;
}

std::string formatSampleRate(double rate) {
    // E.g. 4800 gives "4.8 kHz" and 600 gives "600 Hz".
    if (rate >= 1000)
        return fixedText(rate / 1000, 1) + " kHz";
    return jsNumberText(rate) + " Hz";
}

std::string channelCountText(size_t analogCount, size_t digitalCount) {
    return std::to_string(analogCount) + "A + " + std::to_string(digitalCount) + "D";
}

std::string durationText(double ms) {
    return fixedText(ms, 1) + " ms";
}

std::string faultBadgeText(std::string_view label, bool evolving) {
    return (evolving ? std::string("◆ ") : std::string()) + std::string(label);
}

std::string faultBadgeAccessibleLabel(std::string_view label) {
    return "Fault classification: " + std::string(label) + ". Click for details.";
}

// Each row runs to the next segment's start, so rows leave no gaps. The last row ends at the
// clearance when it is ≥ 0 and otherwise at its own endMs. Example: starts 12 and 32, inception
// 10, clearance 60 give rows "10 → 32 ms" and "32 → 60 ms".
std::vector<ClassificationRow> classificationRows(
    const protection::ClassificationTimeline& timeline, double effectiveClearanceMs,
    double effectiveInceptionMs) {
    std::vector<ClassificationRow> rows;
    const auto& segs = timeline.segments;
    for (size_t i = 0; i < segs.size(); ++i) {
        // The scan's first point lies up to a step after the inception: the
        // fault began at the inception.
        const double start =
            i == 0 && effectiveInceptionMs >= 0 && effectiveInceptionMs < segs[i].startMs
                ? effectiveInceptionMs
                : segs[i].startMs;
        double end = segs[i].endMs;
        if (i + 1 < segs.size()) {
            end = segs[i + 1].startMs;
        } else if (effectiveClearanceMs >= 0) {
            end = effectiveClearanceMs;
        }
        ClassificationRow row;
        row.time = fixedText(start, 0) + " → " + fixedText(end, 0) + " ms";
        row.duration = fixedText(end - start, 0) + " ms";
        row.type = segs[i].type;
        if (segs[i].phases.empty()) {
            row.phases = "—";
        } else {
            for (size_t k = 0; k < segs[i].phases.size(); ++k) {
                if (k)
                    row.phases += ", ";
                row.phases += segs[i].phases[k];
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string classificationMethodText(std::string_view mode) {
    if (mode == "delta-dual")
        return "Delta sequences from V + I (highest accuracy)";
    if (mode == "delta-v-only")
        return "Delta sequences from voltages only";
    if (mode == "delta-i-only")
        return "Delta sequences from currents only";
    if (mode == "total-dual")
        return "Total phasors (no pre-fault reference)";
    if (mode == "total-v-only")
        return "Total phasors, voltages only";
    if (mode == "total-i-only")
        return "Total phasors, currents only";
    // An unknown mode is returned unchanged.
    return std::string(mode);
}

std::string classificationStepText(double stepMs) {
    return " half-cycle (" + fixedText(stepMs, 0) + " ms)";
}

// nullopt when the cursor is not finite or when the start or the sum is out of range.
std::optional<std::string> cursorClockText(comtrade::DateTimeMs startTime, double cursorMs) {
    if (!validDate(startTime) || !std::isfinite(cursorMs))
        return std::nullopt;
    const double at = startTime + cursorMs;
    if (!validDate(at))
        return std::nullopt;
    return clockText(at);
}

std::string cursorChipText(double cursorMs, std::optional<double> timeReferenceMs) {
    // Displayed time: the sample time minus the reference, taken as 0 when there is none.
    return fixedText(cursorMs - timeReferenceMs.value_or(0), 3) + " ms";
}

std::string deltaTimeText(double cursorA, double cursorB) {
    // The difference is absolute, so the order of A and B does not matter.
    return "Δt = " + fixedText(std::fabs(cursorB - cursorA), 3) + " ms";
}

}  // namespace velmor::viewer
