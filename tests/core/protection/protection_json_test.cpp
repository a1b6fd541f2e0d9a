/*
 * Tests `protectionAnalysisJson`, the settings-JSON reader and a sweep over real recordings.
 * `faultRecording` builds a secondary-side SLG-A fault whose loop voltage matches a 30 % fault
 * exactly, so the distance, fault-location, directional and overcurrent sections can be checked
 * with known numbers. The reader test checks typed errors, nested partial entries, and that a
 * rejected object leaves the settings unchanged. `openRecording` loads .cff files or .cfg/.dat
 * pairs, and the corpus test runs the full JSON analysis on every readable file, with and without
 * a fault window.
 */
#include "core/protection/protection_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

#include "core/comtrade/file_set.h"
#include "core/protection/two_ended_location.h"
#include "core/comtrade/text.h"
#include "support/corpus_files.h"

using namespace velmor::protection;

namespace {
constexpr double PI = std::numbers::pi;

// 110 kV / 1000 A secondary-recorded feeder (VT 110000/110, CT 1000/1): a
// phase-A fault at 100 ms, 30 % along a 10 Ω ∠80° line (primary).
velmor::comtrade::Recording faultRecording() {
    // 800 samples at 0.25 ms cover 0 to 199.75 ms. Phase A faults from 100 ms on.
    velmor::comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    std::vector<std::vector<double>> d(6);
    const std::complex<double> zf = 0.3 * std::polar(10.0, 80 * PI / 180);
    // The fault loop voltage follows the compensated current Ia + k0·(Ia + Ib + Ic).
    const auto k0v = computeK0Factor(10, 80, 30, 75);
    const std::complex<double> k0(k0v.re, k0v.im);
    // The healthy phases carry 300 A lagging by 0.3 rad, while faulted IA is 4000 A at 0°. The
    // residual Ia + Ib + Ic is therefore nonzero.
    const std::complex<double> ia(4000, 0), ib = std::polar(300.0, -2 * PI / 3 - 0.3),
                               ic = std::polar(300.0, 2 * PI / 3 - 0.3);
    // Makes the ground loop's V/(Ia + k0·ΣI) equal to zf, so the expected distance is exactly 0.3.
    const std::complex<double> vFault = zf * (ia + k0 * (ia + ib + ic));
    for (int k = 0; k < 800; ++k) {
        const double ms = k * 0.25;
        rec.samples.timestamps.push_back(ms);
        const bool fault = ms >= 100;
        for (int p = 0; p < 3; ++p) {
            const double w = 2 * PI * 50 * ms / 1000 - 2 * PI / 3 * p;
            const double iPrim = (fault && p == 0) ? 4000 : 300;
            const double iAng = (fault && p == 0) ? 0 : -0.3;
            const double vPrim = (fault && p == 0) ? std::abs(vFault) : 63500;
            const double vAng = (fault && p == 0) ? std::arg(vFault) : 0;
            // Dividing by 1000 is both the VT ratio (110000/110) and the CT ratio (1000/1). Their
            // quotient is 1, so secondary ohms equal primary ohms here.
            d[static_cast<size_t>(p)].push_back(std::sqrt(2.0) * vPrim / 1000 * std::cos(w + vAng));
            d[static_cast<size_t>(p + 3)].push_back(std::sqrt(2.0) * iPrim / 1000 * std::cos(w + iAng));
        }
    }
    const char* names[] = {"VA", "VB", "VC", "IA", "IB", "IC"};
    for (int c = 0; c < 6; ++c) {
        velmor::comtrade::AnalogChannel ch;
        ch.index = c + 1;
        ch.name = names[c];
        ch.unit = c < 3 ? "V" : "A";
        ch.isPrimary = false;
        rec.analogChannels.push_back(ch);
        rec.samples.analog.push_back(d[static_cast<size_t>(c)]);
    }
    return rec;
}
}  // namespace

TEST(ProtectionJsonTest, AnalysisSectionsOfAFaultRecording) {
    const auto rec = faultRecording();
    ProtectionJsonInputs in;
    in.inceptionMs = 100;
    in.clearanceMs = 180;
    in.faultCode = "SLG-A";
    const auto j = protectionAnalysisJson(rec, in);
    std::vector<std::string> keys;
    // The expected key list is not alphabetical, so this pins the order in which the sections are
    // emitted.
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"distance", "faultLocation", "differential", "directional",
                                              "overcurrent"}));
    const auto& dist = j["distance"];
    EXPECT_EQ(dist["mode"], "phase-neutral");
    EXPECT_EQ(dist["faultedLoop"], "AG");
    // 3 sin 80° ≈ 2.954 Ω, the reactance of 30 % of the 10 Ω ∠80° line.
    EXPECT_NEAR(dist["loops"]["AG"]["x"].get<double>(), 3 * std::sin(80 * PI / 180), 1e-3);
    EXPECT_EQ(dist["loops"]["AG"]["zone"], "Z1");

    const auto& fl = j["faultLocation"];
    EXPECT_EQ(fl["loop"], "AG");
    EXPECT_EQ(fl["faultLabel"], "SLG A-G");
    ASSERT_EQ(fl["algorithms"].size(), 7u);
    EXPECT_NEAR(fl["algorithms"][0]["summary"]["medianDistance"].get<double>(), 0.3, 1e-3);
    // Entry 3 needs source impedances, which these inputs do not supply.
    EXPECT_EQ(fl["algorithms"][3]["reason"], "Set source Z below");
    // One line end only: the two-ended entry says what it needs.
    EXPECT_EQ(fl["algorithms"][6]["reason"], velmor::protection::TWO_ENDED_NO_CHANNELS_TEXT);

    EXPECT_EQ(j["differential"]["mode"], "none");
    EXPECT_TRUE(j["directional"]["available"].get<bool>());
    EXPECT_EQ(j["directional"]["phaseAt"]["A"]["direction"].is_string(), true);

    const auto& oc = j["overcurrent"];
    // Inception at 100 ms plus two 20 ms cycles gives 140 ms.
    EXPECT_DOUBLE_EQ(oc["timeMs"].get<double>(), 140);
    ASSERT_EQ(oc["phases"].size(), 3u);
    // Currents are in secondary amperes here: 4 A on phase A, below both pickups.
    EXPECT_NEAR(oc["phases"][0]["faultCurrentRMS"].get<double>(), 4, 0.05);
    EXPECT_EQ(oc["phases"][0]["fastestStageIdx"], -1);
}

