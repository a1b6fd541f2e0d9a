#pragma once

// Pure geometry and axis rules of the plotting kit (src/ui/charts): round
// linear ticks, log-axis ticks and their labels, equal-aspect view boxes,
// the radial scaling of phasor diagrams and nearest-point search for hover
// text. The chart widgets only turn these results into drawing; everything
// a person reads off an axis is decided here and tested without a GUI.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velmor::viewer {

// ---------------------------------------------------------------- linear ticks

// The smallest step of the form {1, 2, 5} × 10^k that cuts `span` into at
// most `maxIntervals` intervals (at least one). 0 when the span is not a
// positive finite number.
double niceStep(double span, int maxIntervals);

// Decimals needed to print every multiple of `step` exactly (0 for steps of
// 1 and above, 1 for 0.5 or 0.2, 2 for 0.05 …).
int decimalsForStep(double step);

// Fixed-point text with `decimals` digits; never "-0".
std::string formatTick(double value, int decimals);

struct LinearTicks {
    double step = 0;
    int decimals = 0;
    std::vector<double> values;  // multiples of step inside [a, b], ascending
};

// Round ticks over [a, b] (either order) for an axis `lengthPx` long, with
// labels at least `minSpacingPx` apart. Tick values are computed as integer
// multiples of the step, so 0.1-steps print as 0.3, not 0.30000000000000004.
LinearTicks niceTicks(double a, double b, double lengthPx, double minSpacingPx = 80);

// [lo, hi] widened outward to multiples of a 1–2–5 step giving about
// `intervals` intervals; a zero-width range is widened by ±1 (or ±10 % of
// its value) first. Non-finite input gives [0, 1].
std::pair<double, double> niceRange(double lo, double hi, int intervals = 5);

// ------------------------------------------------------------------- log axes

// Tick values of a log axis over [lower, upper]: in every decade the
// mantissas 1–9 when the range spans at most one decade, 1, 2, 3, 5 when it
// spans at most two, otherwise 1, 2, 5; kept when inside 0.99 × lower to
// 1.01 × upper. Empty when lower ≤ 0 or upper ≤ lower.
std::vector<double> logAxisTicks(double lower, double upper);

// Powers of ten inside [lower, upper] (with the same 1 % slack).
std::vector<double> logDecadeTicks(double lower, double upper);

// A log tick's label: "<n>M" from 1e6, "<n>k" from 1e4, integers as they
// are, else two significant digits ("0.50", "0.025").
std::string logTickLabel(double value);

// A log range that holds every positive finite value with 5 % of the log
// span as margin on each side (a single value gets ±0.1 decade); [1, 10]
// when there is none.
std::pair<double, double> logAutoRange(std::span<const double> values);

// Current axis of a time–current characteristic: from 0.8 × the smallest
// pickup (80 A without pickups; 8 A for the earth-fault view) to 30 × the
// largest of the pickups, the operating currents and 100 A (10 A for the
// earth-fault view). Non-positive or non-finite entries are ignored.
std::pair<double, double> overcurrentCurrentRange(std::span<const double> pickups,
                                                  std::span<const double> operatingCurrents,
                                                  bool earthFault);

// ------------------------------------------------------------ equal aspect

struct PlotBox {
    double xMin = 0;
    double xMax = 1;
    double yMin = 0;
    double yMax = 1;
    bool operator==(const PlotBox&) const = default;
};

// The smallest box with the centre of `wanted` that holds it and gives one
// data unit the same length in pixels on both axes of a plot area
// widthPx × heightPx. A degenerate size or box is returned unchanged.
PlotBox fitEqualAspect(PlotBox wanted, double widthPx, double heightPx);

// Default view of the R–X plane for the scale E: R ∈ [−0.5E, E],
// X ∈ [−0.4E, E] (before equal-aspect fitting).
PlotBox rxDefaultBox(double e);

// ---------------------------------------------------------- polar / phasors

enum class RadialScale { Linear, Log };

// How magnitudes become arrow lengths in a phasor diagram. Linear: voltage
// length = magnitude, current length = magnitude × currentGain with
// currentGain = 0.8 × maxV ÷ maxI (1 when either is 0), so the largest
// current reaches 80 % of the largest voltage; radius (the half-width of the
// view) = 1.2 × maxV (1.2 × maxI without voltages; 10 when both are 0).
// Log: every length = log10(1 + magnitude), radius = 1.2 × log10(1 +
// max(maxV, maxI)) (1 when that is 0).
struct PhasorScale {
    RadialScale scale = RadialScale::Linear;
    double currentGain = 1;
    double radius = 10;
};
PhasorScale phasorScale(double maxV, double maxI, RadialScale scale);

// Arrow length of a magnitude (negative magnitudes count as their size).
double phasorLength(double magnitude, bool isCurrent, const PhasorScale& scale);

// The magnitude drawn at radius r: the inverse of phasorLength, used for the
// labels of reference circles.
double magnitudeAtRadius(double r, bool isCurrent, const PhasorScale& scale);

// Where an arrow's label sits against its tip, by the quadrant of the angle
// taken into [0°, 360°).
enum class LabelCorner { TopRight, TopLeft, BottomLeft, BottomRight };
LabelCorner labelCornerForAngle(double angleDeg);

// In linear scale a current's label is left out when its magnitude is below
// 25 % of maxV; in log scale every label shows.
bool showCurrentLabel(double magnitude, double maxV, const PhasorScale& scale);

// The caption of a phasor diagram: "Log radial scale: log₁₀(1 + |p|)" in log
// scale; "Currents scaled x<g, two decimals>" in linear scale when both
// voltages and currents are drawn; else empty.
std::string phasorScaleCaption(const PhasorScale& scale, bool hasVoltages, bool hasCurrents);

// ------------------------------------------------------------------- hover

struct PixelPoint {
    double x = 0;
    double y = 0;
};

// Index of the point nearest to `target` (Euclidean, in pixels) that lies
// within `maxDistancePx`; points with a non-finite coordinate are skipped;
// the first wins on a tie.
std::optional<size_t> nearestPoint(std::span<const PixelPoint> points, PixelPoint target,
                                   double maxDistancePx);

// Short number text for default hover labels: up to `significant`
// significant digits, no trailing zeros, no exponent between 1e-4 and 1e9.
std::string formatSignificant(double value, int significant = 4);

}  // namespace velmor::viewer
