/*
 * Computes one channel's harmonic content at an instant and turns the results into the Harmonics
 * tab's spectrum chart, metric tiles, tables and CSV texts. harmonicResult clips the channel to
 * the stretch before the instant and runs the harmonic, metric and IEEE 519 estimators. When true
 * RMS is not finite it marks the instant unknown, and it applies the channel's scale factor last;
 * harmonicResults repeats this for every analog channel. The view builders read only these
 * results, colour them through the Band thresholds and print non-finite figures as "—". The trend
 * functions wrap calculateHarmonicTrend, and index 0 maps to THD and 1–9 to the H2–H10 ratios
 * consistently across styles, values and CSV.
 */
#include "core/viewer/harmonics_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <span>

#include "core/analysis/phasor.h"
#include "core/viewer/chart_rows.h"
#include "core/viewer/export_text.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Fixed decimals, "—" when not finite.
std::string fixed(double v, int decimals) {
    return std::isfinite(v) ? fixedText(v, decimals) : "—";
}

// The "%" sign is added only to finite values, so an unknown figure reads "—" alone.
std::string percent(double v, int decimals) {
    return std::isfinite(v) ? fixedText(v, decimals) + "%" : "—";
}

// The unit follows after a space only when it is non-empty, so a unitless channel shows the bare
// number.
std::string withUnit(double v, int decimals, std::string_view unit) {
    if (!std::isfinite(v))
        return "—";
    std::string text = fixedText(v, decimals);
    if (!unit.empty())
        text += " " + std::string(unit);
    return text;
}

// Channels without an entry are treated as unscaled (factor 1).
double factorAt(const comtrade::ChannelScaleFactors& factors, int index) {
    const auto it = factors.find(index);
    return it == factors.end() ? 1.0 : it->second;
}

// Each byte goes through unsigned char so toupper gets a valid argument even for non-ASCII bytes.
std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Linear search for an order's compliance row; nullptr means that order has no limit check, and
// callers then leave limit and compliance cells blank.
const analysis::IEEE519IndividualResult* individual(const analysis::IEEE519Result& compliance,
                                                    int order) {
    for (const auto& r : compliance.individualResults)
        if (r.order == order)
            return &r;
    return nullptr;
}

// First line shared by the detail and overview CSVs, for example "# t = 0.250 s".
std::string csvHeaderTime(double timeMs, std::optional<double> reference) {
    return "# " + harmonicsTimeText(timeMs, reference) + "\n";
}

// A missing sample in the cycle makes every figure of the instant unknown:
// the estimators would otherwise report a clean 0 % THD and a crest of √2.
void markUnknown(HarmonicChannelResult& result) {
    const double nan = std::nan("");
    result.analysis.thdPercent = nan;
    auto& m = result.metrics;
    m.thdPercent = m.kFactor = m.crestFactor = nan;
    m.h2Ratio = m.h3Ratio = m.h5Ratio = m.evenHarmonicRatio = nan;
    result.compliance.thdActual = nan;
    // Clearing the rows also removes every limit cell, compliance dot and the spectrum's limit
    // line for this instant.
    result.compliance.individualResults.clear();
}

}  // namespace

// Magnitudes scale by the absolute factor, so a negative factor does not flip angles or signs
// here; THD, ratios, percentages, K-factor and crest factor do not depend on scale and are left
// alone.
void scaleHarmonicResult(HarmonicChannelResult& result, double factor) {
    const double k = std::fabs(factor);
    if (k == 1)
        return;
    auto& a = result.analysis;
    a.fundamentalMag *= k;
    a.trueRms *= k;
    a.calculatedRms *= k;
    for (auto& o : a.orders) {
        o.magnitude *= k;
        o.peakMagnitude *= k;
    }
    result.metrics.fundamentalMag *= k;
    result.metrics.trueRms *= k;
}

