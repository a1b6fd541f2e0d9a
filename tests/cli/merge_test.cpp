/*
 * Runs the merge command end to end. Two simulated recordings of one fault, one from each line
 * end, are written as CFF files, and runMerge aligns them, writes one combined file and prints a
 * JSON summary. runAnalyze on that combined file must then locate the fault from both ends. A
 * second test feeds pairs that must be refused. Each refusal must return the expected status,
 * print only to the error stream and leave the existing output file untouched.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/analyze_command.h"
#include "cli/merge_command.h"
#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"

using namespace velmor;
namespace fs = std::filesystem;

namespace {

// Scratch folder named only by the process id, so two Folder objects alive at once would share one
// path; each test here creates exactly one. The destructor removes it with all its contents.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("velmor-merge-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

// Both ends of a BCG fault through 20 ohm at 64 km of a 100 km line, under
// load; the remote recorder started 23.7 ms later, its clock 0.2 ms ahead.
sim::TwoEndedSimulation bothEnds() {
    sim::Scenario s;
    s.stationName = "NORTH";
    s.fault.type = sim::FaultType::BCG;
    s.fault.distanceKm = 64;
    s.fault.resistanceOhm = 20;
    s.fault.inceptionMs = 90;
    s.remote.angleDeg = -20;
    s.durationMs = 300;
    s.sampleRateHz = 4000;
    // Measurement noise is on, so alignment and location are checked within tolerances rather than
    // exactly.
    s.measurement.noise.enabled = true;
    // The remote recorder sees the same fault; its start offset and clock error are what alignment
    // must recover as pair.trueOffsetMs.
    sim::RemoteRecorderSpec remote;
    remote.stationName = "SOUTH";
    remote.startOffsetMs = 23.7;
    remote.clockErrorMs = 0.2;
    return sim::simulateBothEnds(s, remote);
}

// Runs the merge with captured streams so tests can compare stdout and stderr text exactly;
// returns the exit status.
int merge(cli::MergeCommandOptions o, std::string& out, std::string& err) {
    std::ostringstream so, se;
    const int rc = cli::runMerge(o, so, se);
    out = so.str();
    err = se.str();
    return rc;
}

}  // namespace

TEST(CliMerge, MergesBothEndsThenAnalyzeLocatesTheFaultFromBoth) {
    Folder dir;
    const auto pair = bothEnds();
    const auto a = dir.path / "north.cff", b = dir.path / "south.cff",
               merged = dir.path / "merged.cff";
    // Both ends are stored as single-file CFF, the form runMerge reads in these tests.
    std::ofstream(a, std::ios::binary) << comtrade::serializeComtradeAsCFF(pair.local.recording);
    std::ofstream(b, std::ios::binary) << comtrade::serializeComtradeAsCFF(pair.remote.recording);

    // Only first file, second file and output path are set, and with the alignment left at its
    // default the summary reports fault-inception alignment.
    cli::MergeCommandOptions o{a.string(), b.string(), merged.string()};
    std::string out, err;
    ASSERT_EQ(merge(o, out, err), 0) << err;
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["alignment"]["method"], "fault-inception");
    // The recovered offset must lie within 0.25 ms of the simulator's true offset.
    EXPECT_NEAR(j["alignment"]["offsetMs"].get<double>(), pair.trueOffsetMs, 0.25);
    EXPECT_EQ(j["recommendation"]["syncStatus"], "synced");
    EXPECT_LT(j["recommendation"]["estimatedAccuracyMs"].get<double>(), 1);
    // Station names become the channel prefixes, local first; the merged file holds 12 analog
    // channels in all.
    EXPECT_EQ(j["prefixes"], nlohmann::json::array({"NORTH", "SOUTH"}));
    EXPECT_EQ(j["analogChannels"], 12);

    cli::AnalyzeOptions analyze;
    analyze.protection = true;
    // Line data for a 100 km line, the length of the simulated line, so distances come out in km
    // and the fault should read 64.
    analyze.lineJson = R"({"z1Mag": 35.128, "z1Angle": 85.1, "z0Mag": 110.45, "z0Angle": 84.8,
                           "lineLength": 100, "z1Reference": "primary"})";
    std::ostringstream aout, aerr;
    ASSERT_EQ(cli::runAnalyze(merged.string(), analyze, aout, aerr), 0) << aerr.str();
    const auto d = nlohmann::json::parse(aout.str());
    const auto& two = d["faultLocation"]["twoEnded"];
    ASSERT_EQ(two["available"], true) << two.dump();
    EXPECT_EQ(two["local"]["name"], "NORTH");
    // For this BCG fault the two-ended method reports the negative sequence, and both the
    // synchronised (within 1 km) and unsynchronised (within 3 km) medians must land near 64 km.
    EXPECT_EQ(two["sequence"], "negative");
    EXPECT_NEAR(two["synchronised"]["summary"]["medianDistance"].get<double>(), 64, 1.0);
    EXPECT_NEAR(two["unsynchronised"]["summary"]["medianDistance"].get<double>(), 64, 3.0);
}

TEST(CliMerge, RefusedPairsWriteNothing) {
    Folder dir;
    const auto pair = bothEnds();
    const auto a = dir.path / "north.cff", b = dir.path / "south.cff",
               c60 = dir.path / "south60.cff";
    const auto merged = dir.path / "merged.cff";
    std::ofstream(a, std::ios::binary) << comtrade::serializeComtradeAsCFF(pair.local.recording);
    std::ofstream(b, std::ios::binary) << comtrade::serializeComtradeAsCFF(pair.remote.recording);
    // Copy of the remote recording with only the nominal frequency changed, so its refusal can
    // come only from the frequency check.
    auto sixty = pair.remote.recording;
    sixty.metadata.nominalFrequency = 60;
    std::ofstream(c60, std::ios::binary) << comtrade::serializeComtradeAsCFF(sixty);
    // Existing output content; every case must leave it reading exactly keep.
    std::ofstream(merged, std::ios::binary) << "keep";

    struct Case {
        const char* name;
        std::string fileB;
        std::string align;
        std::optional<double> offset;
        int status;
        std::string message;
    };
    // Status 1 means the pair was refused or unreadable, and 2 means a bad combination of options.
    // A manual offset of 5000 ms pushes the 300 ms recordings apart, and passing file a twice
    // gives the same-recording case.
    const Case cases[] = {
        {"frequencies", c60.string(), "", std::nullopt, 1,
         "Cannot merge: different nominal frequencies (50 Hz vs 60 Hz).\n"},
        {"no overlap", b.string(), "manual", 5000, 1,
         "Cannot merge: these recordings do not overlap in time with the selected alignment.\n"},
        {"same recording", a.string(), "timestamp", std::nullopt, 1,
         "These appear to be the same recording. Select two different recordings.\n"},
        {"offset without manual", b.string(), "timestamp", 3, 2,
         "--offset-ms goes with --align manual.\n"},
        {"missing file", (dir.path / "none.cff").string(), "", std::nullopt, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::MergeCommandOptions o{a.string(), c.fileB, merged.string(), c.align, c.offset};
        std::string out, err;
        EXPECT_EQ(merge(o, out, err), c.status);
        // Only the missing-file case has no fixed message, but it too must write something to
        // stderr.
        if (!c.message.empty())
            EXPECT_EQ(err, c.message);
        EXPECT_FALSE(err.empty());
        // A refused merge prints no JSON summary.
        EXPECT_TRUE(out.empty());
        std::ifstream in(merged);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    }
}
