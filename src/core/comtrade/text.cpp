/*
 * Implements the shared text helpers without depending on the locale. Trimming also strips UTF-8
 * no-break spaces and byte-order marks. The integer and decimal readers take the longest numeric
 * prefix, and decoding is strict UTF-8 validation with single-byte fallbacks. The file also covers
 * UTF-16 length counting, base64, shortest and six-digit number formatting, and UTC calendar
 * arithmetic. The trimmers, readInteger and readDecimal all skip white space through the same
 * leadingSpaceLength test. Calendar conversion goes through daysFromCivil and civilFromDays, both
 * built on floorDiv so that dates before 1970 land on the right day.
 */
#include "core/comtrade/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace velmor::comtrade {

namespace {

// Returned by the readers for text with no digits, and by makeUtcMs for fields it cannot turn into
// a date-time.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Length of a white-space character (ASCII, U+00A0 or U+FEFF in UTF-8) at the
// start of s, or 0.
size_t leadingSpaceLength(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(s[0])) return 1;
    // The two UTF-8 bytes of U+00A0; the size check comes first so that s[1] is in range.
    if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC2 &&
        static_cast<unsigned char>(s[1]) == 0xA0)
        return 2;
    // The three bytes of U+FEFF, so a byte-order mark left at the start of a field is trimmed like
    // a space.
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF)
        return 3;
    return 0;
}

// Mirror of leadingSpaceLength for the end of s. It removes one character per call, so callers
// loop until it returns 0.
size_t trailingSpaceLength(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(s.back())) return 1;
    size_t n = s.size();
    if (n >= 2 && static_cast<unsigned char>(s[n - 2]) == 0xC2 &&
        static_cast<unsigned char>(s[n - 1]) == 0xA0)
        return 2;
    if (n >= 3 && static_cast<unsigned char>(s[n - 3]) == 0xEF &&
        static_cast<unsigned char>(s[n - 2]) == 0xBB && static_cast<unsigned char>(s[n - 1]) == 0xBF)
        return 3;
    return 0;
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range: 0xE9 becomes C3 A9. In this file
// the callers pass only byte values or CP1252_HIGH entries, all below U+10000, so the four-byte
// branch is not reached from here.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Windows-1252 code points of the bytes 0x80..0x9F; the five bytes the code
// page leaves undefined map to the C1 control of the same value.
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bound on each calendar field in makeUtcMs, which keeps the long long casts and the day
// arithmetic far from overflow.
constexpr long long DAYS_LIMIT = 1'000'000'000;

// Division that rounds toward negative infinity. floorDiv(-1, 12) is -1, where -1 / 12 is 0, so
// negative months and times before 1970 fall into the earlier year or day.
long long floorDiv(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long y, long long m, long long d) {
    // Counts years from March, which puts February and its leap day last, so the day-of-year
    // formula below needs no leap test.
    y -= m <= 2;
    // Splits the years into 400-year eras of 146097 days each; thanks to floorDiv, yoe stays in
    // 0..399 even for negative years.
    const long long era = floorDiv(y, 400);
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080. Then 4 * 146097 +
    // 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil. It shifts the count to the same March-based epoch, splits off 400-year
// eras, then recovers year of era, day of year and month. The final m <= 2 step moves January and
// February into the following calendar year.
void civilFromDays(long long z, long long& y, int& m, int& d) {
    z += 719468;
    const long long era = floorDiv(z, 146097);
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y += m <= 2;
}

}  // namespace

// Each helper call removes only one character, hence the loops; a space, a no-break space and a
// tab in a row are removed in three steps.
std::string_view trimView(std::string_view s) {
    for (size_t n; (n = leadingSpaceLength(s)) != 0;) s.remove_prefix(n);
    for (size_t n; (n = trailingSpaceLength(s)) != 0;) s.remove_suffix(n);
    return s;
}

std::string trim(std::string_view s) { return std::string(trimView(s)); }

// Only the end is trimmed; leading white space such as indentation stays in place.
std::string_view trimEndView(std::string_view s) {
    for (size_t n; (n = trailingSpaceLength(s)) != 0;) s.remove_suffix(n);
    return s;
}

// Only a..z change. Bytes of multi-byte UTF-8 characters lie outside that range and pass through,
// so UTF-8 text stays valid.
std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The views point into s, which must outlive them. "a,,b" gives "a", "", "b"; an empty s gives one
// empty field; a trailing separator gives a trailing empty field.
std::vector<std::string_view> splitView(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// Accumulates in a double, so digit runs beyond 2^53 round rather than overflow. A sign with no
// digits ("-", "+x") reads NaN, and white space between the sign and the digits is not skipped.
double readInteger(std::string_view s) {
    for (size_t n; (n = leadingSpaceLength(s)) != 0;) s.remove_prefix(n);
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    double value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        value = value * 10 + (s[i] - '0');
        ++i;
    }
    if (i == digitsStart) return NaN;
    return negative ? -value : value;
}