HarmonicChannelResult harmonicResult(const comtrade::Recording& recording, int channelIndex,
                                     const comtrade::ChannelScaleFactors& factors,
                                     const std::map<int, std::string>& renames,
                                     const HarmonicInputs& inputs) {
    HarmonicChannelResult result;
    result.channelIndex = channelIndex;
    // An out-of-range index yields a result holding only its channel index.
    if (channelIndex < 0 || channelIndex >= static_cast<int>(recording.analogChannels.size()))
        return result;
    const auto& ch = recording.analogChannels[channelIndex];
    result.channelName = ch.name;
    const auto rename = renames.find(channelIndex);
    // A non-empty rename wins; an empty rename falls back to the recorded name.
    result.displayName =
        rename != renames.end() && !rename->second.empty() ? rename->second : ch.name;
    result.unit = ch.unit;

    const double f = analysis::nominalFrequencyOrDefault(inputs.frequency);
    std::span<const double> values;
    if (channelIndex < static_cast<int>(recording.samples.analog.size()))
        values = recording.samples.analog[channelIndex];
    std::span<const double> ts = recording.samples.timestamps;
    // Values and timestamps are cut to their common length so the same index refers to the same
    // sample in both.
    const size_t n = std::min(values.size(), ts.size());
    values = values.first(n);
    ts = ts.first(n);
    double t = inputs.timeMs;
    // A non-finite requested time falls back to the first sample's time, or 0 for an empty
    // channel.
    if (!std::isfinite(t))
        t = n > 0 ? ts[0] : 0;

    // The estimators read the cycle before the nearest sample; on a
    // monotonic axis only that stretch is handed over, so an instant near
    // the end of a long channel does not cost a scan of the whole channel.
    if (inputs.monotonic && n > 0) {
        const analysis::SampleLocator locator(ts, true);
        const size_t at = locator.nearest(t);
        // The handed-over stretch runs from 1.5 nominal cycles before the nearest sample, less two
        // samples of margin, up to and including that sample; at 50 Hz that is 30 ms, so with 1 ms
        // samples and the nearest at index 500, before ≈ 470 and lo = 468, giving 33 samples.
        const size_t before = locator.nearest(ts[at] - 1.5 * 1000.0 / f);
        const size_t lo = before >= 2 ? before - 2 : 0;
        values = values.subspan(lo, at + 1 - lo);
        ts = ts.subspan(lo, at + 1 - lo);
    }
    // Metrics and compliance both read this analysis, so the order of these three calls matters;
    // all three see unscaled values.
    result.analysis = analysis::calculateHarmonicsAtTime(values, ts, t, f, inputs.maxOrder);
    result.metrics = analysis::calculateHarmonicMetrics(result.analysis, values, ts, t, f);
    result.compliance = analysis::checkIEEE519Compliance(result.analysis, inputs.voltageClass);
    if (!std::isfinite(result.analysis.trueRms))
        markUnknown(result);
    // Scaling comes last, after markUnknown, so NaN magnitudes stay NaN and only displayed
    // magnitudes change.
    scaleHarmonicResult(result, factorAt(factors, channelIndex));
    return result;
}

std::vector<HarmonicChannelResult> harmonicResults(const comtrade::Recording& recording,
                                                   const comtrade::ChannelScaleFactors& factors,
                                                   const std::map<int, std::string>& renames,
                                                   const HarmonicInputs& inputs) {
    std::vector<HarmonicChannelResult> out;
    out.reserve(recording.analogChannels.size());
    for (size_t i = 0; i < recording.analogChannels.size(); ++i)
        out.push_back(harmonicResult(recording, static_cast<int>(i), factors, renames, inputs));
    return out;
}

// Picks the first channel whose uppercased name contains "IA" or "VA"; otherwise the first
// channel, or −1 when there are none.
int initialHarmonicChannel(const std::vector<comtrade::AnalogChannel>& channels) {
    for (size_t i = 0; i < channels.size(); ++i) {
        const std::string name = upper(channels[i].name);
        if (name.find("IA") != std::string::npos || name.find("VA") != std::string::npos)
            return static_cast<int>(i);
    }
    return channels.empty() ? -1 : 0;
}

std::string harmonicsTimeText(double timeMs, std::optional<double> timeReferenceMs) {
    // Seconds relative to the optional reference with 3 decimals: 1250 ms with reference 1000 ms
    // gives "t = 0.250 s".
    return "t = " + fixed((timeMs - timeReferenceMs.value_or(0)) / 1000, 3) + " s";
}

std::string harmonicPhaseColor(std::string_view channelName, std::string_view colorScheme) {
    const std::string name = upper(channelName);
    // The first of A, B, C, N found anywhere in the uppercased name picks the colour, so "VAB"
    // takes phase A's colour; a name with none of them is grey.
    for (const char* phase : {"A", "B", "C", "N"}) {
        if (name.find(phase) == std::string::npos)
            continue;
        // The probe carries only the phase, so getChannelColor chooses the colour from the phase
        // and the scheme alone.
        comtrade::AnalogChannel probe;
        probe.phase = phase;
        return getChannelColor(probe, 0, std::string(colorScheme));
    }
    return "#9E9E9E";
}

