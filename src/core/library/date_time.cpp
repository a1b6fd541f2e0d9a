/*
 * Converts between ISO 8601 texts and milliseconds since 1970-01-01T00:00Z using integer calendar
 * arithmetic. daysFromCivil and civilFromDays map a Gregorian date to a day count and back.
 * parseIsoDateTime validates a text and adds the time of day and any zone offset.
 * formatIsoDateTime splits a millisecond value into a day and a time and prints them, and
 * utcDateKey keeps only the date.
 */
#include "core/library/date_time.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmor::library {

namespace {

// Gives days since 1970-01-01, for years before 1970 too. The year is taken to begin on 1 March,
// so the leap day ends it and the month offsets need no leap test; era splits off whole 400-year
// cycles of 146097 days. For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097
// + 135080 − 719468 = 0.
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    // For negative years the shift makes the division round toward minus infinity, so yoe stays
    // within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. z = 0 gives doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month
// 1 and year 369 + 1600 + 1 = 1970.
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Reads exactly count ASCII digits at pos into out. Returns false when the text is too short or a
// character is not a digit, and out may then be partly built.
bool digits(std::string_view s, size_t pos, size_t count, int& out) {
    if (pos + count > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// m must be 1..12; parseIsoDateTime checks that before it calls here.
int daysInMonth(int64_t y, int m) {
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : DAYS[m - 1];
}

}  // namespace

std::optional<double> parseIsoDateTime(std::string_view s) {
    int y, mo, d;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d))
        return std::nullopt;
    // Rejects impossible dates such as 2025-02-29 instead of letting them roll over into March.
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return std::nullopt;
    double ms = static_cast<double>(daysFromCivil(y, mo, d)) * 86400000.0;
    size_t pos = 10;
    // A date alone means midnight UTC.
    if (pos == s.size()) return ms;
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
    int hh, mi, ss = 0;
    if (!digits(s, pos + 1, 2, hh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, mi))
        return std::nullopt;
    pos += 6;
    double frac = 0;
    // Seconds are optional, and a fraction is read only after seconds.
    if (pos < s.size() && s[pos] == ':') {
        if (!digits(s, pos + 1, 2, ss)) return std::nullopt;
        pos += 3;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            // Fraction digits are weighted in milliseconds, starting at 100: ".1234" sums 100 + 20
            // + 3 + 0.4 = 123.4, and floor below keeps 123.
            double scale = 100;
            const size_t start = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                frac += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start) return std::nullopt;
        }
    }
    // 24:00 is accepted only as exactly 24:00:00, which lands on midnight of the next day.
    if (hh > 24 || mi > 59 || ss > 59 || (hh == 24 && (mi || ss || frac))) return std::nullopt;
    ms += ((hh * 60.0 + mi) * 60.0 + ss) * 1000.0 + std::floor(frac);
    if (pos == s.size() || ((s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size())) return ms;
    // The offset must be exactly ±HH:MM at the end. UTC is local time minus the offset, so
    // "10:00+02:00" becomes 08:00Z.
    if ((s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() && s[pos + 3] == ':') {
        int oh, om;
        if (!digits(s, pos + 1, 2, oh) || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        const double offset = (oh * 60.0 + om) * 60000.0;
        return s[pos] == '+' ? ms - offset : ms + offset;
    }
    return std::nullopt;
}

// Splits the floored ms into a day count and the ms within that day. Integer division truncates
// toward zero, so a negative remainder moves into the previous day: -1 gives days -1 and rem
// 86399999, printed as 1969-12-31T23:59:59.999Z.
std::string formatIsoDateTime(double ms) {
    const double whole = std::floor(ms);
    const auto total = static_cast<int64_t>(whole);
    int64_t days = total / 86400000;
    int64_t rem = total % 86400000;
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    int64_t y;
    int m, d;
    civilFromDays(days, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  static_cast<long long>(y), m, d, static_cast<int>(rem / 3600000),
                  static_cast<int>(rem / 60000 % 60), static_cast<int>(rem / 1000 % 60),
                  static_cast<int>(rem % 1000));
    return buf;
}

// Keeps the first ten characters of the formatted text, which hold the date.
std::string utcDateKey(double ms) { return formatIsoDateTime(ms).substr(0, 10); }

}  // namespace velmor::library
