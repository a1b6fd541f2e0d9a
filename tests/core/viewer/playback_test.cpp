/*
 * Checks the viewer's playback helpers: the fixed speed cycle and its labels, parsing of a typed
 * custom speed, the per-frame time advance with its clamps, the choice of start time, the slider
 * step and the time readout.
 */
#include "core/viewer/playback.h"

#include <gtest/gtest.h>

namespace velmor::viewer {
namespace {

TEST(Playback, SpeedCycleAndCustomSpeeds) {
    EXPECT_EQ(nextPlaybackSpeed(0.5), 1);
    EXPECT_EQ(nextPlaybackSpeed(4), 8);
    EXPECT_EQ(nextPlaybackSpeed(8), 0.5);
    EXPECT_EQ(nextPlaybackSpeed(3), 0.5);  // a custom speed leaves the cycle
    EXPECT_EQ(speedLabel(0.5), "0.5x");
    EXPECT_EQ(speedLabel(3), "3x");

    struct Case {
        const char* text;
        std::optional<double> speed;
    };
    // Accepted custom speeds are above zero and at most 100; surrounding spaces are allowed, but a
    // unit suffix, words, empty text and NaN all give no value.
    const Case cases[] = {{"3", 3},
                          {" 2.5 ", 2.5},
                          {"100", 100},
                          {"100.5", std::nullopt},
                          {"0", std::nullopt},
                          {"-1", std::nullopt},
                          {"fast", std::nullopt},
                          {"", std::nullopt},
                          {"nan", std::nullopt},
                          {"2x", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(parseCustomSpeed(c.text), c.speed) << c.text;
}

TEST(Playback, AdvanceClampsTheFrameAndStopsAtTheEnd) {
    // At speed 1, a 16 ms frame moves the recording by 0.02 × 16 = 0.32 ms.
    EXPECT_DOUBLE_EQ(advancePlayback(10, 500, 16, 1).timeMs, 10 + 0.02 * 16);
    // A long pause (tab in background) counts as 100 ms at most.
    EXPECT_DOUBLE_EQ(advancePlayback(10, 500, 5000, 2).timeMs, 10 + 0.02 * 100 * 2);
    // At speed 8, a 16 ms frame would add 2.56 ms past 499.9, so the time is clamped to the 500 ms
    // end and finished is set.
    const auto end = advancePlayback(499.9, 500, 16, 8);
    EXPECT_DOUBLE_EQ(end.timeMs, 500);
    EXPECT_TRUE(end.finished);
    EXPECT_FALSE(advancePlayback(0, 500, 16, 1).finished);

    // Starting from the end rewinds to the first time, -20; any earlier time resumes where it is.
    EXPECT_EQ(playbackStartTime(500, -20, 500), -20);
    EXPECT_EQ(playbackStartTime(100, -20, 500), 100);
    EXPECT_DOUBLE_EQ(sliderStep(0, 500), 0.5);
    EXPECT_DOUBLE_EQ(sliderStep(7, 7), 0.1);
    // Both times are shown relative to the 20 ms reference and rounded: 120.4 − 20 gives 100, and
    // 500 − 20 gives 480.
    EXPECT_EQ(playbackTimeText(120.4, 500, 20), "100 / 480 ms");
}

}  // namespace
}  // namespace velmor::viewer
