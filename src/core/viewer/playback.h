#pragma once

// The playback timeline's arithmetic: speeds, the advance per animation
// frame, the start rule and the slider step.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::viewer {

inline constexpr std::array<double, 5> PLAYBACK_SPEEDS{0.5, 1, 2, 4, 8};
inline constexpr double MAX_PLAYBACK_SPEED = 100;
inline constexpr double MAX_FRAME_INTERVAL_MS = 100;

// The next speed of the cycle; a speed not in the cycle goes to 0.5.
double nextPlaybackSpeed(double speed);
// A custom speed: a number with 0 < s ≤ 100, else nothing.
std::optional<double> parseCustomSpeed(std::string_view text);
// "1x", "0.5x", "3x".
std::string speedLabel(double speed);

struct PlaybackAdvance {
    double timeMs = 0;
    bool finished = false;  // reached the last time; playback stops there
};
// One animation frame: time + 0.02 × min(frame interval, 100) × speed, held
// at the last time.
PlaybackAdvance advancePlayback(double timeMs, double lastMs, double frameIntervalMs, double speed);
// Where pressing play starts: the first time when at (or past) the end.
double playbackStartTime(double timeMs, double firstMs, double lastMs);
// span ÷ 1000, or 0.1 when the span is 0.
double sliderStep(double firstMs, double lastMs);
// "120 / 500 ms": times minus the reference, no decimals.
std::string playbackTimeText(double timeMs, double lastMs, std::optional<double> timeReferenceMs);

}  // namespace velmor::viewer
