/*
 * Turns a recording and its view state into phasor rows, the phasors at a cursor instant, and the
 * tables, diagram layout and CSV text of the phasor tab. buildPhasorRows classifies analog
 * channels and computed signals as voltage or current and keys each row by "a" or "c" plus its
 * position. phasorsAt estimates one phasor per row at a given time and stores it under that key,
 * leaving a row out when no estimate is possible. The table, maxima, layout and CSV functions look
 * each row's key up in one or two such maps, so the rows and the maps must come from the same
 * recording and computed-signal list.
 */
#include "core/viewer/phasor_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "core/viewer/chart_rows.h"
#include "core/viewer/export_text.h"
#include "core/viewer/plot_math.h"
#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

namespace {

// Lowercases byte by byte with std::tolower, so unit matching ignores case.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Keeps only letters and uppercases them: "i_a" becomes "IA", so punctuation or a leading digit
// does not hide the first letter.
std::string upperLetters(std::string_view text) {
    std::string out;
    for (const unsigned char c : text)
        if (std::isalpha(c))
            out += static_cast<char>(std::toupper(c));
    return out;
}

// Returns a copy of the mapped phasor, or nothing when the key has no entry.
std::optional<analysis::Phasor> find(const PhasorMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

// A missing phasor becomes an empty optional, which formatPhasorMagnitude renders as "—".
std::string magnitudeText(const PhasorMap& map, const PhasorRow& row) {
    const auto p = find(map, row.key);
    return formatPhasorMagnitude(p ? std::optional<double>(p->magnitude) : std::nullopt, row.unit);
}

std::string angleText(const PhasorMap& map, const PhasorRow& row) {
    const auto p = find(map, row.key);
    return formatPhasorAngle(p ? std::optional<double>(p->angle) : std::nullopt);
}

// "1,234,567" from a value already rounded to a whole number.
std::string withThousands(double rounded) {
    // Example: 1234567 prints as "1234567". A comma follows each digit that has a non-zero
    // multiple of three digits after it, here "1" (6 left) and "4" (3 left), giving "1,234,567".
    // The sign is stripped first and added back at the end.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(rounded));
    std::string digits = buf;
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out += digits[i];
        const size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += ',';
    }
    return rounded < 0 ? "-" + out : out;
}

// Two-digit mantissa exponential without padded exponent: "1.23e-3".
std::string exponential2(double v) {
    // Example: 0.00123 prints as "1.23e-03", and leading exponent zeros are removed down to one
    // digit, giving "1.23e-3". Text without an 'e' is returned as printf wrote it.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2e", v);
    std::string s = buf;
    const size_t e = s.find('e');
    if (e == std::string::npos)
        return s;
    std::string mantissa = s.substr(0, e);
    const char sign = s[e + 1];
    std::string exponent = s.substr(e + 2);
    while (exponent.size() > 1 && exponent[0] == '0')
        exponent.erase(0, 1);
    return mantissa + "e" + (sign == '-' ? "-" : "+") + exponent;
}

// Any group other than voltage or current is headed "Computed".
const char* groupHeading(const std::string& group) {
    if (group == PHASOR_GROUP_VOLTAGE)
        return "Voltage";
    if (group == PHASOR_GROUP_CURRENT)
        return "Current";
    return "Computed";
}

std::vector<PhasorTableSection> sections(
    const std::vector<PhasorRow>& rows,
    const std::function<PhasorTableRow(const PhasorRow&)>& make) {
    std::vector<PhasorTableSection> out;
    // Sections come out in the fixed order voltage, current, computed, each keeping the input row
    // order. row.group is a std::string, so == compares its text with the group constant.
    for (const char* group : {PHASOR_GROUP_VOLTAGE, PHASOR_GROUP_CURRENT, PHASOR_GROUP_COMPUTED}) {
        PhasorTableSection section{groupHeading(group), {}};
        for (const PhasorRow& row : rows)
            if (row.group == group)
                section.rows.push_back(make(row));
        // A group with no rows gets no section, so no empty heading is produced.
        if (!section.rows.empty())
            out.push_back(std::move(section));
    }
    return out;
}

// A channel without an entry is left unscaled, with factor 1.
double factorAt(const comtrade::ChannelScaleFactors& factors, int index) {
    const auto it = factors.find(index);
    return it == factors.end() ? 1.0 : it->second;
}

std::optional<analysis::Phasor> phasorOf(std::span<const double> values, std::span<const double> ts,
                                         const analysis::SampleLocator& locator, double timeMs,
                                         double k, double frequency) {
    // Values and timestamps may differ in length; only their common prefix is searched.
    const size_t n = std::min(values.size(), ts.size());
    if (n == 0)
        return std::nullopt;
    // at is the sample nearest timeMs among the first n. Example at 50 Hz: one cycle is 20 ms, so
    // with ts[at] = 100 ms the sample two before must lie at 80 ms or later; NaN times also fail
    // this test.
    const size_t at = locator.nearestAmongFirst(n, timeMs);
    // Fewer than two samples in the cycle before the instant: the estimator
    // answers 0∠0, which would read as a measured zero.
    if (at < 2 || !(ts[at - 2] >= ts[at] - 1000.0 / frequency))
        return std::nullopt;
    const analysis::Phasor raw = analysis::calculatePhasorAtSample(values, ts, at, frequency);
    if (!std::isfinite(raw.magnitude) || !std::isfinite(raw.angle))
        return std::nullopt;
    // A factor of exactly 1 skips scaling and returns the estimate unchanged.
    if (k == 1)
        return raw;
    // Any other factor, negative ones included, goes through scalePhasor, and a non-finite result
    // is dropped like a failed estimate.
    const comtrade::ScaledPhasor scaled = comtrade::scalePhasor(raw.magnitude, raw.angle, k);
    if (!std::isfinite(scaled.magnitude) || !std::isfinite(scaled.angle))
        return std::nullopt;
    return analysis::Phasor{scaled.magnitude, scaled.angle};
}

// The time is relative to the reference when one is set, written with three decimals as a '#' line
// above the column header.
std::string csvTime(double ms, std::optional<double> reference) {
    return "# t = " + fixedText(ms - reference.value_or(0), 3) + " ms";
}

}  // namespace

