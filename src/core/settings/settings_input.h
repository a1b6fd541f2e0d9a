#pragma once

// What the settings page accepts from its controls, as pure rules: typed
// numbers, step buttons, slider positions, the text a slider shows beside
// it, and colour texts. The page only shows and forwards; every decision
// about a value is made here.
//
// Number fields store a typed number as typed: their range bounds only the
// step buttons. Text that is not a decimal number is refused, so the stored
// value stays. Sliders can only produce values on their grid of steps.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::settings {

struct NumberRange {
    double min = 0;
    double max = 1;
    double step = 1;
};

// Typed text read as a decimal number: optional spaces around an optional
// sign, digits with at most one decimal point (at least one digit), and an
// optional exponent ("e-3"). Anything else is not a number: empty text,
// words, units ("12px"), a decimal comma, "inf", "nan", or a value too large
// to hold.
std::optional<double> parseDecimal(std::string_view text);

// A typed number for a field whose key holds an integer: a whole number that
// fits an int. Other numbers and non-numbers are refused.
std::optional<double> parseWholeNumber(std::string_view text);

// The value after `steps` presses of a step button (negative: down). A
// value inside the range moves by whole steps and stops at the ends; a value
// outside it (typed, or a stored record) first comes back to the nearer end.
// The result is rounded to the step's decimals, so 0.1 + 0.2 gives 0.3.
double stepValue(double value, int steps, const NumberRange& range);

// Whether a step button can still change the value in that direction.
bool canStep(double value, int direction, const NumberRange& range);

// Sliders: positions 0..sliderPositions-1 are min, min + step, ... max.
int sliderPositions(const NumberRange& range);
// The value at a position (clamped to the positions), rounded to the step.
double sliderValue(int position, const NumberRange& range);
// The position showing a value: the nearest step, clamped to the ends.
int sliderPosition(double value, const NumberRange& range);

// The value as a slider shows it: the shortest decimal text, then the unit
// ("11px", "1.5px", "0.75").
std::string formatSettingValue(double value, std::string_view unit = {});

// "#" and six hexadecimal digits (either case).
bool isColorText(std::string_view text);

}  // namespace velmor::settings
