/*
 * Tests for the phasor view helpers: how channels are classed and ordered into rows, how phasors
 * are measured at a cursor instant with display scale factors, and how magnitudes, angles and
 * compare times are formatted. Further tests cover the list and compare tables built from rows and
 * a phasor map, the diagram layout with its current gain, radius, log scale, hidden phasors and
 * shared maxima, label placement by quadrant, and the CSV exports. The helpers below build a
 * synthetic recording of known cosines, so every expected magnitude and angle follows from the
 * chosen peaks.
 */
#include "core/viewer/phasor_view.h"

#include "core/viewer/chart_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using velmor::viewer::testing::analog;
using velmor::viewer::testing::cosine;
using velmor::viewer::testing::makeRecording;

namespace {

// VA 100∠0, VB 100∠−120 (kV peaks), IA 10∠−30, IN 2∠90 (A peaks), a
// frequency channel of no class; 1 kHz for 100 ms.
comtrade::Recording phasorRecording() {
    // 101 samples at 1000 Hz give 0–100 ms; a 50 Hz cycle is therefore 20 samples.
    return makeRecording({analog("VA", "kV"), analog("VB", "kV"), analog("IA", "A"),
                          analog("Freq", "Hz"), analog("IN", "A")},
                         {}, 101, 1000, [](size_t c, double t) {
                             switch (c) {
                                 case 0:
                                     return cosine(t, 100, 0);
                                 case 1:
                                     return cosine(t, 100, -120);
                                 case 2:
                                     return cosine(t, 10, -30);
                                 case 3:
                                     // A constant value with a Hz unit, so the Freq channel gets
                                     // no phasor class.
                                     return 50.0;
                                 default:
                                     return cosine(t, 2, 90);
                             }
                         });
}

// Builds a computed signal with the id "cs_" + name, derived by default from analog channel 0.
comtrade::ComputedSignal computed(std::string name, std::string unit, std::string color,
                                  std::vector<double> data, std::vector<int> sources = {0}) {
    comtrade::ComputedSignal s;
    s.id = "cs_" + name;
    s.templateType = "custom";
    s.name = std::move(name);
    s.unit = std::move(unit);
    s.color = std::move(color);
    s.data = std::move(data);
    s.sourceChannelIndices = std::move(sources);
    return s;
}

// Builds a row directly, without a recording; the group follows the current flag unless one is
// given.
PhasorRow row(std::string key, std::string name, bool current, std::string group = {}) {
    PhasorRow r;
    r.key = std::move(key);
    r.name = name;
    r.displayName = std::move(name);
    r.current = current;
    r.color = "#123456";
    r.dash = current ? "dot" : "";
    r.unit = current ? "A" : "V";
    r.group = group.empty() ? (current ? PHASOR_GROUP_CURRENT : PHASOR_GROUP_VOLTAGE) : group;
    return r;
}

}  // namespace

TEST(PhasorView, ClassesChannelsByUnitThenByName) {
    struct Case {
        const char* name;
        const char* unit;
        PhasorClass expected;
    };
    const Case cases[] = {
        {"VA", "kV", PhasorClass::Voltage},     {"IA", "A", PhasorClass::Current},
        {"Line 1", "kA", PhasorClass::Current}, {"IA", "mV", PhasorClass::Voltage},
        {"U_L1", "", PhasorClass::Voltage},     {"-v-b", "pu", PhasorClass::Voltage},
        {"_I_N", "", PhasorClass::Current},     {"Freq", "Hz", PhasorClass::None},
        {"P", "W", PhasorClass::None},          {"", "", PhasorClass::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phasorClass(c.name, c.unit), c.expected) << c.name << " / " << c.unit;
}

TEST(PhasorView, RowsComeByClassInChannelOrderWithRenamesColoursAndDashes) {
    const auto rec = phasorRecording();
    ViewState state;
    state.channelRenames[2] = "Feeder IA";
    state.channelColorOverrides[1] = "#abcdef";
    state.computedSignals = {computed("I1", "A", "", {}), computed("P", "W", "#111111", {}),
                             computed("V1", "kV", "#00ff00", {})};
    // Freq (a3) and the W-unit computed signal P (c1) have no class and get no row; the remaining
    // computed signals follow all the analog rows and keep their own indices.
    const auto rows = buildPhasorRows(rec, state);
    ASSERT_EQ(rows.size(), 6u);
    const char* keys[] = {"a0", "a1", "a2", "a4", "c0", "c2"};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].key, keys[i]);
    EXPECT_EQ(rows[0].group, "voltage");
    EXPECT_EQ(rows[0].dash, "");
    EXPECT_EQ(rows[0].color, getChannelColor(rec.analogChannels[0], 0, "IEC"));
    EXPECT_EQ(rows[1].color, "#abcdef");
    EXPECT_EQ(rows[2].group, "current");
    EXPECT_EQ(rows[2].dash, "dot");
    EXPECT_EQ(rows[2].name, "IA");
    EXPECT_EQ(rows[2].displayName, "Feeder IA");
    EXPECT_EQ(rows[4].group, "computed");
    EXPECT_EQ(rows[4].dash, "dash");
    EXPECT_TRUE(rows[4].current);
    // A computed signal with no colour of its own is shown in grey #888888 and drawn dashed; its
    // current flag comes from its A unit.
    EXPECT_EQ(rows[4].color, "#888888");
    EXPECT_FALSE(rows[5].current);
    EXPECT_EQ(rows[5].color, "#00ff00");
}

