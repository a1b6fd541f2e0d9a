/*
 * Checks chart rows. `buildChartRows` turns a Recording's visible channels and a ViewState into
 * labelled rows. `layoutRows` sizes those rows and sets their vertical domains. `dragRowDivider`
 * changes height multipliers. `getChannelColor` picks channel colours. The helpers build a
 * two-sample recording and a view with every analog channel visible under a given grouping mode.
 */
#include <gtest/gtest.h>

#include "core/viewer/chart_rows.h"

using namespace velmor;
using namespace velmor::viewer;

namespace {

comtrade::AnalogChannel analog(std::string name, std::string unit, std::string phase = "") {
    comtrade::AnalogChannel c;
    c.name = std::move(name);
    c.unit = std::move(unit);
    c.phase = std::move(phase);
    return c;
}

comtrade::Recording recordingOf(std::vector<comtrade::AnalogChannel> channels) {
    comtrade::Recording r;
    r.analogChannels = std::move(channels);
    r.samples.timestamps = {0, 1};
    // Every channel gets the same two samples; only names, units and phases matter here.
    r.samples.analog.assign(r.analogChannels.size(), std::vector<double>{0, 1});
    return r;
}

std::vector<std::string> labels(const std::vector<ChartRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.label);
    return out;
}

ViewState allVisible(const comtrade::Recording& r, std::string groupBy) {
    ViewState s;
    for (int k = 0; k < static_cast<int>(r.analogChannels.size()); ++k)
        s.visibleAnalog.insert(k);
    s.groupBy = std::move(groupBy);
    return s;
}

}  // namespace

TEST(ChartRows, TypeGroupingPutsPhaseSetsFirstAndLeavesLoneChannels) {
    // The kV units still count as voltages. VN is the only channel left out of a phase set.
    const auto rec =
        recordingOf({analog("VN", "V"), analog("IA", "A"), analog("IB", "A"), analog("IC", "A"),
                     analog("VA", "kV"), analog("VB", "kV"), analog("Impedance", "")});
    for (const std::string mode : {"type", "phase"}) {
        const auto rows = buildChartRows(rec, allVisible(rec, mode));
        // "type" and "phase" give the same rows: phase sets first, then the lone VN, then the
        // unitless Impedance.
        EXPECT_EQ(labels(rows), (std::vector<std::string>{"Currents: IA, IB, IC",
                                                          "Voltages: VA, VB", "VN", "Impedance"}))
            << mode;
        EXPECT_EQ(rows[0].keys(), (std::vector<int>{1, 2, 3}));
    }
    // A name starting with U counts as a voltage, and the unit "Amps" marks a current.
    EXPECT_EQ(channelType(analog("Impedance Z1", "")), "other");
    EXPECT_EQ(channelType(analog("U1", "")), "V");
    EXPECT_EQ(channelType(analog("x", "Amps")), "I");
}

TEST(ChartRows, ModesNoneAndCustomWithComputedSignals) {
    auto rec = recordingOf({analog("IA", "A"), analog("IB", "A"), analog("VA", "V")});
    ViewState s = allVisible(rec, "none");
    // IB is hidden, and the computed signal cs2 is hidden as well, so neither shows in any row.
    s.visibleAnalog.erase(1);
    comtrade::ComputedSignal cs;
    cs.id = "cs1";
    cs.name = "I0";
    cs.unit = "A";
    cs.color = "#123456";
    comtrade::ComputedSignal hidden = cs;
    hidden.id = "cs2";
    hidden.visible = false;
    s.computedSignals = {cs, hidden};
    auto rows = buildChartRows(rec, s);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"IA", "VA", "I0"}));
    // The visible computed signal takes key 3, just after the three analog indices.
    EXPECT_EQ(rows[2].keys(), (std::vector<int>{3}));
    EXPECT_EQ(rows[2].color, "#123456");

    s.groupBy = "custom";
    rows = buildChartRows(rec, s);  // no groups: one row per channel, computed together
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"IA", "VA", "Computed"}));

    // "Empty" lists hidden channel 1 and index 7, which does not exist, so it yields no row.
    // "Mine" keeps its listed order, 2 then 0, and adds cs1 as key 3, so no separate Computed row
    // is built.
    s.customGroups = {{"Empty", {1, 7}, std::nullopt},
                      {"Mine", {2, 0}, std::vector<std::string>{"cs1"}}};
    rows = buildChartRows(rec, s);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Mine"}));
    EXPECT_EQ(rows[0].keys(), (std::vector<int>{2, 0, 3}));
}

