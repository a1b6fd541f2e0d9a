/*
 * Tests decodeDataFile, synthesizeTimestamps and validateDecodedData against hand-built
 * configurations and data laid out byte by byte. makeConfig builds a ComtradeConfig with named
 * channels and one shared multiplier. errorOf turns a ParseError into its message, or an empty
 * string on success. put appends a value's raw bytes so binary records can be written field by
 * field. The ASCII tests cover separators, missing markers, line endings, chunked decoding of
 * large files and exact error text. The rest cover binary layouts, float guards, stamp signedness,
 * size and memory limits, time synthesis and post-decode checks.
 */
#include "core/comtrade/dat_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/comtrade/cfg_parser.h"
#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

// Every analog channel gets the same multiplier and is named A0, A1, and so on. Digital channels
// D0, D1, and so on are built by aggregate initialisation, so the braces fill their fields in
// declaration order.
ComtradeConfig makeConfig(int analog, int digital, const std::string& type, double multiplier = 1) {
    ComtradeConfig c;
    c.totalAnalogChannels = analog;
    c.totalDigitalChannels = digital;
    for (int k = 0; k < analog; ++k) {
        AnalogChannel ch;
        ch.name = "A" + std::to_string(k);
        ch.multiplier = multiplier;
        c.analogChannels.push_back(ch);
    }
    for (int j = 0; j < digital; ++j) c.digitalChannels.push_back({{}, "D" + std::to_string(j), "", "", 0});
    c.dataFileType = type;
    return c;
}

// Returns an empty string when decoding succeeds, so an expected message compared with "" exposes
// an unexpected success. Exceptions other than ParseError are not caught.
std::string errorOf(const std::string& bytes, const ComtradeConfig& c) {
    try {
        decodeDataFile(bytes, c);
    } catch (const ParseError& e) {
        return e.what();
    }
    return "";
}

template <typename T>
void put(std::string& out, T v) {
    // Copies the value in the host's byte order. The expected results assume that this is the
    // order decodeDataFile reads.
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

}  // namespace

TEST(AsciiData, ScalesValuesAndReadsTime) {
    ComtradeConfig c = makeConfig(6, 2, "ASCII", 8.034294e-5);
    c.analogChannels[1].offset = 1;
    // Each line holds the sample number, the time, six analog values and two digital values.
    // Values are raw times the multiplier plus the channel offset, so channel 1 gets +1. Time 1000
    // reads as 1 ms.
    const auto s = decodeDataFile("1,0,215,12599,-7843,23797,7789,-31327,0,1\n2,1000,1,2,3,4,5,6,1,0\n", c);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_DOUBLE_EQ(s.analog[0][0], 215 * 8.034294e-5);
    EXPECT_DOUBLE_EQ(s.analog[1][0], 12599 * 8.034294e-5 + 1);
    EXPECT_EQ(s.timestamps[0], 0);
    EXPECT_EQ(s.timestamps[1], 1);
    EXPECT_EQ(s.digital[1][0], 1);
    EXPECT_EQ(s.digital[0][1], 1);
}

TEST(AsciiData, SeparatorsMissingValuesAndDigitalDefaults) {
    const ComtradeConfig c = makeConfig(2, 3, "ASCII");
    // Tabs (runs), then plain white space, then commas with markers.
    for (const std::string data : {"1\t0\t\t5\t99999\t1\n2\t1000\t6\t7\n",
                                   "1  0 5   99999 1\n2 1000 6 7\n"}) {
        // A run of tabs counts as one separator, as does a run of spaces. Both texts decode to the
        // same values.
        const auto s = decodeDataFile(data, c);
        ASSERT_EQ(s.size(), 2u) << data;
        EXPECT_EQ(s.analog[0][0], 5);
        // In white-space-separated data, 99999 is the missing marker and reads as NaN.
        EXPECT_TRUE(std::isnan(s.analog[1][0]));
        EXPECT_EQ(s.digital[0][0], 1);
        EXPECT_EQ(s.digital[1][0], 0);  // no such field
        EXPECT_EQ(s.digital[0][1], 0);
    }
    // With commas, an empty analog field is NaN, while "99999.0" is kept as 99999.
    const auto s = decodeDataFile("1,0,,99999.0,x,257,-1\n", c);
    EXPECT_TRUE(std::isnan(s.analog[0][0]));
    EXPECT_EQ(s.analog[1][0], 99999);
    EXPECT_EQ(s.digital[0][0], 0);    // a letter reads 0
    EXPECT_EQ(s.digital[1][0], 1);    // low 8 bits of 257
    EXPECT_EQ(s.digital[2][0], 255);  // low 8 bits of -1
}

