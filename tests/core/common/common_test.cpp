/*
 * Checks wrapAngleDegrees and the printf-style number formatting. Angles fold into (−180, 180],
 * with +180 kept, −180 mapped to it and infinity giving NaN. Formatted texts follow printf
 * rounding of the stored binary value and come back whole however long they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/angles.h"
#include "core/common/number_format.h"

namespace velmor::common {
namespace {

TEST(WrapAngleDegrees, IntoTheHalfOpenCircle) {
    struct Case {
        double in, out;
    };
    for (const Case c : {Case{0, 0},
                         {180, 180},
                         {-180, 180},
                         {190, -170},
                         {-190, 170},
                         {540, 180},
                         {-540, 180},
                         {725, 5},
                         {-725, -5},
                         {359.5, -0.5}}) {
        EXPECT_DOUBLE_EQ(wrapAngleDegrees(c.in), c.out) << c.in;
    }
    EXPECT_TRUE(std::isnan(wrapAngleDegrees(std::numeric_limits<double>::infinity())));
}

TEST(NumberFormat, ConversionsAndLongTexts) {
    EXPECT_EQ(formatDouble("%.2f", 1.005), "1.00");  // as printf rounds the binary value
    EXPECT_EQ(formatDouble("k₀ = %.3f", 0.5), "k₀ = 0.500");
    // printf rounds the exact tie −2.5 to even, giving −2, whereas formatFixed in the power tests
    // rounds ties away from zero.
    EXPECT_EQ(fixedDecimals(-2.5, 0), "-2");
    EXPECT_EQ(fixedDecimals(12.345, 1), "12.3");
    // Texts longer than any fixed buffer come back whole.
    const std::string big = fixedDecimals(1e300, 2);
    // 1e300 prints as 301 digits followed by '.00'.
    EXPECT_EQ(big.size(), 301u + 3u);
    EXPECT_EQ(big.substr(big.size() - 3), ".00");
    const std::string negative = formatDouble("%.1f", -1e200);  // 200 digits before the point
    EXPECT_EQ(negative.size(), 1u + 200u + 2u);
    EXPECT_EQ(negative.substr(0, 2), "-9");
}

}  // namespace
}  // namespace velmor::common