TEST(ChartRows, HeightsAndDomains) {
    const auto rec = recordingOf({analog("a", ""), analog("b", ""), analog("c", "")});
    ViewState s = allVisible(rec, "none");
    s.channelHeights = {{1, 2.0}};
    auto rows = buildChartRows(rec, s);
    auto layout = layoutRows(rows, false, true);
    // The three rows add up to four units of 91 px (1 + 2 + 1), plus two 34 px spacings, plus 8
    // and 6.
    EXPECT_DOUBLE_EQ(layout.chartHeight, 4 * 91 + 2 * 34 + 8 + 6);
    EXPECT_DOUBLE_EQ(rows[0].domainTop, 1);
    // Row 1 starts one unit and one spacing below the top of the plot area.
    EXPECT_NEAR(rows[1].domainTop, 1 - (91 + 34) / layout.plotAreaHeight, 1e-12);
    EXPECT_NEAR(rows[2].domainBottom, 0, 1e-12);

    // Grouped: the row takes its largest member; unit 182 px; at least 200 px;
    // without the digital panel at least the container.
    const auto rec2 = recordingOf({analog("IA", "A"), analog("IB", "A")});
    ViewState g = allVisible(rec2, "type");
    g.channelHeights = {{0, 0.5}, {1, 0.25}};
    rows = buildChartRows(rec2, g);
    ASSERT_EQ(rows.size(), 1u);
    // The grouped row takes the larger member multiplier, 0.5 over 0.25.
    EXPECT_DOUBLE_EQ(rows[0].multiplier, 0.5);
    // 0.5 × 182 = 91 px is under 200, so the minimum of 200 applies.
    EXPECT_DOUBLE_EQ(layoutRows(rows, true, true).chartHeight, 200);
    // With the third argument false, the 700 px container height wins.
    EXPECT_DOUBLE_EQ(layoutRows(rows, true, false, 700).chartHeight, 700);
}

TEST(ChartRows, DividerDragKeepsPairSumClampsAndRounds) {
    std::vector<ChartRow> rows(2);
    const double chartHeight = 2 * 91 + 34 + 8 + 6;  // one unit is 91 px
    auto changed = dragRowDivider(rows, 0, 91, chartHeight, 6);
    EXPECT_DOUBLE_EQ(changed.at(0), 1.8);
    EXPECT_DOUBLE_EQ(changed.at(1), 0.3);
    // Dragging up by half a unit (45.5 of 91 px) moves 0.5 from row 0 to row 1, so the pair still
    // sums to 2.
    changed = dragRowDivider(rows, 0, -45.5, chartHeight, 6);
    EXPECT_DOUBLE_EQ(changed.at(0), 0.5);
    EXPECT_DOUBLE_EQ(changed.at(1), 1.5);
    // The last divider changes only its row.
    changed = dragRowDivider(rows, 1, 91 * 10, chartHeight, 6);
    // Dragging the last divider returns a change for that row only.
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_DOUBLE_EQ(changed.at(1), 3.8);  // 3.75 rounded to a tenth

    rows[0].channels = {{4, "IA", "", "", false}, {5, "IB", "", "", false}};
    // The row multiplier is copied to each channel key in the row.
    EXPECT_EQ(heightsForKeys(rows, {{0, 1.5}}), (std::map<int, double>{{4, 1.5}, {5, 1.5}}));
    // Split ratios are clamped to the range 0.15 to 0.85.
    EXPECT_DOUBLE_EQ(clampSplitRatio(0.95), 0.85);
    EXPECT_DOUBLE_EQ(clampSplitRatio(0.05), 0.15);
}

TEST(ChartRows, ChannelColours) {
    // The phase field is matched regardless of letter case, and the colour scheme decides phase
    // A's colour.
    EXPECT_EQ(getChannelColor(analog("x", "", "a"), 0, "IEC"), "#D32F2F");
    EXPECT_EQ(getChannelColor(analog("x", "", "A"), 0, "ANSI"), "#000000");
    EXPECT_EQ(getChannelColor(analog("x", "", "N"), 0, "ANSI"), "#388E3C");
    // Phase Z is unknown, so the colour comes from the channel index.
    EXPECT_EQ(getChannelColor(analog("x", "", "Z"), 9, "IEC"), "#3cb44b");
    // Without a phase letter in the field, the phase the name or field names.
    EXPECT_EQ(getChannelColor(analog("IB", "A", ""), 0, "IEC"), "#1976D2");
    EXPECT_EQ(getChannelColor(analog("IC", "A", ""), 1, "IEC"), "#388E3C");
    EXPECT_EQ(getChannelColor(analog("UL1", "kV", ""), 5, "ANSI"), "#000000");
    EXPECT_EQ(getChannelColor(analog("Feeder 3", "A", "L2"), 0, "IEC"), "#1976D2");
    EXPECT_EQ(getChannelColor(analog("IN", "A", ""), 3, "IEC"), "#f58231");
    // An override keyed by the channel index wins over the phase colour.
    EXPECT_EQ(getChannelColor(analog("x", "", "A"), 2, "IEC", {{2, "#abcdef"}}), "#abcdef");
}