PhasorClass phasorClass(std::string_view name, std::string_view unit) {
    // The unit decides first: any 'v' in it (V, kV) makes a voltage, then any 'a' (A, kA) a
    // current. A channel named "IA" with unit "V" is therefore a voltage.
    const std::string u = lower(unit);
    if (u.find('v') != std::string::npos)
        return PhasorClass::Voltage;
    if (u.find('a') != std::string::npos)
        return PhasorClass::Current;
    const std::string letters = upperLetters(name);
    if (!letters.empty() && (letters[0] == 'U' || letters[0] == 'V'))
        return PhasorClass::Voltage;
    if (!letters.empty() && letters[0] == 'I')
        return PhasorClass::Current;
    return PhasorClass::None;
}

std::vector<PhasorRow> buildPhasorRows(const comtrade::Recording& recording,
                                       const ViewState& state) {
    std::vector<PhasorRow> voltages, currents, computed;
    for (size_t i = 0; i < recording.analogChannels.size(); ++i) {
        const auto& ch = recording.analogChannels[i];
        // Each row keeps the analog position as its key suffix and as analogIndex, so renames,
        // colours and scale factors keyed by position line up with it.
        const int index = static_cast<int>(i);
        const PhasorClass cls = phasorClass(ch.name, ch.unit);
        if (cls == PhasorClass::None)
            continue;
        PhasorRow row;
        row.key = "a" + std::to_string(i);
        row.name = ch.name;
        const auto rename = state.channelRenames.find(index);
        // A rename that is an empty string is ignored, and the channel name is shown.
        row.displayName = rename != state.channelRenames.end() && !rename->second.empty()
                              ? rename->second
                              : ch.name;
        row.color = getChannelColor(ch, index, state.colorScheme, state.channelColorOverrides);
        row.unit = ch.unit;
        row.current = cls == PhasorClass::Current;
        // Analog currents are dotted and analog voltages solid; computed rows below are always
        // dashed.
        row.dash = row.current ? "dot" : "";
        row.group = row.current ? PHASOR_GROUP_CURRENT : PHASOR_GROUP_VOLTAGE;
        row.analogIndex = index;
        (row.current ? currents : voltages).push_back(std::move(row));
    }
    for (size_t j = 0; j < state.computedSignals.size(); ++j) {
        const auto& signal = state.computedSignals[j];
        const PhasorClass cls = phasorClass(signal.name, signal.unit);
        if (cls == PhasorClass::None)
            continue;
        PhasorRow row;
        row.key = "c" + std::to_string(j);
        row.name = signal.name;
        row.displayName = signal.name;
        // A computed signal without its own colour uses COMPUTED_FALLBACK_COLOR.
        row.color = signal.color.empty() ? COMPUTED_FALLBACK_COLOR : signal.color;
        row.unit = signal.unit;
        row.current = cls == PhasorClass::Current;
        row.dash = "dash";
        // Computed rows go into the computed group whatever their class. The class still sets
        // current, which picks the voltage or current maximum and the arrow style.
        row.group = PHASOR_GROUP_COMPUTED;
        row.computedIndex = static_cast<int>(j);
        computed.push_back(std::move(row));
    }
    // Final order: all voltages, then all currents, then the computed rows, each in source order.
    std::vector<PhasorRow> rows = std::move(voltages);
    rows.insert(rows.end(), currents.begin(), currents.end());
    rows.insert(rows.end(), computed.begin(), computed.end());
    return rows;
}