TEST(AsciiData, BlankLinesLineEndingsAndDeclaredCount) {
    ComtradeConfig c = makeConfig(1, 0, "ASCII");
    // CR LF, a lone CR, blank lines and spaces-only lines all end or skip lines, leaving three
    // samples.
    auto s = decodeDataFile("\r\n1,0,1\r\n\r\n  \r2,1,2\r3,2,3\n", c);
    EXPECT_EQ(s.size(), 3u);
    c.sampleRates = {{1000, 2}};
    // With a declared total of 2, the third line and the trailing 0x1A byte are never reached as
    // samples.
    c.totalSamples = 2;
    s = decodeDataFile("1,0,1\n2,1,2\n3,2,3\n\x1A", c);  // lines beyond the declared count are ignored
    EXPECT_EQ(s.size(), 2u);
}

TEST(AsciiData, EmptyTimeColumnOnEveryLineUsesTheRates) {
    ComtradeConfig c = makeConfig(1, 0, "ASCII");
    c.sampleRates = {{1000, 3}};
    c.totalSamples = 3;
    std::vector<std::string> warnings;
    WarningSink warn = [&](const std::string& w) { warnings.push_back(w); };
    // Every time field is empty, so the stamps are built from the 1000 Hz rate as 0, 1 and 2 ms,
    // with one warning.
    const auto s = decodeDataFile("1,,5\n2,,6\n3,,7\n", c, warn);
    EXPECT_EQ(s.timestamps, (std::vector<double>{0, 1, 2}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "COMTRADE: Timestamps were absent (all 0 ms). Synthesized 3 timestamps from sample rate.");
    // When only some time fields are empty there is no synthesis. The first empty one is an error,
    // naming its line.
    EXPECT_EQ(errorOf("1,,5\n2,1,6\n", c), "DAT parse error (ASCII): Invalid timestamp on line 1: \"\"");
    EXPECT_EQ(errorOf("1,0,5\n2,,6\n", c), "DAT parse error (ASCII): Invalid timestamp on line 2: \"\"");
}

TEST(AsciiData, LargeFilesDecodeInChunksAsOnePass) {
    // Enough lines to be decoded in chunks on several threads, with blank
    // lines and mixed line endings between them: every line lands at its own
    // position, and the first bad line of the file is the one reported.
    const ComtradeConfig c = makeConfig(2, 3, "ASCII");
    const int n = 100'003;
    // Line t holds sample t+1, time 2t µs, analogs t%977 and -(t%13), and digitals t&1 and 1. The
    // third digital field is left out, so it reads 0.
    auto line = [](int t, const std::string& time) {
        return std::to_string(t + 1) + "," + time + "," + std::to_string(t % 977) + ",-" +
               std::to_string(t % 13) + "," + std::to_string(t & 1) + ",1";
    };
    std::vector<std::string> lines;
    for (int t = 0; t < n; ++t) lines.push_back(line(t, std::to_string(2 * t)));
    auto join = [&] {
        std::string text;
        for (int t = 0; t < n; ++t) {
            text += lines[static_cast<size_t>(t)];
            text += t % 5 == 0 ? "\r\n" : "\n";
            if (t % 4099 == 0) text += "  \n\n";
        }
        return text;
    };
    const auto s = decodeDataFile(join(), c);
    ASSERT_EQ(s.size(), static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const auto i = static_cast<size_t>(t);
        // A time of 2t µs is 2t/1000 ms; for example t = 500 gives 1 ms.
        ASSERT_EQ(s.timestamps[i], 2.0 * t / 1000) << t;
        ASSERT_EQ(s.analog[0][i], t % 977) << t;
        ASSERT_EQ(s.analog[1][i], -(t % 13)) << t;
        ASSERT_EQ(s.digital[0][i], t & 1) << t;
        ASSERT_EQ(s.digital[2][i], 0) << t;
    }

    lines[90'000] = "90001,180000,1,oops";
    // Line numbers count data lines and skip blank ones. The 22 blank pairs before index 90000 add
    // 44 physical lines, yet the message still says 90001. Analog channels are numbered from 0, so
    // "channel 1" is the second analog.
    EXPECT_EQ(errorOf(join(), c),
              "DAT parse error (ASCII): Invalid analog value on line 90001, channel 1: \"oops\"");
    lines[40'000] = "40001,x,1,2";
    // Both lines are now bad, and the earlier one in file order wins, whichever chunk decodes
    // first.
    EXPECT_EQ(errorOf(join(), c), "DAT parse error (ASCII): Invalid timestamp on line 40001: \"x\"");
    // An empty time column on line 1 only: line 1 is at fault, wherever the
    // other lines are decoded.
    lines[40'000] = line(40'000, "80000");
    lines[90'000] = line(90'000, "180000");
    lines[0] = line(0, "");
    EXPECT_EQ(errorOf(join(), c), "DAT parse error (ASCII): Invalid timestamp on line 1: \"\"");
}

TEST(AsciiData, ErrorMessages) {
    const ComtradeConfig c = makeConfig(2, 0, "ASCII");
    // A file of white space and line endings only counts as empty.
    EXPECT_EQ(errorOf(" \n\r\n", c), "DAT parse error (ASCII): Data file is empty.");
    // The minimum is two fields plus one per analog channel: 2 + 2 = 4. Digital fields may be
    // absent.
    EXPECT_EQ(errorOf("1,0,1,2\n2,1,1\n", c),
              "DAT parse error (ASCII): Line 2 has 3 fields, expected at least 4. Line: \"2,1,1...\"");
    EXPECT_EQ(errorOf("1,t,1,2\n", c), "DAT parse error (ASCII): Invalid timestamp on line 1: \"t\"");
    EXPECT_EQ(errorOf("1,0,1,abc\n", c), "DAT parse error (ASCII): Invalid analog value on line 1, channel 1: \"abc\"");
    // Too few fields wins over a bad time stamp on the same line.
    EXPECT_EQ(errorOf("1,t,1\n", c), "DAT parse error (ASCII): Line 1 has 3 fields, expected at least 4. Line: \"1,t,1...\"");
    // The quoted line is cut at 120 characters; Latin-1 bytes are decoded.
    const std::string longLine = "1,0" + std::string(200, 'x');
    // The line is 203 characters in a single field after "1,0", so it has two fields. Its first
    // 120 characters are quoted, followed by "...".
    EXPECT_EQ(errorOf(longLine + "\n", c),
              "DAT parse error (ASCII): Line 1 has 2 fields, expected at least 4. Line: \"" + longLine.substr(0, 120) + "...\"");
    EXPECT_EQ(errorOf("1,0,1,\xB5\n", c), "DAT parse error (ASCII): Invalid analog value on line 1, channel 1: \"\xC2\xB5\"");
    // An unknown data type is refused by name before any bytes are read.
    EXPECT_EQ(errorOf("x", makeConfig(0, 0, "BINARY16")), "DAT parse error: Unsupported data file type \"BINARY16\".");
}

TEST(BinaryData, RecordLayoutMissingMarkersAndTrailingBytes) {
    // A BINARY record is 4 bytes of sample number, 4 bytes of time, 5 × 2 bytes of analog and two
    // 16-bit words for 20 digitals: 22 bytes. Four records make 88 bytes, and the 12 extra bytes,
    // less than a record, are dropped.
    ComtradeConfig c = makeConfig(5, 20, "BINARY", 0.5);
    std::string data;
    for (int t = 0; t < 4; ++t) {
        put<int32_t>(data, t + 1);
        put<int32_t>(data, t * 1000);
        // -32768 is the 16-bit missing marker and reads as NaN; -32767 is kept and scaled.
        put<int16_t>(data, t == 0 ? -32768 : -32767);
        for (int k = 1; k < 5; ++k) put<int16_t>(data, static_cast<int16_t>(100 * k + t));
        put<uint16_t>(data, 0x8001);  // channels 0 and 15
        put<uint16_t>(data, 0x000F);  // channels 16..19 (bits past 19 ignored)
    }
    ASSERT_EQ(data.size(), 88u);
    data.append(12, '\x7F');
    const auto s = decodeDataFile(data, c);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(std::isnan(s.analog[0][0]));
    EXPECT_EQ(s.analog[0][1], -32767 * 0.5);
    EXPECT_EQ(s.analog[2][3], (200 + 3) * 0.5);
    // The stamp 3000 µs reads as 3 ms.
    EXPECT_EQ(s.timestamps[3], 3);
    EXPECT_EQ(s.digital[0][0], 1);
    EXPECT_EQ(s.digital[1][0], 0);
    EXPECT_EQ(s.digital[15][0], 1);
    EXPECT_EQ(s.digital[19][2], 1);

    // The declared total caps the records read: 2 of the 4.
    c.totalSamples = 2;
    EXPECT_EQ(decodeDataFile(data, c).size(), 2u);
}

TEST(BinaryData, TimeStampsAreUnsignedUnlessTheFileStartsNegative) {
    // Each BINARY32 record is a 4-byte sample number, a 4-byte stamp and one 4-byte analog: 12
    // bytes.
    auto decodeStamps = [](const std::vector<uint32_t>& stamps, double unitsPerMs) {
        ComtradeConfig c = makeConfig(1, 0, "BINARY32");
        c.timeStampUnitsPerMs = unitsPerMs;
        std::string data;
        for (size_t t = 0; t < stamps.size(); ++t) {
            put<uint32_t>(data, static_cast<uint32_t>(t + 1));
            put<uint32_t>(data, stamps[t]);
            put<int32_t>(data, 7);
        }
        return decodeDataFile(data, c).timestamps;
    };
    // A count passing 2^31 keeps increasing.
    EXPECT_EQ(decodeStamps({2147483000U, 2147484000U, 4294967000U}, 1000),
              (std::vector<double>{2147483, 2147484, 4294967}));
    // Nanoseconds: the 2013 unit of a nine-digit clock.
    EXPECT_EQ(decodeStamps({0, 833333, 3000000000U}, 1e6), (std::vector<double>{0, 0.833333, 3000}));
    // A file that starts negative counts in signed numbers, as it always did.
    EXPECT_EQ(decodeStamps({static_cast<uint32_t>(-2000), static_cast<uint32_t>(-1000), 0}, 1000),
              (std::vector<double>{-2, -1, 0}));
}

TEST(AsciiData, TimeStampsInTheConfiguredUnit) {
    ComtradeConfig c = makeConfig(1, 0, "ASCII");
    c.timeStampUnitsPerMs = 1e6;
    c.timeMult = 2;
    // The time is raw × timeMult / units per ms: 500000 × 2 / 1e6 = 1 ms.
    const auto s = decodeDataFile("1,0,5\n2,500000,6\n", c);
    EXPECT_EQ(s.timestamps, (std::vector<double>{0, 1}));
}

TEST(BinaryData, LargeFilesDecodeEveryRecordInPlace) {
    // Large enough to be decoded in parts on several threads: every record
    // lands at its own position, whatever the split.
    const ComtradeConfig c = makeConfig(3, 17, "BINARY", 0.25);
    const int n = 300'007;
    std::string data;
    data.reserve(static_cast<size_t>(n) * 20);
    for (int t = 0; t < n; ++t) {
        put<int32_t>(data, t + 1);
        put<int32_t>(data, 3 * t);
        // Taking values mod 30011 keeps them below 32767, so none reaches the 16-bit missing
        // marker.
        for (int k = 0; k < 3; ++k) put<int16_t>(data, static_cast<int16_t>((t * (k + 1)) % 30011));
        put<uint16_t>(data, static_cast<uint16_t>(t));
        put<uint16_t>(data, static_cast<uint16_t>(t & 1));
    }
    const auto s = decodeDataFile(data, c);
    ASSERT_EQ(s.size(), static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const auto i = static_cast<size_t>(t);
        ASSERT_EQ(s.timestamps[i], 3.0 * t / 1000) << t;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(s.analog[static_cast<size_t>(k)][i], ((t * (k + 1)) % 30011) * 0.25) << t;
        // Digital 3 is bit 3 of the first word, which holds t. Digital 16 is bit 0 of the second
        // word, which holds t & 1.
        ASSERT_EQ(s.digital[3][i], (t >> 3) & 1) << t;
        ASSERT_EQ(s.digital[16][i], t & 1) << t;
    }
}

TEST(BinaryData, WidthsAndFloatRules) {
    ComtradeConfig c32 = makeConfig(1, 0, "BINARY32");
    std::string d32;
    // INT32_MIN is the 32-bit missing marker.
    for (int32_t v : {INT32_MIN, 7}) {
        put<int32_t>(d32, 1);
        put<int32_t>(d32, 0);
        put<int32_t>(d32, v);
    }
    const auto s32 = decodeDataFile(d32, c32);
    EXPECT_TRUE(std::isnan(s32.analog[0][0]));
    EXPECT_EQ(s32.analog[0][1], 7);

    ComtradeConfig cf = makeConfig(1, 0, "FLOAT32");
    std::string df;
    // Infinity and the most negative float also read as NaN; only 2.5 survives.
    for (float v : {INFINITY, 1e30f, -3.4028234663852886e38f, 2.5f}) {
        put<int32_t>(df, 1);
        put<int32_t>(df, 0);
        put<float>(df, v);
    }
    const auto sf = decodeDataFile(df, cf);
    EXPECT_TRUE(std::isnan(sf.analog[0][0]));
    EXPECT_TRUE(std::isnan(sf.analog[0][1]));  // beyond the 1e10 guard
    EXPECT_TRUE(std::isnan(sf.analog[0][2]));
    EXPECT_EQ(sf.analog[0][3], 2.5);
}

TEST(BinaryData, ErrorMessages) {
    EXPECT_EQ(errorOf("", makeConfig(1, 0, "BINARY")), "DAT parse error (BINARY): Data file is empty.");
    // Five bytes cannot hold one record of 4 + 4 + 4 = 12 bytes.
    EXPECT_EQ(errorOf("12345", makeConfig(1, 0, "BINARY32")),
              "DAT parse error (BINARY): File is too small (5 bytes) for even one record (expected 12 bytes per record).");
    EXPECT_EQ(errorOf("", makeConfig(1, 0, "FLOAT32")), "DAT parse error (FLOAT32): Data file is empty.");
    // One analog and one digital make 4 + 4 + 4 + 2 = 14 bytes per record.
    EXPECT_EQ(errorOf("1234", makeConfig(1, 1, "FLOAT32")),
              "DAT parse error (FLOAT32): File is too small (4 bytes) for even one record (expected 14 bytes per record).");
    ComtradeConfig wide = makeConfig(0, 0, "BINARY");
    // With no channels a record is 8 bytes. 80,000,008 bytes hold 10,000,001 records, one over the
    // cap.
    EXPECT_EQ(errorOf(std::string(8 * 10'000'001, '\0'), wide),
              "DAT parse error (BINARY): Sample count (10000001) exceeds maximum allowed (10000000).");
}

TEST(DataDecoder, OutputBudgetRefusesRunawayAllocations) {
    // Each line gives only the sample number and time, so all 10000 digital values default to 0
    // and the lines decode. The cost is in the size of the output.
    ComtradeConfig c = makeConfig(0, 10000, "ASCII");
    std::string data;
    for (int t = 0; t < 2000; ++t) data += "1,0\n";
    try {
        // The limit is 1 << 20 bytes, shown as 1 MB.
        decodeDataFile(data, c, {}, DecodeLimits{1 << 20});
        FAIL() << "expected the budget to refuse";
    } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "DAT parse error (ASCII): Decoded samples would need 20 MB of memory (limit 1 MB).");
    }
    // By default the limit follows the file: 16 bytes per byte, at least 512 MiB.
    std::string many;
    // This file is 800,000 bytes. At 16 bytes per byte that is 12.8 MB, under the floor, so the
    // 512 MiB minimum is the limit that refuses it.
    for (int t = 0; t < 200000; ++t) many += "1,0\n";
    try {
        decodeDataFile(many, c);
        FAIL() << "expected the automatic budget to refuse";
    } catch (const ParseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "DAT parse error (ASCII): Decoded samples would need 1909 MB of memory (limit 512 MB).");
    }
}

