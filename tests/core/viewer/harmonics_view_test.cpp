/*
 * Tests the harmonics view against a synthetic 50 Hz recording whose spectrum is known exactly.
 * harmonicResults and harmonicResult turn a channel, per-channel display factors, display names
 * and HarmonicInputs into an analysis, metrics and compliance. Those results then feed the metric
 * tiles, detail rows, overview rows, spectrum chart, trend and CSV texts, so each expected string
 * here traces back to the wave amounts. The tests also check that the last-cycle read matches the
 * whole-channel read, and that bad input yields empty results or dashes.
 */
#include "core/viewer/harmonics_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/viewer/chart_rows.h"
#include "core/viewer/viewer_texts.h"
#include "viewer_test_recordings.h"

using namespace velmor;
using namespace velmor::viewer;
using velmor::viewer::testing::analog;
using velmor::viewer::testing::makeRecording;

namespace {

// Cosine at order × 50 Hz with tMs in milliseconds and the phase in degrees; peak is the
// amplitude.
double wave(double tMs, double peak, int order, double phaseDeg) {
    return peak * std::cos(2 * std::numbers::pi * 50 * order * tMs / 1000 +
                           phaseDeg * std::numbers::pi / 180);
}

// VA: 0.5 DC, a 100 kV fundamental, H2 1 %, H3 2 % at 30°, H5 4 %.
// IB: a clean 10 A at −120°. X (kV): a clean 1 kV. 4 kHz for 200 ms.
comtrade::Recording harmonicRecording() {
    // 801 samples at 4 kHz span 0 to 200 ms inclusive in 0.25 ms steps. Channel 0 is VA, 1 is IB
    // and 2 is X.
    return makeRecording({analog("VA", "kV"), analog("IB", "A"), analog("X", "kV")}, {}, 801, 4000,
                         [](size_t c, double t) {
                             if (c == 0)
                                 return 0.5 + wave(t, 100, 1, 0) + wave(t, 1, 2, 0) +
                                        wave(t, 2, 3, 30) + wave(t, 4, 5, 0);
                             if (c == 1)
                                 return wave(t, 10, 1, -120);
                             return wave(t, 1, 1, 0);
                         });
}

// Inputs with just the time and the monotonic flag set; other fields keep their defaults.
HarmonicInputs at(double t, bool monotonic = true) {
    HarmonicInputs in;
    in.timeMs = t;
    in.monotonic = monotonic;
    return in;
}

// RMS of the 100 kV peak fundamental, about 70.711.
const double RMS = 100 / std::sqrt(2.0);

}  // namespace