SpectrumChartModel spectrumChart(const HarmonicChannelResult& result, std::string_view colorScheme,
                                 bool dark) {
    SpectrumChartModel model;
    const std::string phaseColor = harmonicPhaseColor(result.channelName, colorScheme);
    double largest = 0;
    int lastOrder = 0;
    for (const auto& o : result.analysis.orders) {
        SpectrumBar bar;
        bar.order = o.order;
        // A non-finite percentage draws a zero-height bar labelled "—"; the fundamental is always
        // labelled "100%".
        bar.height = std::isfinite(o.percentage) ? o.percentage : 0;
        bar.text = o.order == 1 ? "100%" : percent(o.percentage, 1);
        const auto* check = individual(result.compliance, o.order);
        // DC is grey at half opacity; other orders are red when their check fails, else the phase
        // colour, with the fundamental opaque, even orders 0.65 and odd orders 0.85.
        if (o.order == 0) {
            bar.color = dark ? "#4b5563" : "#d1d5db";
            bar.opacity = 0.5;
        } else {
            bar.color = check && !check->compliant ? (dark ? "#ef4444" : "#dc2626") : phaseColor;
            bar.opacity = o.order == 1 ? 1 : o.order % 2 == 0 ? 0.65 : 0.85;
        }
        bar.hover = {"H" + std::to_string(o.order), percent(o.percentage, 1),
                     withUnit(o.magnitude, 2, result.unit), fixed(o.angle, 1) + "°"};
        // fixed gives "—" for a non-finite angle, to which "°" was appended; this replaces it with
        // a plain "—".
        if (!std::isfinite(o.angle))
            bar.hover.back() = "—";
        largest = std::max(largest, bar.height);
        lastOrder = std::max(lastOrder, o.order);
        model.bars.push_back(std::move(bar));
    }
    // The limit line uses the first check's limit and reaches half an order past the last bar; it
    // is absent when compliance has no rows, as after markUnknown.
    if (!result.compliance.individualResults.empty()) {
        model.limit = result.compliance.individualResults.front().limit;
        model.limitTo = lastOrder + 0.5;
    }
    // The top is at least 1.18 × 105 ≈ 123.9, so the 100 % fundamental leaves headroom; a 150 %
    // bar raises it to 177.
    model.yMax = 1.18 * std::max(105.0, largest);
    // Every order up to 15 gets a tick, then only multiples of 5: for last order 50 the ticks are
    // 0–15, 20, 25, …, 50.
    for (int order = 0; order <= lastOrder; ++order)
        if (order <= 15 || order % 5 == 0)
            model.ticks.push_back(order);
    return model;
}

// THD below 5 % is green, from 5 to below 8 % amber, 8 % and above red; unknown THD is uncoloured.
Band thdBand(double thd) {
    if (!std::isfinite(thd))
        return Band::Plain;
    return thd < 5 ? Band::Green : thd < 8 ? Band::Amber : Band::Red;
}

// The tile is green below 4, amber below 10 and red from 10 up.
Band kFactorTileBand(double k) {
    if (!std::isfinite(k))
        return Band::Plain;
    return k < 4 ? Band::Green : k < 10 ? Band::Amber : Band::Red;
}

// The table uses the same thresholds but leaves green values uncoloured, so only amber and red
// stand out.
Band kFactorTableBand(double k) {
    const Band band = kFactorTileBand(k);
    return band == Band::Green ? Band::Plain : band;
}

Band crestBand(double crest) {
    if (!std::isfinite(crest))
        return Band::Plain;
    // The crest factor is judged by its distance from √2 ≈ 1.414: 1.5 is 0.086 away (green), 1.6
    // is 0.186 away (amber) and 1.8 is 0.386 away (red).
    const double off = std::fabs(crest - std::sqrt(2.0));
    return off <= 0.1 ? Band::Green : off <= 0.3 ? Band::Amber : Band::Red;
}

std::string bandColor(Band band, bool dark) {
    switch (band) {
        case Band::Green:
            return dark ? "#4ade80" : "#16a34a";
        case Band::Amber:
            return dark ? "#fbbf24" : "#d97706";
        case Band::Red:
            return dark ? "#f87171" : "#dc2626";
        case Band::Plain:
            break;
    }
    // Plain maps to an empty colour text, meaning no colour.
    return {};
}

std::vector<MetricTile> metricTiles(const HarmonicChannelResult& result) {
    const auto& m = result.metrics;
    return {
        {"THD", percent(m.thdPercent, 1), thdBand(m.thdPercent)},
        {"K-Factor", fixed(m.kFactor, 1), kFactorTileBand(m.kFactor)},
        {"Crest", fixed(m.crestFactor, 2), crestBand(m.crestFactor)},
        {"Fund.", withUnit(m.fundamentalMag, 1, result.unit), Band::Plain},
    };
}