TEST(PhasorView, PhasorsAtAnInstantCarryTheDisplayFactors) {
    const auto rec = phasorRecording();
    ViewState state;
    state.computedSignals = {computed("V2", "kV", "", rec.samples.analog[0], {0})};
    const auto rows = buildPhasorRows(rec, state);
    // Factors are keyed by analog channel index; channel 3 needs none, since it has no row.
    const comtrade::ChannelScaleFactors factors{{0, 1}, {1, 10}, {2, -1}, {4, 1}};
    for (const bool monotonic : {true, false}) {
        // t = 60 ms is exactly three 50 Hz cycles, so every cosine is back at its starting angle,
        // and both monotonic settings must give the same phasors.
        const PhasorMap p = phasorsAt(rec, state.computedSignals, factors, rows, 60, 50, monotonic);
        ASSERT_EQ(p.size(), 5u);
        // The magnitude is RMS: peak / √2.
        EXPECT_NEAR(p.at("a0").magnitude, 100 / std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(p.at("a0").angle, 0, 1e-9);
        // Factor 10 scales only that channel.
        EXPECT_NEAR(p.at("a1").magnitude, 1000 / std::sqrt(2.0), 1e-9);
        EXPECT_NEAR(p.at("a1").angle, -120, 1e-9);
        // Factor −1 turns the phasor by 180°.
        EXPECT_NEAR(p.at("a2").magnitude, 10 / std::sqrt(2.0), 1e-9);
        // −30° turned by 180° gives 150°.
        EXPECT_NEAR(p.at("a2").angle, 150, 1e-9);
        EXPECT_NEAR(p.at("a4").angle, 90, 1e-9);
        // A computed signal takes the factor of its source.
        EXPECT_NEAR(p.at("c0").magnitude, 100 / std::sqrt(2.0), 1e-9);
    }
}

TEST(PhasorView, MissingSamplesLeaveThePhasorOut) {
    auto rec = phasorRecording();
    // Sample 55 lies within the 20-sample cycle that ends at 60 ms, so VA cannot be measured
    // there.
    rec.samples.analog[0][55] = std::numeric_limits<double>::quiet_NaN();
    rec.samples.analog[2].resize(10);  // shorter than the time axis
    const auto rows = buildPhasorRows(rec, {});
    // The display factors are empty here, so every channel uses factor 1.
    const PhasorMap p = phasorsAt(rec, {}, {}, rows, 60, 0, true);  // frequency 0 reads as 50
    EXPECT_FALSE(p.count("a0"));
    EXPECT_TRUE(p.count("a1"));
    EXPECT_TRUE(p.count("a2"));  // read at its own last sample
    EXPECT_TRUE(phasorsAt(rec, {}, {}, rows, std::nan(""), 50, true).empty());
    // No cycle before the instant: unknown, not a measured zero.
    EXPECT_TRUE(phasorsAt(rec, {}, {}, rows, 1, 50, true).empty());
    const auto one = makeRecording({analog("VA", "V")}, {}, 1, 1000,
                                   [](size_t, double) { return 1.0; });
    // A single-sample recording, or an empty one, has no full cycle, so no phasors.
    EXPECT_TRUE(phasorsAt(one, {}, {}, buildPhasorRows(one, {}), 0, 50, true).empty());
    EXPECT_TRUE(phasorsAt(comtrade::Recording{}, {}, {}, rows, 10, 50, true).empty());
}

TEST(PhasorView, MagnitudeAndAngleTexts) {
    struct Case {
        std::optional<double> value;
        const char* unit;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "V", "0 V"},           {63508.53, "V", "63,509 V"}, {1234567.4, "", "1,234,567"},
        {10000, "A", "10,000 A"},    {1234.56, "A", "1234.6 A"},  {12.3456, "kV", "12.35 kV"},
        {0.01234, "kA", "0.012 kA"}, {0.00123, "A", "1.23e-3 A"}, {std::nullopt, "A", "—"},
        {std::nan(""), "A", "—"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPhasorMagnitude(c.value, c.unit), c.expected) << c.expected;
    EXPECT_EQ(formatPhasorAngle(-119.96), "-120.0°");
    EXPECT_EQ(formatPhasorAngle(std::nullopt), "—");
}

TEST(PhasorView, CompareTitlesAndMissingCursorTexts) {
    // Times are given in ms: below 1 ms they are shown in µs, from 1000 ms in seconds, otherwise
    // in ms with two decimals.
    EXPECT_EQ(formatCompareTime(0.25), "250.0 µs");
    EXPECT_EQ(formatCompareTime(-0.5), "-500.0 µs");
    EXPECT_EQ(formatCompareTime(12.3456), "12.35 ms");
    EXPECT_EQ(formatCompareTime(1250), "1.250 s");
    // The optional second argument is subtracted: 14.3456 − 2 = 12.35 ms; without it, the time
    // stands as given.
    EXPECT_EQ(compareTitle("A", 14.3456, 2.0), "Cursor A: 12.35 ms");
    EXPECT_EQ(compareTitle("B", 1.25, std::nullopt), "Cursor B: 1.25 ms");
    EXPECT_EQ(compareMissingText(false, false),
              "Place Cursor A and Cursor B on the waveform to compare phasors.");
    EXPECT_EQ(compareMissingText(false, true), "Place Cursor A on the waveform.");
    EXPECT_EQ(compareMissingText(true, false), "Place Cursor B on the waveform.");
    EXPECT_EQ(compareMissingText(true, true), "");
}

TEST(PhasorView, ListAndCompareTablesGroupRowsUnderHeadings) {
    const std::vector<PhasorRow> rows{row("a0", "VA", false), row("a2", "IA", true),
                                      row("c0", "I1", true, PHASOR_GROUP_COMPUTED)};
    const PhasorMap at{{"a0", {63508.5, 0}}, {"a2", {10000, -30}}};
    // One table section per group, in row order; a row whose key is missing from the map still
    // appears, with dashes.
    const auto list = phasorListTable(rows, at);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].heading, "Voltage");
    EXPECT_EQ(list[0].rows[0].magnitude, "63,509 V");
    EXPECT_EQ(list[0].rows[0].angle, "0.0°");
    EXPECT_EQ(list[1].heading, "Current");
    EXPECT_EQ(list[1].rows[0].angle, "-30.0°");
    EXPECT_EQ(list[2].heading, "Computed");
    EXPECT_EQ(list[2].rows[0].magnitude, "—");

    const PhasorMap atB{{"a2", {500, 170}}};
    const auto compare = phasorCompareTable(rows, at, atB);
    EXPECT_EQ(compare[1].rows[0].magnitude, "10,000 A");
    // The B value of 500 is shown with two decimals, while 10,000 takes the separator form.
    EXPECT_EQ(compare[1].rows[0].magnitudeB, "500.00 A");
    EXPECT_EQ(compare[1].rows[0].angleB, "170.0°");
    EXPECT_EQ(compare[0].rows[0].magnitudeB, "—");
    EXPECT_TRUE(phasorListTable({}, at).empty());
    // The title names the action the click will take: "Hide" while the row is shown, "Show" while
    // it is hidden.
    EXPECT_EQ(phasorToggleTitle(rows[1], false), "Hide IA");
    EXPECT_EQ(phasorToggleTitle(rows[1], true), "Show IA");
}