TEST(HarmonicsView, ResultsCarryTheAnalyticSpectrumAndOnlyTheirOwnFactor) {
    const auto rec = harmonicRecording();
    // Maps channel to display factor: 1 for VA, 10 for IB, −1 for X. Only channel 0 gets a display
    // name.
    const comtrade::ChannelScaleFactors factors{{0, 1}, {1, 10}, {2, -1}};
    const auto results = harmonicResults(rec, factors, {{0, "Bus VA"}}, at(120));
    ASSERT_EQ(results.size(), 3u);
    const auto& va = results[0];
    EXPECT_EQ(va.displayName, "Bus VA");
    EXPECT_EQ(va.channelName, "VA");
    // fundamentalMag is an RMS value, while orders are indexed by harmonic number with orders[0]
    // the DC term.
    EXPECT_NEAR(va.analysis.fundamentalMag, RMS, 1e-9);
    EXPECT_NEAR(va.analysis.orders[0].magnitude, 0.5, 1e-9);
    EXPECT_NEAR(va.analysis.orders[3].percentage, 2, 1e-9);
    EXPECT_NEAR(va.analysis.orders[3].angle, 30, 1e-9);
    EXPECT_NEAR(va.analysis.orders[5].percentage, 4, 1e-9);
    // THD is √(1² + 2² + 4²) = √21 ≈ 4.58 %. K is Σh²·p² over Σp² with p in percent: (10000 + 4 +
    // 36 + 400) / (10000 + 1 + 4 + 16).
    EXPECT_NEAR(va.metrics.thdPercent, std::sqrt(21.0), 1e-9);
    EXPECT_NEAR(va.metrics.kFactor, 10440.0 / 10021.0, 1e-9);
    EXPECT_FALSE(va.compliance.individualResults[3].compliant);  // H5 above 3 %

    // Display factor 10 on the second channel: its magnitudes × 10 only.
    const auto& ib = results[1];
    // 10 A peak × 10 gives a 100 peak and 70.71 RMS. The percentage stays 100 because both terms
    // scale.
    EXPECT_NEAR(ib.analysis.fundamentalMag, 10 * 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(ib.analysis.orders[1].peakMagnitude, 100, 1e-9);
    EXPECT_NEAR(ib.analysis.trueRms, 10 * 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(ib.metrics.fundamentalMag, 10 * 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(ib.metrics.trueRms, 10 * 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(ib.analysis.orders[1].percentage, 100, 1e-9);
    // A negative factor scales by its size; angles stay.
    EXPECT_NEAR(results[2].analysis.fundamentalMag, 1 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(results[2].analysis.orders[1].angle, 0, 1e-9);
}

TEST(HarmonicsView, ReadingOnlyTheLastCycleGivesTheWholeChannelsResults) {
    auto rec = harmonicRecording();
    // A repeated stamp breaks strict monotonicity. The times probe before the start, cycle edges,
    // between samples (99.87, 99.875) and past the end, and both paths must agree bit for bit.
    rec.samples.timestamps[400] = rec.samples.timestamps[399];  // a repeated time stamp
    for (const double t : {-5.0, 0.0, 3.0, 19.9, 20.0, 99.87, 99.875, 100.0, 150.1, 199.9, 250.0}) {
        const auto fast = harmonicResult(rec, 0, {}, {}, at(t, true));
        const auto full = harmonicResult(rec, 0, {}, {}, at(t, false));
        ASSERT_EQ(fast.analysis.orders.size(), full.analysis.orders.size()) << t;
        for (size_t k = 0; k < fast.analysis.orders.size(); ++k) {
            EXPECT_DOUBLE_EQ(fast.analysis.orders[k].magnitude, full.analysis.orders[k].magnitude)
                << t;
            EXPECT_DOUBLE_EQ(fast.analysis.orders[k].angle, full.analysis.orders[k].angle) << t;
        }
        EXPECT_DOUBLE_EQ(fast.metrics.crestFactor, full.metrics.crestFactor) << t;
        EXPECT_DOUBLE_EQ(fast.analysis.trueRms, full.analysis.trueRms) << t;
    }
}

TEST(HarmonicsView, BadInputGivesEmptyResultsAndDashes) {
    auto rec = harmonicRecording();
    // Sample 470 sits at 117.5 ms, inside the cycle ending at 120 ms, so every tile shows a dash.
    rec.samples.analog[0][470] = std::numeric_limits<double>::quiet_NaN();
    const auto nan = harmonicResult(rec, 0, {}, {}, at(120));
    for (const auto& tile : metricTiles(nan))
        EXPECT_EQ(tile.value, "—") << tile.label;
    EXPECT_EQ(harmonicDetailRows(nan)[3].rms, "—");
    // An unknown value is not flagged as failing.
    EXPECT_FALSE(harmonicDetailRows(nan)[5].failing);  // unknown, not failing
    EXPECT_EQ(channelOverviewRows({nan})[0].thd, "—");

    // A single sample, an empty recording, nominal frequency 0, a bad index.
    const auto one =
        makeRecording({analog("VA", "V")}, {}, 1, 1000, [](size_t, double) { return 1.0; });
    // A zero nominal frequency gives no orders.
    HarmonicInputs zero = at(0);
    zero.frequency = 0;
    EXPECT_TRUE(harmonicResult(one, 0, {}, {}, zero).analysis.orders.empty());
    EXPECT_TRUE(harmonicResults(comtrade::Recording{}, {}, {}, at(0)).empty());
    EXPECT_TRUE(harmonicResult(rec, 7, {}, {}, at(10)).analysis.orders.empty());
    // A single-sample recording or a channel index past the end gives an empty trend.
    EXPECT_TRUE(harmonicTrend(one, 0, {}, 0, 25).empty());
    EXPECT_TRUE(harmonicTrend(rec, 9, {}, 50, 25).empty());
}

TEST(HarmonicsView, InitialChannelAndHeaderTime) {
    const auto pick = [](std::vector<std::string> names) {
        std::vector<comtrade::AnalogChannel> channels;
        for (auto& n : names)
            channels.push_back(analog(n, ""));
        return initialHarmonicChannel(channels);
    };
    // These cases pick the phase-A name in any case ("Ia", "Uva") and otherwise fall back to
    // channel 0. No channels gives -1.
    EXPECT_EQ(pick({"Freq", "ib", "Ia"}), 2);
    EXPECT_EQ(pick({"Freq", "Uva"}), 1);
    EXPECT_EQ(pick({"Freq", "IB"}), 0);
    EXPECT_EQ(pick({}), -1);
    // The optional second time is subtracted: 120 − 150 = −30 ms, shown as −0.030 s.
    EXPECT_EQ(harmonicsTimeText(120, std::nullopt), "t = 0.120 s");
    EXPECT_EQ(harmonicsTimeText(120, 150.0), "t = -0.030 s");
}

TEST(HarmonicsView, SpectrumBarsTextsColoursAndLimitLine) {
    const auto rec = harmonicRecording();
    const auto va = harmonicResult(rec, 0, {}, {}, at(120));
    const auto model = spectrumChart(va, "IEC", false);
    // Bars run DC to H25. DC is grey at half opacity, and the fundamental is full opacity in the
    // phase-A colour.
    ASSERT_EQ(model.bars.size(), 26u);
    EXPECT_EQ(model.bars[0].color, "#d1d5db");
    EXPECT_EQ(model.bars[0].opacity, 0.5);
    EXPECT_EQ(model.bars[1].text, "100%");
    EXPECT_EQ(model.bars[1].opacity, 1);
    EXPECT_EQ(model.bars[1].color, "#D32F2F");  // phase A, IEC
    EXPECT_EQ(model.bars[2].text, "1.0%");
    EXPECT_EQ(model.bars[2].opacity, 0.65);
    EXPECT_EQ(model.bars[3].text, "2.0%");
    EXPECT_EQ(model.bars[3].opacity, 0.85);
    EXPECT_EQ(model.bars[3].color, "#D32F2F");
    // H5 at 4 % exceeds its 3 % limit, so it turns red in each theme.
    EXPECT_EQ(model.bars[5].color, "#dc2626");  // H5 fails its 3 % limit
    EXPECT_EQ(spectrumChart(va, "IEC", true).bars[5].color, "#ef4444");
    EXPECT_EQ(spectrumChart(va, "IEC", true).bars[0].color, "#4b5563");
    // The hover shows RMS, so the 2 kV peak of H3 becomes 1.41 kV.
    EXPECT_EQ(model.bars[3].hover, (std::vector<std::string>{"H3", "2.0%", "1.41 kV", "30.0°"}));
    ASSERT_TRUE(model.limit);
    EXPECT_EQ(*model.limit, 3);
    // The limit line spans 1.5 to 25.5, covering the bars from H2 to H25.
    EXPECT_EQ(model.limitFrom, 1.5);
    EXPECT_EQ(model.limitTo, 25.5);
    EXPECT_NEAR(model.yMax, 1.18 * 105, 1e-12);
    EXPECT_EQ(model.ticks,
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 25}));

    // "IB" under IEC and "Ic" under ANSI share one blue. Neutral and unrecognised names get two
    // different greys.
    EXPECT_EQ(harmonicPhaseColor("IB", "IEC"), "#1976D2");
    EXPECT_EQ(harmonicPhaseColor("Ic", "ANSI"), "#1976D2");
    EXPECT_EQ(harmonicPhaseColor("IN", "IEC"), "#757575");
    EXPECT_EQ(harmonicPhaseColor("X", "IEC"), "#9E9E9E");
}

TEST(HarmonicsView, TileBandsAtTheirEdges) {
    // THD bands: below 5 is green, 5 up to 8 amber, 8 and above red. NaN gives Plain.
    EXPECT_EQ(thdBand(4.99), Band::Green);
    EXPECT_EQ(thdBand(5), Band::Amber);
    EXPECT_EQ(thdBand(8), Band::Red);
    EXPECT_EQ(kFactorTileBand(3.9), Band::Green);
    EXPECT_EQ(kFactorTileBand(4), Band::Amber);
    EXPECT_EQ(kFactorTileBand(10), Band::Red);
    EXPECT_EQ(kFactorTableBand(3.9), Band::Plain);
    EXPECT_EQ(kFactorTableBand(9.9), Band::Amber);
    EXPECT_EQ(crestBand(std::sqrt(2.0) + 0.09), Band::Green);
    EXPECT_EQ(crestBand(std::sqrt(2.0) - 0.2), Band::Amber);
    EXPECT_EQ(crestBand(1.8), Band::Red);
    EXPECT_EQ(thdBand(std::nan("")), Band::Plain);

    const auto va = harmonicResult(harmonicRecording(), 0, {}, {}, at(120));
    const auto tiles = metricTiles(va);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[0].label, "THD");
    // √21 ≈ 4.58 shows as "4.6%", and K ≈ 1.042 shows as "1.0".
    EXPECT_EQ(tiles[0].value, "4.6%");
    EXPECT_EQ(tiles[0].band, Band::Green);
    EXPECT_EQ(tiles[1].value, "1.0");
    EXPECT_EQ(tiles[3].label, "Fund.");
    EXPECT_EQ(tiles[3].value, "70.7 kV");
}

TEST(HarmonicsView, HarmonicDetailRows) {
    const auto va = harmonicResult(harmonicRecording(), 0, {}, {}, at(120));
    const auto rows = harmonicDetailRows(va);
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[0].tag, "DC");
    // The DC row has no compliance dot and no limit; the fundamental row shows "---" for its own
    // share.
    EXPECT_EQ(rows[0].rms, "0.500");
    EXPECT_FALSE(rows[0].compliantDot);
    EXPECT_EQ(rows[0].limit, "");
    EXPECT_EQ(rows[1].tag, "F");
    EXPECT_EQ(rows[1].percentFund, "---");
    EXPECT_EQ(rows[1].peak, "100.000");
    EXPECT_EQ(rows[1].rms, "70.711");
    EXPECT_EQ(rows[1].angle, "0.0°");
    EXPECT_TRUE(rows[2].even);
    EXPECT_EQ(rows[3].percentFund, "2.0%");
    EXPECT_EQ(rows[3].compliantDot, true);
    EXPECT_EQ(rows[3].limit, "3.0%");
    EXPECT_FALSE(rows[3].failing);
    EXPECT_EQ(rows[3].angle, "30.0°");
    EXPECT_EQ(rows[5].compliantDot, false);
    EXPECT_TRUE(rows[5].failing);
    // Share of the true RMS: the fundamental over √(0.5² + Σ RMS²).
    const double trueRms = std::sqrt(0.25 + (100 * 100 + 1 + 4 + 16) / 2.0);
    EXPECT_EQ(rows[1].percentRms, fixedText(RMS / trueRms * 100, 1));
}

TEST(HarmonicsView, ChannelOverviewRowsSortByChannel) {
    auto results = harmonicResults(harmonicRecording(), {{1, 10}}, {}, at(120));
    // After the swap VA is last, yet the rows come back sorted by channel with VA first.
    std::swap(results[0], results[2]);
    const auto rows = channelOverviewRows(results);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].channel, "VA");
    EXPECT_EQ(rows[0].thd, "4.6");
    EXPECT_EQ(rows[0].thdBand, Band::Green);
    EXPECT_EQ(rows[0].fund, "70.7 kV");
    EXPECT_EQ(rows[0].kFactor, "1.0");
    EXPECT_EQ(rows[0].kFactorBand, Band::Plain);
    EXPECT_EQ(rows[0].h3, "2.0%");
    EXPECT_EQ(rows[0].h5, "4.0%");
    EXPECT_EQ(rows[1].fund, "70.7 A");
    EXPECT_EQ(rows[1].kFactor, "1.0");
    EXPECT_EQ(rows[1].crest, "1.42");  // over the cycle and the sample at the instant
}

