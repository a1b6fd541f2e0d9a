/*
 * Picks SI prefixes for axis and hover-box values by splitting a unit text into a known prefix and
 * an electrical base. It then writes numbers with snprintf at a fixed number of decimals. The
 * AxisUnit from axisUnitFor drives both axisTickLabel and formatValueWithUnit. Cursor-time
 * decimals come from how far apart samples lie on screen.
 */
#include "core/viewer/chart_units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace velmor::viewer {

namespace {

// Units whose values read naturally with any SI prefix.
bool isElectricalBase(std::string_view base) {
    // Matching is exact and case-sensitive, which is why several spellings of var and ohm are
    // listed.
    static constexpr std::array<std::string_view, 13> bases = {
        "V", "A", "W", "VA", "var", "VAr", "VAR", "Var", "\u03a9", "Ohm", "ohm", "Wh", "J"};
    for (const auto b : bases)
        if (b == base)
            return true;
    return false;
}

struct ParsedUnit {
    std::string base;
    double multiplier = 1;  // one of the unit in the base unit
    bool electrical = false;
};

ParsedUnit parseUnit(const std::string& unit) {
    struct Prefix {
        std::string_view text;
        double value;
    };
    static constexpr std::array<Prefix, 7> prefixes = {{{"k", 1e3},
                                                        {"M", 1e6},
                                                        {"G", 1e9},
                                                        {"m", 1e-3},
                                                        {"u", 1e-6},
                                                        {"\u00b5", 1e-6},
                                                        {"\u03bc", 1e-6}}};
    if (isElectricalBase(unit))
        return {unit, 1, true};
    for (const auto& p : prefixes) {
        // A unit must be longer than the prefix, so a bare "m" or "k" is never split into an empty
        // base. For example, "kV" gives base "V" with multiplier 1000.
        if (unit.size() > p.text.size() && std::string_view(unit).starts_with(p.text)) {
            const std::string base = unit.substr(p.text.size());
            if (isElectricalBase(base))
                return {base, p.value, true};
        }
    }
    return {unit, 1, false};
}

std::string fixed(double value, int decimals) {
    // Values that would print as zero are set to exactly 0 first, so the sign is dropped.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;  // never "-0.0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string withUnit(std::string number, const std::string& unit) {
    return unit.empty() ? number : number + " " + unit;
}

}  // namespace

AxisUnit axisUnitFor(double magnitude, const std::string& unit) {
    const ParsedUnit parsed = parseUnit(unit);
    // A non-finite or non-positive magnitude, or a non-empty unit with no recognised base, keeps
    // divisor 1 and the unit unchanged.
    if (!std::isfinite(magnitude) || magnitude <= 0 || (!parsed.electrical && !unit.empty()))
        return {1, unit};
    // The magnitude is expressed in the base unit first: 2.5 in "kV" becomes 2500 V.
    const double base = std::abs(magnitude) * parsed.multiplier;
    struct Step {
        double at;
        const char* prefix;
    };
    static constexpr std::array<Step, 6> steps = {
        {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {0, "\u00b5"}}};
    for (const auto& s : steps) {
        // Steps are scanned from largest to smallest, and the first threshold at or below the
        // value wins. The final 0 threshold catches every smaller positive value as micro.
        if (base < s.at)
            continue;
        double scale = s.at > 0 ? s.at : 1e-6;
        if (!parsed.electrical && scale < 1e3)
            return {1, unit};  // an empty unit takes only k, M and G
        if (scale == parsed.multiplier)
            return {1, unit};  // the unit's own prefix already fits
        // Example: 0.02 in "kA" is 20 A, so the scale is 1 and the result is divisor 0.001 in "A".
        // Likewise 150000 in "V" gives divisor 1000 in "kV".
        return {scale / parsed.multiplier, s.prefix + parsed.base};
    }
    return {1, unit};
}

std::string axisTickLabel(double value, double step, const AxisUnit& axis) {
    const double divisor = axis.divisor > 0 ? axis.divisor : 1;
    const double scaledStep = std::abs(step) / divisor;
    int decimals = 0;
    if (std::isfinite(scaledStep) && scaledStep > 0) {
        // The fewest decimals that write the step exactly (0.25 → 2).
        while (decimals < 9) {
            const double shifted = scaledStep * std::pow(10.0, decimals);
            // The tolerance grows with the shifted value, so floating error in steps such as 0.1
            // still stops at one decimal.
            if (std::abs(shifted - std::round(shifted)) < 1e-6 * std::max(1.0, shifted))
                break;
            ++decimals;
        }
    }
    return fixed(value / divisor, decimals);
}

std::string formatValueWithUnit(double value, const std::string& unit) {
    if (!std::isfinite(value))
        return "\u2014";
    const AxisUnit axis = axisUnitFor(std::abs(value), unit);
    if (axis.divisor == 1)
        return withUnit(fixed(value, 1), unit);
    // Upwards the prefix keeps the precision of one decimal in the base
    // unit; downwards ("mA") one decimal of the smaller unit.
    return withUnit(fixed(value / axis.divisor, axis.divisor > 1 ? 3 : 1), axis.unit);
}

int cursorTimeDecimals(double samplePeriodMs, double pixelsPerMs, double minPixels) {
    if (!std::isfinite(samplePeriodMs) || samplePeriodMs <= 0 || !std::isfinite(pixelsPerMs) ||
        samplePeriodMs * pixelsPerMs < minPixels)
        return 1;
    // Neighbours differ by a period: a last digit of at most half a period
    // keeps their rounded times apart.
    const int needed = static_cast<int>(std::ceil(-std::log10(samplePeriodMs / 2) - 1e-9));
    return std::clamp(needed, 1, 6);
}

bool marksSamples(size_t visibleSamples, double plotWidthPx, double minPixels) {
    // Example: 100 visible samples over 1000 px stand 10 px apart, which meets the default 8 px,
    // so samples are marked.
    return visibleSamples > 0 && plotWidthPx / static_cast<double>(visibleSamples) >= minPixels;
}

}  // namespace velmor::viewer
