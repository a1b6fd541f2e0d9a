#pragma once

// Value and time texts of the waveform chart: the y axes in an SI-prefixed
// unit ("kV", "kA" rather than raw "100000"), hover-box values with their
// unit, the cursor tag's decimals at deep zoom, and when individual samples
// are marked.

#include <cstddef>
#include <string>

namespace velmor::viewer {

// How one y axis writes its values: a value v is shown as v ÷ divisor
// followed by `unit` (the channel unit with the chosen prefix).
struct AxisUnit {
    double divisor = 1;
    std::string unit;  // e.g. "kV"; may be empty

    bool operator==(const AxisUnit&) const = default;
};

// The SI prefix for values up to `magnitude` (the largest absolute value the
// axis shows) in `unit`. A unit that already carries a prefix ("kV") is
// re-prefixed from its base ("V"). Electrical units (V, A, W, VA, var, Ω,
// Wh, J) take prefixes from µ to G; an empty unit only k, M and G; any
// other unit ("Hz", "%", "pu", "°") is kept as it is.
AxisUnit axisUnitFor(double magnitude, const std::string& unit);

// A tick label of an axis whose ticks are `step` apart (both in the
// channel's own unit): the number in the axis unit with the decimals the
// step needs, no unit ("-1.5", "100").
std::string axisTickLabel(double value, double step, const AxisUnit& axis);

// A value for the hover box: one decimal in the channel's unit, or with an
// SI prefix from 1000 up ("100.000 kV", "12.5 A", "—" when not finite).
std::string formatValueWithUnit(double value, const std::string& unit);

// Decimals of the cursor tag's time: one, unless samples `samplePeriodMs`
// apart lie at least `minPixels` apart on screen (`pixelsPerMs`), in which
// case as many as tell neighbouring samples apart (at most 6).
int cursorTimeDecimals(double samplePeriodMs, double pixelsPerMs, double minPixels = 4);

// Whether the traces mark each sample: when the visible samples are few
// enough to stand at least `minPixels` apart across `plotWidthPx`.
bool marksSamples(size_t visibleSamples, double plotWidthPx, double minPixels = 8);

}  // namespace velmor::viewer