TEST(HarmonicsView, TrendStylesValuesAndClicks) {
    // Ten series: THD plus H2/H1 to H10/H1. THD is drawn 2 wide and the later ratios 1.5.
    const auto light = trendSeriesStyles(false);
    const auto dark = trendSeriesStyles(true);
    ASSERT_EQ(light.size(), 10u);
    EXPECT_EQ(light[0].name, "THD");
    EXPECT_EQ(light[0].color, "#64748b");
    EXPECT_EQ(dark[0].color, "#94a3b8");
    EXPECT_EQ(light[0].width, 2);
    EXPECT_EQ(light[3].name, "H4/H1");
    EXPECT_EQ(light[3].dash, "dash");
    EXPECT_EQ(light[8].dash, "dot");
    EXPECT_EQ(light[9].name, "H10/H1");
    EXPECT_EQ(dark[9].color, "#c084fc");
    EXPECT_EQ(light[9].width, 1.5);

    const auto rec = harmonicRecording();
    // A factor of −2 leaves the ratio series unchanged but doubles the fundamental, since only |k|
    // applies.
    const auto points = harmonicTrend(rec, 0, {{0, -2}}, 50, 25);
    ASSERT_FALSE(points.empty());
    const auto& p = points.back();
    EXPECT_NEAR(trendSeriesValue(p, 0), std::sqrt(21.0), 0.01);
    EXPECT_NEAR(trendSeriesValue(p, 2), 2, 0.01);
    EXPECT_NEAR(trendSeriesValue(p, 4), 4, 0.01);
    EXPECT_NEAR(p.fundamentalMag, 2 * RMS, 0.01);  // × |k|
    EXPECT_EQ(trendHoverText(p, 100.0), (std::vector<std::string>{"THD: 4.6%", "t=0.100 s"}));
    // Clicks are clamped to the first and last trend times, and a time inside passes through. With
    // no points there is no time.
    EXPECT_EQ(trendClickTime(points, -50), points.front().timeMs);
    EXPECT_EQ(trendClickTime(points, 1e6), points.back().timeMs);
    EXPECT_EQ(trendClickTime(points, 77.7), 77.7);
    EXPECT_FALSE(trendClickTime({}, 10));
}

