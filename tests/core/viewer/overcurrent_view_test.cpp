/*
 * Tests for the overcurrent viewer helpers, which turn a protection evaluation into display text:
 * the footer rows, the operating points plotted on the time-current chart, the trip-time
 * validation row, the checks on typed stage values, the chart ranges, the channel choices and the
 * CSV export. Each test builds OvercurrentSettings, runs the phase and earth-fault stages through
 * the local evaluate helper, and checks the formatted strings and numbers. The last test also
 * checks that storing identical settings twice in a ViewState reports a protection change only the
 * first time.
 */
#include "core/viewer/overcurrent_view.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor;
using namespace velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Evaluates the phase stages on the three phase currents and the earth-fault stages on the single
// residual current; phases keeps one result per element in A, B, C order, and front() takes the
// residual's result.
pr::OvercurrentEvaluation evaluate(const pr::OvercurrentSettings& s, double a, double b, double c,
                                   double residual) {
    pr::OvercurrentEvaluation e;
    e.phases = pr::evaluateStages(s.phaseStages, {{"A", a}, {"B", b}, {"C", c}});
    e.earthFault = pr::evaluateStages(s.efStages, {{"3I0", residual}}).front();
    return e;
}

}  // namespace

// Default stages: 2000 A trips S2 instantaneously, 500 A S1 on its curve,
// 50 A nothing; the earth-fault row names 3I₀ and its own stage labels.
TEST(OvercurrentViewTest, FooterRowsAndOperatingPoints) {
    pr::OvercurrentSettings s;
    // Gives the earth-fault evaluation a stage, so the 3I₀ row and the earth-fault diamond have
    // something to report.
    s.efStages = {pr::NEW_EF_STAGE};
    const auto e = evaluate(s, 2000, 500, 50, 45);

    const auto a = overcurrentFooterRow(e.phases[0], s.phaseStages, false);
    EXPECT_EQ(a.label, "A:");
    EXPECT_EQ(a.current, "2000 A");
    EXPECT_EQ(a.stage, "→ S2");
    // Worked example: 2000 A against S2's Is of 1000 A (see the CSV row below) gives M = 2.00.
    EXPECT_EQ(a.multiple, "(2.00×Is)");
    EXPECT_EQ(a.time, "INST");
    EXPECT_EQ(a.color, "#3b82f6");
    const auto b = overcurrentFooterRow(e.phases[1], s.phaseStages, false);
    EXPECT_EQ(b.stage, "→ S1");
    // 500 A on S1 (Is 100 A, TMS 1) gives M = 5, so the row's time must equal the formatted curve
    // time for M = 5, which is 4.28 s.
    EXPECT_EQ(b.time, overcurrentTimeText(pr::operatingTime(5, "SI", 1)));
    EXPECT_EQ(b.time, "4.28s");
    const auto c = overcurrentFooterRow(e.phases[2], s.phaseStages, false);
    EXPECT_FALSE(c.pickedUp);
    // 50 A is below every pickup (M = 0.5 on S1), so the row has no stage, multiple or time; the
    // small current is shown with one decimal, while 2000 A is shown without one.
    EXPECT_EQ(c.current, "50.0 A");
    EXPECT_EQ(c.time, "—");
    EXPECT_TRUE(c.stage.empty() && c.multiple.empty());
    const auto ef = overcurrentFooterRow(e.earthFault, s.efStages, true);
    EXPECT_EQ(ef.label, "3I₀:");
    EXPECT_EQ(ef.stage, "→ E1");
    // 45 A showing as 1.50×Is means the default earth-fault stage picks up at 30 A.
    EXPECT_EQ(ef.multiple, "(1.50×Is)");

    // Phase view: A and B only (C has no picked-up stage); INST plotted at 1 ms.
    const auto points = overcurrentOperatingPoints(e, s, false, "IEC");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].name, "A: 2000 A → INST");
    // An instantaneous trip has no finite curve time, so its point is drawn at a fixed 1 ms.
    EXPECT_DOUBLE_EQ(points[0].plotTimeS, 0.001);
    EXPECT_EQ(points[0].hover, "<b>Phase A</b><br>I = 2000 A<br>t = INST");
    EXPECT_EQ(points[1].label, "4.28s");
    // EF view: the 3I₀ diamond in its stage's colour.
    const auto earth = overcurrentOperatingPoints(e, s, true, "IEC");
    ASSERT_EQ(earth.size(), 1u);
    EXPECT_TRUE(earth[0].diamond);
    EXPECT_EQ(earth[0].color, "#f97316");
    // rfind at position 0 is only a prefix check; the time text after the arrow is not fixed by
    // this test.
    EXPECT_EQ(earth[0].name.rfind("3I₀: 45.0 A → ", 0), 0u);
}

