/*
 * Turns typed text into numbers, moves numbers through a NumberRange by steps or slider positions,
 * and formats them back for display. Values produced by stepping or the slider are rounded to the
 * decimals of the range's step and minimum, so floating-point error never shows. Slider positions
 * count whole steps from `min`, and sliderPosition and sliderValue map between the two.
 */
#include "core/settings/settings_input.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace velmor::settings {

namespace {

std::string_view trim(std::string_view text) {
    // The cast to unsigned char keeps std::isspace defined for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number of decimals a step has (0.05 → 2, 8 → 0), at most 6.
int stepDecimals(double step) {
    for (int d = 0; d < 6; ++d) {
        const double scaled = step * std::pow(10.0, d);
        // The tolerance absorbs float error: for 0.05, d = 2 gives 5.000000000000001, which counts
        // as whole, so the result is 2.
        if (std::abs(scaled - std::round(scaled)) < 1e-9)
            return d;
    }
    return 6;
}

double roundTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    // Adding zero to -0 would not help; comparing with 0 catches -0 and returns +0.
    return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

double roundToStep(double value, const NumberRange& range) {
    // Values are min plus whole steps, so both matter: min 0.15 with step 0.1 keeps 2 decimals.
    return roundTo(value, std::max(stepDecimals(range.step), stepDecimals(range.min)));
}

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
    text = trim(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    // At least one digit is needed in the integer or fraction part: ".5" and "5." pass, while "."
    // and "-" fail.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++expDigits;
        // An exponent needs digits, so "1e" and "1e+" fail.
        if (expDigits == 0)
            return std::nullopt;
    }
    // Anything left over, such as "inf", "nan", "0x10" or "1,5", makes the whole text invalid.
    if (i != text.size())
        return std::nullopt;
    // The grammar above is a subset of strtod's, so strtod reads all of it.
    const std::string copy(text);
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const double value = std::strtod(copy.c_str(), nullptr);
    // Overflow such as "1e999" becomes infinity and is refused.
    if (!std::isfinite(value))
        return std::nullopt;
    return value == 0 ? 0.0 : value;
}

std::optional<double> parseWholeNumber(std::string_view text) {
    const auto value = parseDecimal(text);
    // "2.0" and "1e3" pass as whole numbers; "2.5" and values outside int's range do not.
    if (!value || *value != std::trunc(*value) || *value < double(INT_MIN) ||
        *value > double(INT_MAX))
        return std::nullopt;
    return value;
}

double stepValue(double value, int steps, const NumberRange& range) {
    if (!std::isfinite(value))
        return range.min;
    // A value below the range snaps to min on a step up and is left alone on a step down; above
    // the range works the other way round.
    if (value < range.min)
        return steps > 0 ? range.min : value;
    if (value > range.max)
        return steps < 0 ? range.max : value;
    const double moved = value + steps * range.step;
    // Example: range 0–1 step 0.1, value 0.95 plus one step gives 1.05, clamped to 1; 0.2 plus one
    // gives 0.30000000000000004, rounded to 0.3.
    return roundToStep(std::clamp(moved, range.min, range.max), range);
}

bool canStep(double value, int direction, const NumberRange& range) {
    // Non-finite values can always step, since stepValue maps them to min.
    if (!std::isfinite(value))
        return true;
    return direction > 0 ? value < range.max : direction < 0 ? value > range.min : false;
}

int sliderPositions(const NumberRange& range) {
    if (!(range.step > 0) || !(range.max > range.min))
        return 1;
    // Example: 0 to 1 by 0.05 gives 20 steps, so 21 positions; lround absorbs the float error in
    // the division.
    return int(std::lround((range.max - range.min) / range.step)) + 1;
}

double sliderValue(int position, const NumberRange& range) {
    position = std::clamp(position, 0, sliderPositions(range) - 1);
    return roundToStep(range.min + position * range.step, range);
}

int sliderPosition(double value, const NumberRange& range) {
    if (!std::isfinite(value) || !(range.step > 0))
        return 0;
    // Rounds to the nearest step, then clamps, so values outside the range map to the first or
    // last position.
    const double steps = std::round((value - range.min) / range.step);
    return int(std::clamp(steps, 0.0, double(sliderPositions(range) - 1)));
}

std::string formatSettingValue(double value, std::string_view unit) {
    char buffer[32];
    // The shortest text that reads back as the same double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0 : value);
    std::string out(buffer, result.ptr);
    // The unit follows with no space, so (10, "ms") gives "10ms".
    out += unit;
    return out;
}

bool isColorText(std::string_view text) {
    // Only the six-digit form counts; "#abc" and "#abcdef00" are refused.
    if (text.size() != 7 || text[0] != '#')
        return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace velmor::settings
