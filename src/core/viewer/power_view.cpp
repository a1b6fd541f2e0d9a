/*
 * Turns power analysis results into what the Power tab shows and exports: table rows and CSV at
 * one snapshot, the cursor footer with its deltas, one chart line per visible metric, and the
 * texts and edits of the settings panel. Missing values become "—" in text and NaN in chart data,
 * and every shown time is passed through the same time-reference subtraction. The configuration
 * edits take the working configuration by value and return a changed copy, so a rejected edit
 * simply returns the input. Only the final setPowerConfig writes into shared ViewState and reports
 * whether anything changed.
 */
#include "core/viewer/power_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/analysis/channel_detection.h"
#include "core/viewer/export_text.h"
#include "core/viewer/harmonics_view.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

using analysis::formatFixed;
using analysis::formatWithPrefix;
using analysis::LLConfig;
using analysis::PowerResult;
using analysis::VIPair;
using analysis::WorkingPowerConfig;

namespace {

// MINUS is the typographic minus sign, used for negative deltas in place of a hyphen.
constexpr const char* DASH = "—";
constexpr const char* MINUS = "−";

// Without a reference nothing is subtracted; with reference 10 a time of 42.37 gives 32.37,
// printed with one decimal plus " ms".
std::string msText(double timeMs, std::optional<double> reference) {
    return formatFixed(timeMs - reference.value_or(0), 1) + " ms";
}

// The NaN after the switch covers an enum value outside the four cases, which then shows as a gap
// in the chart.
double metricValue(const PowerResult& r, PowerMetric m) {
    switch (m) {
        case PowerMetric::P:
            return r.P;
        case PowerMetric::Q:
            return r.Q;
        case PowerMetric::S:
            return r.S;
        case PowerMetric::PF:
            return r.pf;
    }
    return NAN;
}

// Slots 0–5 map onto LLConfig's fields; any other slot gives nullptr, which setLineToLineChannel
// treats as "do nothing".
std::optional<std::string>* llSlot(LLConfig& ll, int slot) {
    switch (slot) {
        case 0:
            return &ll.vAB;
        case 1:
            return &ll.vBC;
        case 2:
            return &ll.vCA;
        case 3:
            return &ll.iA;
        case 4:
            return &ll.iB;
        case 5:
            return &ll.iC;
    }
    return nullptr;
}

// Indexes without a bounds check, so callers must pass validIndex first.
analysis::PowerChannel channelAt(const std::vector<comtrade::AnalogChannel>& channels, int index) {
    return {index, channels[size_t(index)].name, channels[size_t(index)].unit};
}

// The sign test runs first, so a negative index is rejected before the size_t cast could turn it
// into a huge value.
bool validIndex(const std::vector<comtrade::AnalogChannel>& channels, int index) {
    return index >= 0 && size_t(index) < channels.size();
}

}  // namespace

std::string metricName(PowerMetric metric) {
    switch (metric) {
        case PowerMetric::P:
            return "P";
        case PowerMetric::Q:
            return "Q";
        case PowerMetric::S:
            return "S";
        case PowerMetric::PF:
            return "PF";
    }
    return {};
}

std::string metricColor(PowerMetric metric) {
    switch (metric) {
        case PowerMetric::P:
            return "#3ecf8e";
        case PowerMetric::Q:
            return "#60a5fa";
        case PowerMetric::S:
            return "#a0a6af";
        case PowerMetric::PF:
            return "#f5a524";
    }
    return {};
}

bool metricShown(const analysis::VisibleMetrics& v, PowerMetric metric) {
    switch (metric) {
        case PowerMetric::P:
            return v.P;
        case PowerMetric::Q:
            return v.Q;
        case PowerMetric::S:
            return v.S;
        case PowerMetric::PF:
            return v.PF;
    }
    return false;
}

analysis::VisibleMetrics toggleMetric(analysis::VisibleMetrics v, PowerMetric metric) {
    switch (metric) {
        case PowerMetric::P:
            v.P = !v.P;
            break;
        case PowerMetric::Q:
            v.Q = !v.Q;
            break;
        case PowerMetric::S:
            v.S = !v.S;
            break;
        case PowerMetric::PF:
            v.PF = !v.PF;
            break;
    }
    return v;
}