PhasorMap phasorsAt(const comtrade::Recording& recording,
                    const std::vector<comtrade::ComputedSignal>& computed,
                    const comtrade::ChannelScaleFactors& factors,
                    const std::vector<PhasorRow>& rows, double timeMs, double frequency,
                    bool monotonic) {
    PhasorMap out;
    const auto& ts = recording.samples.timestamps;
    // No samples or a non-finite instant give an empty map, so every row shows "—".
    if (ts.empty() || !std::isfinite(timeMs))
        return out;
    // The frequency is defaulted here as well, so a 0 or missing value from the caller still
    // yields a usable cycle length.
    const double f = analysis::nominalFrequencyOrDefault(frequency);
    // One locator is built per call and shared by every row, since all rows use the same
    // timestamps.
    const analysis::SampleLocator locator(ts, monotonic);
    for (const PhasorRow& row : rows) {
        std::optional<analysis::Phasor> p;
        // A row whose index lies outside the current sample or signal arrays gets no phasor
        // instead of reading out of range.
        if (row.analogIndex >= 0 &&
            row.analogIndex < static_cast<int>(recording.samples.analog.size())) {
            p = phasorOf(recording.samples.analog[row.analogIndex], ts, locator, timeMs,
                         factorAt(factors, row.analogIndex), f);
        } else if (row.computedIndex >= 0 &&
                   row.computedIndex < static_cast<int>(computed.size())) {
            const auto& signal = computed[row.computedIndex];
            // A computed signal's scale factor is derived from the signal together with the
            // channel factors.
            p = phasorOf(signal.data, ts, locator, timeMs,
                         comtrade::getComputedSignalScaleFactor(signal, &factors), f);
        }
        // A row with no phasor is left out of the map rather than stored as zero.
        if (p)
            out[row.key] = *p;
    }
    return out;
}

std::string formatPhasorMagnitude(std::optional<double> value, std::string_view unit) {
    if (!value || !std::isfinite(*value))
        return "—";
    const double v = *value;
    const double a = std::fabs(v);
    std::string text;
    // The format depends on the absolute value: 12345.6 gives "12,346", values from 1000 get one
    // decimal, from 10 two decimals, from 0.01 three, and 0.00123 gives "1.23e-3". Exactly 0
    // prints as "0" rather than as an exponent.
    if (v == 0)
        text = "0";
    else if (a >= 1e4)
        text = withThousands(std::round(v));
    else if (a >= 1e3)
        text = fixedText(v, 1);
    else if (a >= 10)
        text = fixedText(v, 2);
    else if (a >= 0.01)
        text = fixedText(v, 3);
    else
        text = exponential2(v);
    // The unit follows after one space; an empty unit adds nothing.
    if (!unit.empty())
        text += " " + std::string(unit);
    return text;
}

std::string formatPhasorAngle(std::optional<double> degrees) {
    if (!degrees || !std::isfinite(*degrees))
        return "—";
    // The angle gets one decimal and a degree sign, and is not wrapped here.
    return fixedText(*degrees, 1) + "°";
}