std::vector<HarmonicDetailRow> harmonicDetailRows(const HarmonicChannelResult& result) {
    std::vector<HarmonicDetailRow> rows;
    for (const auto& o : result.analysis.orders) {
        HarmonicDetailRow row;
        row.order = o.order;
        row.orderText = std::to_string(o.order);
        row.tag = o.order == 0 ? "DC" : o.order == 1 ? "F" : "";
        row.peak = fixed(o.peakMagnitude, 3);
        row.rms = fixed(o.magnitude, 3);
        row.angle = std::isfinite(o.angle) ? fixedText(o.angle, 1) + "°" : "—";
        const auto* check = individual(result.compliance, o.order);
        // The fundamental's own percentage reads "---" and never gets a compliance dot; other
        // orders get a dot only when a check exists.
        if (o.order == 1) {
            row.percentFund = "---";
        } else {
            row.percentFund = percent(o.percentage, 1);
            if (check)
                row.compliantDot = check->compliant;
        }
        row.percentRms = fixed(o.percentTrueRms, 1);
        row.limit = check ? fixedText(check->limit, 1) + "%" : "";
        row.failing = check && !check->compliant;
        // Even-order styling excludes DC (order 0).
        row.even = o.order > 0 && o.order % 2 == 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ChannelOverviewRow> channelOverviewRows(
    const std::vector<HarmonicChannelResult>& results) {
    std::vector<ChannelOverviewRow> rows;
    for (const auto& r : results) {
        const auto& m = r.metrics;
        rows.push_back({r.channelIndex, r.displayName, fixed(m.thdPercent, 1),
                        thdBand(m.thdPercent), withUnit(m.fundamentalMag, 1, r.unit),
                        fixed(m.kFactor, 1), kFactorTableBand(m.kFactor), fixed(m.crestFactor, 2),
                        percent(m.h3Ratio, 1), percent(m.h5Ratio, 1)});
    }
    // A stable sort by channel index keeps the input order among rows with equal indexes.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.channelIndex < b.channelIndex; });
    return rows;
}

std::vector<TrendSeriesStyle> trendSeriesStyles(bool dark) {
    struct Entry {
        const char* name;
        const char* light;
        const char* dark;
        const char* dash;
    };
    static const Entry RATIOS[] = {
        {"H2/H1", "#dc2626", "#f87171", ""},     {"H3/H1", "#ea580c", "#fb923c", ""},
        {"H4/H1", "#d97706", "#fbbf24", "dash"}, {"H5/H1", "#ca8a04", "#facc15", ""},
        {"H6/H1", "#16a34a", "#4ade80", "dash"}, {"H7/H1", "#0d9488", "#2dd4bf", ""},
        {"H8/H1", "#2563eb", "#60a5fa", "dash"}, {"H9/H1", "#4f46e5", "#818cf8", "dot"},
        {"H10/H1", "#7c3aed", "#c084fc", "dot"},
    };
    // THD comes first with width 2, then the nine ratio series with width 1.5; a style's position
    // equals the series number trendSeriesValue expects.
    std::vector<TrendSeriesStyle> out{{"THD", dark ? "#94a3b8" : "#64748b", 2, ""}};
    for (const Entry& e : RATIOS)
        out.push_back({e.name, dark ? e.dark : e.light, 1.5, e.dash});
    return out;
}

double trendSeriesValue(const analysis::HarmonicTrendPoint& p, int series) {
    switch (series) {
        case 0:
            return p.thdPercent;
        case 1:
            return p.h2Ratio;
        case 2:
            return p.h3Ratio;
        case 3:
            return p.h4Ratio;
        case 4:
            return p.h5Ratio;
        case 5:
            return p.h6Ratio;
        case 6:
            return p.h7Ratio;
        case 7:
            return p.h8Ratio;
        case 8:
            return p.h9Ratio;
        case 9:
            return p.h10Ratio;
        default:
            // Any series number outside 0–9 yields NaN.
            return std::nan("");
    }
}

std::vector<analysis::HarmonicTrendPoint> harmonicTrend(
    const comtrade::Recording& recording, int channelIndex,
    const comtrade::ChannelScaleFactors& factors, double frequency, int maxOrder) {
    if (channelIndex < 0 || channelIndex >= static_cast<int>(recording.samples.analog.size()))
        return {};
    auto points = analysis::calculateHarmonicTrend(
        recording.samples.analog[channelIndex], recording.samples.timestamps,
        analysis::nominalFrequencyOrDefault(frequency), maxOrder);
    // Only the fundamental needs scaling, by the absolute factor as in scaleHarmonicResult; THD
    // and ratios do not depend on scale.
    const double k = std::fabs(factorAt(factors, channelIndex));
    if (k != 1)
        for (auto& p : points)
            p.fundamentalMag *= k;
    return points;
}

std::vector<std::string> trendHoverText(const analysis::HarmonicTrendPoint& point,
                                        std::optional<double> timeReferenceMs) {
    return {"THD: " + percent(point.thdPercent, 1),
            "t=" + fixed((point.timeMs - timeReferenceMs.value_or(0)) / 1000, 3) + " s"};
}

std::optional<double> trendClickTime(const std::vector<analysis::HarmonicTrendPoint>& points,
                                     double clickedMs) {
    if (points.empty() || !std::isfinite(clickedMs))
        return std::nullopt;
    // A click outside the trend is pulled to the first or last point's time; an empty trend or a
    // non-finite click yields nothing.
    return std::clamp(clickedMs, points.front().timeMs, points.back().timeMs);
}

std::string harmonicDetailCsv(const HarmonicChannelResult& result, double timeMs,
                              std::optional<double> timeReferenceMs) {
    std::string out = csvHeaderTime(timeMs, timeReferenceMs);
    out += "# Channel: " + result.displayName +
           (result.unit.empty() ? "" : " (" + result.unit + ")") + "\n";
    out += "Order,Frequency (Hz),Peak,RMS,Angle (deg),% Fund.,% RMS,Limit (%),Compliant\n";
    for (const auto& o : result.analysis.orders) {
        const auto* check = individual(result.compliance, o.order);
        // One row per order; the fundamental's percentage cell stays empty, and limit and
        // compliance cells are empty when the order has no check.
        out += std::to_string(o.order) + "," + csvValue(o.frequency) + "," +
               csvValue(o.peakMagnitude) + "," + csvValue(o.magnitude) + "," + csvValue(o.angle) +
               "," + (o.order == 1 ? std::string() : csvValue(o.percentage)) + "," +
               csvValue(o.percentTrueRms) + "," + (check ? csvValue(check->limit) : std::string()) +
               "," + (check ? (check->compliant ? "yes" : "no") : "") + "\n";
    }
    return out;
}

std::string channelOverviewCsv(const std::vector<HarmonicChannelResult>& results, double timeMs,
                               std::optional<double> timeReferenceMs) {
    // Pointers are sorted so the caller's results are neither copied nor reordered.
    std::vector<const HarmonicChannelResult*> sorted;
    for (const auto& r : results)
        sorted.push_back(&r);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](auto* a, auto* b) { return a->channelIndex < b->channelIndex; });
    std::string out = csvHeaderTime(timeMs, timeReferenceMs);
    out += "Channel,Unit,THD %,Fund,K-Factor,Crest Factor,H3 %,H5 %\n";
    for (const auto* r : sorted) {
        const auto& m = r->metrics;
        out += csvCell(r->displayName) + "," + csvCell(r->unit) + "," + csvValue(m.thdPercent) +
               "," + csvValue(m.fundamentalMag) + "," + csvValue(m.kFactor) + "," +
               csvValue(m.crestFactor) + "," + csvValue(m.h3Ratio) + "," + csvValue(m.h5Ratio) +
               "\n";
    }
    return out;
}

std::string harmonicTrendCsv(const std::vector<analysis::HarmonicTrendPoint>& points,
                             std::string_view channelName, std::string_view unit,
                             std::optional<double> timeReferenceMs) {
    std::string out = "# Channel: " + std::string(channelName) + "\n";
    out += "Time (s),THD %";
    // Columns H2/H1 to H10/H1 come from s = 1–9, matching series 1–9 written below after THD at
    // series 0.
    for (int s = 1; s < 10; ++s)
        out += ",H" + std::to_string(s + 1) + "/H1 %";
    out += ",K-Factor,Crest Factor,Fundamental";
    if (!unit.empty())
        out += " (" + std::string(unit) + ")";
    out += "\n";
    for (const auto& p : points) {
        // Each row's time is in seconds relative to the optional reference.
        out += csvValue((p.timeMs - timeReferenceMs.value_or(0)) / 1000);
        for (int s = 0; s < 10; ++s)
            out += "," + csvValue(trendSeriesValue(p, s));
        out += "," + csvValue(p.kFactor) + "," + csvValue(p.crestFactor) + "," +
               csvValue(p.fundamentalMag) + "\n";
    }
    return out;
}

}  // namespace velmor::viewer
