// The "Directional" tab's logic: the channel line and mode, the analysis
// window and its handles, the verdict card, a decision's figures, the
// residual quantities, display factors reaching the assessment, and the
// stored settings.

#include <gtest/gtest.h>

#include <limits>

#include "core/viewer/directional_view.h"
#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using velmor::viewer::testing::analog;

namespace {

protection::DirectionalDecision decision(std::string direction, double margin, double torque) {
    protection::DirectionalDecision d;
    d.direction = std::move(direction);
    d.marginPercent = margin;
    d.torque = torque;
    d.directionalAngle = 61.26;
    d.rcaDeg = 30;
    d.polariseVoltage = {110.456, -90};
    d.operateCurrent = {4.5, -28.74};
    return d;
}

protection::DirectionalAnalysis withVerdicts(int forward, int reverse, int indeterminate,
                                             double meanMargin) {
    protection::DirectionalAnalysis a;
    a.complete = true;
    std::vector<protection::DirectionPoint> points;
    for (int k = 0; k < forward + reverse + indeterminate; ++k) {
        const char* dir = k < forward             ? "FORWARD"
                          : k < forward + reverse ? "REVERSE"
                                                  : "INDETERMINATE";
        points.push_back({double(k), dir, 40, 1, meanMargin});
    }
    a.phaseWindow = protection::summariseDirection(points, 0, 1e9);
    a.earthWindow = a.phaseWindow;
    return a;
}

}  // namespace

TEST(DirectionalView, ChannelLineModeAndOverride) {
    auto rec = viewer::testing::faultRecording();
    auto channels = protection::directionalChannels(rec.analogChannels, {});
    EXPECT_EQ(directionalChannelLine(channels, rec.analogChannels),
              "V = VA, VB, VC / I = IA, IB, IC");
    protection::DirectionalSettings settings;
    EXPECT_EQ(directionalMode(settings, channels), "phase");

    rec.analogChannels.push_back(analog("IN", "A"));
    rec.samples.analog.push_back(rec.samples.analog[3]);
    channels = protection::directionalChannels(rec.analogChannels, {});
    EXPECT_EQ(directionalChannelLine(channels, rec.analogChannels),
              "V = VA, VB, VC / I = IA, IB, IC / I₀ = IN (CBCT)");
    EXPECT_EQ(directionalMode(settings, channels), "earth");
    settings.mode = "phase";
    EXPECT_EQ(directionalMode(settings, channels), "phase");

    // An override with a missing phase: no line, the six are incomplete.
    channels = protection::directionalChannels(rec.analogChannels, {0, 1, 2, 3, 4, -1});
    EXPECT_FALSE(channels.autoDetected);
    EXPECT_FALSE(channels.complete());
    EXPECT_EQ(directionalChannelLine(channels, rec.analogChannels), "");
    // Positions beyond the recording name nothing.
    channels = protection::directionalChannels(rec.analogChannels, {0, 1, 2, 3, 4, 99});
    EXPECT_EQ(channels.phases[5], -1);

    comtrade::AnalogChannel ch = analog("IA", "A");
    ch.phase = "A";
    EXPECT_EQ(directionalChannelOption(ch), "IA (A, A)");
    EXPECT_EQ(directionalChannelOption(analog("VN", "V")), "VN (V)");
}