// First finds the end q of the numeric prefix, then converts only that range. The sign is handled
// here because std::from_chars does not accept a leading plus.
double readDecimalNoSpace(const char* first, const char* last) {
    const char* p = first;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* numberStart = p;
    const char* q = p;
    while (q < last && *q >= '0' && *q <= '9') ++q;
    size_t digits = static_cast<size_t>(q - p);
    // Fraction digits count toward digits, so ".5" and "5." both read, while "." alone has no
    // digits and reads NaN.
    if (q < last && *q == '.') {
        const char* f = q + 1;
        while (f < last && *f >= '0' && *f <= '9') ++f;
        digits += static_cast<size_t>(f - q - 1);
        q = f;
    }
    if (digits == 0) return NaN;
    // The exponent is taken only when digits follow it. In "12e+" the prefix ends before the e,
    // and the value is 12.
    if (q < last && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e < last && (*e == '+' || *e == '-')) ++e;
        const char* ed = e;
        while (ed < last && *ed >= '0' && *ed <= '9') ++ed;
        if (ed > e) q = ed;
    }
    double value = 0;
    const auto res = std::from_chars(numberStart, q, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as (signed) zero, as the
        // usual decimal conversions do.
        const std::string copy(numberStart, q);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        return NaN;
    }
    return negative ? -value : value;
}

// Skips leading white space by the same rules as trimView, then reads the rest.
double readDecimal(std::string_view s) {
    for (size_t n; (n = leadingSpaceLength(s)) != 0;) s.remove_prefix(n);
    return readDecimalNoSpace(s.data(), s.data() + s.size());
}

// Walks the bytes once; each lead byte fixes how many continuation bytes follow and the allowed
// range of the first one.
bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Skip ASCII quickly, eight bytes at a time.
        while (end - p >= 8) {
            uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            // Any high bit among the eight bytes stops the fast path, and the byte-wise checks
            // below take over from that point; memcpy reads the chunk with no alignment
            // requirement.
            if (chunk & 0x8080808080808080ULL) break;
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0, C1 and F5..FF are never valid leads, and a lone continuation byte 80..BF also ends
        // in the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // The narrowed second-byte ranges reject overlong three-byte forms (E0 needs A0..BF)
            // and surrogates (ED allows only 80..9F). They also reject overlong four-byte forms
            // (F0 needs 90..BF) and code points above U+10FFFF (F4 allows only 80..8F).
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The lead and its need continuation bytes must all lie before end, so a sequence cut off
        // at the end of the text is invalid.
        if (static_cast<size_t>(end - p) <= need) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t k = 2; k <= need; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF) return false;
        p += need + 1;
    }
    return true;
}

// ASCII passes unchanged, 80..9F go through the table, and A0..FF equal their code points. The
// reserve allows for the extra bytes of non-ASCII characters.
std::string decodeWindows1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80)
            out.push_back(ch);
        else if (c < 0xA0)
            appendUtf8(out, CP1252_HIGH[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

// Every byte is its own code point, so 80..9F become C1 controls here, unlike in
// decodeWindows1252.
std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) appendUtf8(out, static_cast<unsigned char>(ch));
    return out;
}

// Pure ASCII is valid UTF-8 and is returned unchanged; only the UTF-8 path drops a byte-order
// mark.
std::string decodeUtf8OrWindows1252(std::string_view bytes) {
    if (isValidUtf8(bytes)) {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        return std::string(bytes);
    }
    return decodeWindows1252(bytes);
}