// The verdicts of the footer's validation row: instantaneous stages pass
// within 80 ms; timed stages within max(10 %, 30 ms).
TEST(OvercurrentViewTest, ValidationRows) {
    // One row per trip: the stage set, the phase-A current, how long after the fault the trip
    // came, and the expected verdict, times and error texts.
    struct Case {
        std::vector<pr::OvercurrentStage> stages;
        double current, tripAfterMs;
        const char* verdict;
        const char* times;
        const char* error;
    };
    // A DT 0.2 s stage gives an expected 0.2 s whatever the current.
    const std::vector<Case> cases{
        {{{"DT", 1000, 0}}, 2000, 45, "PASS", "Actual 45 ms · Expected INST", ""},
        {{{"DT", 1000, 0}}, 2000, 90, "SLOW", "Actual 90 ms · Expected INST", ""},
        {{{"DT", 100, 0.2}}, 500, 250, "SLOW", "Actual 250 ms · Expected 200 ms", "+25%"},
        {{{"DT", 100, 0.2}}, 500, 220, "PASS", "Actual 220 ms · Expected 200 ms", "+10%"},
        {{{"DT", 100, 0.2}}, 500, 150, "FAST", "Actual 150 ms · Expected 200 ms", "-25%"},
    };
    for (const auto& c : cases) {
        // The fault starts at 100 ms and the trip comes tripAfterMs later, so the actual time
        // shown equals tripAfterMs; phases B and C carry no current.
        const auto v = pr::validateTripTime(100, 100 + c.tripAfterMs, c.stages,
                                            {{"A", c.current}, {"B", 0}, {"C", 0}});
        ASSERT_TRUE(v);
        const auto row = overcurrentValidationRow(*v);
        EXPECT_EQ(row.verdict, c.verdict) << c.times;
        EXPECT_EQ(row.times, c.times);
        EXPECT_EQ(row.error, c.error) << c.times;
        EXPECT_EQ(row.operatorText, "S1 on A at " + overcurrentCurrentText(c.current) + " A");
    }
    // A row built from the verdict alone must still get a tint, and SLOW must be tinted
    // differently from PASS.
    EXPECT_NE(overcurrentValidationRow({"SLOW"}).tint, overcurrentValidationRow({"PASS"}).tint);
}

