/*
 * Tests the rule-based fault-cause classifier, which turns measured features into a label, display
 * name, confidence, method, fired rules and reasoning text. The lightning waveform rule is gated
 * on samples per cycle, and the timestamp rules need both a date and an hour. Extended rules draw
 * on fault duration, and the grounding label shifts the V0 thresholds. A last test derives the
 * features from phase-comparison rows and a start time.
 */
#include <gtest/gtest.h>

#include "core/protection/fault_cause.h"
#include "core/protection/fault_classification.h"

namespace velmor::protection {
namespace {

CauseFeatures lightningLike() {
    // A FIPA of 20 degrees with a 0.2 pu voltage drop is the pattern the lightning rule is
    // expected to match when sampling is fast enough.
    CauseFeatures f;
    f.fipa = 20;
    f.deltaV = 0.2;
    return f;
}

TEST(FaultCause, LightningNeedsFastSampling) {
    // 1 kHz on 50 Hz = 20 samples per cycle: never lightning.
    const auto slow = classifyFaultCause(lightningLike(), std::nullopt, 50, "", 1000);
    EXPECT_NE(slow.label, "lightning");
    // 3200 Hz on 50 Hz gives 64 samples per cycle, enough to allow the lightning rule.
    const auto fast = classifyFaultCause(lightningLike(), std::nullopt, 50, "", 3200);
    EXPECT_EQ(fast.label, "lightning");
    EXPECT_EQ(fast.displayName, "Lightning");
    EXPECT_EQ(fast.confidence, "high");
    EXPECT_EQ(fast.method, "barrera-waveform");
    EXPECT_EQ(fast.rulesFired, std::vector<std::string>{"barrera-waveform-lightning"});
    EXPECT_EQ(fast.reasoning,
              "Barrera waveform rule matched Lightning: FIPA = 20.000 deg, Delta-V = 0.200 pu.");
    // No frequency: 3200 Hz or no rate at all allows it.
    EXPECT_EQ(classifyFaultCause(lightningLike(), std::nullopt, std::nullopt, "", std::nullopt).label,
              "lightning");
    // Without a frequency, 3000 Hz still blocks the rule while 3200 Hz or no rate at all allows
    // it. The cut-off therefore lies between these rates.
    EXPECT_NE(classifyFaultCause(lightningLike(), std::nullopt, std::nullopt, "", 3000).label,
              "lightning");
}

TEST(FaultCause, TimestampRulesNeedDateAndTime) {
    CauseFeatures f;
    f.vArc = 0.5;
    f.fipa = 90;
    const auto noDate = classifyFaultCause(f, std::nullopt, 50, "", 4000);
    EXPECT_NE(noDate.method, "barrera-timestamp");
    // A date and an hour must both be set before the timestamp-enhanced rules can fire.
    f.date = 180;
    f.time = 13;
    const auto withDate = classifyFaultCause(f, std::nullopt, 50, "", 4000);
    EXPECT_EQ(withDate.method, "barrera-timestamp");
    EXPECT_EQ(withDate.label, "animal-contact");
    EXPECT_EQ(withDate.reasoning,
              "Barrera timestamp-enhanced rule matched Animal Contact: V_arc = 0.500 pu, "
              "FIPA = 90.000 deg, FIPA = 90.000 deg.");
}

TEST(FaultCause, ExtendedCableRulesAndUnknown) {
    CauseFeatures none;
    // The second argument is the fault duration in ms. At 50 Hz a cycle is 1000/50 = 20 ms, and 15
    // ms is under a cycle.
    const auto sub = classifyFaultCause(none, 15, 50, "", 4000);
    EXPECT_EQ(sub.displayName, "Cable Failure");
    EXPECT_EQ(sub.confidence, "moderate");
    EXPECT_EQ(sub.method, "extended");
    EXPECT_EQ(sub.reasoning,
              "Sub-cycle fault duration (15.0 ms < 20.0 ms/cycle) is characteristic of incipient "
              "cable failure.");

    CauseFeatures collapse;
    collapse.deltaV = 0.8;
    collapse.v0 = 0.005;
    collapse.fipa = 120;
    // A 100 ms duration rules out the sub-cycle rule. A deep 0.8 pu drop with near-zero V0 fires
    // only the low-confidence no-V0 cable rule.
    const auto low = classifyFaultCause(collapse, 100, 50, "", 4000);
    EXPECT_EQ(low.confidence, "low");
    EXPECT_EQ(low.rulesFired, std::vector<std::string>{"extended-cable-no-v0"});
    EXPECT_EQ(low.reasoning,
              "Severe voltage collapse (Delta-V = 0.800 pu) with V_0 near zero (possibly "
              "LL-reconstructed or ungrounded system) suggests cable failure.");

    // Empty features and a long duration match no rule, giving label, confidence and method all
    // set to the none values.
    const auto unknown = classifyFaultCause(none, 100, 50, "", 4000);
    EXPECT_EQ(unknown.label, "unknown");
    EXPECT_EQ(unknown.confidence, "none");
    EXPECT_EQ(unknown.method, "none");
    EXPECT_TRUE(unknown.rulesFired.empty());
    EXPECT_EQ(unknown.reasoning,
              "No classification rules matched the observed fault signature. This is expected "
              "for approximately 25% of faults.");
}

TEST(FaultCause, GroundingLabelAdjustsV0Thresholds) {
    CauseFeatures f;
    f.deltaV = 0.3;
    f.v0 = 0.2;  // below 0.242, above 0.242 × 0.5
    f.fipa = 100;
    // Solidly grounded: 0.2 pu is under the 0.242 threshold, so no rule matches. High-impedance
    // grounding halves it to 0.121, which 0.2 exceeds.
    EXPECT_EQ(classifyFaultCause(f, 100, 50, "Solidly Grounded", 4000).label, "unknown");
    const auto hz = classifyFaultCause(f, 100, 50, "High-Impedance Grounded", 4000);
    EXPECT_EQ(hz.label, "cable-failure");
    EXPECT_EQ(hz.rulesFired, std::vector<std::string>{"barrera-waveform-cable"});
    // The short id "high-z" is accepted as well as the full label.
    EXPECT_EQ(classifyFaultCause(f, 100, 50, "high-z", 4000).label, "cable-failure");
    EXPECT_EQ(groundingIdOf("Low-impedance Grounded"), "low-z");
    EXPECT_EQ(groundingIdOf("Compensated or Ungrounded"), "");
}

TEST(FaultCause, FeaturesFromPhaseComparisonRows) {
    FaultEvidence ev;
    PhaseComparison pc;
    pc.voltages = {{"A", 100, 40, -60}, {"B", 100, 105, 5}, {"C", 90, 95, 5}, {"0", 1, 21, 0}};
    pc.currents = {{"A", 10, 510, 0}, {"B", 8, 9, 0}, {"C", 9, 10, 0}, {"0", 0.5, 170.5, 0}};
    ev.phaseComparison = pc;
    // Rows are phase, pre-fault, fault and angle. Normalising by phase A's pre-fault 100 V and 10
    // A gives ΔV = (100 − 40)/100 = 0.6, V0 = 21/100, ΔI = (510 − 10)/10 = 50 and I0 = 170.5/10 =
    // 17.05.
    const auto f = extractCauseFeatures(ev, std::vector<std::vector<double>>{}, {}, 50, {}, {-1, -1, -1},
                                        {-1, -1, -1}, {}, std::nullopt);
    EXPECT_DOUBLE_EQ(*f.deltaV, 0.6);
    EXPECT_DOUBLE_EQ(*f.deltaVn, 0.2);
    EXPECT_DOUBLE_EQ(*f.v0, 0.21);
    EXPECT_DOUBLE_EQ(*f.deltaI, 50);
    EXPECT_DOUBLE_EQ(*f.i0, 17.05);
    // No waveforms are passed, so FIPA cannot be measured and stays unset. A missing start time
    // leaves the date unset.
    EXPECT_FALSE(f.fipa);
    EXPECT_FALSE(f.date);
    // Start dates outside 2000…2050 give no date or hour.
    const auto old = extractCauseFeatures(ev, std::vector<std::vector<double>>{}, {}, 50, {},
                                          {-1, -1, -1}, {-1, -1, -1}, {}, 0.0);
    EXPECT_FALSE(old.date);
    // An offset of 23.5 hours gives hour 23, truncated rather than rounded, and day number 1.
    const auto newYear = extractCauseFeatures(ev, std::vector<std::vector<double>>{}, {}, 50, {},
                                              {-1, -1, -1}, {-1, -1, -1}, {}, 946684800000.0 + 3600000.0 * 23.5);
    EXPECT_EQ(newYear.date, 1);
    EXPECT_EQ(newYear.time, 23);
}

}  // namespace
}  // namespace velmor::protection
