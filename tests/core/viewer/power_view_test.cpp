/*
 * Tests the power panel's view model: the table rows and CSV built from VI pairs and a power
 * snapshot, the footer with cursor times and deltas, SI-prefix text, chart lines per scope and
 * metric, cursor button texts, and edits to the pair configuration. Two helpers build inputs:
 * result turns a P and Q into a full PowerResult through the three-phase totals, and pair makes a
 * VI pair whose channel names carry their indices, so a row or CSV line shows which pair it came
 * from.
 */
#include "core/viewer/power_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using namespace velmor::viewer::testing;
using analysis::PowerResult;
using analysis::PowerSnapshot;
using analysis::VIPair;

namespace {

// P and Q go through calculateThreePhaseTotals on a one-phase list, so the power factor is derived
// as the panel sees it: 1000 W and 500 VAr give 0.894.
PowerResult result(double P, double Q) {
    std::vector<std::optional<PowerResult>> one{PowerResult{}};
    one[0]->P = P;
    one[0]->Q = Q;
    return *analysis::calculateThreePhaseTotals(one);
}

// Voltage channel V<v> in kV, current channel I<i> in A, with the last member left empty.
VIPair pair(std::string phase, int v, int i) {
    return {std::move(phase),
            {v, "V" + std::to_string(v), "kV"},
            {i, "I" + std::to_string(i), "A"},
            std::nullopt};
}

}  // namespace

