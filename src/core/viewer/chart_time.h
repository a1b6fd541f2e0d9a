#pragma once

// Time-axis rules of the waveform chart: displayed time against sample time,
// zoom and pan decisions, digital transitions and cursor snapping, nearest
// samples for the hover box, the merged-recording gaps and the time-range
// navigator's geometry and texts.
//
// Sample time: ms from the first sample. Displayed time: sample time minus
// the time reference (0 without one). A held xRange is in displayed time.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/comtrade/recording.h"

namespace velmor::viewer {

using TimeRange = std::pair<double, double>;

double toDisplayed(double sampleMs, std::optional<double> referenceMs);
double toSample(double displayedMs, std::optional<double> referenceMs);

// The held xRange after the reference moves from `oldRef` to `newRef`:
// shifted by (old − new) so the same samples stay in view.
std::optional<TimeRange> shiftRangeForReference(std::optional<TimeRange> range,
                                                std::optional<double> oldRef,
                                                std::optional<double> newRef);

// The displayed span the time axis shows: the held range, else the full
// recording in displayed time.
TimeRange displayedSpan(std::optional<TimeRange> xRange, double firstMs, double lastMs,
                        std::optional<double> referenceMs);

inline constexpr double MIN_ZOOM_SPAN_MS = 0.1;
inline constexpr double ZOOM_IGNORE_MS = 0.5;

// What a box zoom (or a range reported by the plot) does to the held range.
struct ZoomDecision {
    bool changed = false;
    std::optional<TimeRange> xRange;  // the new held range; empty = full view
};
ZoomDecision decideZoom(double a, double b, std::optional<TimeRange> held);

// Pan by dx px over a plot `width` px wide, clamped inside [fullA, fullB]
// with the span kept.
TimeRange panRange(TimeRange range, double dx, double width, double fullA, double fullB);

// Sorted distinct sample times at which any of the given digital channels
// changes state (per-channel change positions as input).
std::vector<double> mergeTransitions(std::span<const double> timestamps,
                                     const std::vector<const std::vector<uint32_t>*>& changes);

// Positions i (≥ 1) at which samples[i] differs from samples[i − 1].
std::vector<uint32_t> changePositions(std::span<const uint8_t> samples);

// The transition within `maxDistanceMs` of t nearest to it, else t.
double snapToTransition(double t, const std::vector<double>& transitions, double maxDistanceMs);

// Index of the sample nearest in time to t; the earlier sample wins only
// when strictly nearer. Binary search; the times must be sorted.
size_t nearestSampleIndex(std::span<const double> times, double t);

// Sample-time intervals outside one merge source's range and the edges of
// that source, for shading.
struct MergedGap {
    int source = 0;
    std::vector<TimeRange> shaded;
    std::vector<double> boundaries;
};
std::vector<MergedGap> mergedGaps(const comtrade::RecordingMetadata& metadata, double firstMs,
                                  double lastMs);
bool inMergedGap(const std::vector<MergedGap>& gaps, int source, double t);

// Ticks of a time scale `widthPx` wide over [a, b] ms: round values at a
// 1–2–5 step (0, 100, 200 ms rather than 63.6, 127.3 ms), labels at least
// 80 px apart, with the decimals the step needs.
struct TimeTicks {
    std::vector<double> values;
    std::vector<std::string> labels;
};
TimeTicks timeAxisTicks(double a, double b, double widthPx);

// The positions of timeAxisTicks.
std::vector<double> timeScaleTicks(double a, double b, double widthPx);

// The tick step (ms) of a time axis given the number of intervals it may
// have: the 1–2–5 step that fits.
double timeAxisStep(double span, int maxIntervals);

// --- Time-range navigator. ---
struct NavigatorState {
    double total = 0;  // full duration
    double start = 0;  // visible window in displayed time
    double end = 0;
    bool full = true;
    bool degenerate = false;
    double barLeft = 0;   // fraction of the track
    double barWidth = 1;  // fraction, at least 1.2 %
};
NavigatorState navigatorState(std::optional<TimeRange> xRange, TimeRange fullRange);

// "1.23 s", "250 ms", "12.5 ms", "1.25 ms", "0.125 ms".
std::string formatDuration(double ms);
std::string navigatorLabel(const NavigatorState& state);
std::string navigatorTooltip(const NavigatorState& state, bool interactive);

// A bar drag or edge resize on the navigator, in displayed time; a result
// within 1 ms of the full range at both ends clears the range.
std::optional<TimeRange> navigatorPan(TimeRange window, double deltaMs, TimeRange fullRange);
// A resize keeps at least `minSpanMs` (and never less than 0.1 ms); a
// window already narrower keeps its own span.
std::optional<TimeRange> navigatorResize(TimeRange window, bool leftEdge, double newEdgeMs,
                                         TimeRange fullRange, double minSpanMs = MIN_ZOOM_SPAN_MS);

// What a press at x (px) on the navigator's track grabs. The bar
// [barLeftPx, barLeftPx + barWidthPx] has edge zones `edgeZonePx` wide
// centred on its edges only while it is at least two zones wide; a narrower
// bar is all body, grab-able at least `edgeZonePx` wide around its centre, so
// at deep zoom a drag always pans and never collapses the window.
enum class NavigatorGrip { None, Body, LeftEdge, RightEdge };
NavigatorGrip navigatorGripAt(double x, double barLeftPx, double barWidthPx, double edgeZonePx);

}  // namespace velmor::viewer
