/*
 * Tests recording-wide facts: the duration and effective sample rate derived from time stamps and
 * declared rate segments. It also tests backfilling merge metadata (source names, prefixes and
 * time ranges) from a merged header or a station name, and how a channel name's prefix picks its
 * source and its active time range.
 */
#include "core/comtrade/recording.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmor::comtrade;

TEST(RecordingFacts, DurationAndEffectiveRate) {
    std::vector<double> t;
    // The spacing is about 0.41666 ms; with a declared rate of 0 the rate is 2401 intervals over
    // the duration, 1/0.41666 × 1000 ≈ 2400.04, which rounds to 2400.
    for (int k = 0; k < 2402; ++k) t.push_back(k * 0.41666);
    const double rate = computeEffectiveSampleRate({{0, 2402}}, t);
    EXPECT_EQ(rate, std::floor(2401 / computeDurationMs(t) * 1000 + 0.5));
    // A nonzero declared rate is returned as it stands.
    EXPECT_EQ(computeEffectiveSampleRate({{4800, 2402}}, t), 4800);
    EXPECT_EQ(computeDurationMs({5}), 0);
    // A single sample has duration 0, so only a declared rate can give its rate.
    EXPECT_EQ(computeEffectiveSampleRate({{1200, 1}}, {5}), 1200);
    EXPECT_EQ(computeEffectiveSampleRate({}, {5}), 0);
}

TEST(MergedMetadata, BackfillFromHeader) {
    RecordingMetadata m;
    // The second name contains '|', which becomes '/' on the way back. The ranges are shifted by
    // +20 so the earliest start is 0: (-20, 980) becomes (0, 1000) and (0, 1000) becomes (20,
    // 1020).
    m.headerText = formatMergedHeader({"Sub A", "R1", "Sub|B", "R2", "A", "AB", {-20, 980}, {0, 1000}, "manual"});
    const RecordingMetadata out = backfillMergedMetadata(m, true);
    ASSERT_TRUE(out.isMerged.value_or(false));
    EXPECT_EQ(out.mergeSourceNames, (std::pair<std::string, std::string>{"Sub A", "Sub/B"}));
    EXPECT_EQ(out.mergeSourcePrefixes, (std::pair<std::string, std::string>{"A", "AB"}));
    ASSERT_TRUE(out.mergeSourceRanges.has_value());
    EXPECT_EQ(out.mergeSourceRanges->first.startMs, 0);
    EXPECT_EQ(out.mergeSourceRanges->first.endMs, 1000);
    EXPECT_EQ(out.mergeSourceRanges->second.startMs, 20);
    EXPECT_EQ(out.mergeSourceRanges->second.endMs, 1020);

    // "AB_IA" also starts with "A", so the longest matching prefix decides.
    EXPECT_EQ(getChannelSourceIndex("AB_IA", out), 1);  // the longer prefix wins
    EXPECT_EQ(getChannelSourceIndex("A_IA", out), 0);
    EXPECT_FALSE(getChannelSourceIndex("IA", out).has_value());
    // The range end is inclusive: 1000 is active but 1000.5 is not. "AB_IA" at 10 is before its
    // start of 20. A channel without a prefix is active at any time.
    EXPECT_TRUE(isChannelActiveAt("A_IA", 1000, out));
    EXPECT_FALSE(isChannelActiveAt("A_IA", 1000.5, out));
    EXPECT_FALSE(isChannelActiveAt("AB_IA", 10, out));
    EXPECT_TRUE(isChannelActiveAt("IA", -5, out));

    // Not flagged, or already merged: unchanged.
    EXPECT_FALSE(backfillMergedMetadata(m, false).isMerged.has_value());
    EXPECT_FALSE(getChannelSourceIndex("A_IA", m).has_value());
}

TEST(MergedMetadata, BadRangesLeaveThemUnsetAndStationNameSplits) {
    RecordingMetadata m;
    // A three-number range makes the ranges unset, but the names and prefixes are still read.
    m.headerText = "Merged from: x\nSources: A|B\nPrefixes: P1|P2\nRanges: 0,1,2|0,5\n";
    RecordingMetadata out = backfillMergedMetadata(m, true);
    EXPECT_FALSE(out.mergeSourceRanges.has_value());
    EXPECT_TRUE(out.mergeSourceNames.has_value());
    EXPECT_TRUE(out.mergeSourcePrefixes.has_value());

    RecordingMetadata plain;
    // Without a header, a station name with exactly one " + " splits into the two source names;
    // three parts give none.
    plain.stationName = "North + South";
    out = backfillMergedMetadata(plain, true);
    EXPECT_EQ(out.mergeSourceNames, (std::pair<std::string, std::string>{"North", "South"}));
    plain.stationName = "A + B + C";
    EXPECT_FALSE(backfillMergedMetadata(plain, true).mergeSourceNames.has_value());
}
