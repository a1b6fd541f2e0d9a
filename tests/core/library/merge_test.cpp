/*
 * Tests how two recordings are aligned, checked for mergeability and merged. Alignment comes from
 * start timestamps, a manual pair of times or the detected fault inception, and the tests also
 * check the text formats used to report it. Fault cases use the simulator to record both ends of
 * one line fault with a known true offset, so the detected offset can be checked against it. Ramp
 * recordings whose values equal their own times make resampled values readable as times.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/library/merge.h"
#include "core/sim/simulator.h"

namespace velmor::library {
namespace {

using comtrade::Recording;

constexpr double HOUR = 3600000;

// Only the station and start time are set, which is all timestamp alignment reads.
Recording stamped(double startMs, std::string station = "S") {
    Recording r;
    r.metadata.stationName = std::move(station);
    r.metadata.startTime = startMs;
    return r;
}

TEST(MergeAlignment, TimestampOffsetWithTimeZoneCorrection) {
    struct Case {
        double rawMs;
        double offsetMs;
        std::optional<double> hours;
        const char* description;
    };
    // When the raw offset lies within a minute of a whole quarter hour, that multiple is removed
    // as a time-zone correction. For example, 5 h 20 s leaves 20 s with +5 h. A zero multiple, as
    // in the 60 ms case, is reported as no correction. Offsets of a second or more are shown in
    // seconds, and smaller ones in ms.
    const Case cases[] = {
        {5 * HOUR + 20000, 20000, 5,
         "Aligned by start timestamps (offset: 20.000 s (+5h timezone correction applied))"},
        {5.5 * HOUR, 0, 5.5,
         "Aligned by start timestamps (offset: 0.000 ms (+5h30 timezone correction applied))"},
        {-3 * HOUR - 450, -450, -3,
         "Aligned by start timestamps (offset: -450.0 ms (-3h timezone correction applied))"},
        {25 * 60000, 25 * 60000, std::nullopt, "Aligned by start timestamps (offset: 1500.000 s)"},
        // More than a minute away from a quarter hour: a clock that is off, not a time zone.
        {2 * HOUR + 90000, 2 * HOUR + 90000, std::nullopt,
         "Aligned by start timestamps (offset: 7290.000 s)"},
        {60, 60, std::nullopt, "Aligned by start timestamps (offset: 60.0 ms)"},
    };
    const double base = 1.7e12;
    for (const auto& c : cases) {
        const auto r = computeTimestampAlignment(stamped(base), stamped(base + c.rawMs));
        EXPECT_DOUBLE_EQ(r.offsetMs, c.offsetMs) << c.rawMs;
        EXPECT_EQ(r.timezoneCorrectionHours, c.hours) << c.rawMs;
        EXPECT_EQ(r.description, c.description);
        EXPECT_EQ(r.confidence, 0.85);
        EXPECT_EQ(r.method, "timestamp");
    }
    // A NaN start time gives no timestamp alignment, with confidence 0.
    EXPECT_EQ(computeTimestampAlignment(stamped(base), stamped(NAN)).confidence, 0);
}

TEST(MergeAlignment, DisplayFormats) {
    // Below 10 ms three decimals are shown, up to a second one decimal, and from a second on
    // seconds with three decimals.
    EXPECT_EQ(formatOffsetMs(0.25), "0.250 ms");
    EXPECT_EQ(formatOffsetMs(-12.34), "-12.3 ms");
    EXPECT_EQ(formatOffsetMs(-20000), "-20.000 s");
    EXPECT_EQ(formatDurationMs(950), "950 ms");
    // Durations under a second are whole ms, and longer ones are seconds with two decimals. Rates
    // from 1000 Hz up are kHz with one decimal, and a missing rate shows a dash. Fractional hours
    // are written as minutes, so 5.75 becomes +5h45.
    EXPECT_EQ(formatDurationMs(1250), "1.25 s");
    EXPECT_EQ(formatRateHz(std::nullopt), "—");
    EXPECT_EQ(formatRateHz(600), "600 Hz");
    EXPECT_EQ(formatRateHz(4000), "4.0 kHz");
    EXPECT_EQ(formatHoursOffset(5.75), "+5h45");
    EXPECT_EQ(formatHoursOffset(-9.5), "-9h30");
}

TEST(MergeAlignment, ManualOffsetFromTheTwoTimes) {
    // The offset is the first time minus the second: 45.2 − 112.7 = −67.5 ms. Surrounding spaces
    // are accepted, while an empty field or one with units gives no result.
    const auto r = computeManualAlignment("45.2", " 112.7");
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->offsetMs, -67.5, 1e-12);
    EXPECT_EQ(r->confidence, 1);
    EXPECT_EQ(r->method, "manual");
    EXPECT_EQ(r->description, "Manual alignment (offset: -67.5 ms)");
    EXPECT_FALSE(computeManualAlignment("", "3"));
    EXPECT_FALSE(computeManualAlignment("4ms", "3"));
}

// Both ends of one fault, recorded by two recorders on their own clocks.
sim::Scenario lineFault(sim::FaultType type = sim::FaultType::AG) {
    sim::Scenario s;
    s.fault.type = type;
    s.fault.distanceKm = 35;
    s.fault.resistanceOhm = 2;
    s.fault.inceptionMs = 100;
    s.durationMs = 400;
    s.sampleRateHz = 4000;
    return s;
}

TEST(MergeAlignment, FaultInceptionFindsTheTrueOffsetOfBothEnds) {
    struct Case {
        const char* name;
        sim::FaultType type;
        double startOffsetMs;  // the remote recorder started this much later
        double remoteRateHz;
        double clockErrorMs;
        const char* syncStatus;
    };
    const Case cases[] = {
        {"synced clocks", sim::FaultType::AG, 60, 4000, 0, "synced"},
        {"fraction of a sample", sim::FaultType::BC, 37.1, 4000, 0.3, "synced"},
        {"other sample rate", sim::FaultType::ABG, 23.4, 2400, 0, "synced"},
        {"clock off by 7 s", sim::FaultType::ABC, 12, 4000, 7000, "not-synced"},
        {"clock off by 3 h 150 ms", sim::FaultType::CAG, 45, 1000, 3 * HOUR + 150, "not-synced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RemoteRecorderSpec remote;
        remote.startOffsetMs = c.startOffsetMs;
        remote.sampleRateHz = c.remoteRateHz;
        remote.clockErrorMs = c.clockErrorMs;
        const auto pair = sim::simulateBothEnds(lineFault(c.type), remote);
        const auto rec = computeMergeAlignment(pair.local.recording, pair.remote.recording);
        EXPECT_EQ(rec.recommended, "fault-inception");
        EXPECT_EQ(rec.syncStatus, c.syncStatus) << rec.reason;
        EXPECT_EQ(rec.faultResult.method, "fault-inception");
        // Within one sample of the finer recording.
        EXPECT_NEAR(rec.faultResult.offsetMs, pair.trueOffsetMs, 0.25)
            << rec.faultResult.description;
        EXPECT_GE(rec.faultResult.confidence, 0.85);
        if (std::string(c.syncStatus) == "synced") {
            ASSERT_TRUE(rec.estimatedAccuracyMs);
            EXPECT_LT(*rec.estimatedAccuracyMs, 1);
            EXPECT_NE(rec.reason.find("Cross-validated: both methods agree within"),
                      std::string::npos);
        } else {
            // With a clock error, the timestamp result drops to confidence 0.15 and no accuracy
            // estimate is given.
            EXPECT_FALSE(rec.estimatedAccuracyMs);
            EXPECT_EQ(rec.timestampResult.confidence, 0.15);
        }
        EXPECT_TRUE(rec.warnings.empty());
    }
}

TEST(MergeAlignment, WithoutAFaultOnOneSideTimestampsAreUsed) {
    auto s = lineFault();
    auto quiet = s;
    // With the fault disabled, B shows no inception to detect, so fault-inception alignment fails.
    // The combined recommendation then falls back to timestamps with an unknown sync status and a
    // single warning.
    quiet.fault.enabled = false;
    quiet.stationName = "QUIET END";
    const auto a = sim::simulate(s);
    const auto b = sim::simulate(quiet);
    const auto fault = computeFaultInceptionAlignment(a, b);
    EXPECT_EQ(fault.confidence, 0);
    EXPECT_EQ(fault.description,
              "Could not detect fault inception in file B (\"QUIET END\"). Try timestamp alignment "
              "or manual.");
    EXPECT_EQ(
        computeFaultInceptionAlignment(b, b).description,
        "Could not detect fault inception in either file. Try timestamp alignment or manual.");
    const auto rec = computeMergeAlignment(a, b);
    EXPECT_EQ(rec.recommended, "timestamp");
    EXPECT_EQ(rec.syncStatus, "unknown");
    EXPECT_EQ(rec.reason, "No fault detected to cross-validate. Using timestamps only.");
    ASSERT_EQ(rec.warnings.size(), 1u);
    EXPECT_EQ(rec.warnings[0].rfind("No fault detected in either recording.", 0), 0u);
}

// A recording with `n` samples at `rate` Hz starting at time `t0`.
Recording ramp(const std::string& station, size_t n, double rate, double t0 = 0, double f = 50) {
    Recording r;
    r.metadata.stationName = station;
    r.metadata.deviceId = "D";
    r.metadata.startTime = 1.7e12;
    r.metadata.triggerTime = 1.7e12 + 10;
    r.metadata.nominalFrequency = f;
    r.metadata.effectiveSampleRate = rate;
    comtrade::AnalogChannel va;
    va.index = 1;
    va.name = "VA";
    va.unit = "V";
    r.analogChannels.push_back(va);
    comtrade::DigitalChannel trip;
    trip.index = 1;
    trip.name = "TRIP";
    r.digitalChannels.push_back(trip);
    r.samples.analog.resize(1);
    r.samples.digital.resize(1);
    for (size_t i = 0; i < n; ++i) {
        const double t = t0 + static_cast<double>(i) * 1000 / rate;
        r.samples.timestamps.push_back(t);
        r.samples.analog[0].push_back(t);  // the value is its own time
        r.samples.digital[0].push_back(i % 2 ? 1 : 0);
    }
    return r;
}

AlignmentResult offsetBy(double ms) {
    // A manual result with confidence 1 shifting B by ms on A's time axis.
    return {ms, 1, "Manual alignment", "manual", std::nullopt};
}

TEST(MergeValidation, ErrorsAndWarnings) {
    struct Case {
        const char* name;
        Recording a, b;
        double offsetMs;
        std::vector<std::string> errors, warnings;
    };
    auto year1990 = ramp("B", 201, 1000);
    year1990.metadata.startTime = 631152000000.0 + 86400000.0 * 40;  // February 1990
    // With an offset of 200.5 ms, B starts after A's 200 ms end. With 190 ms, the 10 ms overlap is
    // under one 20 ms cycle at 50 Hz. A has 2001 samples at 25 kHz, which is 80 ms and shown as
    // 0.1 s, against B's 1.0 s.
    const Case cases[] = {
        {"same recording",
         ramp("A", 201, 1000),
         ramp("A", 201, 1000),
         0,
         {"These appear to be the same recording. Select two different recordings."},
         {}},
        {"frequencies",
         ramp("A", 201, 1000),
         ramp("B", 201, 1000, 0, 60),
         0,
         {"Cannot merge: different nominal frequencies (50 Hz vs 60 Hz)."},
         {}},
        {"no overlap",
         ramp("A", 201, 1000),
         ramp("B", 201, 1000),
         200.5,
         {"Cannot merge: these recordings do not overlap in time with the selected alignment."},
         {}},
        {"short overlap",
         ramp("A", 201, 1000),
         ramp("B", 201, 1000),
         190,
         {},
         {"Very short overlap (10.0 ms, less than one cycle). Results may be limited."}},
        {"rates and durations",
         ramp("A", 2001, 25000),
         ramp("B", 1001, 1000),
         0,
         {},
         {"Very different recording durations (0.1s vs 1.0s). Ensure these are from the same "
          "event.",
          "Large sample rate difference (25000 Hz vs 1000 Hz, ratio 25:1). Interpolation quality "
          "may be reduced."}},
        {"clock not set",
         ramp("A", 201, 1000),
         year1990,
         0,
         {},
         {"File B has suspicious timestamp (year 1990). The relay clock may not be set "
          "correctly."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto v = validateMerge(c.a, c.b, offsetBy(c.offsetMs));
        EXPECT_EQ(v.errors, c.errors);
        EXPECT_EQ(v.warnings, c.warnings);
        EXPECT_EQ(v.valid, c.errors.empty());
        // The overlap is absent only when the two spans do not meet.
        EXPECT_EQ(v.overlapMs.has_value(), std::string(c.name) != "no overlap");
    }
    // B's 101 samples at 2 kHz span 0 … 50 ms, moved to −20 … 30 ms. The overlap is 0 … 30 ms, the
    // window is their union −20 … 200 ms, and the target rate is the higher one.
    const auto v = validateMerge(ramp("A", 201, 1000), ramp("B", 101, 2000), offsetBy(-20));
    EXPECT_EQ(v.overlapMs, (TimeSpanMs{0, 30}));
    EXPECT_EQ(v.mergeWindowMs, (TimeSpanMs{-20, 200}));
    EXPECT_EQ(v.targetSampleRate, 2000);
}

TEST(MergeRecordings, ResamplesBothOntoOneAxisWithoutExtrapolating) {
    const auto a = ramp("Station North", 201, 1000);  // 0 … 200 ms at 1 kHz
    const auto b = ramp("Station South", 401, 4000);  // 0 … 100 ms at 4 kHz
    MergeOptions o;
    o.alignment = offsetBy(150.1);  // B spans 150.1 … 250.1 on A's axis
    o.alignment.description = "Manual alignment (offset: 150.1 ms)";
    o.prefixA = generatePrefix(a.metadata, b.metadata, "File1");
    o.prefixB = generatePrefix(b.metadata, a.metadata, "File2");
    const auto m = mergeComtradeFiles(a, b, o);

    // The merged axis uses the higher of the two rates.
    EXPECT_EQ(m.metadata.effectiveSampleRate, 4000);
    ASSERT_EQ(m.samples.size(), 1001u);  // 0 … 250 ms in 0.25 ms steps (the 0.1 ms tail is dropped)
    // Names are the prefix, an underscore and the channel name. A's analogs come before B's, then
    // the digitals in the same order.
    EXPECT_EQ(m.metadata.channelNames,
              (std::vector<std::string>{"Station North_VA", "Station South_VA",
                                        "Station North_TRIP", "Station South_TRIP"}));
    // Each kind is renumbered from 1, so B's channel becomes 2 in both lists.
    EXPECT_EQ(m.analogChannels[1].index, 2);
    EXPECT_EQ(m.digitalChannels[1].index, 2);
    const auto& va = m.samples.analog[0];
    const auto& vb = m.samples.analog[1];
    // A: values are A's own times, linearly interpolated; NaN after its end.
    EXPECT_DOUBLE_EQ(va[0], 0);
    // Index 401 lies at 100.25 ms and reads A's own time. Index 801 lies at 200.25 ms, past A's
    // end, and reads NaN.
    EXPECT_DOUBLE_EQ(va[401], 100.25);
    EXPECT_TRUE(std::isnan(va[801]));
    // B: NaN before 150.1 ms; at 150.25 ms it reads B's time 0.15 ms.
    EXPECT_TRUE(std::isnan(vb[600]));
    EXPECT_NEAR(vb[601], 0.15, 1e-9);
    // Index 1000 lies at 250 ms on A's axis, which is B's time 99.9 ms.
    EXPECT_NEAR(vb[1000], 99.9, 1e-9);
    // A's trip toggles every 1 ms sample: the nearest sample keeps clean steps.
    const auto& da = m.samples.digital[0];
    // Steps are 0.25 ms. At 0.5 ms, exactly halfway between A's samples 0 and 1, the earlier
    // sample is taken, so the 1 only appears from 0.75 ms.
    EXPECT_EQ((std::vector<uint8_t>(da.begin(), da.begin() + 8)),
              (std::vector<uint8_t>{0, 0, 0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(m.samples.digital[1][10], 0);  // normal state before B starts

    const auto& md = m.metadata;
    EXPECT_EQ(md.stationName, "Station North + Station South");
    EXPECT_EQ(md.deviceId, "D + D");
    EXPECT_TRUE(md.isMerged.value_or(false));
    EXPECT_EQ(md.mergeSourcePrefixes,
              (std::pair<std::string, std::string>{"Station North", "Station South"}));
    EXPECT_NEAR(md.mergeSourceRanges->second.startMs, 150.1, 1e-9);
    // The merged trigger is A's.
    EXPECT_DOUBLE_EQ(md.triggerTime, a.metadata.triggerTime);
    EXPECT_EQ(
        *md.headerText,
        "Merged from: Station North (D) + Station South (D)\nSources: Station North|Station South\n"
        "Prefixes: Station North|Station South\nRanges: 0,200|150.1,250.1\n"
        "Alignment: Manual alignment (offset: 150.1 ms)");
    // Read back from its provenance header, the merge fields survive storage.
    const auto back = comtrade::backfillMergedMetadata(
        [&] {
            auto copy = md;
            copy.isMerged.reset();
            copy.mergeSourcePrefixes.reset();
            return copy;
        }(),
        true);
    EXPECT_EQ(back.mergeSourcePrefixes, md.mergeSourcePrefixes);

    // A B that starts first moves the start time and the window with it.
    o.alignment = offsetBy(-50);
    // B now starts 50 ms before A, so the merged start moves back by 50 ms. A's own range begins
    // at 50 ms and the axis begins with B's first sample.
    const auto early = mergeComtradeFiles(a, b, o);
    EXPECT_DOUBLE_EQ(early.metadata.startTime, a.metadata.startTime - 50);
    EXPECT_NEAR(early.samples.analog[1][0], 0, 1e-12);
    EXPECT_NEAR(early.metadata.mergeSourceRanges->first.startMs, 50, 1e-12);

    o.alignment = offsetBy(1000);
    EXPECT_THROW(
        {
            try {
                // The message is checked and the exception rethrown so EXPECT_THROW still sees a
                // MergeError.
                mergeComtradeFiles(a, b, o);
            } catch (const MergeError& e) {
                EXPECT_STREQ(e.what(),
                             "Cannot merge: these recordings do not overlap in time with the "
                             "selected alignment.");
                throw;
            }
        },
        MergeError);
    o.alignment = offsetBy(0);
    // B has a single analog channel, so index 3 is out of range and the merge throws.
    o.includeAnalogB = std::vector<size_t>{3};
    EXPECT_THROW(mergeComtradeFiles(a, b, o), MergeError);
}

TEST(MergeRecordings, ResampleRules) {
    const std::vector<double> t{0, 1, 1, 3};
    const std::vector<double> x{10, 20, 30, 50};
    const std::vector<double> at{-0.5, 0, 0.5, 1, 2, 2.9, 3, 3.5};
    // Values are linear between stamps: 0.5 gives 15 and 2 gives (30 + 50) / 2 = 40. At the
    // repeated time 1, the later value 30 is used. Times outside 0 … 3 get NaN unless a fill value
    // is passed.
    const auto y = resampleAnalogChannel(x, t, at);
    EXPECT_TRUE(std::isnan(y[0]));
    EXPECT_EQ(y[1], 10);
    EXPECT_EQ(y[2], 15);
    EXPECT_EQ(y[3], 30);  // the later of two equal times carries on
    EXPECT_EQ(y[4], 40);
    EXPECT_EQ(y[6], 50);
    EXPECT_TRUE(std::isnan(y[7]));
    EXPECT_EQ(resampleAnalogChannel(x, t, at, -1)[7], -1);

    const std::vector<uint8_t> d{0, 1, 0, 1};
    const std::vector<double> td{0, 1, 2, 3};
    const std::vector<double> atd{-1, 0.5, 0.51, 1.49, 2.5, 3, 4};
    // Each target takes the nearest sample, and a tie at the midpoint, such as 0.5 or 2.5, goes to
    // the earlier one. −1 lies before the first stamp and gets the fill value 1.
    EXPECT_EQ(resampleDigitalChannel(d, td, atd, 1), (std::vector<uint8_t>{1, 0, 1, 1, 0, 1, 1}));
}

TEST(MergeRecordings, PrefixesTellTheRecordingsApart) {
    comtrade::RecordingMetadata a, b;
    a.stationName = "  A Very Long Station Name  ";
    b.stationName = "Other";
    // Different stations give the trimmed station cut to 15 characters. The same station falls
    // back to the device id when the ids differ, and ids that are equal after trimming fall back
    // to the given label.
    EXPECT_EQ(generatePrefix(a, b, "File1"), "A Very Long Sta");
    b.stationName = "A Very Long Station Name";
    a.deviceId = "Relay 7";
    b.deviceId = "Relay 9";
    EXPECT_EQ(generatePrefix(a, b, "File1"), "Relay 7");
    b.deviceId = " Relay 7";
    EXPECT_EQ(generatePrefix(a, b, "File1"), "File1");
}

}  // namespace
}  // namespace velmor::library
