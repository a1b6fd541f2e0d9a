// The Fault Location tab's read-only line-to-line channel rows and the
// patrol range in its result band.

#include <gtest/gtest.h>

#include "core/viewer/fault_location_view.h"

namespace velmor::viewer {
namespace {

// Builds a channel with only index, name, phase and unit set; every other field keeps its default.
comtrade::AnalogChannel channel(long long index, std::string name, std::string phase,
                                std::string unit) {
    comtrade::AnalogChannel c;
    c.index = index;
    c.name = std::move(name);
    c.phase = std::move(phase);
    c.unit = std::move(unit);
    return c;
}

// VAB as recorded, VCB recorded reversed (so −VBC), VCA missing and derived.
TEST(FaultLocationRows, LineToLineChannelsReadOnly) {
    // Two line-to-line voltages and three phase currents. The expected rows show VCB filling the
    // VBC slot marked "(neg)", and VCA, with no channel, marked "Derived". The number before each
    // colon matches the channel's index field.
    const std::vector<comtrade::AnalogChannel> ll{
        channel(1, "VAB", "", "kV"), channel(2, "VCB", "", "kV"), channel(3, "IA", "A", "A"),
        channel(4, "IB", "B", "A"), channel(5, "IC", "C", "A")};
    const auto rows = faultLocationLineToLineRows(ll);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"VAB", "1: VAB"}, {"VBC", "2: VCB (neg)"}, {"VCA", "Derived"},
        {"IA", "3: IA"},   {"IB", "4: IB"},         {"IC", "5: IC"}};
    EXPECT_EQ(rows, expected);

    // Phase-to-neutral voltages: no read-only rows (the selectors are used).
    const std::vector<comtrade::AnalogChannel> pn{
        channel(1, "VA", "A", "kV"), channel(2, "VB", "B", "kV"), channel(3, "VC", "C", "kV"),
        channel(4, "IA", "A", "A"),  channel(5, "IB", "B", "A"),  channel(6, "IC", "C", "A")};
    // Once the voltages are phase-to-neutral the function yields no rows at all, currents
    // included.
    EXPECT_TRUE(faultLocationLineToLineRows(pn).empty());
}

TEST(FaultLocationRows, BandShowsThePatrolRangeInTheLinesUnit) {
    protection::FaultLocationAnalysis a;
    a.unitLabel = "km";
    a.selectedAlgorithm = "takagi";
    protection::AlgorithmOutcome o;
    o.info = {"takagi", "Takagi", "#3b82f6"};
    o.available = true;
    o.summary.sampleCount = 10;
    o.summary.medianDistance = 40;
    // 38.25 and 41.5 must come out with three decimals, and the unit goes only after the upper
    // bound, as "41.500 km".
    o.patrolRange = protection::PatrolRange{38.25, 41.5};
    a.algorithms.push_back(o);
    protection::FaultLocationSettings settings;
    settings.lineLength = 100;
    auto band = faultLocationBand(a, settings);
    EXPECT_EQ(band.median, "40.000");
    EXPECT_EQ(band.patrol, protection::formatPatrolRange(*o.patrolRange, "km"));
    EXPECT_NE(band.patrol.find("38.250"), std::string::npos);
    EXPECT_NE(band.patrol.find("41.500 km"), std::string::npos);
    // Without a patrol range the band's patrol text falls back to an empty string rather than a
    // placeholder.
    a.algorithms[0].patrolRange.reset();
    EXPECT_EQ(faultLocationBand(a, settings).patrol, "");
}

}  // namespace
}  // namespace velmor::viewer