TEST(DirectionalView, WindowAndHandles) {
    const std::pair<double, double> bounds{0, 400};
    EXPECT_EQ(initialDirectionalWindow({100, 180}, bounds), std::pair(100.0, 180.0));
    EXPECT_EQ(initialDirectionalWindow({100, -1}, bounds), std::pair(100.0, 400.0));
    EXPECT_EQ(initialDirectionalWindow({-1, -1}, bounds), bounds);
    protection::DirectionalSettings settings;
    settings.window = std::pair{20.0, 30.0};
    EXPECT_EQ(directionalWindow(settings, {100, 180}, bounds), std::pair(20.0, 30.0));

    struct Case {
        bool start;
        double to;
        std::pair<double, double> expected;
    };
    const std::pair<double, double> w{100, 180};
    for (const Case& c : {Case{true, 123.456, {123.46, 180}},  // rounded to 0.01 ms
                          Case{true, -50, {0, 180}},           // kept inside the recording
                          Case{true, 500, {178, 180}},         // never past the end (0.5 % gap)
                          Case{false, 20, {100, 102}},         // never before the start
                          Case{false, 900, {100, 400}}}) {
        const auto got = dragWindowHandle(w, bounds, c.start, c.to);
        EXPECT_DOUBLE_EQ(got.first, c.expected.first) << c.to;
        EXPECT_DOUBLE_EQ(got.second, c.expected.second) << c.to;
    }
    EXPECT_EQ(typedWindowEdge(w, true, 150), std::optional(std::pair(150.0, 180.0)));
    EXPECT_FALSE(typedWindowEdge(w, true, 180));
    EXPECT_FALSE(typedWindowEdge(w, false, 90));
    EXPECT_FALSE(typedWindowEdge(w, false, std::numeric_limits<double>::quiet_NaN()));
    const auto narrow = windowBarFractions({200, 200.1}, bounds);
    EXPECT_NEAR(narrow.second - narrow.first, 0.005, 1e-12);
}

TEST(DirectionalView, VerdictCards) {
    protection::DirectionalSettings settings;
    // 8 of 10 forward with a good margin: a green FORWARD card.
    auto a = withVerdicts(8, 1, 1, 50);
    auto card = verdictCard(a, false, settings);
    EXPECT_FALSE(card.empty);
    EXPECT_EQ(card.heading, "FORWARD");
    EXPECT_EQ(card.icon, "↗");
    EXPECT_EQ(card.color, "#22c55e");
    EXPECT_EQ(card.percent, "80% of cycles");
    EXPECT_EQ(card.counts, "8 forward · 1 reverse · 1 low confidence");
    EXPECT_EQ(card.rcaLine, "90°-30° (30° RCA)");
    EXPECT_TRUE(card.note.empty());

    // A 60 % share with a mean margin of 19 %: low confidence, amber.
    a = withVerdicts(6, 4, 0, 19);
    card = verdictCard(a, false, settings);
    EXPECT_EQ(card.heading, "LOW CONFIDENCE");
    EXPECT_EQ(card.icon, "⚠");
    EXPECT_EQ(card.color, "#f59e0b");
    EXPECT_EQ(card.note, DIRECTIONAL_UNCERTAIN_TEXT);

    // Earth mode with an inferred earthing type.
    a = withVerdicts(0, 9, 1, 70);
    a.earthRcaDeg = -45;
    a.earthPreset = "solidly_earthed_dist";
    protection::EarthingInference e;
    e.earthingType = "solidly_earthed";
    e.confidence = "MODERATE";
    a.earthing = e;
    card = verdictCard(a, true, settings);
    EXPECT_EQ(card.heading, "REVERSE");
    EXPECT_EQ(card.icon, "↙");
    EXPECT_EQ(card.rcaLine, "solidly earthed (-45° RCA)");
    EXPECT_EQ(card.autoTag, "· auto-detected");
    EXPECT_EQ(card.confidenceTag, "MODERATE");
    // A preset the user picked is named by its label, without the tags.
    a.earthAuto = false;
    a.earthPreset = "petersen_coil";
    a.earthRcaDeg = 0;
    card = verdictCard(a, true, settings);
    EXPECT_EQ(card.rcaLine, "Petersen Coil / Wattmetric (0°) (0° RCA)");
    EXPECT_TRUE(card.autoTag.empty() && card.confidenceTag.empty());

    // No point in the window.
    card = verdictCard(protection::DirectionalAnalysis{}, true, settings);
    EXPECT_TRUE(card.empty);
    EXPECT_EQ(card.message, DIRECTIONAL_EMPTY_WINDOW_TEXT);
}

