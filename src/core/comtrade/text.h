#pragma once

// Text helpers shared by the COMTRADE readers and writers: lenient number
// readings, white-space trimming, text decodings and number formatting.
// Text inside the program is UTF-8 in std::string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::comtrade {

// True for the white-space characters the readers trim: ASCII white space.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Removes leading and trailing white space (ASCII white space, U+00A0 and
// U+FEFF encoded as UTF-8).
std::string_view trimView(std::string_view s);
std::string trim(std::string_view s);
std::string_view trimEndView(std::string_view s);

std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);

// Splits at every occurrence of `sep`, keeping empty fields.
std::vector<std::string_view> splitView(std::string_view s, char sep);

// Integer reading: optional leading white space, optional sign, the longest
// run of decimal digits; trailing text is ignored ("12A" reads 12). NaN when
// there are no digits. Large values are returned as the nearest double.
double readInteger(std::string_view s);

// Decimal reading: optional leading white space, then the longest prefix that
// forms a decimal floating-point number (sign, digits, point, exponent); the
// rest is ignored ("8.034294E-005x" reads 8.034294e-5). NaN when there is no
// such prefix. Magnitudes beyond the double range read as ±infinity.
double readDecimal(std::string_view s);

// Decimal reading of a field that is already trimmed of leading white space;
// the fast path of the data decoder.
double readDecimalNoSpace(const char* first, const char* last);

// UTF-8 validity by the strict rules (no overlong forms, no surrogates, no
// code points above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Byte-per-character decodings to UTF-8.
std::string decodeWindows1252(std::string_view bytes);
std::string decodeLatin1(std::string_view bytes);

// Decodes bytes as UTF-8 when they are valid UTF-8 (dropping a leading
// byte-order mark), otherwise as Windows-1252.
std::string decodeUtf8OrWindows1252(std::string_view bytes);

// Length of a UTF-8 text in UTF-16 code units, and its first `units` code
// units (a character is never split).
size_t utf16Length(std::string_view utf8);
std::string_view utf16Prefix(std::string_view utf8, size_t units);

// Standard base64 ("+", "/"; "=" padding optional). Nothing when the text is
// not valid base64. White space is not accepted: strip it first.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

// The shortest decimal text that reads back to the same double: plain
// notation from 1e-6 up to below 1e21, otherwise an exponent with its sign
// ("2000", "0.5", "1e-7", "1e+21", "NaN", "Infinity").
std::string formatShortest(double v);

// Fixed-point with exactly six digits after the point. A negative value that
// rounds to zero keeps its minus sign; negative zero prints as zero.
std::string formatFixed6(double v);
// Appends the same text to `out` (the writers' hot path).
void appendFixed6(std::string& out, double v);

// A date-time (ms since 1970 UTC) as ISO 8601 UTC text with milliseconds,
// "2020-05-10T01:24:58.676Z"; nothing when the value is not a valid date-time.
std::optional<std::string> formatIsoUtc(double ms);

// Calendar fields of a date-time (ms since 1970 UTC).
struct UtcFields {
    long long year;
    int month, day, hour, minute, second, millisecond;
};
UtcFields utcFields(double ms);

// ms since 1970 UTC of the given fields; out-of-range fields carry into the
// next larger unit. NaN when a field is not finite or the result lies outside
// ±8.64e15 ms.
double makeUtcMs(double year, double month, double day, double hours, double minutes,
                 double seconds, double ms);

}  // namespace velmor::comtrade