std::string powerModeBadge(const std::string& mode) {
    return mode == "line-to-line" ? POWER_BADGE_LL : POWER_BADGE_LN;
}

// Both thresholds are inclusive: 0.95 is green, 0.9 and 0.85 are amber, 0.84 and any negative
// value are red, and NaN or no value is plain.
PfBand pfBand(std::optional<double> pf) {
    if (!pf || !std::isfinite(*pf))
        return PfBand::Plain;
    if (*pf >= 0.95)
        return PfBand::Green;
    if (*pf >= 0.85)
        return PfBand::Amber;
    return PfBand::Red;
}

// Plain gives an empty colour text.
std::string pfBandColor(PfBand band, bool dark) {
    switch (band) {
        case PfBand::Green:
            return bandColor(Band::Green, dark);
        case PfBand::Amber:
            return bandColor(Band::Amber, dark);
        case PfBand::Red:
            return bandColor(Band::Red, dark);
        case PfBand::Plain:
            break;
    }
    return {};
}

namespace {

// A missing result fills every text cell with "—" and leaves pfBand Plain. Otherwise PF and φ are
// checked one by one, so a NaN PF shows "—" while P, Q and S still print.
PowerTableRow tableRow(std::string label, std::string color, const std::optional<PowerResult>& r) {
    PowerTableRow row;
    row.label = std::move(label);
    row.color = std::move(color);
    if (!r) {
        row.P = row.Q = row.S = row.pf = row.phi = DASH;
        return row;
    }
    row.P = formatWithPrefix(r->P, "W");
    row.Q = formatWithPrefix(r->Q, "VAr");
    row.S = formatWithPrefix(r->S, "VA");
    row.pf = std::isfinite(r->pf) ? formatFixed(r->pf, 3) + " " + r->leadLag : DASH;
    row.pfBand = pfBand(r->pf);
    row.phi = std::isfinite(r->phi) ? formatFixed(r->phi, 1) + "°" : DASH;
    return row;
}

}  // namespace

// The 3φ row always comes first. A pair with no matching perPhase entry still gets a row of
// dashes, so the row count is always pairs.size() + 1.
std::vector<PowerTableRow> powerTableRows(const std::vector<VIPair>& pairs,
                                          const analysis::PowerSnapshot& snapshot,
                                          const std::string& colorScheme) {
    std::vector<PowerTableRow> rows;
    rows.push_back(tableRow(analysis::THREE_PHASE_SCOPE, POWER_TOTAL_COLOR, snapshot.total));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const std::optional<PowerResult> r =
            i < snapshot.perPhase.size() ? snapshot.perPhase[i] : std::nullopt;
        rows.push_back(
            tableRow(pairs[i].phase, harmonicPhaseColor(pairs[i].phase, colorScheme), r));
    }
    return rows;
}

// A time line comes first, then the nine-column header. The 3φ line leaves Voltage and Current
// empty, and a missing result writes five commas, giving the six empty numeric cells the header
// expects.
std::string powerTableCsv(const std::vector<VIPair>& pairs, const analysis::PowerSnapshot& snapshot,
                          std::optional<double> timeReferenceMs) {
    std::string out = "Time (ms)," + csvValue(snapshot.timeMs - timeReferenceMs.value_or(0)) +
                      "\nPhase,Voltage,Current,P (W),Q (VAr),S (VA),PF,Lead/Lag,φ (°)\n";
    const auto line = [&](const std::string& phase, const std::string& v, const std::string& i,
                          const std::optional<PowerResult>& r) {
        out += csvCell(phase) + "," + csvCell(v) + "," + csvCell(i) + ",";
        if (r)
            out += csvValue(r->P) + "," + csvValue(r->Q) + "," + csvValue(r->S) + "," +
                   csvValue(r->pf) + "," + csvCell(r->leadLag) + "," + csvValue(r->phi);
        else
            out += ",,,,,";
        out += "\n";
    };
    line(analysis::THREE_PHASE_SCOPE, "", "", snapshot.total);
    for (size_t k = 0; k < pairs.size(); ++k)
        line(pairs[k].phase, pairs[k].voltage.name, pairs[k].current.name,
             k < snapshot.perPhase.size() ? snapshot.perPhase[k] : std::nullopt);
    return out;
}