// Counts one unit per byte that is not a continuation byte, and two for four-byte leads (F0 and
// up), which need surrogate pairs. "a€" followed by U+1F600 counts 1 + 1 + 2 = 4.
size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Advances by whole characters, using the width given by the lead byte, and stops before one that
// would pass units. For "a" then U+1F600 with units 2, the second character costs 2 and 1 + 2 > 2,
// so only "a" is returned.
std::string_view utf16Prefix(std::string_view utf8, size_t units) {
    size_t used = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const size_t cost = c >= 0xF0 ? 2 : 1;
        if (used + cost > units) break;
        used += cost;
        i += width;
    }
    // A text ending in a cut-off sequence can leave i past the end, hence the min.
    return utf8.substr(0, std::min(i, utf8.size()));
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Padding is stripped only from a full group of four. "TQ==" becomes "TQ", while "TQ=" keeps
    // its '=' and fails at the table lookup.
    if (text.size() % 4 == 0 && !text.empty()) {
        if (text.back() == '=') text.remove_suffix(1);
        if (!text.empty() && text.back() == '=') text.remove_suffix(1);
    }
    // Unpadded lengths of 2 or 3 mod 4 hold 1 or 2 bytes; a single leftover character carries only
    // six bits and cannot form a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    // Built once, on the first call. Every byte outside the 64-character alphabet maps to -1,
    // including '=' and white space.
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t buffer = 0;
    int bits = 0;
    for (char ch : text) {
        const int v = table[static_cast<unsigned char>(ch)];
        if (v < 0) return std::nullopt;
        // Each character adds six bits, and a byte comes out whenever eight are pending; the 2 or
        // 4 bits left at the end are dropped. "TWE" gives 18 bits, so two bytes. Only the low bits
        // of buffer are read, so older bits shifting out of the 32 do not matter.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

std::string encodeBase64(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    // One leftover byte yields two characters plus "==", and two leftover bytes yield three
    // characters plus "=", so the output length is always a multiple of four.
    if (i < bytes.size()) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// std::to_chars in scientific form gives the shortest digits that read back to v. The code then
// rebuilds plain or exponent notation from that digit string and n, the position of the decimal
// point.
std::string formatShortest(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0) return "0";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    // Traces: 2000 is "2e+03", with digits "2", k 1 and n 4, so "2" plus three zeros. 123.45 has
    // digits "12345" and n 3, giving "123.45". 0.5 has n 0, giving "0.5". 1e-7 has n -6 and falls
    // to the exponent form "1e-7".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<size_t>(n));
        out.push_back('.');
        out += digits.substr(static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

void appendFixed6(std::string& out, double v) {
    // From 1e21 up, and for NaN and infinities, the shortest form is used instead of fixed
    // notation.
    if (!std::isfinite(v) || std::fabs(v) >= 1e21) {
        out += formatShortest(v);
        return;
    }
    if (v == 0) v = 0;  // negative zero prints as zero
    char buf[64];
    // to_chars rounds to six decimals; -0.0000001 prints as "-0.000000".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    out.append(buf, res.ptr);
}

std::string formatFixed6(double v) {
    std::string out;
    appendFixed6(out, v);
    return out;
}

double makeUtcMs(double year, double month, double day, double hours, double minutes,
                 double seconds, double ms) {
    // Non-finite fields give NaN before any cast to long long.
    for (double f : {year, month, day, hours, minutes, seconds, ms})
        if (!std::isfinite(f)) return NaN;
    if (std::fabs(year) > DAYS_LIMIT || std::fabs(month) > DAYS_LIMIT ||
        std::fabs(day) > DAYS_LIMIT || std::fabs(hours) > DAYS_LIMIT ||
        std::fabs(minutes) > DAYS_LIMIT || std::fabs(seconds) > DAYS_LIMIT ||
        std::fabs(ms) > 1e15)
        return NaN;
    // Month overflow carries into the year through floorDiv. Year 2020 with month 13 gives m0 12,
    // year 2021, month 1; month 0 gives m0 -1, year 2019, month 12. Year, month and day lose any
    // fraction in the casts, while hours and the smaller units keep theirs.
    const long long m0 = static_cast<long long>(month) - 1;
    const long long y = static_cast<long long>(year) + floorDiv(m0, 12);
    const long long m = m0 - floorDiv(m0, 12) * 12 + 1;
    // Day overflow needs no carry: the day is added as a count to the first of the month, so day
    // 32 of January is February 1.
    const long long days = daysFromCivil(y, m, 1) + static_cast<long long>(day) - 1;
    const double result = static_cast<double>(days) * 86400000.0 + hours * 3600000.0 +
                          minutes * 60000.0 + seconds * 1000.0 + ms;
    // 8.64e15 ms is the accepted range on either side of 1970.
    if (!std::isfinite(result) || std::fabs(result) > 8.64e15) return NaN;
    return result;
}

// Flooring first makes times before 1970 count back from the previous midnight. -1 ms gives day -1
// and remainder 86399999, which is 1969-12-31 23:59:59.999. Fractions of a millisecond are
// dropped.
UtcFields utcFields(double ms) {
    const double whole = std::floor(ms);
    const long long t = static_cast<long long>(whole);
    const long long days = floorDiv(t, 86400000);
    long long rem = t - days * 86400000;
    UtcFields f{};
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(rem / 3600000);
    rem %= 3600000;
    f.minute = static_cast<int>(rem / 60000);
    rem %= 60000;
    f.second = static_cast<int>(rem / 1000);
    f.millisecond = static_cast<int>(rem % 1000);
    return f;
}

std::optional<std::string> formatIsoUtc(double ms) {
    if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) return std::nullopt;
    const UtcFields f = utcFields(ms);
    char buf[64];
    // Years 0..9999 print with four digits; any other year uses a sign and six digits, so year -1
    // prints as "-000001".
    if (f.year >= 0 && f.year <= 9999)
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month,
                      f.day, f.hour, f.minute, f.second, f.millisecond);
    else
        std::snprintf(buf, sizeof buf, "%c%06lld-%02d-%02dT%02d:%02d:%02d.%03dZ",
                      f.year < 0 ? '-' : '+', f.year < 0 ? -f.year : f.year, f.month, f.day,
                      f.hour, f.minute, f.second, f.millisecond);
    return std::string(buf);
}

}  // namespace velmor::comtrade
