/*
 * Tests the COMTRADE export path on a small in-memory recording. The recording goes through
 * writeComtrade or serializeComtradeAsCFF, and the tests check the CFG text produced. The result
 * is then packed with toCFF and read back with parseCFFFile, and the samples and metadata must
 * match. The cases cover timestamp and base-name formatting, a zoomed time range with a computed
 * signal, keeping a merge header, and the sample-rate lines written when a range cuts the stamps.
 */
#include "core/comtrade/writer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/comtrade/file_set.h"
#include "core/comtrade/text.h"

using namespace velmor::comtrade;

namespace {

// Builds n samples at 1 ms spacing. IA is a 3.25-amplitude sine marked secondary with primary
// 2000. VA is a small falling ramp with a NaN at sample 3. TRIP is 0 before sample n/2 and 1 from
// there on.
Recording makeRecording(size_t n) {
    Recording r;
    auto& m = r.metadata;
    // With no station name, the export base name comes from the device id alone, which the
    // round-trip test checks as "F3Relay_1".
    m.stationName = "";
    m.deviceId = "F3/Relay 1";
    m.nominalFrequency = 50;
    m.totalAnalogChannels = 2;
    m.totalDigitalChannels = 1;
    m.sampleRates = {{1000, static_cast<long long>(n)}};
    m.startTime = makeUtcMs(2026, 1, 30, 8, 20, 58, 929);
    // The trigger sits 50 ms after the start, so the zoomed test's range, which begins at 100 ms,
    // leaves it behind.
    m.triggerTime = m.startTime + 50;
    m.effectiveSampleRate = 1000;
    AnalogChannel ia;
    ia.name = "IA";
    ia.unit = "A";
    ia.primary = 2000;
    ia.isPrimary = false;
    AnalogChannel va;
    va.name = "VA";
    va.unit = "kV";
    r.analogChannels = {ia, va};
    r.digitalChannels = {{std::nullopt, "TRIP", "", "", 0}};
    for (size_t k = 0; k < n; ++k) {
        r.samples.timestamps.push_back(static_cast<double>(k));
        r.samples.digital.resize(1);
        r.samples.digital[0].push_back(k >= n / 2);
    }
    r.samples.analog.resize(2);
    for (size_t k = 0; k < n; ++k) {
        r.samples.analog[0].push_back(std::sin(0.1 * static_cast<double>(k)) * 3.25);
        // The NaN at index 3 checks that a missing value survives the text round trip.
        r.samples.analog[1].push_back(k == 3 ? NAN : -0.000123 * static_cast<double>(k));
    }
    return r;
}

// Selects every channel of r. The input stores pointers to r's metadata and samples, so r must
// outlive it.
WriteComtradeInput allOf(const Recording& r) {
    WriteComtradeInput in;
    in.metadata = &r.metadata;
    in.samples = &r.samples;
    in.analogChannels = r.analogChannels;
    in.analogIndices = {0, 1};
    in.digitalChannels = r.digitalChannels;
    in.digitalIndices = {0};
    return in;
}

}  // namespace

TEST(Writer, TimestampAndBaseName) {
    // Start time is written day/month/year with a six-digit fraction, so 929 ms becomes .929000.
    EXPECT_EQ(formatComtradeTimestamp(makeUtcMs(2026, 1, 30, 8, 20, 58, 929)), "30/01/2026,08:20:58.929000");
    // The slash is dropped and the space becomes an underscore. An empty station adds no leading
    // separator, runs of spaces collapse to one underscore, and a name with nothing left falls
    // back to "recording".
    EXPECT_EQ(exportBaseName("", "F3/Relay 1"), "F3Relay_1");
    EXPECT_EQ(exportBaseName("Sub  North", "R1"), "Sub_North_R1");
    EXPECT_EQ(exportBaseName("///", ""), "recording");
}

TEST(Writer, ExportRoundTripsThroughTheReader) {
    const Recording r = makeRecording(10);
    const WriteComtradeResult out = writeComtrade(allOf(r));
    EXPECT_EQ(out.baseName, "F3Relay_1");
    // For k = 0..9, IA's minimum is 0 at k = 0 and its maximum is sin(0.9)·3.25 ≈ 2.545 at k = 9.
    // VA's minimum is −0.000123·9 = −0.001107, and its NaN is skipped. After the channel lines
    // come the nominal frequency 50, one rate segment, and "1000,10".
    EXPECT_NE(out.cfg.find("\r\n1,IA,,,A,1,0,0,0.000000,2.545"), std::string::npos) << out.cfg;
    EXPECT_NE(out.cfg.find(",2000,1,S\r\n2,VA,,,kV,1,0,0,-0.001107,0.000000,1,1,P\r\n3,TRIP,,,0\r\n50\r\n1\r\n1000,10\r\n"), std::string::npos);
    // The second argument to toCFF comes back as the info text.
    const Recording back = parseCFFFile(toCFF(out, std::string("notes")));
    ASSERT_EQ(back.samples.size(), 10u);
    EXPECT_EQ(back.metadata.infoText, "notes");
    EXPECT_EQ(back.analogChannels[0].primary, 2000);
    EXPECT_FALSE(back.analogChannels[0].isPrimary);
    for (size_t k = 0; k < 10; ++k) {
        // Analog values only need to match within a tolerance after being written as text, while
        // timestamps and digital states must match exactly.
        EXPECT_NEAR(back.samples.analog[0][k], r.samples.analog[0][k], 5e-7);
        EXPECT_EQ(back.samples.timestamps[k], r.samples.timestamps[k]);
        EXPECT_EQ(back.samples.digital[0][k], r.samples.digital[0][k]);
    }
    EXPECT_TRUE(std::isnan(back.samples.analog[1][3]));
    // The trigger is compared through its ISO text, so only that resolution matters.
    EXPECT_EQ(formatIsoUtc(back.metadata.triggerTime), formatIsoUtc(r.metadata.triggerTime));
}

