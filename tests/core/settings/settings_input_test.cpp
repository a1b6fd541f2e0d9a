/*
 * Checks the helpers behind numeric and colour settings fields: strict decimal parsing of typed
 * text, whole-number parsing for integer keys, step buttons clamped to a NumberRange, the mapping
 * between slider positions and values, and how values are shown. A NumberRange is written here as
 * minimum, maximum, step, as the cases bear out: 0.15 stepped up in {0.01, 1, 0.01} gives 0.16.
 */
#include "core/settings/settings_input.h"

#include <gtest/gtest.h>

using namespace velmor::settings;

TEST(SettingsInput, TypedTextReadAsDecimalNumber) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Accepted forms include surrounding spaces, a sign, a leading or trailing dot and an
    // exponent; a comma decimal, hex, inf, nan, trailing text and an overflowing exponent all give
    // no value.
    const Case cases[] = {
        {"0.25", 0.25},
        {" 12 ", 12},
        {"-3", -3},
        {"+.5", 0.5},
        {"5.", 5},
        {"1e-2", 0.01},
        {"2E3", 2000},
        {"250", 250},
        {"-0", 0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"abc", std::nullopt},
        {"12px", std::nullopt},
        {"0,5", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"1.2.3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimal(c.text), c.value);
    }
}

TEST(SettingsInput, IntegerKeysTakeWholeNumbersOnly) {
    EXPECT_EQ(parseWholeNumber("40"), 40);
    EXPECT_EQ(parseWholeNumber("120"), 120);  // outside the field's range: kept as typed
    // Exponent notation is fine as long as the value is whole, and 1e12 is rejected even though it
    // is.
    EXPECT_EQ(parseWholeNumber("4e1"), 40);
    EXPECT_EQ(parseWholeNumber("12.5"), std::nullopt);
    EXPECT_EQ(parseWholeNumber("1e12"), std::nullopt);
    EXPECT_EQ(parseWholeNumber("ten"), std::nullopt);
}

TEST(SettingsInput, StepButtonsStayInsideTheRange) {
    const NumberRange threshold{0.01, 1, 0.01};
    const NumberRange drop{0.1, 1, 0.05};
    const NumberRange rise{1, 5, 0.1};
    struct Case {
        double value;
        int steps;
        NumberRange range;
        double expected;
    };
    // Out-of-range values: stepping down from 7 in rise lands on its maximum 5 while stepping up
    // leaves 7; from -2 in threshold, up lands on 0.01 and down leaves -2. 0.995 up is clamped to
    // 1.
    const Case cases[] = {
        {0.15, 1, threshold, 0.16},
        {0.15, -1, threshold, 0.14},
        {0.01, -1, threshold, 0.01},
        {1, 1, threshold, 1},
        {0.995, 1, threshold, 1},
        {0.5, 3, drop, 0.65},
        {1.5, 1, rise, 1.6},
        {1.2, 1, rise, 1.3},
        {7, -1, rise, 5},
        {7, 1, rise, 7},
        {-2, 1, threshold, 0.01},
        {-2, -1, threshold, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.steps);
        EXPECT_DOUBLE_EQ(stepValue(c.value, c.steps, c.range), c.expected);
    }
    // canStep is false wherever a step would leave the value unchanged, matching the cases above.
    EXPECT_TRUE(canStep(0.5, 1, threshold));
    EXPECT_FALSE(canStep(1, 1, threshold));
    EXPECT_FALSE(canStep(0.01, -1, threshold));
    EXPECT_FALSE(canStep(-2, -1, threshold));
    EXPECT_TRUE(canStep(7, -1, rise));
}

TEST(SettingsInput, SlidersMapPositionsToTheirGrid) {
    const NumberRange split{0.5, 0.95, 0.05};
    const NumberRange sidebar{160, 400, 8};
    const NumberRange width{0.5, 4, 0.5};
    // Positions are (max - min) / step + 1: (0.95 - 0.5) / 0.05 = 9 gives 10, and (400 - 160) / 8
    // = 30 gives 31.
    EXPECT_EQ(sliderPositions(split), 10);
    EXPECT_EQ(sliderPositions(sidebar), 31);
    // Value is min + position × step: 0.5 + 5 × 0.05 = 0.75; a position past the last is clamped
    // to the maximum.
    EXPECT_DOUBLE_EQ(sliderValue(5, split), 0.75);
    EXPECT_DOUBLE_EQ(sliderValue(9, split), 0.95);
    EXPECT_DOUBLE_EQ(sliderValue(99, split), 0.95);
    EXPECT_EQ(sliderPosition(0.75, split), 5);
    // (224 - 160) / 8 = 8 exactly, (230 - 160) / 8 = 8.75 rounds to 9, and values outside the
    // range are clamped to the first or last position.
    EXPECT_EQ(sliderPosition(224, sidebar), 8);
    EXPECT_EQ(sliderPosition(230, sidebar), 9);  // between steps: the nearest
    EXPECT_EQ(sliderPosition(1000, sidebar), 30);
    EXPECT_EQ(sliderPosition(-1, width), 0);
    EXPECT_DOUBLE_EQ(sliderValue(sliderPosition(1.5, width), width), 1.5);
}

TEST(SettingsInput, ShownValuesAndColours) {
    // Whole numbers print without a decimal point, the unit follows with no space, other values
    // keep every digit needed to round-trip, and negative zero prints as 0.
    EXPECT_EQ(formatSettingValue(11, "px"), "11px");
    EXPECT_EQ(formatSettingValue(1.5, "px"), "1.5px");
    EXPECT_EQ(formatSettingValue(0.75), "0.75");
    EXPECT_EQ(formatSettingValue(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(formatSettingValue(-0.0), "0");
    // A colour needs a leading # and exactly six hex digits in either case.
    EXPECT_TRUE(isColorText("#3b82f6"));
    EXPECT_TRUE(isColorText("#ABCDEF"));
    EXPECT_FALSE(isColorText("3b82f6"));
    EXPECT_FALSE(isColorText("#3b82f"));
    EXPECT_FALSE(isColorText("#3b82fg"));
}