TEST(DirectionalView, DecisionFiguresAndResidualRows) {
    struct Case {
        const char* direction;
        double margin, torque;
        const char* badge;
        const char* torqueText;
        const char* marginColor;
    };
    for (const Case& c :
         {Case{"FORWARD", 66.67, 1234.5, "FORWARD (67%)", "+1.2 kVA", "#22c55e"},
          Case{"REVERSE", 45, -12.345, "REVERSE (45%)", "-12.3 VA", "#eab308"},
          Case{"INDETERMINATE", 16.7, -2000, "LOW CONFIDENCE (17%)", "-2.0 kVA", "#ef4444"}}) {
        const auto f = decisionFigures(decision(c.direction, c.margin, c.torque));
        EXPECT_EQ(f.badge, c.badge);
        EXPECT_EQ(f.torque, c.torqueText);
        EXPECT_EQ(f.marginColor, c.marginColor);
        EXPECT_EQ(f.torqueColor, c.torque >= 0 ? "#22c55e" : "#f59e0b");
    }
    const auto f = decisionFigures(decision("FORWARD", 50, 1));
    EXPECT_EQ(f.angle, "61.3°");
    EXPECT_EQ(f.rca, "30°");
    EXPECT_EQ(f.vPol, "110.46 ∠-90.0°");
    EXPECT_EQ(f.iOp, "4.50 ∠-28.7°");

    protection::ResidualQuantities q;
    q.residualVoltage = {30, 10};
    q.residualCurrent = {3, -70};
    q.zeroSeqImpedance = {std::numeric_limits<double>::infinity(), 0,
                          std::numeric_limits<double>::infinity(), 0};
    q.zeroSeqActivePower = -5.5;
    q.zeroSeqReactivePower = 2;
    auto rows = residualRows(q);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].first, "3V₀:");
    EXPECT_EQ(rows[0].second, "30.000 V ∠10.0°");
    EXPECT_EQ(rows[2].second, "∞");
    // Polarised with −3V₀: P₀ flowing back to the busbar (negative) is forward.
    EXPECT_EQ(rows[4].second, "-5.500 W (→ Forward)");
    EXPECT_EQ(rows[5].second, "2.000 VAr");
    q.zeroSeqImpedance = {10, -80, 1.736, -9.848};
    q.zeroSeqActivePower = 1;
    rows = residualRows(q);
    EXPECT_EQ(rows[2].second, "10.000 Ω ∠-80.0°");
    EXPECT_EQ(rows[3].second, "1.736 - j9.848 Ω");
    EXPECT_EQ(rows[4].second, "1.000 W (→ Reverse)");
}

// The card's torque and the residual P₀ are different quantities: with the
// RCA at 0 the torque of −3V₀ against 3I₀ is −9 × P₀ (V₀·I₀ into the line).
// Both are written in W / VA from the channels' own units (kV here), and in
// the product of the units when those are not volts and amperes.
TEST(DirectionalView, TorqueAndZeroSequencePowerInTheChannelsUnits) {
    const auto q = protection::computeResidualQuantities({30, 0}, {0, 0}, {0, 0}, {3, -120}, {0, 0},
                                                         {0, 0}, std::nullopt, 0, false);
    const DirectionalUnits kv{"kV", "A"};
    EXPECT_EQ(q.decision.direction, "FORWARD");
    EXPECT_EQ(decisionFigures(q.decision, kv).torque, "+45.0 kVA");
    const auto rows = residualRows(q, kv);
    EXPECT_EQ(rows[0].second, "30.000 kV ∠0.0°");
    EXPECT_EQ(rows[2].second, "10000.000 Ω ∠120.0°");
    EXPECT_EQ(rows[4].second, "-5000.000 W (→ Forward)");
    EXPECT_EQ(rows[5].second, "8660.000 VAr");  // Q₀ kept to 3 decimals of kV·A
    const DirectionalUnits pu{"pu", "pu"};
    EXPECT_EQ(decisionFigures(q.decision, pu).torque, "+45.0 pu·pu");
    EXPECT_EQ(residualRows(q, pu)[4].second, "-5.000 pu·pu (→ Forward)");
    EXPECT_EQ(residualRows(q, pu)[2].second, "10.000 pu/pu ∠120.0°");
}