TEST(TimestampSynthesis, FromRatesOrFromStartAndTrigger) {
    ComtradeConfig c = makeConfig(0, 0, "ASCII");
    std::vector<double> t(369, 0.0);
    c.sampleRates = {{1000, 369}};
    // 369 zero stamps at 1000 Hz become 0 to 368 ms, and true reports that they were replaced.
    ASSERT_TRUE(synthesizeTimestamps(t, c));
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[368], 368);

    // Stamps that are all equal to 5.0 are replaced just as all-zero ones are.
    std::vector<double> two(6, 5.0);
    c.sampleRates = {{1000, 2}, {0, 3}, {500, 4}};  // the rate-0 segment is passed over
    synthesizeTimestamps(two, c);
    EXPECT_EQ(two, (std::vector<double>{0, 1, 2, 4, 6, 8}));

    std::vector<double> spread(5, 0.0);
    // With only a zero rate, the 100 ms from start to trigger is spread over 5 samples in 25 ms
    // steps.
    c.sampleRates = {{0, 5}};
    c.startTime = makeUtcMs(2020, 1, 1, 10, 0, 0, 0);
    c.triggerTime = c.startTime + 100;
    synthesizeTimestamps(spread, c);
    EXPECT_EQ(spread, (std::vector<double>{0, 25, 50, 75, 100}));
    std::vector<double> same(3, 0.0);
    c.triggerTime = c.startTime;
    // With trigger equal to start the span is zero, and the result here is 500 ms steps.
    synthesizeTimestamps(same, c);
    EXPECT_EQ(same, (std::vector<double>{0, 500, 1000}));

    std::vector<double> one(1, 0.0);
    // A single sample, or stamps that already increase, is left alone and returns false.
    EXPECT_FALSE(synthesizeTimestamps(one, c));
    std::vector<double> increasing{0, 1};
    EXPECT_FALSE(synthesizeTimestamps(increasing, c));
}