TEST(PowerView, TableRowsShowTheFormattedValuesAndBands) {
    // 63.5 kV with 400 A at -30° gives S = 25.40 MVA, P = 25.4 × cos 30° = 22.00 MW, Q = 12.70
    // MVAr and pf 0.866 lagging; at 10° the pf is 0.985 leading.
    const PowerResult a = analysis::calculatePhasePower({63.5, 0}, "kV", {400, -30}, "A");
    const PowerResult b = analysis::calculatePhasePower({63.5, 0}, "kV", {400, 10}, "A");
    PowerSnapshot s;
    s.perPhase = {a, b, std::nullopt};
    s.total = analysis::calculateThreePhaseTotals(s.perPhase);
    // A 3φ total row comes first, then one row per pair in pair order, matched by position to
    // perPhase; the third pair has no per-phase result, so its cells show dashes and a Plain band.
    const auto rows = powerTableRows({pair("A", 0, 1), pair("B", 2, 3), pair("A", 4, 1)}, s, "IEC");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].label, "3φ");
    EXPECT_EQ(rows[0].color, "#3ecf8e");
    EXPECT_EQ(rows[1].label, "A");
    EXPECT_EQ(rows[1].color, "#D32F2F");
    EXPECT_EQ(rows[2].color, "#1976D2");
    EXPECT_EQ(rows[1].S, "25.40 MVA");
    EXPECT_EQ(rows[1].P, "22.00 MW");
    EXPECT_EQ(rows[1].Q, "12.70 MVAr");
    EXPECT_EQ(rows[1].pf, "0.866 lagging");
    EXPECT_EQ(rows[1].pfBand, PfBand::Amber);
    EXPECT_EQ(rows[1].phi, "30.0°");
    EXPECT_EQ(rows[2].pf, "0.985 leading");
    EXPECT_EQ(rows[2].pfBand, PfBand::Green);
    EXPECT_EQ(rows[2].phi, "-10.0°");
    for (const std::string& cell : {rows[3].P, rows[3].Q, rows[3].S, rows[3].pf, rows[3].phi})
        EXPECT_EQ(cell, "—");
    EXPECT_EQ(rows[3].pfBand, PfBand::Plain);
    // With no pairs and an empty snapshot, the total row still exists, filled with dashes.
    EXPECT_EQ(powerTableRows({}, PowerSnapshot{}, "ANSI")[0].P, "—");

    // Bands: 0.95 and above green, 0.85 up to 0.95 amber, below that red, and a missing pf plain.
    EXPECT_EQ(pfBand(0.95), PfBand::Green);
    EXPECT_EQ(pfBand(0.85), PfBand::Amber);
    EXPECT_EQ(pfBand(0.8499), PfBand::Red);
    EXPECT_EQ(pfBand(std::nullopt), PfBand::Plain);

    // The CSV time is relative to the 20 ms reference: 120 − 20 = 100. P is written in whole
    // watts, 25.4 MVA × cos 30° = 21997045, and a pair without values leaves its number cells
    // empty.
    s.timeMs = 120;
    const std::string csv =
        powerTableCsv({pair("A", 0, 1), pair("B", 2, 3), pair("A", 4, 1)}, s, 20.0);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "Time (ms),100");
    EXPECT_NE(csv.find("\nA,V0,I1,21997045"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\nA,V4,I1,,,,,,\n"), std::string::npos) << csv;
}

// Times in the footer are relative to the 2 ms reference: 12 → 10, 5 → 3, 40 → 38. The delta is
// B−A with both cursors, cursor−A with only A, and absent without A or without a later total.
TEST(PowerView, FooterTimesAndDelta) {
    struct Case {
        std::optional<double> a, b;
        bool totalsAtBoth;
        std::string times, label;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, "cursor 10.0 ms", ""},
        {5.0, std::nullopt, true, "cursor 10.0 ms · A 3.0 ms", "Δ (cursor−A)"},
        {5.0, 40.0, true, "cursor 10.0 ms · A 3.0 ms · B 38.0 ms", "Δ (B−A)"},
        {std::nullopt, 40.0, true, "cursor 10.0 ms · B 38.0 ms", ""},
        {5.0, 40.0, false, "cursor 10.0 ms · A 3.0 ms · B 38.0 ms", ""},
    };
    for (const Case& c : cases) {
        PowerFooterInputs in;
        in.panelTimeMs = 12;
        in.timeReferenceMs = 2;
        in.cursorA = c.a;
        in.cursorB = c.b;
        in.totalAtA = result(1000, 500);
        if (c.totalsAtBoth)
            in.totalLater = result(2500, 200);
        const PowerFooter f = powerFooter(in);
        EXPECT_EQ(f.times, c.times);
        EXPECT_EQ(f.deltaLabel, c.label);
        // A delta label always comes with exactly three deltas: P, Q and PF.
        EXPECT_EQ(f.deltas.size(), c.label.empty() ? 0u : 3u);
    }
    PowerFooterInputs in;
    in.cursorA = 0;
    in.totalAtA = result(1000, 500);
    // ΔQ here is 0.0004 VAr, printed as +0.40 mVAr yet signed Zero, so the sign and the text are
    // judged separately.
    in.totalLater = result(2500, 500.0004);
    const PowerFooter f = powerFooter(in);
    ASSERT_EQ(f.deltas.size(), 3u);
    EXPECT_EQ(f.deltas[0].text, " · ΔP +1.50 kW");
    EXPECT_EQ(f.deltas[0].sign, DeltaSign::Positive);
    EXPECT_EQ(f.deltas[1].text, " · ΔQ +0.40 mVAr");
    EXPECT_EQ(f.deltas[1].sign, DeltaSign::Zero);
    EXPECT_EQ(f.deltas[2].sign, DeltaSign::Positive);  // pf 0.894 → 0.981
    // ΔP = -200 − 1000 = -1200 W prints with a true minus sign. The pf of -200 W and 500 VAr is
    // taken as 200 / 538.5 = 0.371, so ΔPF is 0.371 − 0.894 = −0.523.
    in.totalLater = result(-200, 500);
    const PowerFooter down = powerFooter(in);
    EXPECT_EQ(down.deltas[0].text, " · ΔP −1.20 kW");
    EXPECT_EQ(down.deltas[0].sign, DeltaSign::Negative);
    EXPECT_EQ(down.deltas[1].text, " · ΔQ +0.00 VAr");
    EXPECT_EQ(down.deltas[2].text, " · ΔPF −0.523");
}