// Typed Is and TMS values: zero, negative or unparsable entries are refused
// with a message; a definite-time delay may be 0 (instantaneous).
TEST(OvercurrentViewTest, TypedStageValues) {
    struct Case {
        const char* field;
        const char* text;
        const char* curve;
        bool accepted;
    };
    // TMS 0 is accepted only on the DT curve, where it means an instantaneous trip; an empty entry
    // is refused like any other unparsable text.
    for (const Case& c : std::vector<Case>{{"Is", "150", "SI", true},
                                           {"Is", "0", "SI", false},
                                           {"Is", "-5", "DT", false},
                                           {"Is", "abc", "SI", false},
                                           {"TMS", "0.1", "SI", true},
                                           {"TMS", "0", "SI", false},
                                           {"TMS", "-1", "IEEE_VI", false},
                                           {"TMS", "0", "DT", true},
                                           {"TMS", "-0.1", "DT", false},
                                           {"TMS", "", "DT", false}}) {
        const auto e = parseStageValue(c.field, c.text, c.curve);
        EXPECT_EQ(e.value.has_value(), c.accepted) << c.field << " " << c.text << " " << c.curve;
        EXPECT_EQ(e.error.empty(), c.accepted) << c.field << " " << c.text;
    }
    // Stored stages that cannot be evaluated as set are named, not silently used.
    EXPECT_EQ(overcurrentStageProblem({"SI", 100, 1}), "");
    EXPECT_EQ(overcurrentStageProblem({"DT", 1000, 0}), "");
    // Each of the next four stages fails for a different reason: zero Is, an inverse curve with
    // TMS 0, a negative definite-time delay and an unknown curve name.
    EXPECT_NE(overcurrentStageProblem({"SI", 0, 1}), "");
    EXPECT_NE(overcurrentStageProblem({"VI", 100, 0}), "");
    EXPECT_NE(overcurrentStageProblem({"DT", 100, -1}), "");
    EXPECT_NE(overcurrentStageProblem({"XX", 100, 1}), "");
}

// The earth-fault view's axis and lines, the channel override's first
// choice and the CSV of the evaluation.
TEST(OvercurrentViewTest, RangesChannelsAndCsv) {
    pr::OvercurrentSettings s;
    // With no evaluation the earth-fault axis falls back to 8–300 A; with the evaluation of
    // 2000/500/50 A the phase axis spans 80–60000 A.
    const auto none = overcurrentTccRange(s, nullptr, true);
    EXPECT_DOUBLE_EQ(none.first, 8);
    EXPECT_DOUBLE_EQ(none.second, 300);
    const auto e = evaluate(s, 2000, 500, 50, 0);
    const auto phase = overcurrentTccRange(s, &e, false);
    EXPECT_DOUBLE_EQ(phase.first, 80);
    EXPECT_DOUBLE_EQ(phase.second, 60000);

    std::vector<comtrade::AnalogChannel> channels(5);
    const char* names[] = {"VA", "IA", "IB", "IC", "IN"};
    for (int i = 0; i < 5; ++i) {
        channels[i].name = names[i];
        channels[i].unit = i == 0 ? "kV" : "A";
    }
    // Each choice's text is "name (unit)", and the current flag follows the channel: the kV
    // channel is not a current, IN in A is.
    const auto choices = overcurrentChannelChoices(channels);
    EXPECT_EQ(choices[1].text, "IA (A)");
    EXPECT_FALSE(choices[0].current);
    EXPECT_TRUE(choices[4].current);
    // Starting from no override, setting slot 2 to channel 4 yields the override {1, 2, 4}.
    const auto o = overcurrentOverrideWith(std::nullopt, channels, 2, 4);
    EXPECT_EQ(o, (pr::OvercurrentChannelOverride{1, 2, 4}));

    const std::string csv = overcurrentCsv(e, s);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "Element,Current (A),Stage,Curve,Is (A),TMS,M,Picked up,Trip time (s)");
    EXPECT_NE(csv.find("A,2000,S2,Definite Time,1000,0,2,yes,0\n"), std::string::npos);
    // A row that does not pick up still lists its stage and M, but its trip-time column is left
    // empty.
    EXPECT_NE(csv.find("C,50,S1,IEC Standard Inverse,100,1,0.5,no,\n"), std::string::npos);

    ViewState state;
    auto changed = s;
    changed.efStages.push_back(pr::NEW_EF_STAGE);
    // The first call stores the extra earth-fault stage and reports a protection change; the
    // second call stores identical settings and reports none.
    EXPECT_EQ(setOvercurrentSettings(state, changed), PROTECTION_CHANGE);
    EXPECT_EQ(setOvercurrentSettings(state, changed), NO_CHANGE);
}