// The assessment reads samples through the display factors: inverting the
// three currents turns a forward three-phase fault around.
TEST(DirectionalView, DisplayFactorsReachTheAssessment) {
    const auto rec = viewer::testing::faultRecording();
    protection::DirectionalSettings settings;
    const auto channels = protection::directionalChannels(rec.analogChannels, {});
    const auto window = directionalWindow(settings, {100, 200}, {0, 400});
    auto in = directionalInputs(settings, channels, window, 150.0, {});
    const auto forward = protection::analyzeDirectional(rec, {}, in);
    ASSERT_TRUE(forward.complete && forward.phaseAt);
    EXPECT_EQ(forward.phaseWindow.direction, "FORWARD");
    EXPECT_EQ(forward.phaseAt->overall, "FORWARD");
    in = directionalInputs(settings, channels, window, 150.0, {{3, -1}, {4, -1}, {5, -1}});
    const auto reverse = protection::analyzeDirectional(rec, {}, in);
    EXPECT_EQ(reverse.phaseWindow.direction, "REVERSE");
    EXPECT_EQ(reverse.phaseAt->overall, "REVERSE");
    // A custom phase RCA reaches every decision.
    settings.phasePreset = "custom";
    settings.phaseCustomRca = -60;
    in = directionalInputs(settings, channels, window, 150.0, {});
    EXPECT_DOUBLE_EQ(protection::analyzeDirectional(rec, {}, in).phaseAt->a.rcaDeg, -60);
    // Without the six channels nothing is decided, and nothing fails.
    in.channels = protection::directionalChannels(rec.analogChannels, {0, 1, -1, 3, 4, 5});
    const auto partial = protection::analyzeDirectional(rec, {}, in);
    EXPECT_FALSE(partial.complete);
    EXPECT_FALSE(partial.phaseAt || partial.earthAt || partial.residualAt);
}

TEST(DirectionalView, SettingsJson) {
    protection::DirectionalSettings s;
    s.mode = "earth";
    s.phasePreset = "90-45";
    s.earthPreset = "insulated";
    s.negativeSequence = true;
    s.channelOverride = {5, 4, 3, 2, 1, 0};
    s.window = std::pair{1.5, 9.25};
    protection::DirectionalSettings back;
    readDirectionalSettings(nlohmann::json::parse(directionalSettingsToJson(s).dump()), back);
    EXPECT_EQ(back, s);

    // Damaged members keep the value they had.
    protection::DirectionalSettings kept = s;
    readDirectionalSettings(nlohmann::json::parse(R"({"phasePreset": "bogus", "earthPreset": 3,
        "channelOverride": [1, 2], "window": [9, 2], "negativeSequence": "yes"})"),
                            kept);
    EXPECT_EQ(kept.phasePreset, "90-30");
    EXPECT_EQ(kept.earthPreset, std::optional<std::string>("insulated"));
    EXPECT_EQ(kept.channelOverride, s.channelOverride);
    EXPECT_EQ(kept.window, s.window);
    EXPECT_TRUE(kept.negativeSequence);
    // null returns the earth preset to the inferred one.
    readDirectionalSettings(nlohmann::json::parse(R"({"earthPreset": null})"), kept);
    EXPECT_FALSE(kept.earthPreset);

    ViewState state;
    EXPECT_EQ(setDirectionalSettings(state, s), PROTECTION_CHANGE);
    EXPECT_EQ(setDirectionalSettings(state, s), NO_CHANGE);
}