TEST(PowerView, SiPrefixHoverFormat) {
    // Hover text keeps three significant digits with an SI prefix, so 999.96e3 rounds up into the
    // next prefix as 1.00M; NaN shows a dash.
    const std::pair<double, const char*> cases[] = {
        {22.0e6, "22.0M"}, {12.7e6, "12.7M"},   {0.866, "866m"},  {1, "1.00"}, {0, "0.00"},
        {-1500, "-1.50k"}, {999.96e3, "1.00M"}, {123456, "123k"}, {NAN, "—"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(formatSiPrefix(v), text) << v;
    // Tick text drops trailing zeros: 2e7 is 20M and 0.5 is 500m.
    EXPECT_EQ(formatSiTick(2e7), "20M");
    EXPECT_EQ(formatSiTick(-2500), "-2.5k");
    EXPECT_EQ(formatSiTick(0), "0");
    EXPECT_EQ(formatSiTick(0.5), "500m");
}

TEST(PowerView, LinesFollowScopeAndMetricsWithGaps) {
    // Three snapshots at 0, 10 and 20 ms carry P 0, 100 and 200 with Q 10; the middle one is
    // cleared to make a gap.
    std::vector<PowerSnapshot> points(3);
    for (size_t i = 0; i < points.size(); ++i) {
        points[i].timeMs = 10.0 * double(i);
        points[i].perPhase = {result(100.0 * double(i), 10), std::nullopt};
        points[i].total = points[i].perPhase[0];
    }
    points[1].perPhase[0].reset();
    points[1].total.reset();
    const std::vector<VIPair> pairs{pair("A", 0, 1), pair("B", 2, 3)};
    analysis::VisibleMetrics visible;  // P and Q
    visible.PF = true;
    // Default metrics are P and Q, and PF is added, so three lines; x is shifted by the 5 ms
    // reference to -5, 5, 15, and the gap becomes NaN with a dash in its hover.
    auto lines = powerLines(points, pairs, "3φ", visible, 5.0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].name, "P 3φ");
    EXPECT_EQ(lines[0].color, "#3ecf8e");
    EXPECT_EQ(lines[0].width, 1.8);
    EXPECT_EQ(lines[2].name, "PF 3φ");
    EXPECT_TRUE(lines[2].rightAxis);
    EXPECT_EQ(lines[2].width, 1.4);
    EXPECT_EQ(lines[0].x, (std::vector<double>{-5, 5, 15}));
    EXPECT_TRUE(std::isnan(lines[0].y[1]));
    EXPECT_EQ(lines[0].y[2], 200);
    EXPECT_EQ(lines[0].hover[2], "15.0 ms · P 200");
    EXPECT_EQ(lines[0].hover[1], "5.0 ms · P —");
    // Phase B: no value anywhere; a scope that is not offered shows 3φ.
    lines = powerLines(points, pairs, "B", {}, std::nullopt);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].name, "Q B");
    EXPECT_TRUE(std::isnan(lines[1].y[2]));
    EXPECT_EQ(powerLines(points, pairs, "C", {}, std::nullopt)[0].name, "P 3φ");
}

TEST(PowerView, CursorButtons) {
    // While placing, the button prompts for a click; a placed cursor shows its time less the
    // reference, 12.34 − 2 = 10.3 ms.
    EXPECT_EQ(cursorButtonText(true, 12.0, std::nullopt), "placing… click chart");
    EXPECT_EQ(cursorButtonText(false, 12.34, 2.0), "10.3 ms");
    EXPECT_EQ(cursorButtonText(false, std::nullopt, std::nullopt), "not placed");
    EXPECT_EQ(cursorButtonTooltip(CursorSlot::A, false, true), "Cursor A placed — click to remove");
    EXPECT_EQ(cursorButtonTooltip(CursorSlot::B, true, false),
              "Click the chart to place cursor B, or click this button to cancel");
    EXPECT_EQ(cursorButtonTooltip(CursorSlot::B, false, false),
              "Click to arm cursor B, then click the chart to place it");
    // A placed cursor is removed whether armed or not; an armed but unplaced one is disarmed;
    // otherwise the press arms it.
    EXPECT_EQ(cursorButtonPress(true, true), CursorPress::Remove);
    EXPECT_EQ(cursorButtonPress(false, true), CursorPress::Remove);
    EXPECT_EQ(cursorButtonPress(true, false), CursorPress::Disarm);
    EXPECT_EQ(cursorButtonPress(false, false), CursorPress::Arm);
}