TEST(Writer, ZoomedRangeRenumbersAndRetimes) {
    const Recording r = makeRecording(400);
    WriteComtradeInput in = allOf(r);
    // Both ends are inclusive: 100 … 299 ms at 1 ms spacing keeps 200 samples.
    in.timeRange = std::pair{100.0, 299.0};
    ComputedSignal sig;
    sig.name = "3I0";
    sig.unit = "A";
    sig.data = std::vector<double>(250, 1.5);  // shorter than the recording
    in.computedSignals = {&sig};
    const WriteComtradeResult out = writeComtrade(in);
    EXPECT_NE(out.cfg.find("\r\n1\r\n1000,200\r\n"), std::string::npos) << out.cfg;
    // The computed signal follows the recorded analog channels as channel 3, tagged "computed".
    // Renumbering then moves TRIP to 4.
    EXPECT_NE(out.cfg.find("3,3I0,,computed,A,1,0,0,1.500000,1.500000,1,1,P\r\n4,TRIP,,,0\r\n"), std::string::npos);
    // The trigger (50 ms) lies before the range: the new start stands in.
    EXPECT_NE(out.cfg.find("30/01/2026,08:20:59.029000\r\n30/01/2026,08:20:59.029000\r\n"), std::string::npos);
    // Sample numbers restart at 1 and times at 0 µs in the cut DAT.
    EXPECT_EQ(out.dat.substr(0, 4), "1,0,");
    // The 200th sample lies 199 ms after the new start, written in microseconds.
    EXPECT_NE(out.dat.find("\r\n200,199000,"), std::string::npos);
    const Recording back = parseCFFFile(toCFF(out));
    EXPECT_EQ(back.samples.size(), 200u);
    // Index 149 is recording sample 249, the last value of the 250-long signal, and index 150 is
    // the first one past it.
    EXPECT_EQ(back.samples.analog[2][149], 1.5);
    EXPECT_TRUE(std::isnan(back.samples.analog[2][150]));  // beyond the signal's end
}

TEST(Writer, WholeRecordingKeepsHeaderAndMergeProvenance) {
    Recording r = makeRecording(5);
    // Builds a merge provenance header that isVelmorMergedHeader must still recognise after the
    // round trip.
    r.metadata.headerText = formatMergedHeader({"A", "1", "B", "2", "PA", "PB", {0, 4}, {1, 4}, "by timestamps"});
    const std::string text = serializeComtradeAsCFF(r);
    // The CFF opens with the CFG section marker; 24 characters is that line including its CRLF.
    EXPECT_EQ(text.substr(0, 24), "--- file type: CFG ---\r\n");
    const Recording back = parseCFFFile(text);
    EXPECT_EQ(back.metadata.headerText, r.metadata.headerText);
    EXPECT_TRUE(isVelmorMergedHeader(back.metadata.headerText));
    // Indices are assigned in sequence across the analog and then the digital channels, so the one
    // digital channel becomes 3.
    EXPECT_EQ(back.analogChannels[1].index, 2);
    EXPECT_EQ(back.digitalChannels[0].index, 3);
    EXPECT_EQ(back.samples.size(), 5u);
    EXPECT_EQ(back.metadata.effectiveSampleRate, 1000);
}

TEST(Writer, ZoomedExportKeepsTheDeclaredRates) {
    struct Case {
        const char* name;
        std::vector<SampleRateSegment> rates;
        std::vector<double> times;
        std::pair<double, double> range;
        const char* rateLines;
    };
    // 2400 Hz with time stamps rounded to whole microseconds.
    std::vector<double> rounded;
    // Rounding k·1e6/2400 µs makes the gaps alternate between 416 and 417 µs, so no single gap
    // gives 2400 Hz.
    for (int k = 0; k < 2400; ++k) rounded.push_back(std::round(k * 1e6 / 2400) / 1000);
    // 1000 Hz for 200 samples, then 2000 Hz.
    std::vector<double> twoRates;
    for (int k = 0; k < 400; ++k) twoRates.push_back(k < 200 ? k : 199 + (k - 199) * 0.5);
    std::vector<double> everyMs;
    for (int k = 0; k < 400; ++k) everyMs.push_back(k);
    // In the 2400 Hz case the range keeps k = 240 … 959, which is 720 samples. In the two-rate
    // case, 50 samples at 1000 Hz are followed by 101 at 2000 Hz. Each rate line carries the
    // cumulative last sample number, which is why the second line reads 151. In the third case the
    // declared 500 Hz is replaced by the 1 ms spacing of the stamps.
    const Case cases[] = {
        {"rounded stamps keep 2400 Hz", {{2400, 2400}}, rounded, {100, 399.9}, "\r\n1\r\n2400,720\r\n"},
        {"a window across two rates writes both",
         {{1000, 200}, {2000, 400}}, twoRates, {150, 249.5}, "\r\n2\r\n1000,50\r\n2000,151\r\n"},
        // A rate edited away from the stamps: the stamps' spacing is written.
        {"stamps that disagree with the rate", {{500, 400}}, everyMs, {100, 299}, "\r\n1\r\n1000,200\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r = makeRecording(c.times.size());
        r.metadata.sampleRates = c.rates;
        // The effective rate follows the first segment, as a loaded recording's would.
        r.metadata.effectiveSampleRate = c.rates.front().rate;
        r.samples.timestamps = c.times;
        WriteComtradeInput in = allOf(r);
        in.timeRange = c.range;
        const WriteComtradeResult out = writeComtrade(in);
        EXPECT_NE(out.cfg.find(c.rateLines), std::string::npos) << out.cfg;
    }
}