TEST(ProtectionJsonTest, LineSettingsReader) {
    FaultLocationSettings s;
    // The nested `zsLocal` gives only `mag`. Its angle is then expected to be 80.
    EXPECT_EQ(applyFaultLocationSettingsJson(nlohmann::json::parse(R"({"lineLength": 42, "lineLengthUnit": "miles",
        "sourceImpedance": {"zsLocal": {"mag": 2}}})"), s), "");
    EXPECT_EQ(s.lineLength, 42);
    EXPECT_EQ(s.lineLengthUnit, "miles");
    ASSERT_TRUE(s.sourceImpedance);
    EXPECT_EQ(s.sourceImpedance->zsLocal.mag, 2);
    EXPECT_EQ(s.sourceImpedance->zsLocal.angle, 80);
    const FaultLocationSettings before = s;
    EXPECT_EQ(applyFaultLocationSettingsJson(nlohmann::json::parse(R"({"z1Mag": "ten"})"), s),
              "'z1Mag' must be a number");
    // The whole object is rejected for the unknown field, so `lineLength` keeps 42 rather than
    // taking the 1 in the same object.
    EXPECT_EQ(applyFaultLocationSettingsJson(nlohmann::json::parse(R"({"lineLength": 1, "bogus": 1})"), s),
              "unknown field 'bogus'");
    EXPECT_EQ(s.lineLength, before.lineLength);  // unchanged on error
    EXPECT_EQ(applyFaultLocationSettingsJson(nlohmann::json::parse(R"({"groundLoopMethod": "x"})"), s),
              "'groundLoopMethod' has an unknown value 'x'");
}

namespace {
namespace fs = std::filesystem;

std::optional<velmor::comtrade::Recording> openRecording(const fs::path& p) {
    using namespace velmor::comtrade;
    try {
        // A .cff holds everything in one file. Otherwise the .cfg is read together with its .dat
        // companion when one is found.
        if (toLowerAscii(p.extension().string()) == ".cff") return parseCFFFile(velmor::test::readFileBytes(p));
        RecordingFileSet set;
        set.cfg = NamedBytes{p.filename().string(), velmor::test::readFileBytes(p)};
        if (const auto dat = velmor::test::findCompanion(p, ".dat"))
            set.dat = NamedBytes{dat->filename().string(), velmor::test::readFileBytes(*dat)};
        return parseRecordingFiles(set);
    } catch (const std::exception&) {
        return std::nullopt;  // parse failures belong to the reader's own tests
    }
}
}  // namespace

// Real recordings (skipped when the corpus is absent): every protection
// analysis runs on every readable recording, with and without a fault window,
// and its JSON form can be written.
TEST(ProtectionJsonTest, EveryReadableCorpusRecording) {
    // Comes from the build. An empty or missing directory skips the test rather than failing it.
    const fs::path corpus = VELMOR_CORPUS_DIR;
    if (corpus.empty() || !fs::exists(corpus)) GTEST_SKIP() << "corpus not present";
    int analysed = 0;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        const auto ext = velmor::comtrade::toLowerAscii(e.path().extension().string());
        if (!e.is_regular_file() || (ext != ".cfg" && ext != ".cff")) continue;
        // Files above 20 MB are skipped to keep the sweep bounded.
        if (fs::file_size(e.path()) > 20'000'000) continue;
        const auto rec = openRecording(e.path());
        if (!rec || rec->samples.timestamps.empty()) continue;
        const auto& t = rec->samples.timestamps;
        // Two runs per file: −1 means no fault window, otherwise inception is at a quarter of the
        // timestamps and clearance at half.
        for (double inception : {-1.0, t[t.size() / 4]}) {
            ProtectionJsonInputs in;
            in.inceptionMs = inception;
            in.clearanceMs = inception < 0 ? -1 : t[t.size() / 2];
            // DLG-BC is forced whatever the recording holds, so the two-phase paths run on every
            // file.
            in.faultCode = inception < 0 ? std::nullopt : std::optional<std::string>("DLG-BC");
            ProtectionJson j;
            ASSERT_NO_THROW(j = protectionAnalysisJson(*rec, in)) << e.path();
            // Dumping proves the result serialises.
            EXPECT_FALSE(j.dump().empty());
        }
        ++analysed;
    }
    // Guards against a corpus where no file was readable.
    EXPECT_GT(analysed, 0);
}