TEST(PowerView, SettingsTextsAndPairingEdits) {
    const std::vector<comtrade::AnalogChannel> channels{analog("VA", "kV"), analog("IA", "A"),
                                                        analog("VB", "kV"), analog("IB", "A"),
                                                        analog("Freq", "Hz")};
    analysis::LLConfig ll;
    EXPECT_EQ(pairCountText("phase-to-ground", 1, ll), "1 pair");
    EXPECT_EQ(pairCountText("phase-to-ground", 0, ll), "0 pairs");
    ll.vAB = "VAB";
    ll.vBC = "VBC";
    // In line-to-line mode the text counts the named L-L channels: vAB and vBC give 2 of 3.
    EXPECT_EQ(pairCountText("line-to-line", 0, ll), "2 of 3 L-L");
    EXPECT_EQ(llEmptyChoice(ll, 2), "— derive —");
    EXPECT_EQ(llEmptyChoice(ll, 0), "— select —");

    // Voltage choices are the kV channels and current choices the A channels, so Freq is never
    // offered; a custom label for channel 2 changes the label but not the name.
    const auto voltages = powerChannelChoices(channels, {{2, "Bus VB"}}, true);
    ASSERT_EQ(voltages.size(), 2u);
    EXPECT_EQ(voltages[1].label, "Bus VB (kV)");
    EXPECT_EQ(voltages[1].name, "VB");
    EXPECT_EQ(powerChannelChoices(channels, {}, false).size(), 2u);

    // With no saved config, two pairs are formed automatically; any real edit clears autoPairs,
    // while an edit to a missing pair returns the config unchanged.
    auto w = analysis::resolvePowerConfig(std::nullopt, channels);
    ASSERT_TRUE(w.autoPairs);
    ASSERT_EQ(w.lnPairs.size(), 2u);
    auto edited = setPairCurrent(w, 1, channels, 1);
    EXPECT_FALSE(edited.autoPairs);
    EXPECT_EQ(edited.lnPairs[1].current.name, "IA");
    EXPECT_EQ(setPairVoltage(w, 5, channels, 0).autoPairs, true);  // no such pair: unchanged
    edited = addPair(edited, channels);
    ASSERT_EQ(edited.lnPairs.size(), 3u);
    // The added pair takes the next phase, C.
    EXPECT_EQ(edited.lnPairs[2].phase, "C");
    edited = removePair(removePair(removePair(edited, 0), 0), 0);
    EXPECT_TRUE(edited.lnPairs.empty());
    // Saved as an empty list: the next opening takes the automatic pairs again.
    const auto saved = analysis::makePowerConfig(edited, {}, "3φ");
    ASSERT_TRUE(saved.lnPairs);
    EXPECT_TRUE(saved.lnPairs->empty());
    EXPECT_EQ(analysis::resolvePowerConfig(saved, channels).lnPairs.size(), 2u);

    // Slot 5 of the line-to-line channels is iC here.
    edited = setLineToLineChannel(setPowerMode(w, "line-to-line"), 5, "IB");
    EXPECT_EQ(edited.mode, "line-to-line");
    EXPECT_EQ(edited.llConfig.iC, "IB");

    ViewState state;
    // The first set reports PROTECTION_CHANGE; setting the same config again reports NO_CHANGE.
    EXPECT_EQ(setPowerConfig(state, saved), PROTECTION_CHANGE);
    EXPECT_EQ(setPowerConfig(state, saved), NO_CHANGE);
}