TEST(PhasorView, LinearScaleDrawsCurrentsAtEightyPercentOfTheLargestVoltage) {
    // 63.5 kV phase voltages and a 10 kA fault current, both in base units.
    const std::vector<PhasorRow> rows{row("v", "VA", false), row("i", "IA", true),
                                      row("small", "IB", true)};
    const PhasorMap p{{"v", {63500, 0}}, {"i", {10000, -80}}, {"small", {1000, 160}}};
    const auto d = layoutPhasorDiagram(rows, p, {}, false);
    // Gain = 0.8 × largest voltage / largest current = 0.8 × 63500 / 10000 = 5.08, so the 10 kA
    // arrow is drawn 50800 long.
    EXPECT_NEAR(d.gain, 5.08, 1e-12);
    EXPECT_EQ(d.caption, "Currents scaled x5.08");
    // The radius leaves 20 % room beyond the largest voltage.
    EXPECT_DOUBLE_EQ(d.radius, 1.2 * 63500);
    ASSERT_EQ(d.arrows.size(), 3u);
    EXPECT_DOUBLE_EQ(d.arrows[0].length, 63500);
    EXPECT_EQ(d.arrows[0].width, 5);
    EXPECT_EQ(d.arrows[0].headSize, 14);
    EXPECT_NEAR(d.arrows[1].length, 0.8 * 63500, 1e-6);
    EXPECT_NEAR(d.arrows[1].x, 0.8 * 63500 * std::cos(-80 * M_PI / 180), 1e-6);
    EXPECT_NEAR(d.arrows[1].y, 0.8 * 63500 * std::sin(-80 * M_PI / 180), 1e-6);
    EXPECT_EQ(d.arrows[1].width, 4);
    EXPECT_EQ(d.arrows[1].headSize, 12);
    EXPECT_TRUE(d.arrows[1].showLabel);
    EXPECT_EQ(d.arrows[1].placement, "bottom right");
    // 1 kA drawn at 5.08 kV: below a quarter of the largest voltage, no label.
    EXPECT_FALSE(d.arrows[2].showLabel);
    EXPECT_EQ(d.arrows[2].placement, "top left");
    // The hover shows the real, unscaled magnitude, not the drawn length.
    EXPECT_EQ(d.arrows[1].hover, (std::vector<std::string>{"IA", "Mag: 10000.00", "Ang: -80.0°"}));
}

