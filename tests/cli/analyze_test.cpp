/*
 * Drives the CLI's analyze, compute and simulate commands and the recording loader against bundled
 * sample recordings. Each run function writes into string streams, and the tests check its exit
 * code: 0 on success, 1 or 2 on refusal. The analyze helper expects exit 0 and parses stdout as
 * JSON, and most tests then assert on fields of that document. Error cases compare the exact text
 * written to the error stream. Tests that need files write them to the temporary directory and
 * remove them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/analyze_command.h"
#include "cli/recording_loader.h"
#include "cli/simulate_command.h"
#include "core/comtrade/file_set.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// The samples directory comes from the build's VELMOR_SAMPLES_DIR definition.
const fs::path SAMPLES = VELMOR_SAMPLES_DIR;

// The exit code is checked with EXPECT, so parsing still runs after a failure; non-JSON output
// then makes nlohmann's parse throw, which also fails the test.
nlohmann::json analyze(const fs::path& file, cli::AnalyzeOptions options) {
    std::ostringstream out, err;
    EXPECT_EQ(cli::runAnalyze(file.string(), options, out, err), 0) << err.str();
    return nlohmann::json::parse(out.str());
}

}  // namespace

TEST(CliAnalyze, DetectsChannelsAndMeasuresAtTheInstant) {
    cli::AnalyzeOptions options;
    options.atMs = 190;  // inside the phase-A earth fault of the distance sample
    const auto d = analyze(SAMPLES / "sample-distance-fault.cff", options);
    EXPECT_EQ(d["channels"]["analog"][0]["isVoltage"], true);
    EXPECT_EQ(d["channels"]["analog"][3]["phase"], "A");
    // Index 6 is the analog channel read below as the recorded residual.
    EXPECT_EQ(d["channels"]["residualCurrent"], 6);
    EXPECT_EQ(d["channels"]["autoDetectVoltageChannels"]["mode"], "phase-neutral");
    EXPECT_EQ(d["channels"]["tripChannels"][0]["name"], "TRIP");
    EXPECT_EQ(d["scaling"]["ctPrimary"], 1200.0);
    EXPECT_EQ(d["at"]["timeMs"], 190.0);

    const auto& channels = d["at"]["channels"];
    // Indices 0 and 3 are the first voltage and the phase-A current, as the channel checks above
    // establish.
    const double va = channels[0]["phasor"]["magnitude"], vb = channels[1]["phasor"]["magnitude"];
    const double ia = channels[3]["phasor"]["magnitude"], ib = channels[4]["phasor"]["magnitude"];
    EXPECT_LT(va, 0.85 * vb);  // the faulted phase sags
    EXPECT_GT(ia, 4 * ib);     // and carries the fault current
    // The residual channel equals three times the zero-sequence current.
    EXPECT_NEAR(channels[6]["phasor"]["magnitude"].get<double>(),
                3 * d["at"]["currentSequence"]["zero"]["magnitude"].get<double>(), 0.01);

    // Restricting the output to IA leaves a single channel entry at the instant.
    options.channels = {"IA"};
    EXPECT_EQ(analyze(SAMPLES / "sample-distance-fault.cff", options)["at"]["channels"].size(), 1u);
}

TEST(CliCompute, ResidualOfThePhaseCurrentsMatchesTheRecordedResidual) {
    cli::ComputeOptions options;
    options.templateType = "residual_3i0";
    // Channels 3, 4 and 5 are summed by the residual template, and each output row is compared
    // with recorded channel 6.
    options.sources = {3, 4, 5};
    std::ostringstream out, err;
    ASSERT_EQ(cli::runCompute((SAMPLES / "sample-distance-fault.cff").string(), options, out, err), 0) << err.str();
    std::vector<std::string> warnings;
    const auto rec = cli::openRecording((SAMPLES / "sample-distance-fault.cff").string(), warnings);
    std::istringstream lines(out.str());
    std::string line;
    // The first line is the CSV header; every later line holds time and value.
    std::getline(lines, line);
    EXPECT_EQ(line, "time_ms,value");
    size_t k = 0;
    double worst = 0;
    for (; std::getline(lines, line); ++k) {
        // The value is the text after the first comma.
        const double v = std::stod(line.substr(line.find(',') + 1));
        worst = std::max(worst, std::fabs(v - rec.samples.analog[6][k]));
    }
    // One CSV row per sample, no more and no fewer.
    EXPECT_EQ(k, rec.samples.size());
    EXPECT_LT(worst, 1e-5);  // the file holds six decimals

    // An unknown template and an out-of-range source index (99) both return 2. The streams are
    // reused and their contents are not checked.
    options.templateType = "no_such_template";
    EXPECT_EQ(cli::runCompute((SAMPLES / "sample-distance-fault.cff").string(), options, out, err), 2);
    options.templateType = "residual_3i0";
    options.sources = {3, 4, 99};
    EXPECT_EQ(cli::runCompute((SAMPLES / "sample-distance-fault.cff").string(), options, out, err), 2);
}

TEST(CliSimulate, WritesARecordingTheReaderOpensAndReportsBadScenarios) {
    std::ostringstream out, err;
    // 100 ms at 1000 Hz yields 101 samples, counting both the 0 ms and 100 ms points.
    ASSERT_EQ(cli::runSimulate("{\"durationMs\": 100, \"sampleRateHz\": 1000}", std::nullopt, out, err), 0) << err.str();
    const auto rec = comtrade::parseCFFFile(out.str());
    EXPECT_EQ(rec.samples.size(), 101u);
    EXPECT_EQ(rec.metadata.effectiveSampleRate, 1000);

    std::ostringstream none, message;
    // A negative fault distance is refused with exit 1 and an error naming the field. An
    // unreadable scenario argument also returns 1.
    EXPECT_EQ(cli::runSimulate("{\"fault\": {\"distanceKm\": -5}}", std::nullopt, none, message), 1);
    EXPECT_NE(message.str().find("distanceKm"), std::string::npos) << message.str();
    EXPECT_EQ(cli::runSimulate("no-such-scenario.json", std::nullopt, none, message), 1);
}

TEST(Samples, EachSampleOpensWithItsChannels) {
    // Every sample must open without warnings, with at least six analog channels, exactly three
    // digital channels and a station name.
    for (const char* name : {"sample-feeder-fault.cff", "sample-transformer-fault.cff", "sample-distance-fault.cff"}) {
        std::vector<std::string> warnings;
        const auto rec = cli::openRecording((SAMPLES / name).string(), warnings);
        EXPECT_GE(rec.analogChannels.size(), 6u) << name;
        EXPECT_EQ(rec.digitalChannels.size(), 3u) << name;
        EXPECT_FALSE(rec.metadata.stationName.empty()) << name;
        EXPECT_TRUE(warnings.empty()) << name;
    }
}

TEST(CliAnalyze, FaultSectionsOfTheSamples) {
    struct Case {
        const char* file;
        const char* faultType;
    };
    for (const Case& c : {Case{"sample-distance-fault.cff", "SLG-A"}, Case{"sample-transformer-fault.cff", "3-Phase"}}) {
        const auto d = analyze(SAMPLES / c.file, {});
        EXPECT_EQ(d["faultType"], c.faultType) << c.file;
        const double inception = d["faultTiming"]["inceptionMs"];
        const double clearance = d["faultTiming"]["clearanceMs"];
        EXPECT_GT(clearance, inception) << c.file;
        // The recorder's pickup follows the detected inception.
        EXPECT_GT(d["digitalEvents"][0]["timeMs"].get<double>(), inception) << c.file;
        EXPECT_TRUE(d["channelEvents"].is_array()) << c.file;
    }
    cli::AnalyzeOptions bad;
    // Thresholds must be a JSON object; an array is refused with exit 1 and a fixed message.
    bad.thresholdsJson = "[1]";
    std::ostringstream out, err;
    EXPECT_EQ(cli::runAnalyze((SAMPLES / "sample-distance-fault.cff").string(), bad, out, err), 1);
    EXPECT_EQ(err.str(), "--thresholds needs a JSON object.\n");
}

TEST(CliAnalyze, ProtectionSectionsOnRequest) {
    cli::AnalyzeOptions options;
    // Without the protection option, the distance section is absent.
    EXPECT_FALSE(analyze(SAMPLES / "sample-distance-fault.cff", options).contains("distance"));
    options.protection = true;
    // The sample's line: 100 km of 0.03 + j0.35 ohm/km (zero sequence 0.10 + j1.10), a fault at 62 km.
    options.lineJson = R"({"z1Mag": 35.128, "z1Angle": 85.1, "z0Mag": 110.45, "z0Angle": 84.8,
                          "lineLength": 100, "z1Reference": "primary"})";
    const auto d = analyze(SAMPLES / "sample-distance-fault.cff", options);
    for (const char* key : {"distance", "faultLocation", "differential", "directional", "overcurrent"})
        EXPECT_TRUE(d.contains(key)) << key;
    EXPECT_EQ(d["distance"]["faultedLoop"], "AG");
    EXPECT_EQ(d["faultLocation"]["loop"], "AG");
    EXPECT_EQ(d["directional"]["phaseWindow"]["direction"], "FORWARD");
    EXPECT_EQ(d["directional"]["earthWindow"]["direction"], "FORWARD");
    // Stage settings are primary amperes: the secondary recording is shown in
    // primary (CT 1200/1), so the faulted phase picks up its instantaneous stage.
    const auto& phaseA = d["overcurrent"]["phases"][0];
    EXPECT_GT(phaseA["faultCurrentRMS"].get<double>(), 1000.0);
    EXPECT_EQ(phaseA["fastestStageIdx"], 1);
    for (const auto& algorithm : d["faultLocation"]["algorithms"]) {
        if (algorithm["id"] == "takagi") {
            EXPECT_NEAR(algorithm["summary"]["medianDistance"].get<double>(), 62.0, 2.0);
            // The stretch to patrol with the line data known to ±5 % (Z1) and ±15 % (Z0).
            const auto& range = algorithm["patrolRange"];
            EXPECT_LT(range["low"].get<double>(), 60.0);
            EXPECT_GT(range["high"].get<double>(), 64.0);
            // rfind with position 0 checks that the text starts with the prefix.
            EXPECT_EQ(range["text"].get<std::string>().rfind("patrol range ", 0), 0u);
        }
    }

    // The misspelled key is refused rather than ignored, with exit 1 and a message starting
    // "--line: ".
    options.lineJson = R"({"lineLenght": 100})";
    std::ostringstream out, err;
    EXPECT_EQ(cli::runAnalyze((SAMPLES / "sample-distance-fault.cff").string(), options, out, err), 1);
    EXPECT_EQ(err.str().rfind("--line: ", 0), 0u) << err.str();
    // A tolerance of 150 lies outside 0 to 100 and is refused with an exact message.
    options.lineJson = R"({"z0TolerancePercent": 150})";
    std::ostringstream out2, err2;
    EXPECT_EQ(cli::runAnalyze((SAMPLES / "sample-distance-fault.cff").string(), options, out2, err2), 1);
    EXPECT_EQ(err2.str(), "--line: 'z0TolerancePercent' must lie between 0 and 100\n");
}

// Overcurrent stages from inline JSON or a file, read as the viewer reads its
// overcurrent tab's settings: one IEC standard-inverse stage gives the
// formula's time at the fault current; bad stages are refused with their place.
TEST(CliAnalyze, OvercurrentStagesFromJson) {
    // One standard-inverse phase stage (pickup 400 A, TMS 0.1) is passed once as inline JSON and
    // once as a file holding the same text.
    const std::string stages = R"({"phaseStages": [{"curveType": "SI", "pickupCurrent": 400, "tms": 0.1}],
                                   "efStages": []})";
    const fs::path file = fs::temp_directory_path() / "velmor-overcurrent-stages.json";
    std::ofstream(file) << stages;
    for (const std::string& argument : {stages, file.string()}) {
        cli::AnalyzeOptions options;
        options.protection = true;
        options.overcurrentJson = argument;
        const auto d = analyze(SAMPLES / "sample-distance-fault.cff", options);
        const auto& phaseA = d["overcurrent"]["phases"][0];
        ASSERT_EQ(phaseA["perStage"].size(), 1u) << argument;
        EXPECT_EQ(phaseA["fastestStageIdx"], 0);
        const double m = phaseA["faultCurrentRMS"].get<double>() / 400;
        // IEC standard inverse: t = TMS × 0.14 / (M^0.02 − 1). At M = 5, 5^0.02 ≈ 1.0327, so t ≈
        // 0.014 / 0.0327 ≈ 0.428 s.
        EXPECT_NEAR(phaseA["fastestTimeS"].get<double>(), 0.1 * 0.14 / (std::pow(m, 0.02) - 1), 0.01);
    }
    fs::remove(file);

    struct Bad {
        std::string json, message;
    };
    // Each bad input exits with 1 and writes exactly its message plus a newline. Stage errors name
    // the list and index, such as phaseStages[0].
    for (const Bad& bad :
         {Bad{"[1]", "--overcurrent needs a JSON object."},
          Bad{"/nonexistent/stages.json", "--overcurrent: the file /nonexistent/stages.json could not be read."},
          Bad{R"({"phaseStages": [{"curveType": "XI"}]})", "--overcurrent: phaseStages[0] has the unknown curve \"XI\"."},
          Bad{R"({"efStages": [{"curveType": "SI", "pickupCurrent": 0}]})",
              "--overcurrent: efStages[0] needs a pickupCurrent greater than zero."},
          Bad{R"({"phaseStages": [{"curveType": "VI", "tms": -1}]})",
              "--overcurrent: phaseStages[0] needs a tms greater than zero."}}) {
        cli::AnalyzeOptions options;
        options.protection = true;
        options.overcurrentJson = bad.json;
        std::ostringstream out, err;
        EXPECT_EQ(cli::runAnalyze((SAMPLES / "sample-distance-fault.cff").string(), options, out, err), 1);
        EXPECT_EQ(err.str(), bad.message + "\n");
    }
}

// A secondary recording whose VT and CT ratios differ: the ratios the file
// states reach the distance and fault-location settings, so line data entered
// in secondary ohms places the fault where it is.
TEST(CliAnalyze, RecordingRatiosReachTheLineSettings) {
    // Starts from the distance sample's own scenario and changes only the ratios and noise before
    // simulating it to a file.
    auto scenario = nlohmann::json::parse(std::ifstream(SAMPLES / "sample-distance-fault.json"));
    scenario["measurement"]["ctPrimary"] = 600;
    scenario["measurement"]["vtPrimary"] = 33000 * 4;  // 132 kV / 110 V over 600 / 1 A: Zsec = Zprim / 2
    // Noise is disabled so the located distance depends only on the ratios and line data.
    scenario["measurement"]["noise"]["enabled"] = false;
    const fs::path file = fs::temp_directory_path() / "velmor-ratio-test.cff";
    std::ostringstream simOut, simErr;
    ASSERT_EQ(cli::runSimulate(scenario.dump(), file.string(), simOut, simErr), 0) << simErr.str();

    cli::AnalyzeOptions options;
    options.protection = true;
    // Secondary line data is half the primary values (35.128 / 2 = 17.564, 110.45 / 2 = 55.225)
    // with the angles unchanged, matching Zsec = Zprim / 2.
    options.lineJson = R"({"z1Mag": 17.564, "z1Angle": 85.1, "z0Mag": 55.225, "z0Angle": 84.8,
                          "lineLength": 100, "z1Reference": "secondary"})";
    const auto d = analyze(file, options);
    // The temporary recording is removed as soon as the analysis has read it.
    fs::remove(file);
    EXPECT_DOUBLE_EQ(d["distance"]["ctRatio"].get<double>(), 600.0);
    EXPECT_DOUBLE_EQ(d["distance"]["vtRatio"].get<double>(), 1200.0);
    // The flag makes the test fail when no takagi entry exists, which the loop alone would let
    // pass.
    bool found = false;
    for (const auto& algorithm : d["faultLocation"]["algorithms"]) {
        if (algorithm["id"] != "takagi") continue;
        found = true;
        EXPECT_NEAR(algorithm["summary"]["medianDistance"].get<double>(), 62.0, 2.0);
    }
    EXPECT_TRUE(found);
}