TEST(HarmonicsView, CsvExports) {
    const auto rec = harmonicRecording();
    const auto results = harmonicResults(rec, {}, {{1, "I, phase B"}}, at(120));
    const std::string detail = harmonicDetailCsv(results[0], 120, std::nullopt);
    EXPECT_EQ(detail.substr(0, detail.find('\n', detail.find("Order"))),
              "# t = 0.120 s\n# Channel: VA (kV)\n"
              "Order,Frequency (Hz),Peak,RMS,Angle (deg),% Fund.,% RMS,Limit (%),Compliant");
    // The H5 row starts with 250 Hz and ends with its 3 % limit and "no".
    EXPECT_NE(detail.find("\n5,250,"), std::string::npos);
    EXPECT_NE(detail.find(",3,no\n"), std::string::npos);
    // The reference time 20 turns 120 ms into 0.100 s, and a display name containing a comma is
    // quoted.
    const std::string overview = channelOverviewCsv(results, 120, 20.0);
    EXPECT_EQ(overview.substr(0, overview.find("VA")),
              "# t = 0.100 s\nChannel,Unit,THD %,Fund,K-Factor,Crest Factor,H3 %,H5 %\n");
    EXPECT_NE(overview.find("\n\"I, phase B\",A,"), std::string::npos);
    // The point at 20 ms less reference 10 gives 0.01 s. Unset values print 0 except the K-Factor,
    // which prints 1.
    const auto trend = harmonicTrendCsv({analysis::HarmonicTrendPoint{20, 4.5}}, "VA", "kV", 10.0);
    EXPECT_EQ(trend,
              "# Channel: VA\n"
              "Time (s),THD %,H2/H1 %,H3/H1 %,H4/H1 %,H5/H1 %,H6/H1 %,H7/H1 %,H8/H1 %,H9/H1 %,"
              "H10/H1 %,K-Factor,Crest Factor,Fundamental (kV)\n"
              "0.01,4.5,0,0,0,0,0,0,0,0,0,1,0,0\n");
}