TEST(PhasorView, ScaleEdgesLogScaleAndHiddenPhasors) {
    const std::vector<PhasorRow> rows{row("v", "VA", false), row("i", "IA", true),
                                      row("z", "VB", false)};
    // Current only (maxV = 0): currents unscaled, the plot spans ±1.2 × maxI.
    {
        // With no voltage there is nothing to scale against: gain 1 and radius 1.2 × 400 = 480.
        const auto d = layoutPhasorDiagram(rows, {{"i", {400, 10}}}, {}, false);
        EXPECT_EQ(d.gain, 1);
        EXPECT_DOUBLE_EQ(d.radius, 480);
        EXPECT_EQ(d.caption, "");
        ASSERT_EQ(d.arrows.size(), 1u);
        EXPECT_DOUBLE_EQ(d.arrows[0].length, 400);
        EXPECT_FALSE(d.noPhasors);
    }
    // Nothing measurable: radius 10; zero magnitudes are not drawn.
    {
        // A map that holds only a zero magnitude draws no arrows, but it is not reported as "no
        // phasors"; only an empty map is.
        const auto d = layoutPhasorDiagram(rows, {{"z", {0, 0}}}, {}, false);
        EXPECT_DOUBLE_EQ(d.radius, 10);
        EXPECT_TRUE(d.arrows.empty());
        EXPECT_FALSE(d.noPhasors);
        EXPECT_TRUE(layoutPhasorDiagram(rows, {}, {}, false).noPhasors);
    }
    // Hidden phasors are neither drawn nor counted in the scale.
    {
        const PhasorMap p{{"v", {100, 0}}, {"i", {1000, 0}}};
        // With the voltage hidden, the largest visible voltage is 0, so the current is drawn
        // unscaled and the radius is 1.2 × 1000.
        const auto d = layoutPhasorDiagram(rows, p, {"v"}, false);
        EXPECT_EQ(d.gain, 1);
        EXPECT_DOUBLE_EQ(d.radius, 1200);
        ASSERT_EQ(d.arrows.size(), 1u);
        EXPECT_EQ(d.arrows[0].key, "i");
    }
    // Log scale: every length log10(1 + |p|), no current gain.
    {
        const PhasorMap p{{"v", {99, 0}}, {"i", {999, 0}}};
        // log₁₀(1 + 99) = 2 and log₁₀(1 + 999) = 3, giving a radius of 1.2 × 3 = 3.6; with no
        // phasors the log radius falls back to 1.
        const auto d = layoutPhasorDiagram(rows, p, {}, true);
        EXPECT_EQ(d.caption, "Log radial scale: log₁₀(1 + |p|)");
        EXPECT_NEAR(d.radius, 1.2 * 3, 1e-12);
        EXPECT_NEAR(d.arrows[0].length, 2, 1e-12);
        EXPECT_NEAR(d.arrows[1].length, 3, 1e-12);
        EXPECT_TRUE(d.arrows[1].showLabel);
        EXPECT_DOUBLE_EQ(layoutPhasorDiagram(rows, {}, {}, true).radius, 1);
    }
    // A shared scale replaces the visible one.
    {
        const PhasorMap p{{"v", {100, 0}}, {"i", {10, 0}}};
        // The shared maxima (200 V-side, 40 A-side) give a gain of 0.8 × 200 / 40 = 4 and a radius
        // of 1.2 × 200 = 240. Combining maxima takes the larger of each field.
        const auto d = layoutPhasorDiagram(rows, p, {}, false, PhasorMaxima{200, 40});
        EXPECT_DOUBLE_EQ(d.gain, 4);
        EXPECT_DOUBLE_EQ(d.radius, 240);
        EXPECT_EQ(combineMaxima({1, 5}, {3, 2}), (PhasorMaxima{3, 5}));
    }
}