std::string formatCompareTime(double ms) {
    // The unit is chosen by absolute value while the sign is kept. Example: 0.25 ms gives µs with
    // one decimal (250.0), 12.5 ms gives ms with two, and 1500 ms gives s with three.
    const double a = std::fabs(ms);
    if (a < 1)
        return fixedText(ms * 1000, 1) + " µs";
    if (a < 1000)
        return fixedText(ms, 2) + " ms";
    return fixedText(ms / 1000, 3) + " s";
}

std::string compareTitle(std::string_view cursorLetter, double cursorMs,
                         std::optional<double> timeReferenceMs) {
    // The time is shown relative to the reference when one is set.
    return "Cursor " + std::string(cursorLetter) + ": " +
           formatCompareTime(cursorMs - timeReferenceMs.value_or(0));
}

std::string compareMissingText(bool haveA, bool haveB) {
    // Empty text means both cursors are placed, so the comparison can be shown.
    if (!haveA && !haveB)
        return PLACE_BOTH_CURSORS;
    if (!haveA)
        return PLACE_CURSOR_A;
    if (!haveB)
        return PLACE_CURSOR_B;
    return {};
}

std::vector<PhasorTableSection> phasorListTable(const std::vector<PhasorRow>& rows,
                                                const PhasorMap& phasors) {
    // The list table leaves the two B columns empty.
    return sections(rows, [&](const PhasorRow& row) {
        return PhasorTableRow{row.key,
                              row.displayName,
                              row.color,
                              magnitudeText(phasors, row),
                              angleText(phasors, row),
                              {},
                              {}};
    });
}

std::vector<PhasorTableSection> phasorCompareTable(const std::vector<PhasorRow>& rows,
                                                   const PhasorMap& atA, const PhasorMap& atB) {
    return sections(rows, [&](const PhasorRow& row) {
        return PhasorTableRow{row.key,
                              row.displayName,
                              row.color,
                              magnitudeText(atA, row),
                              angleText(atA, row),
                              magnitudeText(atB, row),
                              angleText(atB, row)};
    });
}

std::string phasorToggleTitle(const PhasorRow& row, bool hidden) {
    return (hidden ? "Show " : "Hide ") + row.displayName;
}

PhasorMaxima visiblePhasorMaxima(const std::vector<PhasorRow>& rows, const PhasorMap& phasors,
                                 const std::set<std::string>& hidden) {
    PhasorMaxima scale;
    for (const PhasorRow& row : rows) {
        // Hidden rows and rows without a finite magnitude do not affect the scale.
        if (hidden.count(row.key))
            continue;
        const auto p = find(phasors, row.key);
        if (!p || !std::isfinite(p->magnitude))
            continue;
        // Voltages and currents keep separate maxima, each starting from PhasorMaxima's defaults.
        double& max = row.current ? scale.maxI : scale.maxV;
        max = std::max(max, p->magnitude);
    }
    return scale;
}

PhasorMaxima combineMaxima(const PhasorMaxima& a, const PhasorMaxima& b) {
    // The maximum is taken per kind, so two diagrams given the result share one voltage scale and
    // one current scale.
    return {std::max(a.maxV, b.maxV), std::max(a.maxI, b.maxI)};
}

std::string labelPlacement(double angleDeg) {
    // BottomRight falls out of the switch to the final return, which also covers any other value.
    switch (labelCornerForAngle(angleDeg)) {
        case LabelCorner::TopRight:
            return "top right";
        case LabelCorner::TopLeft:
            return "top left";
        case LabelCorner::BottomLeft:
            return "bottom left";
        case LabelCorner::BottomRight:
            break;
    }
    return "bottom right";
}

