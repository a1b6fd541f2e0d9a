/*
 * Checks the JSON form of the fault analysis: the whole object for a synthetic phase-A-to-ground
 * recording, its null parts when nothing changes, null for an infinite change, and the reading of
 * threshold and fault-identification settings with their error messages. Recordings are built with
 * the shared synthetic signal helpers and copied by hand into a comtrade::Recording, with a
 * nominal frequency of 50 Hz and one TRIP digital input added.
 */
#include <gtest/gtest.h>

#include "core/protection/fault_json.h"
#include "fault_test_signals.h"

namespace velmor::protection {
namespace {

using namespace test;

// Phase A faults from 100 ms to 180 ms: its voltage falls to 30% and its current goes from 200 A
// at −20° to 2000 A at −80°, while the other phases stay balanced. makeRecording's defaults of 300
// ms at 4 kHz give 1201 samples 0.25 ms apart.
comtrade::Recording slgRecording() {
    const auto vPre = balanced(63.5), iPre = balanced(200, -20);
    PhaseState vF = vPre, iF = iPre;
    vF.a *= 0.3;
    iF.a = polarDeg(2000, -80);
    auto r = makeRecording(vPre, vF, iPre, iF, 100, 180);
    comtrade::Recording rec;
    rec.metadata.nominalFrequency = 50;
    rec.analogChannels = r.channels;
    rec.samples.timestamps = r.t;
    rec.samples.analog = r.analog;
    comtrade::DigitalChannel trip;
    trip.name = "TRIP";
    rec.digitalChannels = {trip};
    std::vector<uint8_t> d(r.t.size(), 0);
    // TRIP goes high at sample 600, which is 600 × 0.25 ms = 150 ms, the time the digital event
    // check below expects.
    for (size_t i = 600; i < d.size(); ++i) d[i] = 1;
    rec.samples.digital = {d};
    return rec;
}

TEST(FaultJson, AnalyzeObject) {
    const auto j = faultAnalysisJson(slgRecording());
    ASSERT_TRUE(j.contains("faultTiming"));
    EXPECT_NEAR(j["faultTiming"]["inceptionMs"].get<double>(), 100, 1);
    // Each of the six analog channels gets an entry in channel order; index 3 is IA, whose first
    // event is numbered 1.
    ASSERT_EQ(j["channelEvents"].size(), 6u);
    EXPECT_EQ(j["channelEvents"][0]["channel"], "VA");
    EXPECT_EQ(j["channelEvents"][3]["events"][0]["eventIndex"], 1);
    ASSERT_EQ(j["digitalEvents"].size(), 1u);
    // TRIP starts low and changes once, so it gives one event, its rise to high at 150 ms.
    EXPECT_EQ(j["digitalEvents"][0]["state"], "high");
    EXPECT_DOUBLE_EQ(j["digitalEvents"][0]["timeMs"].get<double>(), 150);
    EXPECT_EQ(j["faultType"], "SLG-A");
    const auto& c = j["classification"];
    EXPECT_EQ(c["segments"][0]["classification"], "SLG-A");
    // The secondary current sequence comes out null for this single fault, and the evidence's
    // decision trail ends with the same final step that the corpus test requires.
    EXPECT_EQ(c["mode"], "delta-dual");
    EXPECT_TRUE(c["evidence"]["secondaryCurrentSeq"].is_null());
    EXPECT_EQ(c["evidence"]["decisionTrail"].back()["test"], "Classification complete");
    EXPECT_FALSE(c.contains("noFaultEvidence"));
    EXPECT_TRUE(c.contains("cause"));
    // Key order follows the result types.
    EXPECT_EQ(c.begin().key(), "segments");
}

TEST(FaultJson, NoFaultGivesNullClassification) {
    // Keeps the channels and the TRIP input but replaces the samples with pre-fault and fault
    // states that are the same, so timing reports −1 for inception and both classification and
    // fault type are null.
    auto rec = slgRecording();
    const auto r = makeRecording(balanced(63.5), balanced(63.5), balanced(200, -20),
                                 balanced(200, -20), 100, 180);
    rec.samples.analog = r.analog;
    const auto j = faultAnalysisJson(rec);
    EXPECT_EQ(j["faultTiming"]["inceptionMs"], -1);
    EXPECT_TRUE(j["classification"].is_null());
    EXPECT_TRUE(j["faultType"].is_null());
}

TEST(FaultJson, InfiniteChangeIsNull) {
    FaultEvidence ev;
    // The fourth field of the current entry is an infinite change, which is written as JSON null
    // because JSON has no infinity.
    ev.phaseComparison = PhaseComparison{{}, {{"A", 0, 5, std::numeric_limits<double>::infinity()}}};
    const auto j = faultEvidenceJson(ev);
    EXPECT_TRUE(j["phaseComparison"]["currents"][0]["changePct"].is_null());
}

TEST(FaultJson, PartialSettingsAndErrors) {
    FaultDetectionThresholds t;
    // An empty string means success. Fields that are not named keep their earlier values, so
    // unbalanceThreshold keeps 0.1.
    EXPECT_EQ(applyThresholdsJson(nlohmann::json::parse(R"({"groundThreshold": 0.2})"), t), "");
    EXPECT_DOUBLE_EQ(t.groundThreshold, 0.2);
    EXPECT_DOUBLE_EQ(t.unbalanceThreshold, 0.1);
    // One bad field rejects the whole object: groundThreshold stays 0.2 even though the same
    // object sets it to 0.3.
    EXPECT_EQ(applyThresholdsJson(nlohmann::json::parse(R"({"guardCycles": "x", "groundThreshold": 0.3})"), t),
              "guardCycles must be a number");
    EXPECT_DOUBLE_EQ(t.groundThreshold, 0.2);  // unchanged on error
    EXPECT_EQ(applyThresholdsJson(nlohmann::json::array(), t),
              "fault detection thresholds must be a JSON object");

    // A settings record: its analysis.faultDetection group over the defaults.
    const auto settings = nlohmann::json::parse(
        R"({"analysis": {"faultDetection": {"groundThreshold": 0.25, "guardCycles": 3}}})");
    // Only the analysis.faultDetection group is read, on top of the defaults, so guardCycles
    // becomes 3 and unbalanceThreshold keeps its default. An empty object gives the defaults
    // unchanged.
    const FaultDetectionThresholds fromSettings = thresholdsFromSettings(settings);
    EXPECT_DOUBLE_EQ(fromSettings.groundThreshold, 0.25);
    EXPECT_EQ(fromSettings.guardCycles, 3);
    EXPECT_DOUBLE_EQ(fromSettings.unbalanceThreshold,
                     FaultDetectionThresholds{}.unbalanceThreshold);
    EXPECT_DOUBLE_EQ(thresholdsFromSettings(nlohmann::json::object()).groundThreshold,
                     FaultDetectionThresholds{}.groundThreshold);

    FaultIdSettings s;
    // The value and its override flag are both read from one object.
    EXPECT_EQ(applyFaultIdSettingsJson(
                  nlohmann::json::parse(R"({"groundingType": "compensated", "overrides": {"groundingType": true}})"), s),
              "");
    EXPECT_EQ(s.groundingType, "compensated");
    EXPECT_TRUE(s.overrides.groundingType);
    // Only "ABC" and "ACB" are accepted for the phase rotation, and the error names both.
    EXPECT_EQ(applyFaultIdSettingsJson(nlohmann::json::parse(R"({"phaseRotation": "CBA"})"), s),
              "phaseRotation must be one of \"ABC\", \"ACB\"");
    EXPECT_EQ(faultIdSettingsJson(DEFAULT_FAULT_ID_SETTINGS)["channels"]["va"], -1);
}

}  // namespace
}  // namespace velmor::protection