TEST(PhasorView, LabelsSitByQuadrant) {
    // 0° up to just under 90° is top right; 90° moves to top left; ±180° is bottom left; negative
    // angles down to −90° are bottom right; 450° wraps to 90°.
    const std::pair<double, const char*> cases[] = {
        {0, "top right"},      {89.9, "top right"},   {90, "top left"},       {180, "bottom left"},
        {-180, "bottom left"}, {-90, "bottom right"}, {-0.1, "bottom right"}, {450, "top left"},
    };
    for (const auto& [angle, expected] : cases)
        EXPECT_EQ(labelPlacement(angle), expected) << angle;
}

TEST(PhasorView, CsvExports) {
    const std::vector<PhasorRow> rows{row("a0", "VA, bus", false), row("a2", "IA", true)};
    const PhasorMap at{{"a0", {63.5, 0.25}}};
    // The stated time is the cursor minus the offset, 12.5 − 2.5 = 10 ms; a name containing a
    // comma is quoted; a phasor missing from the map leaves its fields empty.
    EXPECT_EQ(phasorListCsv(rows, at, 12.5, 2.5),
              "# t = 10.000 ms\n"
              "Group,Channel,Unit,Magnitude,Angle (deg)\n"
              "Voltage,\"VA, bus\",V,63.5,0.25\n"
              "Current,IA,A,,\n");
    // With no offset, the cursor times are written as given, with two decimals; each side's
    // missing phasor leaves its own two columns empty.
    EXPECT_EQ(phasorCompareCsv(rows, at, {{"a2", {3, -90}}}, 10, 30, std::nullopt),
              "# Cursor A: 10.00 ms\n# Cursor B: 30.00 ms\n"
              "Group,Channel,Unit,Magnitude A,Angle A (deg),Magnitude B,Angle B (deg)\n"
              "Voltage,\"VA, bus\",V,63.5,0.25,,\n"
              "Current,IA,A,,,3,-90\n");
}
