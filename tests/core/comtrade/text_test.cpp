/*
 * Tests the low-level text helpers: lenient integer and decimal readers that return NaN when there
 * are no digits, UTF-8 validation and fallback decoding, base64 decoding and encoding, shortest
 * round-trip and six-decimal number formatting, and UTC millisecond timestamps that carry
 * out-of-range fields.
 */
#include "core/comtrade/text.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor::comtrade;

TEST(NumberReading, IntegerIsLenientAboutTrailingText) {
    // Leading spaces and one sign are allowed, digits are read up to the first non-digit, and
    // input with no digit gives NaN.
    EXPECT_EQ(readInteger("12A"), 12);
    EXPECT_EQ(readInteger("  -7x"), -7);
    EXPECT_EQ(readInteger("+3"), 3);
    EXPECT_TRUE(std::isnan(readInteger("")));
    EXPECT_TRUE(std::isnan(readInteger("A12")));
    EXPECT_TRUE(std::isnan(readInteger("-")));
}

TEST(NumberReading, DecimalTakesTheLongestNumericPrefix) {
    EXPECT_DOUBLE_EQ(readDecimal("8.034294E-005"), 8.034294e-5);
    EXPECT_DOUBLE_EQ(readDecimal(" 50 "), 50);
    // "1.5e" stops before the incomplete exponent, "0x10" reads only the 0, overflow gives
    // infinity, and "inf" or a lone "." gives NaN.
    EXPECT_DOUBLE_EQ(readDecimal("1.5e"), 1.5);
    EXPECT_DOUBLE_EQ(readDecimal(".5V"), 0.5);
    EXPECT_DOUBLE_EQ(readDecimal("-2."), -2);
    EXPECT_TRUE(std::isinf(readDecimal("1e999")));
    EXPECT_EQ(readDecimal("0x10"), 0);
    EXPECT_TRUE(std::isnan(readDecimal("inf")));
    EXPECT_TRUE(std::isnan(readDecimal(".")));
    EXPECT_TRUE(std::isnan(readDecimal("")));
}

TEST(TextDecoding, Utf8ElseWindows1252) {
    // The byte-order mark is dropped, invalid UTF-8 is read as Windows-1252, and valid UTF-8 is
    // kept unchanged.
    EXPECT_EQ(decodeUtf8OrWindows1252("\xEF\xBB\xBF" "abc"), "abc");
    EXPECT_EQ(decodeUtf8OrWindows1252("\xB5V"), "\xC2\xB5V");          // µ
    EXPECT_EQ(decodeUtf8OrWindows1252("\x80"), "\xE2\x82\xAC");         // €
    EXPECT_EQ(decodeUtf8OrWindows1252("Esta\xC3\xA7\xC3\xA3o"), "Esta\xC3\xA7\xC3\xA3o");
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));      // overlong
    // Latin-1 maps 0x80 to U+0080, where Windows-1252 gives the euro sign.
    EXPECT_EQ(decodeLatin1("\x80"), "\xC2\x80");
}

TEST(Base64, DecodesWithAndWithoutPadding) {
    EXPECT_EQ(decodeBase64("TWFu"), "Man");
    // Padding is optional. An '=' before data, a single leftover character or an embedded space
    // makes the input invalid.
    EXPECT_EQ(decodeBase64("TWE="), "Ma");
    EXPECT_EQ(decodeBase64("TWE"), "Ma");
    EXPECT_FALSE(decodeBase64("TW=E").has_value());
    EXPECT_FALSE(decodeBase64("T").has_value());
    EXPECT_FALSE(decodeBase64("TW E").has_value());
    const std::string bytes("\x00\xFF\x10\x80", 4);
    // The round trip covers NUL and bytes at or above 0x80.
    EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
}

TEST(NumberFormatting, ShortestRoundTrip) {
    EXPECT_EQ(formatShortest(2000), "2000");
    EXPECT_EQ(formatShortest(0.5), "0.5");
    EXPECT_EQ(formatShortest(-0.0), "0");
    // The exponent form is used below 1e-6 and from 1e21 upward; in between, integers print in
    // full.
    EXPECT_EQ(formatShortest(1e-7), "1e-7");
    EXPECT_EQ(formatShortest(1e21), "1e+21");
    EXPECT_EQ(formatShortest(123456789012), "123456789012");
    EXPECT_EQ(formatShortest(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(formatShortest(NAN), "NaN");
}

TEST(NumberFormatting, SixDecimals) {
    EXPECT_EQ(formatFixed6(-0.000123), "-0.000123");
    // A tiny negative value keeps its sign after rounding to zero, but -0.0 prints without one.
    EXPECT_EQ(formatFixed6(1e-7), "0.000000");
    EXPECT_EQ(formatFixed6(-1e-7), "-0.000000");
    EXPECT_EQ(formatFixed6(-0.0), "0.000000");
    EXPECT_EQ(formatFixed6(2000), "2000.000000");
}

TEST(DateTime, CarriesOutOfRangeFieldsAndFormatsIso) {
    EXPECT_EQ(formatIsoUtc(makeUtcMs(2020, 5, 10, 1, 24, 58, 676)), "2020-05-10T01:24:58.676Z");
    // Month 13 rolls into January of the next year, and hour 25 on 2020-02-28 lands on the leap
    // day.
    EXPECT_EQ(formatIsoUtc(makeUtcMs(2020, 13, 1, 0, 0, 0, 0)), "2021-01-01T00:00:00.000Z");
    EXPECT_EQ(formatIsoUtc(makeUtcMs(2020, 2, 28, 25, 0, 0, 0)), "2020-02-29T01:00:00.000Z");
    EXPECT_EQ(formatIsoUtc(makeUtcMs(1969, 12, 31, 23, 59, 59, 999)), "1969-12-31T23:59:59.999Z");
    // A year this far out gives NaN, and formatting NaN gives no value.
    EXPECT_TRUE(std::isnan(makeUtcMs(300000, 1, 1, 0, 0, 0, 0)));
    EXPECT_FALSE(formatIsoUtc(NAN).has_value());
}
