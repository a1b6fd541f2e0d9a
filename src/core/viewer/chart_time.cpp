/*
 * Implements the chart's time-axis helpers as free functions that share no state. They convert
 * between sample and displayed time and decide zoom, pan and navigator changes, each returning a
 * new held range where empty means full view. They also build digital transition lists, shade
 * merged-recording gaps and produce tick and duration texts. Transitions flow through three steps:
 * changePositions gives per-channel indices, mergeTransitions turns them into one sorted distinct
 * time list, and snapToTransition binary-searches that list.
 */
#include "core/viewer/chart_time.h"
#include "core/common/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/viewer/plot_math.h"

namespace velmor::viewer {

double toDisplayed(double sampleMs, std::optional<double> referenceMs) {
    return sampleMs - referenceMs.value_or(0);
}

double toSample(double displayedMs, std::optional<double> referenceMs) {
    return displayedMs + referenceMs.value_or(0);
}

std::optional<TimeRange> shiftRangeForReference(std::optional<TimeRange> range,
                                                std::optional<double> oldRef,
                                                std::optional<double> newRef) {
    if (!range)
        return range;
    // Moving the reference from 10 ms to 25 ms gives d = −15. A held range (0, 5) then becomes
    // (−15, −10) and still shows sample times 10 to 15 ms.
    const double d = oldRef.value_or(0) - newRef.value_or(0);
    return TimeRange{range->first + d, range->second + d};
}

TimeRange displayedSpan(std::optional<TimeRange> xRange, double firstMs, double lastMs,
                        std::optional<double> referenceMs) {
    if (xRange)
        return *xRange;
    return {toDisplayed(firstMs, referenceMs), toDisplayed(lastMs, referenceMs)};
}

ZoomDecision decideZoom(double a, double b, std::optional<TimeRange> held) {
    // The two ends are ordered first, so dragging right-to-left gives the same result as
    // left-to-right.
    if (a > b)
        std::swap(a, b);
    // A non-finite range, or one narrower than the minimum, resets to full view. It counts as a
    // change only when a range was actually held.
    if (!std::isfinite(a) || !std::isfinite(b) || b - a < MIN_ZOOM_SPAN_MS)
        return {held.has_value(), std::nullopt};
    // A range within 0.5 ms of the held one at both ends is treated as an echo of the current
    // state and changes nothing.
    if (held && std::abs(a - held->first) < ZOOM_IGNORE_MS &&
        std::abs(b - held->second) < ZOOM_IGNORE_MS)
        return {false, held};
    return {true, TimeRange{a, b}};
}

TimeRange panRange(TimeRange range, double dx, double width, double fullA, double fullB) {
    const double span = range.second - range.first;
    if (width <= 0 || span <= 0)
        return range;
    // Pixels become time in proportion to the visible span, and a positive dx moves the window
    // earlier. For example, span 100 ms, width 500 px and dx 50 move the start back by 10 ms.
    double start = range.first - dx / width * span;
    // A window at least as wide as the full range is pinned to fullA rather than clamped. Here
    // fullB − span would fall below fullA, and std::clamp requires lo ≤ hi.
    if (span >= fullB - fullA)
        return {fullA, fullA + span};
    start = std::clamp(start, fullA, fullB - span);
    return {start, start + span};
}

std::vector<uint32_t> changePositions(std::span<const uint8_t> samples) {
    std::vector<uint32_t> out;
    const size_t n = samples.size();
    // Position 0 has no predecessor, so the scan starts at 1; empty or one-sample input yields no
    // positions.
    size_t i = 1;
    // Steady stretches are skipped eight samples at a time.
    while (i + 8 <= n) {
        uint64_t now, before;
        // The eight bytes at i compared with the eight bytes at i − 1 match only if samples i..i+7
        // each equal their predecessor, so one comparison clears eight positions. memcpy avoids
        // unaligned loads.
        std::memcpy(&now, samples.data() + i, 8);
        std::memcpy(&before, samples.data() + i - 1, 8);
        if (now == before) {
            i += 8;
            continue;
        }
        // On a mismatch the same eight positions are rechecked one by one, which leaves i at the
        // start of the next block.
        for (const size_t end = i + 8; i < end; ++i)
            if (samples[i] != samples[i - 1])
                out.push_back(static_cast<uint32_t>(i));
    }
    // The tail of fewer than eight samples, or all of them when n < 9, is checked byte by byte.
    for (; i < n; ++i)
        if (samples[i] != samples[i - 1])
            out.push_back(static_cast<uint32_t>(i));
    return out;
}

std::vector<double> mergeTransitions(std::span<const double> timestamps,
                                     const std::vector<const std::vector<uint32_t>*>& changes) {
    std::vector<double> times;
    for (const auto* list : changes) {
        if (!list)
            continue;
        // Null lists and indices beyond the timestamps are skipped rather than read.
        for (const uint32_t i : *list)
            if (i < timestamps.size())
                times.push_back(timestamps[i]);
    }
    // Sorting and removing duplicates merges transitions that coincide on several channels.
    // snapToTransition's lower_bound relies on this order.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

double snapToTransition(double t, const std::vector<double>& transitions, double maxDistanceMs) {
    // Only the first transition at or after t and the one before it can be the nearest; an empty
    // list returns t unchanged.
    const auto it = std::lower_bound(transitions.begin(), transitions.end(), t);
    double best = t;
    double bestDistance = maxDistanceMs;
    auto consider = [&](double candidate) {
        const double distance = std::abs(candidate - t);
        // Starting bestDistance at the limit with ≤ accepts a transition exactly maxDistanceMs
        // away. Because the earlier candidate is considered second, it wins ties: t = 5 with
        // transitions {4, 6} snaps to 4.
        if (distance <= bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    };
    if (it != transitions.end())
        consider(*it);
    if (it != transitions.begin())
        consider(*(it - 1));
    return best;
}

size_t nearestSampleIndex(std::span<const double> times, double t) {
    if (times.empty())
        return 0;
    const auto it = std::lower_bound(times.begin(), times.end(), t);
    if (it == times.begin())
        return 0;
    if (it == times.end())
        return times.size() - 1;
    const size_t j = static_cast<size_t>(it - times.begin());
    // The strict < makes a tie go to the later sample: times {0, 1} with t = 0.5 give index 1.
    return (t - times[j - 1]) < (times[j] - t) ? j - 1 : j;
}

std::vector<MergedGap> mergedGaps(const comtrade::RecordingMetadata& metadata, double firstMs,
                                  double lastMs) {
    std::vector<MergedGap> gaps;
    if (!metadata.isMerged.value_or(false) || !metadata.mergeSourceRanges)
        return gaps;
    const double rate = metadata.effectiveSampleRate;
    // The edge tolerance is 500 / rate, clamped to [0.1, 5]. A rate of 1000 gives 0.5; a rate of
    // 50 gives 10, clamped to 5; a non-positive rate gives 0.1.
    const double t = std::min(5.0, std::max(0.1, rate > 0 ? 500.0 / rate : 0.1));
    const comtrade::MergeSourceRange ranges[2] = {metadata.mergeSourceRanges->first,
                                                  metadata.mergeSourceRanges->second};
    for (int source = 0; source < 2; ++source) {
        MergedGap gap;
        gap.source = source;
        // A source starting more than the tolerance after the first sample gets the leading
        // stretch shaded and its start marked. The trailing test below mirrors this at the end.
        if (ranges[source].startMs > firstMs + t) {
            gap.shaded.push_back({firstMs, ranges[source].startMs});
            gap.boundaries.push_back(ranges[source].startMs);
        }
        if (ranges[source].endMs < lastMs - t) {
            gap.shaded.push_back({ranges[source].endMs, lastMs});
            gap.boundaries.push_back(ranges[source].endMs);
        }
        // Sources that cover the whole recording within tolerance add no entry, so the result
        // holds between zero and two gaps.
        if (!gap.shaded.empty())
            gaps.push_back(std::move(gap));
    }
    return gaps;
}

bool inMergedGap(const std::vector<MergedGap>& gaps, int source, double t) {
    for (const auto& gap : gaps) {
        if (gap.source != source)
            continue;
        for (const auto& [a, b] : gap.shaded)
            if (t >= a && t <= b)
                return true;
    }
    return false;
}

TimeTicks timeAxisTicks(double a, double b, double widthPx) {
    const LinearTicks ticks = niceTicks(a, b, widthPx, 80);
    TimeTicks out;
    out.values = ticks.values;
    for (const double t : ticks.values)
        out.labels.push_back(formatTick(t, ticks.decimals));
    return out;
}

std::vector<double> timeScaleTicks(double a, double b, double widthPx) {
    return timeAxisTicks(a, b, widthPx).values;
}

double timeAxisStep(double span, int maxIntervals) {
    return niceStep(span, maxIntervals);
}

NavigatorState navigatorState(std::optional<TimeRange> xRange, TimeRange fullRange) {
    NavigatorState s;
    s.total = fullRange.second - fullRange.first;
    const TimeRange window = xRange.value_or(fullRange);
    s.start = window.first;
    s.end = window.second;
    const double span = s.end - s.start;
    // The view is full when no range is held, or when both the span and the start lie within 1 ms
    // of the full range.
    s.full = !xRange || (std::abs(span - s.total) <= 1 && std::abs(s.start - fullRange.first) <= 1);
    // A window under 0.5 ms, or under 0.1 % of the recording, is flagged degenerate. That flag
    // adds the warning sign to the label and the stray-zoom tooltip.
    s.degenerate = !s.full && (span < 0.5 || (s.total > 0 && span < 0.001 * s.total));
    if (s.total > 0) {
        s.barLeft = std::clamp((s.start - fullRange.first) / s.total, 0.0, 1.0);
        // The width floor of 1.2 % keeps a tiny window visible on the track. When total ≤ 0 the
        // bar keeps its defaults of 0 and 1.
        s.barWidth = std::clamp(span / s.total, 0.012, 1.0);
    }
    if (s.full) {
        s.barLeft = 0;
        s.barWidth = 1;
    }
    return s;
}

std::string formatDuration(double ms) {
    // Thresholds test the absolute value, so negative durations before the reference get the same
    // decimals. For example, −0.5 becomes "-0.500 ms".
    const double a = std::abs(ms);
    if (a >= 1000)
        return common::fixedDecimals(ms / 1000, 2) + " s";
    if (a >= 100)
        return common::fixedDecimals(ms, 0) + " ms";
    if (a >= 10)
        return common::fixedDecimals(ms, 1) + " ms";
    if (a >= 1)
        return common::fixedDecimals(ms, 2) + " ms";
    return common::fixedDecimals(ms, 3) + " ms";
}

std::string navigatorLabel(const NavigatorState& state) {
    if (state.full)
        return formatDuration(state.total);
    const std::string span = formatDuration(state.end - state.start);
    return state.degenerate ? span + " \u26a0" : span;
}

std::string navigatorTooltip(const NavigatorState& state, bool interactive) {
    const double span = state.end - state.start;
    // A zero-length recording reads as 100 %. Below 1 % two decimals are shown, so a small share
    // is not rounded away.
    const double percent = state.total > 0 ? span / state.total * 100 : 100;
    std::string text;
    if (state.full) {
        text = "Full view \u2014 " + formatDuration(state.total) + " recording";
    } else if (state.degenerate) {
        text = "Zoomed to " + formatDuration(span) + " (" + common::fixedDecimals(percent, 3) +
               "% of recording) \u2014 likely a stray zoom";
    } else {
        text = "Showing " + formatDuration(span) + " of " + formatDuration(state.total) + " (" +
               common::fixedDecimals(percent, percent < 1 ? 2 : 1) + "%)\n" +
               formatDuration(state.start) + " \u2192 " + formatDuration(state.end);
    }
    if (interactive)
        text += "\nDrag to pan \u00b7 drag edges to resize \u00b7 double-click to reset";
    return text;
}

namespace {

std::optional<TimeRange> clearIfFull(TimeRange window, TimeRange fullRange) {
    // The 1 ms tolerance matches navigatorState's full test, so a window dragged back to the ends
    // returns to the unheld full view.
    if (std::abs(window.first - fullRange.first) <= 1 &&
        std::abs(window.second - fullRange.second) <= 1)
        return std::nullopt;
    return window;
}

}  // namespace

std::optional<TimeRange> navigatorPan(TimeRange window, double deltaMs, TimeRange fullRange) {
    const double span = window.second - window.first;
    double start = window.first + deltaMs;
    // The max() keeps the upper clamp bound at or above the lower one when the window is wider
    // than the full range.
    start = std::clamp(start, fullRange.first, std::max(fullRange.first, fullRange.second - span));
    return clearIfFull({start, start + span}, fullRange);
}

std::optional<TimeRange> navigatorResize(TimeRange window, bool leftEdge, double newEdgeMs,
                                         TimeRange fullRange, double minSpanMs) {
    // Example: minSpanMs 10 with a 4 ms window gives minSpan 4. A window already narrower than
    // requested cannot be narrowed further, but it is not forced wider.
    const double minSpan = std::min(std::max(minSpanMs, MIN_ZOOM_SPAN_MS),
                                    std::max(window.second - window.first, MIN_ZOOM_SPAN_MS));
    if (leftEdge)
        window.first = std::clamp(newEdgeMs, fullRange.first,
                                  std::max(fullRange.first, window.second - minSpan));
    else
        window.second = std::clamp(newEdgeMs, std::min(fullRange.second, window.first + minSpan),
                                   fullRange.second);
    return clearIfFull(window, fullRange);
}

NavigatorGrip navigatorGripAt(double x, double barLeftPx, double barWidthPx, double edgeZonePx) {
    const double right = barLeftPx + barWidthPx;
    const double half = edgeZonePx / 2;
    // Edges are tested before the body, so a press within half a zone of an edge grabs that edge
    // even from inside the bar.
    if (barWidthPx >= 2 * edgeZonePx) {
        if (std::abs(x - barLeftPx) <= half)
            return NavigatorGrip::LeftEdge;
        if (std::abs(x - right) <= half)
            return NavigatorGrip::RightEdge;
        return x > barLeftPx && x < right ? NavigatorGrip::Body : NavigatorGrip::None;
    }
    const double centre = barLeftPx + barWidthPx / 2;
    // The reach is at least half a zone. A bar 4 px wide with a 10 px zone is grabbed anywhere
    // within 5 px of its centre.
    const double reach = std::max(barWidthPx, edgeZonePx) / 2;
    return std::abs(x - centre) <= reach ? NavigatorGrip::Body : NavigatorGrip::None;
}

}  // namespace velmor::viewer
