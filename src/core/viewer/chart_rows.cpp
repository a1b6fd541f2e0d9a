/*
 * Turns a recording and view state into chart rows, lays the rows out vertically, and converts
 * divider drags back into height multipliers. buildChartRows picks one of three groupings: one row
 * per channel, the user's custom groups, or type groups formed by groupChannelsByType from
 * groupKey. It gives each row a multiplier taken from `channelHeights`, which is keyed by channel
 * key. layoutRows turns those multipliers into percentage positions and plot domains.
 * dragRowDivider yields new multipliers by row index, and heightsForKeys spreads them back to the
 * member keys that `channelHeights` expects.
 */
#include "core/viewer/chart_rows.h"
#include "core/analysis/channel_detection.h"
#include "core/comtrade/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>
#include <regex>

namespace velmor::viewer {

namespace {

std::string lower(std::string_view text) {
    return comtrade::toLowerAscii(text);
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A rename is looked up by channel key; without one the recorded name is shown.
std::string displayName(const std::string& name, int key,
                        const std::map<int, std::string>& renames) {
    const auto it = renames.find(key);
    return it != renames.end() ? it->second : name;
}

// A key with no stored height counts as multiplier 1.
double multiplierOf(const std::map<int, double>& heights, int key) {
    const auto it = heights.find(key);
    return it != heights.end() ? it->second : 1.0;
}

// Rounds half up to one decimal: 1.25 gives floor(13.0)/10 = 1.3. The 1e-9 lifts products that
// fall just below a .5 step because of binary representation.
double roundToTenth(double value) {
    return std::floor(value * 10 + 0.5 + 1e-9) / 10;
}

double clampMultiplier(double value) {
    return std::clamp(value, MIN_HEIGHT_MULTIPLIER, MAX_HEIGHT_MULTIPLIER);
}

const char* groupTitle(const std::string& type) {
    if (type == "I")
        return "Currents";
    if (type == "V")
        return "Voltages";
    return "Signals";
}

// The lazy regex splits a name into prefix, phase character and rest, and channels sharing type,
// prefix, rest and phase kind group together. For example, "IA", "IB" and "IC" all give
// "I_I__alpha", while "IN" gives "I_I__num" and is not grouped with them. Names under two
// characters fail the match and fall back to the circuit component; otherwise the \x01 key plus
// the position keeps the channel on its own.
std::string groupKey(const comtrade::AnalogChannel& channel, int position) {
    static const std::regex pattern("^(.+?)([abcABC0nN]|\\d)(\\d*[-_]?.*)$");
    const std::string type = channelType(channel);
    const std::string name = trim(channel.name);
    std::smatch match;
    if (std::regex_match(name, match, pattern)) {
        const std::string phase = match[2].str();
        const bool alpha =
            phase.size() == 1 && std::string("abcABC").find(phase[0]) != std::string::npos;
        return type + "_" + match[1].str() + "_" + match[3].str() + "_" + (alpha ? "alpha" : "num");
    }
    if (!channel.circuitComponent.empty())
        return type + "_cc_" + channel.circuitComponent;
    return "\x01unique_" + std::to_string(position);
}

RowChannel analogRowChannel(const comtrade::Recording& recording, const ViewState& state, int k) {
    const auto& channel = recording.analogChannels[k];
    return {k, displayName(channel.name, k, state.channelRenames),
            getChannelColor(channel, k, state.colorScheme, state.channelColorOverrides),
            channel.unit, false};
}

// With 6 analog channels, computed signal j = 2 has key 8. A colour override under that key beats
// the signal's own colour.
RowChannel computedRowChannel(const ViewState& state, int analogCount, int j) {
    const auto& signal = state.computedSignals[j];
    const int key = analogCount + j;
    const auto color = state.channelColorOverrides.find(key);
    return {key, displayName(signal.name, key, state.channelRenames),
            color != state.channelColorOverrides.end() ? color->second : signal.color, signal.unit,
            true};
}

ChartRow singleRow(RowChannel channel) {
    ChartRow row;
    row.label = channel.name;
    row.unit = channel.unit;
    row.color = channel.color;
    row.channels.push_back(std::move(channel));
    return row;
}

// Unit and colour come from the first channel, so callers must pass at least one; every caller
// does.
ChartRow groupRow(std::string label, std::vector<RowChannel> channels) {
    ChartRow row;
    row.label = std::move(label);
    row.unit = channels.front().unit;
    row.color = channels.front().color;
    row.channels = std::move(channels);
    return row;
}

}  // namespace

std::vector<int> ChartRow::keys() const {
    std::vector<int> result;
    for (const auto& channel : channels)
        result.push_back(channel.key);
    return result;
}

// Units are compared trimmed and case-insensitively ("kV" gives "V"). Otherwise the first letter
// of the name decides, and a name such as "Impedance Z" is not a current; with no match it ends as
// "other".
std::string channelType(const comtrade::AnalogChannel& channel) {
    const std::string unit = lower(trim(channel.unit));
    if (unit == "a" || unit == "ka" || unit == "ma" || unit == "amp" || unit == "amps")
        return "I";
    if (unit == "v" || unit == "kv" || unit == "mv" || unit == "volt" || unit == "volts")
        return "V";
    const std::string name = trim(channel.name);
    if (!name.empty() && (name[0] == 'I' || name[0] == 'i') &&
        lower(name).rfind("impedance", 0) != 0)
        return "I";
    if (!name.empty() && std::string("VvUu").find(name[0]) != std::string::npos)
        return "V";
    return "other";
}

// Runs two passes. The first records each key's members and the order in which keys first appear,
// skipping out-of-range positions. The second emits multi-member groups in that order, labelled
// like "Currents: IA, IB, IC" with renames applied, and then each lone channel in `positions`
// order.
std::vector<ChannelGroup> groupChannelsByType(const std::vector<comtrade::AnalogChannel>& channels,
                                              const std::vector<int>& positions,
                                              const std::map<int, std::string>& renames) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<int>> byKey;
    for (const int k : positions) {
        if (k < 0 || k >= static_cast<int>(channels.size()))
            continue;
        const std::string key = groupKey(channels[k], k);
        if (!byKey.count(key))
            order.push_back(key);
        byKey[key].push_back(k);
    }
    std::vector<ChannelGroup> groups;
    std::vector<int> singles;
    for (const auto& key : order) {
        const auto& members = byKey[key];
        if (members.size() < 2)
            continue;
        std::string label = std::string(groupTitle(channelType(channels[members.front()]))) + ": ";
        for (size_t i = 0; i < members.size(); ++i) {
            if (i)
                label += ", ";
            label += displayName(channels[members[i]].name, members[i], renames);
        }
        groups.push_back({label, members});
    }
    for (const int k : positions) {
        if (k < 0 || k >= static_cast<int>(channels.size()))
            continue;
        // Every valid position was keyed in the first pass, so operator[] finds an existing entry
        // here.
        if (byKey[groupKey(channels[k], k)].size() < 2)
            groups.push_back({displayName(channels[k].name, k, renames), {k}});
    }
    return groups;
}

std::string getChannelColor(const comtrade::AnalogChannel& channel, int index,
                            const std::string& colorScheme,
                            const std::map<int, std::string>& overrides) {
    if (const auto it = overrides.find(index); it != overrides.end())
        return it->second;
    static const std::map<std::string, std::string> IEC{
        {"A", "#D32F2F"}, {"B", "#1976D2"}, {"C", "#388E3C"}, {"N", "#757575"}};
    static const std::map<std::string, std::string> ANSI{
        {"A", "#000000"}, {"B", "#D32F2F"}, {"C", "#1976D2"}, {"N", "#388E3C"}};
    static const char* PALETTE[8] = {"#e6194b", "#3cb44b", "#4363d8", "#f58231",
                                     "#911eb4", "#42d4f4", "#f032e6", "#bfef45"};
    std::string phase = channel.phase;
    std::transform(phase.begin(), phase.end(), phase.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Any scheme other than "ANSI" uses the IEC colours; the phase field is upper-cased before
    // lookup.
    const auto& table = colorScheme == "ANSI" ? ANSI : IEC;
    if (const auto it = table.find(phase); it != table.end())
        return it->second;
    // Without a phase letter in its phase field ("", "L2", "2") a channel
    // takes the phase its name or field names ("IB", "UL3"), so a phase has
    // one colour whatever the recorder wrote where.
    if (const auto detected = analysis::detectPhase(channel))
        if (const auto it = table.find(*detected); it != table.end())
            return it->second;
    // The double modulo keeps negative indices in range: -3 % 8 is -3, plus 8 gives 5.
    return PALETTE[((index % 8) + 8) % 8];
}

std::vector<ChartRow> buildChartRows(const comtrade::Recording& recording, const ViewState& state) {
    const int analogCount = static_cast<int>(recording.analogChannels.size());
    std::vector<int> analog;
    // Out-of-range visible indices are dropped; computed signals are kept by list position when
    // flagged visible.
    for (const int k : state.visibleAnalog)
        if (k >= 0 && k < analogCount)
            analog.push_back(k);
    std::vector<int> computed;
    for (int j = 0; j < static_cast<int>(state.computedSignals.size()); ++j)
        if (state.computedSignals[j].visible)
            computed.push_back(j);

    std::vector<ChartRow> rows;
    // Puts all the given computed signals on one "Computed" row, and adds no row when there are
    // none.
    auto computedRow = [&](const std::vector<int>& signals) {
        if (signals.empty())
            return;
        std::vector<RowChannel> channels;
        for (const int j : signals)
            channels.push_back(computedRowChannel(state, analogCount, j));
        rows.push_back(groupRow("Computed", std::move(channels)));
    };

    if (state.groupBy == "none") {
        for (const int k : analog)
            rows.push_back(singleRow(analogRowChannel(recording, state, k)));
        for (const int j : computed)
            rows.push_back(singleRow(computedRowChannel(state, analogCount, j)));
    } else if (state.groupBy == "custom") {
        std::set<int> grouped;
        std::set<int> groupedComputed;
        const std::set<int> visible(analog.begin(), analog.end());
        for (const auto& group : state.customGroups) {
            std::vector<RowChannel> channels;
            for (const int k : group.channelIndices) {
                if (!visible.count(k) || grouped.count(k))
                    continue;
                grouped.insert(k);
                channels.push_back(analogRowChannel(recording, state, k));
            }
            if (group.computedIds) {
                for (const auto& id : *group.computedIds) {
                    for (const int j : computed) {
                        // Matching is by id, so every visible computed signal carrying that id
                        // joins this group.
                        if (state.computedSignals[j].id != id || groupedComputed.count(j))
                            continue;
                        groupedComputed.insert(j);
                        channels.push_back(computedRowChannel(state, analogCount, j));
                    }
                }
            }
            if (!channels.empty())
                rows.push_back(groupRow(group.label, std::move(channels)));
        }
        for (const int k : analog)
            if (!grouped.count(k))
                rows.push_back(singleRow(analogRowChannel(recording, state, k)));
        std::vector<int> rest;
        for (const int j : computed)
            if (!groupedComputed.count(j))
                rest.push_back(j);
        computedRow(rest);
    } else {
        for (const auto& group :
             groupChannelsByType(recording.analogChannels, analog, state.channelRenames)) {
            std::vector<RowChannel> channels;
            for (const int k : group.members)
                channels.push_back(analogRowChannel(recording, state, k));
            rows.push_back(groupRow(group.label, std::move(channels)));
        }
        computedRow(computed);
    }

    // A grouped row takes its tallest member. With heights 1.5 and none stored, that gives
    // max(1.5, 1) = 1.5, so a member without an entry keeps the row at least 1.
    const bool grouped = state.groupBy != "none";
    for (auto& row : rows) {
        if (!grouped) {
            row.multiplier = multiplierOf(state.channelHeights, row.channels.front().key);
            continue;
        }
        double largest = 0;
        for (const auto& channel : row.channels)
            largest = std::max(largest, multiplierOf(state.channelHeights, channel.key));
        row.multiplier = row.channels.empty() ? 1 : largest;
    }
    return rows;
}

double bottomMarginFor(bool showDigitalPanel) {
    return showDigitalPanel ? BOTTOM_MARGIN_WITH_DIGITAL : BOTTOM_MARGIN_WITHOUT_DIGITAL;
}

// Example: 3 ungrouped rows at multiplier 1 without the digital panel give 273 + 68 + 8 + 36 = 385
// px and a 341 px plot area. Row 0 then spans domain 1 to 1 - 91/341 ≈ 0.733, and row 1 starts at
// 1 - 125/341 ≈ 0.633. When the minimum or the container height enlarges the chart, the rows fill
// only its top part.
RowLayout layoutRows(std::vector<ChartRow>& rows, bool grouped, bool showDigitalPanel,
                     double containerHeight) {
    RowLayout layout;
    layout.bottomMargin = bottomMarginFor(showDigitalPanel);
    const double unit = grouped ? GROUPED_UNIT_ROW_HEIGHT : UNIT_ROW_HEIGHT;
    double sum = 0;
    for (const auto& row : rows)
        sum += row.multiplier;
    // Guarded because rows.size() - 1 is unsigned and would wrap on an empty list.
    const double gaps = rows.empty() ? 0 : ROW_GAP * static_cast<double>(rows.size() - 1);
    layout.chartHeight = std::max(MIN_ANALOG_CHART_HEIGHT,
                                  sum * unit + gaps + CHART_TOP_MARGIN + layout.bottomMargin);
    if (!showDigitalPanel)
        layout.chartHeight = std::max(layout.chartHeight, containerHeight);
    layout.plotAreaHeight = layout.chartHeight - CHART_TOP_MARGIN - layout.bottomMargin;

    double y = 0;  // px from the plotting area's top
    for (auto& row : rows) {
        const double h = row.multiplier * unit;
        row.top = (CHART_TOP_MARGIN + y) / layout.chartHeight * 100;
        row.height = h / layout.chartHeight * 100;
        row.domainTop = 1 - y / layout.plotAreaHeight;
        row.domainBottom = 1 - (y + h) / layout.plotAreaHeight;
        y += h + ROW_GAP;
    }
    return layout;
}

// The px per multiplier unit is derived from the actual chart height, so a drag matches the drawn
// scale even when the chart was stretched. Example: 385 px, margin 36 and 3 rows give usable 385 -
// 8 - 36 - 68 = 273 and 273 / 3 = 91 px per unit; dy = 45.5 then means delta 0.5.
std::map<int, double> dragRowDivider(const std::vector<ChartRow>& rows, int rowIndex, double dy,
                                     double chartHeight, double bottomMargin) {
    std::map<int, double> changed;
    const int n = static_cast<int>(rows.size());
    if (rowIndex < 0 || rowIndex >= n)
        return changed;
    double sum = 0;
    for (const auto& row : rows)
        sum += row.multiplier;
    const double usable = chartHeight - CHART_TOP_MARGIN - bottomMargin - ROW_GAP * (n - 1);
    const double pxPerUnit = sum > 0 ? usable / sum : UNIT_ROW_HEIGHT;
    const double delta = pxPerUnit > 0 ? dy / pxPerUnit : 0;

    // The last row has no row below it, so only its own multiplier changes, clamped to [0.25,
    // 3.75] and rounded.
    if (rowIndex == n - 1) {
        changed[rowIndex] = roundToTenth(clampMultiplier(rows[rowIndex].multiplier + delta));
        return changed;
    }
    const double above0 = rows[rowIndex].multiplier;
    const double below0 = rows[rowIndex + 1].multiplier;
    const double pair = above0 + below0;
    double above = clampMultiplier(above0 + delta);
    double below = clampMultiplier(below0 - delta);
    // Keep the pair's total: the side that hit its bound stays there and the
    // other side takes the rest.
    if (std::abs(above + below - pair) > 1e-12) {
        // Example: above 1, below 0.5, delta 0.5 gives above 1.5 and below clamped from 0 to 0.25;
        // below hit its bound, so above becomes 1.75 - 0.25 = 1.5 - 0.25 = 1.25.
        if (below != below0 - delta)
            above = clampMultiplier(pair - below);
        else
            below = clampMultiplier(pair - above);
    }
    changed[rowIndex] = roundToTenth(above);
    changed[rowIndex + 1] = roundToTenth(below);
    return changed;
}

// Every member key gets the row's value; since buildChartRows takes a group's largest member,
// writing all members keeps the group at exactly that value. Out-of-range row indices are ignored.
std::map<int, double> heightsForKeys(const std::vector<ChartRow>& rows,
                                     const std::map<int, double>& byRow) {
    std::map<int, double> result;
    for (const auto& [index, multiplier] : byRow) {
        if (index < 0 || index >= static_cast<int>(rows.size()))
            continue;
        for (const auto& channel : rows[index].channels)
            result[channel.key] = multiplier;
    }
    return result;
}

double clampSplitRatio(double ratio) {
    // NaN or infinite ratios fall back to 0.75; finite ones are held within [0.15, 0.85].
    if (!std::isfinite(ratio))
        return 0.75;
    return std::clamp(ratio, MIN_SPLIT_RATIO, MAX_SPLIT_RATIO);
}

}  // namespace velmor::viewer
