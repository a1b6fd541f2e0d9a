/*
 * Pure helpers for the playback timeline: the caller holds the current time and speed and passes
 * them back in on every frame, button press or slider update, receiving the next values or the
 * texts to show.
 */
#include "core/viewer/playback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/viewer/viewer_texts.h"

namespace velmor::viewer {

double nextPlaybackSpeed(double speed) {
    // Matching is exact equality, so 8 wraps to 0.5 and a custom speed such as 3 also restarts at
    // 0.5.
    for (size_t i = 0; i < PLAYBACK_SPEEDS.size(); ++i) {
        if (PLAYBACK_SPEEDS[i] == speed)
            return PLAYBACK_SPEEDS[(i + 1) % PLAYBACK_SPEEDS.size()];
    }
    return PLAYBACK_SPEEDS[0];
}

std::optional<double> parseCustomSpeed(std::string_view text) {
    const auto value = parseNumberText(text);
    if (!value || *value <= 0 || *value > MAX_PLAYBACK_SPEED)
        return std::nullopt;
    return value;
}

std::string speedLabel(double speed) {
    return jsNumberText(speed) + "x";
}

PlaybackAdvance advancePlayback(double timeMs, double lastMs, double frameIntervalMs,
                                double speed) {
    const double interval = std::clamp(frameIntervalMs, 0.0, MAX_FRAME_INTERVAL_MS);
    // Example: a 16 ms frame at speed 2 advances 0.64 ms; because the interval is clamped to
    // 0..100, a long pause between frames moves at most 2 ms × speed.
    const double next = timeMs + 0.02 * interval * speed;
    if (next >= lastMs)
        return {lastMs, true};
    return {next, false};
}

double playbackStartTime(double timeMs, double firstMs, double lastMs) {
    return timeMs >= lastMs ? firstMs : timeMs;
}

double sliderStep(double firstMs, double lastMs) {
    const double span = lastMs - firstMs;
    // Example: a 500 ms span gives a 0.5 ms step, so the slider has 1000 positions.
    return span > 0 ? span / 1000 : 0.1;
}

std::string playbackTimeText(double timeMs, double lastMs, std::optional<double> timeReferenceMs) {
    const double ref = timeReferenceMs.value_or(0);
    return fixedText(timeMs - ref, 0) + " / " + fixedText(lastMs - ref, 0) + " ms";
}

}  // namespace velmor::viewer