TEST(Validation, ShapeErrorsAndWarnings) {
    ComtradeConfig c = makeConfig(1, 1, "ASCII");
    RecordingSamples s;
    s.timestamps = {0, 2, 1};
    s.analog = {{1, 2, 3}};
    s.digital = {{0, 0, 0}};
    c.totalSamples = 70;
    std::vector<std::string> warnings;
    // Both problems are warnings: the declared count of 70 against 3 decoded, then the drop from 2
    // ms to 1 ms at sample 2.
    validateDecodedData(c, s, [&](const std::string& w) { warnings.push_back(w); });
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "COMTRADE warning: CFG declares 70 samples but DAT contains 3. Using actual DAT sample count.",
                            "COMTRADE warning: Timestamps are not monotonically increasing at sample 2 (2 ms -> 1 ms)."}));
    // An analog channel shorter than the time axis is an error, and it is thrown even with no
    // warning sink given.
    s.analog[0].pop_back();
    try {
        validateDecodedData(c, s);
        FAIL();
    } catch (const ParseError& e) {
        EXPECT_STREQ(e.what(), "Validation error: Analog channel 0 has 2 samples but expected 3.");
    }
    // No analog data at all, while one channel is declared, is also refused.
    s.analog.clear();
    EXPECT_THROW(validateDecodedData(c, s), ParseError);
}