// The cursor time is always shown, and A and B are added only when placed. Deltas need cursor A
// and a result from powerCursorDelta. The label says B−A when B is placed, matching the header's
// rule for totalLater.
PowerFooter powerFooter(const PowerFooterInputs& in) {
    PowerFooter f;
    f.times = "cursor " + msText(in.panelTimeMs, in.timeReferenceMs);
    if (in.cursorA)
        f.times += " · A " + msText(*in.cursorA, in.timeReferenceMs);
    if (in.cursorB)
        f.times += " · B " + msText(*in.cursorB, in.timeReferenceMs);
    if (!in.cursorA)
        return f;
    const auto delta = analysis::powerCursorDelta(in.totalAtA, in.totalLater);
    if (!delta)
        return f;
    f.deltaLabel = in.cursorB ? "Δ (B−A)" : "Δ (cursor−A)";
    // The magnitude passed in is already an absolute value, so the sign character comes only from
    // d. Values under 0.001 in size are marked Zero (grey) even though the text still carries + or
    // −: d = −0.0004 reads "−…" but is coloured grey.
    const auto part = [](const char* name, double d, const std::string& magnitude) {
        PowerDeltaPart p;
        p.text = std::string(" · ") + name + " " + (d >= 0 ? "+" : MINUS) + magnitude;
        p.sign = std::fabs(d) < 0.001 ? DeltaSign::Zero
                 : d > 0              ? DeltaSign::Positive
                                      : DeltaSign::Negative;
        return p;
    };
    f.deltas.push_back(part("ΔP", delta->dP, formatWithPrefix(std::fabs(delta->dP), "W")));
    f.deltas.push_back(part("ΔQ", delta->dQ, formatWithPrefix(std::fabs(delta->dQ), "VAr")));
    f.deltas.push_back(part("ΔPF", delta->dPF, formatFixed(std::fabs(delta->dPF), 3)));
    return f;
}

// Zero, and any value past the switch, falls to the grey chosen by dark or light theme.
std::string deltaSignColor(DeltaSign sign, bool dark) {
    switch (sign) {
        case DeltaSign::Positive:
            return bandColor(Band::Green, dark);
        case DeltaSign::Negative:
            return bandColor(Band::Red, dark);
        case DeltaSign::Zero:
            break;
    }
    return dark ? "#9ca3af" : "#6b7280";
}

// significant is clamped to 1–15, and zero prints as fixed with significant−1 decimals ("0.00" for
// 3).
std::string formatSiPrefix(double value, int significant) {
    if (!std::isfinite(value))
        return DASH;
    significant = std::clamp(significant, 1, 15);
    if (value == 0)
        return formatFixed(0, significant - 1);
    // The exponent of the value as rounded to its significant digits, so that
    // 999.9k reads 1.00M.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, value);
    const int e = std::atoi(std::strchr(buf, 'e') + 1);
    static const char* PREFIXES[] = {"y", "z", "a", "f", "p", "n", "µ", "m", "",
                                     "k", "M", "G", "T", "P", "E", "Z", "Y"};
    // floor is needed because integer division truncates toward zero. For 0.866, "%.2e" gives e =
    // −1, so p = −3, decimals = 2 − (−1 + 3) = 0, and the result is "866m". A plain e / 3 would
    // give p = 0 and "0.866". The clamp keeps PREFIXES[p / 3 + 8] within its 17 entries.
    const int p = std::clamp(int(std::floor(e / 3.0)) * 3, -24, 24);
    const int decimals = std::max(0, significant - 1 - (e - p));
    return formatFixed(value / std::pow(10.0, p), decimals) + PREFIXES[p / 3 + 8];
}

