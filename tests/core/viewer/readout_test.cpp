/*
 * Tests cursor readouts: the per-channel records, phasors and RMS from measureAtMainCursor, the
 * values at A/B from measureAtPoint, digital states, number and angle formatting, and the CSV,
 * file name, PDF title and footer exports. Results are keyed by ChannelKey, by analog position or
 * computed id, rather than by channel name. A RawPeakTable can be built once with rawPeakTable and
 * passed to the measuring calls, and several tests check that it gives the same results as a fresh
 * scan. Recordings come from makeRecording, with a generator function giving each channel's value
 * at each time.
 */
#include "core/viewer/readout.h"

#include <gtest/gtest.h>

#include "viewer_test_recordings.h"

namespace velmor::viewer {
namespace {

using testing::analog;
using testing::cosine;
using testing::digital;
using testing::makeRecording;

TEST(CursorMeasurements, NegativeFactorSwapsAndNegatesPeaksAndTurnsThePhase) {
    // Channel 0 holds raw samples between −3 and 5; channel 1 a cosine at 170°.
    auto rec =
        makeRecording({analog("X", "A"), analog("Y", "V")}, {}, 200, 1000, [](size_t c, double t) {
            if (c == 0)
                return t == 3 ? 5.0 : (t == 7 ? -3.0 : 1.0);
            return cosine(t, 10, 170);
        });
    // Factor -2 on channel 0 maps raw 5 and -3 to -10 and 6, so the peaks swap to +6 and -10 and
    // the raw 1 reads -2. Factor -1 on the 170° cosine turns it by 180°, wrapping to -10°.
    const comtrade::ChannelScaleFactors factors{{0, -2}, {1, -1}};
    // The cursor is at 100 ms and the system frequency 50 Hz.
    const auto m = measureAtMainCursor(rec, {}, factors, 100, 50);

    const auto X = ChannelKey::analog(0), Y = ChannelKey::analog(1);
    EXPECT_DOUBLE_EQ(m.info.at(X).peakPos, 6);
    EXPECT_DOUBLE_EQ(m.info.at(X).peakNeg, -10);
    EXPECT_DOUBLE_EQ(m.info.at(X).instant, -2);
    ASSERT_TRUE(m.info.at(Y).phase);
    EXPECT_NEAR(*m.info.at(Y).phase, -10, 1e-6);
    EXPECT_EQ(formatAngle(m.info.at(Y).phase), "-10.0°");
    // A kept peak table gives the same record without rescanning.
    const RawPeakTable peaks = rawPeakTable(rec, {});
    EXPECT_EQ(measureAtMainCursor(rec, {}, factors, 100, 50, &peaks).info, m.info);
    // The magnitude is the RMS value of the 10-amplitude cosine, 10 / √2.
    EXPECT_NEAR(m.phasors.at(Y).magnitude, 10 / std::sqrt(2.0), 1e-6);
    EXPECT_DOUBLE_EQ(m.rms.at(Y), analysis::calculateRMSAtTime(rec.samples.analog[1],
                                                                 rec.samples.timestamps, 100, 50));
}

TEST(CursorMeasurements, ReadAtTheSampleTheTimeBasedEstimatorsPick) {
    // Between samples, on a tie, outside the recording, and a computed signal
    // shorter than the time axis: the readings equal the estimators that
    // search for the nearest sample themselves.
    auto rec = makeRecording({analog("IA", "A")}, {}, 200, 1000,
                             [](size_t, double t) { return cosine(t, 10, 30) + 0.01 * t; });
    // The computed signal holds only the first 120 samples of IA, fewer than the recording's time
    // axis.
    comtrade::ComputedSignal shortSignal{.id = "cs_short", .name = "Short", .unit = "A"};
    shortSignal.data.assign(rec.samples.analog[0].begin(), rec.samples.analog[0].begin() + 120);
    const auto& ts = rec.samples.timestamps;
    // The times cover readings between samples, a midpoint tie, and points outside the recording;
    // each reading must equal the phasor and RMS estimators run on the same values.
    for (const double t : {100.3, 100.5, 100.7, 150.2, -5.0, 1e6}) {
        SCOPED_TRACE(t);
        const auto m = measureAtMainCursor(rec, {shortSignal}, {}, t, 50);
        const auto point = measureAtPoint(rec, {shortSignal}, {}, t, 50);
        for (const auto& [key, values] :
             {std::pair{ChannelKey::analog(0), std::span<const double>(rec.samples.analog[0])},
              std::pair{ChannelKey::computed("cs_short"),
                        std::span<const double>(shortSignal.data)}}) {
            const auto phasor = analysis::calculatePhasor(values, ts, t, 50);
            const double rms = analysis::calculateRMSAtTime(values, ts, t, 50);
            SCOPED_TRACE(key.analogPosition >= 0 ? "analog" : key.computedId);
            EXPECT_DOUBLE_EQ(m.phasors.at(key).magnitude, phasor.magnitude);
            EXPECT_DOUBLE_EQ(m.phasors.at(key).angle, phasor.angle);
            EXPECT_DOUBLE_EQ(m.rms.at(key), rms);
            EXPECT_DOUBLE_EQ(point.at(key).rms, rms);
        }
    }
}

TEST(CursorMeasurements, AKeptTableKnowsWhenTheTimeAxisGoesBack) {
    // A time axis that steps back once: the kept table's flag sends every
    // search to the linear rule, as a fresh check would.
    auto rec = makeRecording({analog("IA", "A")}, {digital("TRIP")}, 200, 1000,
                             [](size_t, double t) { return cosine(t, 10, 30); });
    // Timestamp 150 is moved back to 20, so the axis is no longer in order; the digital channel is
    // set high from sample 120 so digital states differ across the test times.
    rec.samples.timestamps[150] = 20;
    for (size_t i = 120; i < 200; ++i)
        rec.samples.digital[0][i] = 1;
    const RawPeakTable peaks = rawPeakTable(rec, {});
    EXPECT_FALSE(peaks.monotonicTimestamps);
    // An unbroken time axis keeps the flag set, even for an all-zero recording.
    EXPECT_TRUE(rawPeakTable(makeRecording({analog("IA", "A")}, {}, 10, 1000,
                                           [](size_t, double) { return 0.0; }),
                             {})
                    .monotonicTimestamps);
    for (const double t : {20.2, 130.0, 160.4}) {
        SCOPED_TRACE(t);
        // Each call with the kept table must match the same call without it.
        EXPECT_EQ(measureAtMainCursor(rec, {}, {}, t, 50, &peaks).info,
                  measureAtMainCursor(rec, {}, {}, t, 50).info);
        EXPECT_EQ(measureAtPoint(rec, {}, {}, t, 50, &peaks), measureAtPoint(rec, {}, {}, t, 50));
        EXPECT_EQ(digitalStatesAt(rec, t, &peaks), digitalStatesAt(rec, t));
    }
}

TEST(CursorMeasurements, ComputedSignalsAreKeyedByIdAndSilentOnesHaveNoPhase) {
    auto rec = makeRecording({analog("IA", "A")}, {}, 200, 1000,
                             [](size_t, double t) { return cosine(t, 10, 0); });
    // live is the negated IA, so its phase is 180°; silent is all zeros and gets no phase.
    comtrade::ComputedSignal live{.id = "cs_live",
                                  .templateType = "reverse_polarity",
                                  .name = "Rev",
                                  .sourceChannelIndices = {0},
                                  .unit = "A"};
    live.data.assign(rec.samples.size(), 0);
    for (size_t i = 0; i < live.data.size(); ++i)
        live.data[i] = -rec.samples.analog[0][i];
    comtrade::ComputedSignal silent = live;
    silent.id = "cs_zero";
    silent.data.assign(rec.samples.size(), 0);

    // Factor 1 on channel 0 leaves IA as recorded.
    const auto m = measureAtMainCursor(rec, {live, silent}, {{0, 1}}, 100, 50);
    ASSERT_TRUE(m.info.at(ChannelKey::computed("cs_live")).phase);
    EXPECT_NEAR(*m.info.at(ChannelKey::computed("cs_live")).phase, 180, 1e-6);
    EXPECT_FALSE(m.info.at(ChannelKey::computed("cs_zero")).phase);

    // At A/B even analog channels lose their phase when silent.
    auto quiet =
        makeRecording({analog("IA", "A")}, {}, 200, 1000, [](size_t, double) { return 0.0; });
    // The quiet channel still reads an instant of 0, but no phase.
    const auto point = measureAtPoint(quiet, {}, {}, 50, 50);
    EXPECT_FALSE(point.at(ChannelKey::analog(0)).phase);
    EXPECT_DOUBLE_EQ(point.at(ChannelKey::analog(0)).instant, 0);
}

// Merged recordings routinely hold two channels of one name: each keeps its
// own measurements, in the records, at A/B and in the CSV.
TEST(CursorMeasurements, ChannelsSharingANameKeepTheirOwnReadings) {
    // Both channels are named IA, with amplitudes 10 and 30; keys by position keep them apart
    // everywhere.
    auto rec = makeRecording({analog("IA", "A"), analog("IA", "A")}, {}, 200, 1000,
                             [](size_t c, double t) { return cosine(t, c == 0 ? 10 : 30, 0); });
    const auto m = measureAtMainCursor(rec, {}, {}, 100, 50);
    ASSERT_EQ(m.info.size(), 2u);
    // The second channel reads three times the first.
    EXPECT_GT(m.rms.at(ChannelKey::analog(0)), 0);
    EXPECT_NEAR(m.rms.at(ChannelKey::analog(1)), 3 * m.rms.at(ChannelKey::analog(0)), 1e-9);
    EXPECT_NEAR(m.phasors.at(ChannelKey::analog(0)).magnitude, 10 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(m.phasors.at(ChannelKey::analog(1)).magnitude, 30 / std::sqrt(2.0), 1e-6);
    const auto point = measureAtPoint(rec, {}, {}, 100, 50);
    ASSERT_EQ(point.size(), 2u);
    EXPECT_DOUBLE_EQ(point.at(ChannelKey::analog(0)).rms, m.rms.at(ChannelKey::analog(0)));
    EXPECT_DOUBLE_EQ(point.at(ChannelKey::analog(1)).rms, m.rms.at(ChannelKey::analog(1)));
    // Each channel gets its own CSV line, told apart by its instant value.
    const std::string csv = readoutCsv(rec, 100, {}, m, {});
    EXPECT_NE(csv.find("IA,A,10.0000"), std::string::npos) << csv;
    EXPECT_NE(csv.find("IA,A,30.0000"), std::string::npos) << csv;
}

TEST(CursorMeasurements, MergedSourceChannelsAreInactiveOutsideTheirRange) {
    auto rec = makeRecording({}, {digital("S1_TRIP"), digital("S2_TRIP"), digital("LOCAL")}, 300,
                             1000, [](size_t, double) { return 0.0; });
    rec.samples.digital[2][40] = 1;
    rec.metadata.isMerged = true;
    // Source S1 spans samples 0..299 and S2 only 100..299, so at 40 S2_TRIP is Inactive, S1_TRIP
    // reads Low, and LOCAL, with no source prefix, reads High from its set sample.
    rec.metadata.mergeSourcePrefixes = std::pair<std::string, std::string>{"S1", "S2"};
    rec.metadata.mergeSourceRanges =
        std::pair{comtrade::MergeSourceRange{0, 299}, comtrade::MergeSourceRange{100, 299}};
    const auto states = digitalStatesAt(rec, 40);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0], DigitalState::Low);
    EXPECT_EQ(states[1], DigitalState::Inactive);
    EXPECT_EQ(states[2], DigitalState::High);
}

TEST(ReadoutFormats, ReadoutValues) {
    struct Case {
        double v;
        const char* unit;
        const char* text;
    };
    // Two decimals with an SI prefix before the unit, 0.0004 as "0.40 m V"; NaN and infinity show
    // a dash.
    const Case cases[] = {
        {0.0004, "V", "0.40 m V"},  {1.2345e3, "A", "1.23 k A"}, {0, "A", "0.00 A"},
        {-2.5e6, "W", "-2.50 M W"}, {12.3, "A", "12.30 A"},      {NAN, "A", "—"},
        {INFINITY, "A", "—"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatReadoutValue(c.v, c.unit), c.text) << c.v;
}

TEST(ReadoutFormats, PanelColumnNumbers) {
    struct Case {
        double v;
        const char* text;
    };
    // From 1 up, one decimal with k or M; 0.0123 keeps two significant digits; smaller values,
    // zero included, use exponent form.
    const Case cases[] = {{NAN, "—"},          {1.25e6, "1.3M"}, {-4321, "-4.3k"},
                          {12.34, "12.3"},     {1, "1.0"},       {0.0123, "0.012"},
                          {0.00123, "1.2e-3"}, {0, "0.0e+0"},    {-0.005, "-5.0e-3"}};
    for (const auto& c : cases)
        EXPECT_EQ(formatPanelNumber(c.v), c.text) << c.v;
}

TEST(ReadoutFormats, PhaseDeltaWrapsIntoHalfOpenRange) {
    // The result is the second angle minus the first, wrapped into (-180, 180]: -170 − 170 = -340
    // becomes 20, and -180 becomes +180.
    EXPECT_DOUBLE_EQ(phaseDelta(170, -170), 20);
    EXPECT_DOUBLE_EQ(phaseDelta(-170, 170), -20);
    EXPECT_DOUBLE_EQ(phaseDelta(0, 180), 180);
    EXPECT_DOUBLE_EQ(phaseDelta(0, -180), 180);
}

TEST(ReadoutExport, NamesAndTitle) {
    // Spaces, slashes and hyphens become underscores, and the non-ASCII letter becomes one
    // underscore. The time is rounded, 49.6 to 50, and an empty name is replaced by readout.
    EXPECT_EQ(readoutFileName("Sub 1/Bay-2", 49.6, "csv"), "Sub_1_Bay_2_readout_t50ms.csv");
    EXPECT_EQ(readoutFileName("", 10.2, "png"), "readout_readout_t10ms.png");
    EXPECT_EQ(readoutFileName("Ümit", 0, "csv"), "_mit_readout_t0ms.csv");
    // The PDF title rounds 12.5 to 13; an empty name becomes Recording and a missing time 0.
    EXPECT_EQ(readoutPdfTitle("Sub", 12.5), "Readout-Sub-t13ms");
    EXPECT_EQ(readoutPdfTitle("", std::nullopt), "Readout-Recording-t0ms");
}

TEST(ReadoutExport, CsvHoldsHeaderChannelsAndDigitalStates) {
    auto rec = makeRecording({analog("IA", "A"), analog("Feeder, north", "kV")},
                             {digital("TRIP"), digital("CB")}, 100, 1000,
                             [](size_t c, double t) { return c == 0 ? cosine(t, 10, 0) : NAN; });
    rec.metadata.startTime = 1709820309000;  // 2024-03-07 14:05:09 as recorded
    rec.metadata.deviceId = "";
    MainCursorMeasurements m = measureAtMainCursor(rec, {}, {}, 40, 50);
    // Channel 0 is labelled Phase A. The name with a comma is quoted, the all-NaN channel leaves
    // its number cells empty, digital states print as 1 or inactive, the empty device id shows a
    // dash, and the text has no trailing newline.
    const std::string csv =
        readoutCsv(rec, 40, {{0, "Phase A"}}, m, {DigitalState::High, DigitalState::Inactive});
    const std::string expectedHead =
        "# Station: Station, Device: —\n"
        "# Time: 2024-03-07 14:05:09.040 (t = 40.000 ms)\n"
        "\n"
        "Channel,Unit,Instant,Pk+,Pk-,RMS,Mag,Angle\n"
        "Phase A,A,10.0000,10.0000,-10.0000,7.2375,7.0711,0.0\n"
        "\"Feeder, north\",kV,,,,,,\n"
        "\n"
        "Digital Channel,State\n"
        "TRIP,1\n"
        "CB,inactive";
    EXPECT_EQ(csv, expectedHead);
}

TEST(ReadoutExport, FooterUsesCursorOrFirstSample) {
    auto rec =
        makeRecording({analog("IA", "A")}, {}, 100, 1000, [](size_t, double) { return 0.0; });
    rec.metadata.startTime = 1709820309000;
    // The clock adds the 12.3456 ms cursor to the start time; t is relative to the 2 ms reference,
    // 10.346 ms, and without a cursor it reads from the first sample.
    const auto f = readoutFooter(rec, 12.3456, 2);
    EXPECT_EQ(f.date, "2024-03-07");
    EXPECT_EQ(f.clock, "14:05:09.012");
    EXPECT_EQ(f.t, "t = 10.346 ms");
    EXPECT_EQ(readoutFooter(rec, std::nullopt, std::nullopt).t, "t = 0.000 ms");
}

}  // namespace
}  // namespace velmor::viewer