PhasorDiagramLayout layoutPhasorDiagram(const std::vector<PhasorRow>& rows,
                                        const PhasorMap& phasors,
                                        const std::set<std::string>& hidden, bool logScale,
                                        std::optional<PhasorMaxima> shared) {
    PhasorDiagramLayout layout;
    layout.log = logScale;
    // noPhasors turns false when any row, hidden or not, has a phasor, so hiding every arrow does
    // not read as having no phasors.
    for (const PhasorRow& row : rows)
        if (find(phasors, row.key))
            layout.noPhasors = false;

    // A shared maximum, for example combineMaxima over cursors A and B, replaces the one from this
    // diagram's own visible rows.
    const PhasorMaxima scale = shared ? *shared : visiblePhasorMaxima(rows, phasors, hidden);
    const double maxV = scale.maxV;
    const double maxI = scale.maxI;
    const PhasorScale radial =
        phasorScale(maxV, maxI, logScale ? RadialScale::Log : RadialScale::Linear);
    layout.gain = radial.currentGain;
    layout.radius = radial.radius;
    // The caption mentions voltage or current only when that kind's maximum is positive.
    layout.caption = phasorScaleCaption(radial, maxV > 0, maxI > 0);

    for (const PhasorRow& row : rows) {
        if (hidden.count(row.key))
            continue;
        const auto p = find(phasors, row.key);
        // Zero, negative and non-finite magnitudes get no arrow, although the tables still list
        // those rows.
        if (!p || !(p->magnitude > 0) || !std::isfinite(p->magnitude))
            continue;
        PhasorArrow arrow;
        arrow.key = row.key;
        arrow.label = row.displayName;
        arrow.color = row.color;
        arrow.dash = row.dash;
        arrow.current = row.current;
        arrow.magnitude = p->magnitude;
        arrow.angle = p->angle;
        arrow.length = phasorLength(p->magnitude, row.current, radial);
        // The angle in degrees is converted to radians, and x, y are the arrow tip measured from
        // the origin.
        const double rad = p->angle * std::numbers::pi / 180;
        arrow.x = arrow.length * std::cos(rad);
        arrow.y = arrow.length * std::sin(rad);
        // Currents are drawn thinner and with smaller heads than voltages.
        arrow.width = row.current ? 4 : 5;
        arrow.headSize = row.current ? 12 : 14;
        // A short current's label would sit on the voltages' labels near the
        // origin; it is left out (its drawn length against the largest voltage).
        arrow.showLabel = logScale || !row.current || arrow.length >= 0.25 * maxV;
        // The label corner follows the angle through labelCornerForAngle.
        arrow.placement = labelPlacement(p->angle);
        // The hover shows the magnitude with two decimals and the angle with one, without a unit.
        arrow.hover = {row.displayName, "Mag: " + fixedText(p->magnitude, 2),
                       "Ang: " + fixedText(p->angle, 1) + "°"};
        layout.arrows.push_back(std::move(arrow));
    }
    return layout;
}

std::string phasorListCsv(const std::vector<PhasorRow>& rows, const PhasorMap& phasors,
                          double timeMs, std::optional<double> timeReferenceMs) {
    std::string out = csvTime(timeMs, timeReferenceMs) + "\n";
    out += "Group,Channel,Unit,Magnitude,Angle (deg)\n";
    // Every row gets a CSV line whether or not it has a phasor; a missing value reaches csvValue
    // as an empty optional.
    for (const PhasorRow& row : rows) {
        const auto p = find(phasors, row.key);
        out += csvCell(groupHeading(row.group)) + "," + csvCell(row.displayName) + "," +
               csvCell(row.unit) + "," + csvValue(p ? std::optional(p->magnitude) : std::nullopt) +
               "," + csvValue(p ? std::optional(p->angle) : std::nullopt) + "\n";
    }
    return out;
}

std::string phasorCompareCsv(const std::vector<PhasorRow>& rows, const PhasorMap& atA,
                             const PhasorMap& atB, double cursorA, double cursorB,
                             std::optional<double> timeReferenceMs) {
    // Two '#' lines give each cursor's time relative to the reference before the column header.
    std::string out = "# " + compareTitle("A", cursorA, timeReferenceMs) + "\n# " +
                      compareTitle("B", cursorB, timeReferenceMs) + "\n";
    out += "Group,Channel,Unit,Magnitude A,Angle A (deg),Magnitude B,Angle B (deg)\n";
    // A and B are looked up separately, so a row can have a phasor at one cursor only.
    for (const PhasorRow& row : rows) {
        const auto a = find(atA, row.key);
        const auto b = find(atB, row.key);
        out += csvCell(groupHeading(row.group)) + "," + csvCell(row.displayName) + "," +
               csvCell(row.unit) + "," + csvValue(a ? std::optional(a->magnitude) : std::nullopt) +
               "," + csvValue(a ? std::optional(a->angle) : std::nullopt) + "," +
               csvValue(b ? std::optional(b->magnitude) : std::nullopt) + "," +
               csvValue(b ? std::optional(b->angle) : std::nullopt) + "\n";
    }
    return out;
}

}  // namespace velmor::viewer