// Splits off the trailing non-digit prefix, trims fraction zeros and any leftover point, then
// drops the prefix from a zero. For example, 2500 → "2.50k" → "2.5k", 2e7 → "20.0M" → "20M", and 0
// → "0.00" → "0".
std::string formatSiTick(double value) {
    std::string text = formatSiPrefix(value, 3);
    size_t end = text.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(text[end - 1])))
        --end;  // the prefix
    const std::string prefix = text.substr(end);
    std::string digits = text.substr(0, end);
    if (digits.find('.') != std::string::npos) {
        // The text holds a '.', so find_last_not_of always finds a character here.
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.')
            digits.pop_back();
    }
    if (digits == "-0")
        digits = "0";
    return digits + (digits == "0" ? "" : prefix);
}

// The scope is resolved through effectivePowerScope, and the first pair with that phase wins. If
// no pair matches a non-3φ scope, pairIndex stays −1 and the totals are read under that scope's
// name.
std::vector<PowerLine> powerLines(const std::vector<analysis::PowerSnapshot>& points,
                                  const std::vector<VIPair>& pairs, const std::string& scope,
                                  const analysis::VisibleMetrics& visible,
                                  std::optional<double> timeReferenceMs) {
    const std::string shownScope = analysis::effectivePowerScope(scope, pairs);
    int pairIndex = -1;
    if (shownScope != analysis::THREE_PHASE_SCOPE) {
        for (size_t i = 0; i < pairs.size() && pairIndex < 0; ++i)
            if (pairs[i].phase == shownScope)
                pairIndex = int(i);
    }
    std::vector<PowerLine> lines;
    // Lines follow POWER_METRICS order and skip hidden metrics. PF is drawn thinner and against
    // the right axis, whose scale differs from the power units.
    for (const PowerMetric m : POWER_METRICS) {
        if (!metricShown(visible, m))
            continue;
        PowerLine line;
        line.metric = m;
        line.name = metricName(m) + " " + shownScope;
        line.color = metricColor(m);
        line.width = m == PowerMetric::PF ? 1.4 : 1.8;
        line.rightAxis = m == PowerMetric::PF;
        line.x.reserve(points.size());
        line.y.reserve(points.size());
        line.hover.reserve(points.size());
        // Three cases give NaN: a snapshot too short for the pair, an empty result, or a
        // non-finite metric. The hover text still gets an entry, with formatSiPrefix printing "—",
        // so x, y and hover stay the same length.
        for (const auto& point : points) {
            const std::optional<PowerResult>* r = &point.total;
            if (pairIndex >= 0)
                r = size_t(pairIndex) < point.perPhase.size() ? &point.perPhase[size_t(pairIndex)]
                                                              : nullptr;
            const double v = r && *r ? metricValue(**r, m) : NAN;
            const double x = point.timeMs - timeReferenceMs.value_or(0);
            line.x.push_back(x);
            line.y.push_back(std::isfinite(v) ? v : NAN);
            line.hover.push_back(formatFixed(x, 1) + " ms · " + metricName(m) + " " +
                                 formatSiPrefix(v));
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string cursorSlotName(CursorSlot slot) {
    return slot == CursorSlot::A ? "A" : "B";
}

// The button text checks armed before placed, while the tooltip and the press check placed first.
std::string cursorButtonText(bool armed, std::optional<double> placedMs,
                             std::optional<double> timeReferenceMs) {
    if (armed)
        return "placing… click chart";
    if (placedMs)
        return msText(*placedMs, timeReferenceMs);
    return "not placed";
}

std::string cursorButtonTooltip(CursorSlot slot, bool armed, bool placed) {
    const std::string x = cursorSlotName(slot);
    if (placed)
        return "Cursor " + x + " placed — click to remove";
    if (armed)
        return "Click the chart to place cursor " + x + ", or click this button to cancel";
    return "Click to arm cursor " + x + ", then click the chart to place it";
}

// A placed cursor is always removed, whether or not it is also armed.
CursorPress cursorButtonPress(bool armed, bool placed) {
    if (placed)
        return CursorPress::Remove;
    return armed ? CursorPress::Disarm : CursorPress::Arm;
}

// Line-to-line mode counts only the three voltage slots; the current slots do not change the
// number.
std::string pairCountText(const std::string& mode, size_t pairCount, const LLConfig& ll) {
    if (mode == "line-to-line") {
        const int n = int(ll.vAB.has_value()) + int(ll.vBC.has_value()) + int(ll.vCA.has_value());
        return std::to_string(n) + " of 3 L-L";
    }
    return std::to_string(pairCount) + " pair" + (pairCount == 1 ? "" : "s");
}

// Choices keep the analog position p and the original name. An empty rename falls back to the
// channel's own name in the label.
std::vector<PowerChannelChoice> powerChannelChoices(
    const std::vector<comtrade::AnalogChannel>& channels, const std::map<int, std::string>& renames,
    bool voltages) {
    std::vector<PowerChannelChoice> out;
    for (size_t p = 0; p < channels.size(); ++p) {
        const bool match = voltages ? analysis::isVoltageChannel(channels[p])
                                    : analysis::isCurrentChannel(channels[p]);
        if (!match)
            continue;
        const auto rename = renames.find(int(p));
        const std::string& shown =
            rename != renames.end() && !rename->second.empty() ? rename->second : channels[p].name;
        out.push_back({int(p), channels[p].name, shown + " (" + channels[p].unit + ")"});
    }
    return out;
}

// which must be 0–2 to index v. The other two slots are (which+1)%3 and (which+2)%3, so which = 2
// checks V_AB and V_BC.
std::string llEmptyChoice(const LLConfig& ll, int which) {
    const std::optional<std::string>* v[3] = {&ll.vAB, &ll.vBC, &ll.vCA};
    const bool othersSet = v[(which + 1) % 3]->has_value() && v[(which + 2) % 3]->has_value();
    return othersSet ? "— derive —" : SELECT_CHOICE;
}

// Changing the mode leaves autoPairs and both pair sets as they are.
WorkingPowerConfig setPowerMode(WorkingPowerConfig w, const std::string& mode) {
    w.mode = mode;
    return w;
}

// An out-of-range pair or channel returns w unchanged. The voltage type is reset because it
// described the previous channel.
WorkingPowerConfig setPairVoltage(WorkingPowerConfig w, size_t pair,
                                  const std::vector<comtrade::AnalogChannel>& channels,
                                  int channelIndex) {
    if (pair >= w.lnPairs.size() || !validIndex(channels, channelIndex))
        return w;
    w.lnPairs[pair].voltage = channelAt(channels, channelIndex);
    w.lnPairs[pair].voltageType.reset();
    w.autoPairs = false;
    return w;
}

// Unlike setPairVoltage, no type field is reset here.
WorkingPowerConfig setPairCurrent(WorkingPowerConfig w, size_t pair,
                                  const std::vector<comtrade::AnalogChannel>& channels,
                                  int channelIndex) {
    if (pair >= w.lnPairs.size() || !validIndex(channels, channelIndex))
        return w;
    w.lnPairs[pair].current = channelAt(channels, channelIndex);
    w.autoPairs = false;
    return w;
}

WorkingPowerConfig removePair(WorkingPowerConfig w, size_t pair) {
    if (pair >= w.lnPairs.size())
        return w;
    w.lnPairs.erase(w.lnPairs.begin() + std::ptrdiff_t(pair));
    w.autoPairs = false;
    return w;
}

// autoPairs is cleared only when nextPowerPair actually found a pair to add.
WorkingPowerConfig addPair(WorkingPowerConfig w,
                           const std::vector<comtrade::AnalogChannel>& channels) {
    if (auto next = analysis::nextPowerPair(w.lnPairs, channels)) {
        w.lnPairs.push_back(std::move(*next));
        w.autoPairs = false;
    }
    return w;
}

// Line-to-line edits leave autoPairs untouched.
WorkingPowerConfig setLineToLineChannel(WorkingPowerConfig w, int slot,
                                        std::optional<std::string> name) {
    if (auto* field = llSlot(w.llConfig, slot))
        *field = std::move(name);
    return w;
}

// Storing an equal configuration reports NO_CHANGE; any other configuration is stored and reported
// as PROTECTION_CHANGE.
ViewChanges setPowerConfig(ViewState& state, const analysis::PowerConfig& config) {
    if (state.powerConfig == config)
        return NO_CHANGE;
    state.powerConfig = config;
    return PROTECTION_CHANGE;
}

}  // namespace velmor::viewer
