/*
 * Checks the scenario JSON reader and writer: an empty object yields the defaults, a partial
 * object overrides only the fields it names, and a write-read-write cycle reproduces the same
 * text. Malformed input throws std::invalid_argument, and the message must name the offending
 * field. Wall-clock strings are read as UTC milliseconds since the epoch, with NaN for an
 * unrecognised format. A simulated recording must also pass through the combined-file writer and
 * reader with its metadata, flags and samples intact within a per-channel tolerance.
 */
#include <gtest/gtest.h>

#include "core/sim/scenario.h"
#include "core/sim/simulator.h"

namespace velmor::sim {
namespace {

// The empty object is compared with a default-constructed Scenario through its written JSON, which
// covers every field at once rather than only kind and fault type.
TEST(ScenarioJson, EmptyObjectGivesTheDefaults) {
    const Scenario s = scenarioFromJson("{}");
    const Scenario d;
    EXPECT_EQ(s.kind, "line");
    EXPECT_EQ(s.fault.type, FaultType::AG);
    EXPECT_EQ(scenarioToJson(s), scenarioToJson(d));
}

TEST(ScenarioJson, RoundTripsEveryField) {
    Scenario s;
    s.kind = "transformer";
    s.frequencyHz = 60;
    s.local.z1 = {0.25, 4};
    s.fault.type = FaultType::BCG;
    s.fault.distanceKm = 12.5;
    s.fault.pointOnWaveDeg = 45;
    // Nested objects, an array of evolution entries, a name map and a per-phase flux array are all
    // moved off their defaults, so the round trip has something to lose in each kind of JSON
    // value.
    s.fault.evolution = {{30, FaultType::ABC, 1.5}};
    s.protection.remoteTripDelayMs = 50;
    s.measurement.noise = {true, 7, 0.2, 0.3};
    s.channels.names = {{"IA", "I_L1 line"}};
    s.transformer.vectorGroup = "YNd1";
    s.transformer.residualFluxPu = {0.5, 0, -0.5};
    const std::string json = scenarioToJson(s);
    // Equal text alone would not catch a field that both writer and reader skip, since both writes
    // would omit it; the checks below therefore read individual values back from the parsed
    // scenario.
    EXPECT_EQ(scenarioToJson(scenarioFromJson(json)), json);
    const Scenario back = scenarioFromJson(json);
    EXPECT_EQ(back.fault.evolution.size(), 1u);
    EXPECT_EQ(back.fault.evolution[0].type, FaultType::ABC);
    // pointOnWaveDeg is optional and must come back set, holding 45.
    EXPECT_EQ(*back.fault.pointOnWaveDeg, 45);
    EXPECT_EQ(back.local.z1, std::complex<double>(0.25, 4));
}

TEST(ScenarioJson, PartialObjectsKeepTheOtherDefaults) {
    // The fault type is written in lower case here, so the reader must map "bc" to FaultType::BC.
    const Scenario s = scenarioFromJson(R"({"fault": {"type": "bc", "resistanceOhm": 4}, "line": {"lengthKm": 80}})");
    EXPECT_EQ(s.fault.type, FaultType::BC);
    EXPECT_EQ(s.fault.resistanceOhm, 4);
    // inceptionMs and z1PerKm are absent from the input, so they must keep their default values.
    EXPECT_EQ(s.fault.inceptionMs, 100);
    EXPECT_EQ(s.line.lengthKm, 80);
    EXPECT_EQ(s.line.z1PerKm, Scenario{}.line.z1PerKm);
}

TEST(ScenarioJson, ErrorsNameTheField) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each case pairs an input with the exact message expected; a null message marks input that
    // the reader accepts but the simulation rejects.
    for (const Case c : {
             Case{"[1]", "Scenario error: the scenario must be an object"},
             Case{R"({"fault": {"type": "AX"}})", "Scenario error: fault.type is not a fault type: \"AX\""},
             Case{R"({"sampleRateHz": "fast"})", "Scenario error: sampleRateHz must be a number"},
             Case{R"({"line": {"z1PerKm": [1]}})", "Scenario error: line.z1PerKm must be [R, X] in ohms"},
             Case{R"({"fault": {"evolution": [{"afterMs": 10}]}})", "Scenario error: fault.evolution[0].type is required"},
             Case{R"({"fault": {"inceptionMs": 900}})", "Scenario error: fault.inceptionMs must lie inside the recording"},
             Case{R"({"channels": {"style": "xyz"}})", "Scenario error: channels.style must be \"abc\" or \"l123\""},
             Case{R"({"kind": "transformer", "transformer": {"vectorGroup": "Dzn0"}})", nullptr},
         }) {
        SCOPED_TRACE(c.json);
        if (!c.message) {
            // Accepted by the reader; the transformer model rejects it.
            EXPECT_THROW(simulate(scenarioFromJson(c.json)), std::invalid_argument);
            continue;
        }
        // try/catch is used instead of EXPECT_THROW so the message text can be compared; reaching
        // ADD_FAILURE means no exception was thrown.
        try {
            scenarioFromJson(c.json);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Invalid JSON syntax throws the same exception type; only the type is checked here, not the
    // message.
    EXPECT_THROW(scenarioFromJson("{"), std::invalid_argument);
}

TEST(WallClock, ParsesAsUtc) {
    // Zero at the epoch shows the result is milliseconds since the Unix epoch with no local-time
    // offset; fractional seconds carry into the milliseconds.
    EXPECT_DOUBLE_EQ(parseWallClockMs("1970-01-01T00:00:00"), 0);
    EXPECT_DOUBLE_EQ(parseWallClockMs("2024-03-14T09:21:37.123"), 1710408097123.0);
    EXPECT_DOUBLE_EQ(parseWallClockMs("2000-02-29T23:59:59.5"), 951868799500.0);
    // A string not in the year-month-day T time form yields NaN rather than throwing.
    EXPECT_TRUE(std::isnan(parseWallClockMs("14/03/2024")));
}

}  // namespace
}  // namespace velmor::sim

// The simulated recording survives the project's own writer and reader.
#include "core/comtrade/file_set.h"
#include "core/comtrade/writer.h"

namespace velmor::sim {
namespace {

// Secondary values and a residual-current channel are switched on so the written file must carry
// the primary/secondary flag, the ratings and the extra channel.
TEST(SimulatedRecording, RoundTripsThroughTheCombinedFileFormat) {
    Scenario s;
    s.durationMs = 120;
    s.measurement.recordSecondary = true;
    s.channels.residualCurrent = true;
    const auto original = simulate(s);
    const std::string cff = comtrade::serializeComtradeAsCFF(original);
    const auto back = comtrade::parseCFFFile(cff);
    EXPECT_EQ(back.metadata.channelNames, original.metadata.channelNames);
    EXPECT_EQ(back.metadata.stationName, original.metadata.stationName);
    EXPECT_DOUBLE_EQ(back.metadata.nominalFrequency, 50);
    EXPECT_DOUBLE_EQ(back.metadata.startTime, original.metadata.startTime);
    EXPECT_DOUBLE_EQ(back.metadata.triggerTime, original.metadata.triggerTime);
    ASSERT_EQ(back.samples.size(), original.samples.size());
    EXPECT_FALSE(back.analogChannels[3].isPrimary);
    // Channel 3 is the first current channel; it must keep its secondary flag and its primary
    // rating of 1200.
    EXPECT_DOUBLE_EQ(back.analogChannels[3].primary, 1200);
    // Each channel's tolerance is relative to its own peak, because voltages and currents differ
    // by orders of magnitude; the small absolute term covers an all-zero channel. Every seventh
    // sample is checked.
    for (size_t c = 0; c < original.samples.analog.size(); ++c) {
        double scale = 0;
        for (double x : original.samples.analog[c]) scale = std::max(scale, std::abs(x));
        for (size_t k = 0; k < original.samples.size(); k += 7)
            ASSERT_NEAR(back.samples.analog[c][k], original.samples.analog[c][k], 1e-4 * scale + 1e-9) << c << " " << k;
    }
    // Digital channels are compared exactly.
    EXPECT_EQ(back.samples.digital, original.samples.digital);
}

}  // namespace
}  // namespace velmor::sim
