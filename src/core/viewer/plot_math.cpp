/*
 * Arithmetic shared by the plots: nice linear steps with matching decimals and ticks, log-axis
 * ticks and labels, auto ranges, equal-aspect boxes, the phasor diagram's radial scale and label
 * corners, nearest-point hit testing and significant-digit text. niceStep drives decimalsForStep,
 * niceTicks and niceRange. phasorScale builds the PhasorScale read by phasorLength,
 * magnitudeAtRadius, showCurrentLabel and phasorScaleCaption, so arrows and labels from one
 * diagram must share one scale object. No function keeps state.
 */
#include "core/viewer/plot_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmor::viewer {

namespace {

// The precision reaches the format through its "*"; snprintf cuts anything longer than 63
// characters.
std::string printf1(const char* format, int precision, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, precision, value);
    return buffer;
}

// 10^k without the rounding of multiplying up a step: exact for the
// integer powers used by axes.
double pow10(int k) {
    return std::pow(10.0, k);
}

// m × 10^k, computed so that 2 × 10^-1 is the double nearest 0.2.
double scaled(double m, int k) {
    return k >= 0 ? m * pow10(k) : m / pow10(-k);
}

}  // namespace

// Takes raw = span ÷ intervals, then the first of 1, 2, 5 or 10 × 10^floor(log10 raw) that reaches
// raw, with a 1e-9 relative slack so an exact hit is not lost to rounding. Example: span 7, 5
// intervals → raw 1.4 → step 2. A non-finite or non-positive span gives 0, and fewer than 1
// interval counts as 1.
double niceStep(double span, int maxIntervals) {
    if (!std::isfinite(span) || span <= 0)
        return 0;
    const double raw = span / std::max(1, maxIntervals);
    const int k = static_cast<int>(std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        const double step = scaled(m, k);
        if (step >= raw * (1 - 1e-9))
            return step;
    }
    // Reached only when rounding in log10 leaves raw above 10 × 10^k.
    return scaled(1, k + 1);
}

// Returns the smallest d for which step × 10^d is an integer within a relative 1e-6, capped at 15:
// 0.25 → 2, 5 → 0.
int decimalsForStep(double step) {
    if (!std::isfinite(step) || step <= 0)
        return 0;
    for (int d = 0; d < 15; ++d) {
        const double x = step * pow10(d);
        if (std::abs(x - std::round(x)) < 1e-6 * std::max(1.0, std::abs(x)))
            return d;
    }
    return 15;
}

std::string formatTick(double value, int decimals) {
    std::string text = printf1("%.*f", std::clamp(decimals, 0, 15), value);
    // "-0", "-0.0" … print without the sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

LinearTicks niceTicks(double a, double b, double lengthPx, double minSpacingPx) {
    LinearTicks out;
    if (a > b)
        std::swap(a, b);
    if (!std::isfinite(a) || !std::isfinite(b) || b <= a)
        return out;
    // The number of gaps of at least minSpacingPx (itself at least 1 px) that fit the length,
    // never below 1: 400 px at 50 px → 8.
    const int intervals =
        std::max(1, static_cast<int>(std::floor(lengthPx / std::max(1.0, minSpacingPx))));
    out.step = niceStep(b - a, intervals);
    if (out.step <= 0)
        return out;
    out.decimals = decimalsForStep(out.step);
    // Indices of the first and last step multiples inside [a, b]; the slack keeps bounds that lie
    // on a multiple. Example: a 0.1, b 1.0, step 0.2 → k from 1 to 5, values 0.2 … 1.0.
    const double first = std::ceil(a / out.step - 1e-9);
    const double last = std::floor(b / out.step + 1e-9);
    const double unit = pow10(out.decimals);
    for (double k = first; k <= last; ++k) {
        // Rounded to the step's decimals so 3 × 0.1 reads 0.3.
        double v = std::round(k * out.step * unit) / unit;
        if (v == 0)
            v = 0;  // no -0
        out.values.push_back(v);
    }
    return out;
}

// Equal bounds are first widened by 10% of |lo| (or by 1 around zero) so the step is never 0.
// Example: lo = hi = 50, 5 intervals → 45..55, step 2 → 44..56. Non-finite input gives 0..1.
std::pair<double, double> niceRange(double lo, double hi, int intervals) {
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return {0, 1};
    if (lo > hi)
        std::swap(lo, hi);
    if (hi == lo) {
        const double d = lo == 0 ? 1 : std::abs(lo) * 0.1;
        lo -= d;
        hi += d;
    }
    const double step = niceStep(hi - lo, intervals);
    return {std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step};
}

// The mantissa set thins as the range grows: up to one decade 1–9, up to two {1, 2, 3, 5}, beyond
// that {1, 2, 5}; the window is widened 1% each side. Example: 1..50 gives 1, 2, 3, 5, 10, 20, 30,
// 50.
std::vector<double> logAxisTicks(double lower, double upper) {
    std::vector<double> ticks;
    if (!(lower > 0) || !(upper > lower) || !std::isfinite(upper))
        return ticks;
    const double decades = std::log10(upper / lower);
    static const std::vector<double> ALL{1, 2, 3, 4, 5, 6, 7, 8, 9};
    static const std::vector<double> SOME{1, 2, 3, 5};
    static const std::vector<double> FEW{1, 2, 5};
    const auto& mantissas = decades <= 1 + 1e-12 ? ALL : decades <= 2 + 1e-12 ? SOME : FEW;
    const double lo = 0.99 * lower;
    const double hi = 1.01 * upper;
    const int k0 = static_cast<int>(std::floor(std::log10(lo)));
    const int k1 = static_cast<int>(std::ceil(std::log10(hi)));
    for (int k = k0; k <= k1; ++k) {
        for (const double m : mantissas) {
            const double v = scaled(m, k);
            if (v >= lo && v <= hi)
                ticks.push_back(v);
        }
    }
    return ticks;
}

// Same 1% window, but powers of ten only.
std::vector<double> logDecadeTicks(double lower, double upper) {
    std::vector<double> ticks;
    if (!(lower > 0) || !(upper > lower) || !std::isfinite(upper))
        return ticks;
    const double lo = 0.99 * lower;
    const double hi = 1.01 * upper;
    for (int k = static_cast<int>(std::floor(std::log10(lo)));
         k <= static_cast<int>(std::ceil(std::log10(hi))); ++k) {
        const double v = scaled(1, k);
        if (v >= lo && v <= hi)
            ticks.push_back(v);
    }
    return ticks;
}

// At 1e6 and above the value is divided into M, from 1e4 into k (up to six significant digits);
// other integers print bare; the rest get two significant digits, so 0.5 → e −1, unit 0.01, 2
// decimals → "0.50".
std::string logTickLabel(double value) {
    if (!std::isfinite(value))
        return {};
    const double a = std::abs(value);
    if (a >= 1e6)
        return printf1("%.*g", 6, value / 1e6) + "M";
    if (a >= 1e4)
        return printf1("%.*g", 6, value / 1e3) + "k";
    if (value == std::round(value))
        return printf1("%.*f", 0, value);
    // Two significant digits, trailing zeros kept ("0.50").
    const int e = static_cast<int>(std::floor(std::log10(a)));
    const double unit = pow10(e - 1);
    const double rounded = std::round(value / unit) * unit;
    return printf1("%.*f", std::max(0, 1 - e), rounded);
}

std::pair<double, double> logAutoRange(std::span<const double> values) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const double v : values) {
        if (std::isfinite(v) && v > 0) {
            lo = std::min(lo, std::log10(v));
            hi = std::max(hi, std::log10(v));
        }
    }
    if (lo > hi)
        return {1, 10};
    const double pad = hi - lo < 1e-12 ? 0.1 : 0.05 * (hi - lo);
    return {std::pow(10.0, lo - pad), std::pow(10.0, hi + pad)};
}

// Lower bound 0.8 × the smallest positive pickup (8 or 80 when there is none); upper bound 30 ×
// the largest of the pickups, the operating currents and a floor of 10 (earth fault) or 100.
// Example: pickups 2 and 5, current 400 → 1.6..12000.
std::pair<double, double> overcurrentCurrentRange(std::span<const double> pickups,
                                                  std::span<const double> operatingCurrents,
                                                  bool earthFault) {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = earthFault ? 10 : 100;
    for (const double p : pickups) {
        if (std::isfinite(p) && p > 0) {
            smallest = std::min(smallest, p);
            largest = std::max(largest, p);
        }
    }
    for (const double i : operatingCurrents)
        if (std::isfinite(i) && i > 0)
            largest = std::max(largest, i);
    const double lower = std::isfinite(smallest) ? 0.8 * smallest : earthFault ? 8 : 80;
    return {lower, 30 * largest};
}

// Uses the larger data-per-pixel of the two axes for both and keeps the centre, so one axis grows.
// Example: 0..10 by 0..10 in 200×100 px → perPx 0.1 → x −5..15, y 0..10. Degenerate sizes return
// the box unchanged.
PlotBox fitEqualAspect(PlotBox wanted, double widthPx, double heightPx) {
    const double dx = wanted.xMax - wanted.xMin;
    const double dy = wanted.yMax - wanted.yMin;
    if (!(widthPx > 0) || !(heightPx > 0) || !(dx > 0) || !(dy > 0) || !std::isfinite(dx) ||
        !std::isfinite(dy))
        return wanted;
    const double perPx = std::max(dx / widthPx, dy / heightPx);
    const double cx = (wanted.xMin + wanted.xMax) / 2;
    const double cy = (wanted.yMin + wanted.yMax) / 2;
    const double hx = perPx * widthPx / 2;
    const double hy = perPx * heightPx / 2;
    return {cx - hx, cx + hx, cy - hy, cy + hy};
}

PlotBox rxDefaultBox(double e) {
    return {-0.5 * e, e, -0.4 * e, e};
}

// Log: radius 1.2 × log10(1 + largest). Linear: currents are scaled so the largest current draws
// at 0.8 of the largest voltage, and the radius is 1.2 × maxV, else 1.2 × maxI, else 10. Example:
// maxV 100, maxI 5 → gain 16, radius 120, top current drawn at 80.
PhasorScale phasorScale(double maxV, double maxI, RadialScale scale) {
    maxV = std::isfinite(maxV) ? std::abs(maxV) : 0;
    maxI = std::isfinite(maxI) ? std::abs(maxI) : 0;
    PhasorScale s;
    s.scale = scale;
    if (scale == RadialScale::Log) {
        const double m = std::max(maxV, maxI);
        s.radius = m > 0 ? 1.2 * std::log10(1 + m) : 1;
        return s;
    }
    s.currentGain = maxV > 0 && maxI > 0 ? maxV / maxI * 0.8 : 1;
    s.radius = maxV > 0 ? 1.2 * maxV : maxI > 0 ? 1.2 * maxI : 10;
    return s;
}

// Gives a length in the same units as the radius; on the log scale the current flag plays no part.
double phasorLength(double magnitude, bool isCurrent, const PhasorScale& scale) {
    const double m = std::abs(magnitude);
    if (scale.scale == RadialScale::Log)
        return std::log10(1 + m);
    return isCurrent ? m * scale.currentGain : m;
}

// Inverts phasorLength for the same scale; a zero gain leaves r as it is.
double magnitudeAtRadius(double r, bool isCurrent, const PhasorScale& scale) {
    if (scale.scale == RadialScale::Log)
        return std::pow(10.0, r) - 1;
    return isCurrent && scale.currentGain != 0 ? r / scale.currentGain : r;
}

LabelCorner labelCornerForAngle(double angleDeg) {
    if (!std::isfinite(angleDeg))
        return LabelCorner::TopRight;
    // Brings any angle into [0, 360) before picking the quadrant.
    double a = std::fmod(angleDeg, 360.0);
    if (a < 0)
        a += 360;
    if (a >= 360)  // fmod of a tiny negative angle
        a = 0;
    if (a < 90)
        return LabelCorner::TopRight;
    if (a < 180)
        return LabelCorner::TopLeft;
    if (a < 270)
        return LabelCorner::BottomLeft;
    return LabelCorner::BottomRight;
}

// On the linear scale the label is hidden for a magnitude under a quarter of maxV (unscaled): with
// maxV 100, 20 is hidden and 30 shown; a NaN magnitude fails the comparison and is shown.
bool showCurrentLabel(double magnitude, double maxV, const PhasorScale& scale) {
    if (scale.scale == RadialScale::Log)
        return true;
    return !(std::abs(magnitude) < 0.25 * maxV);
}

// The gain prints with two decimals, such as "Currents scaled x16.00"; with only one kind present
// there is no caption.
std::string phasorScaleCaption(const PhasorScale& scale, bool hasVoltages, bool hasCurrents) {
    if (scale.scale == RadialScale::Log)
        return "Log radial scale: log\u2081\u2080(1 + |p|)";
    if (hasVoltages && hasCurrents)
        return "Currents scaled x" + printf1("%.*f", 2, scale.currentGain);
    return {};
}

// Compares squared distances, starting from the squared limit so only points within maxDistancePx
// count; the strict less-than keeps the first of equally near points, and the second clause
// accepts a point exactly at the limit. Non-finite points are skipped.
std::optional<size_t> nearestPoint(std::span<const PixelPoint> points, PixelPoint target,
                                   double maxDistancePx) {
    std::optional<size_t> best;
    double bestD2 = maxDistancePx * maxDistancePx;
    for (size_t i = 0; i < points.size(); ++i) {
        const double dx = points[i].x - target.x;
        const double dy = points[i].y - target.y;
        const double d2 = dx * dx + dy * dy;
        if (!std::isfinite(d2))
            continue;
        if (d2 < bestD2 || (!best && d2 <= bestD2)) {
            best = i;
            bestD2 = d2;
        }
    }
    return best;
}

// Outside [1e-4, 1e9) the value prints in exponential form; otherwise it gets enough decimals for
// `significant` digits from the leading one, then trailing zeros and the point are dropped.
// Example: 0.012345 with 3 → e −2, 4 decimals → "0.0123". The digit count is clamped to 1..15; a
// non-finite value gives "—".
std::string formatSignificant(double value, int significant) {
    if (!std::isfinite(value))
        return "\u2014";
    significant = std::clamp(significant, 1, 15);
    const double a = std::abs(value);
    if (a != 0 && (a < 1e-4 || a >= 1e9))
        return printf1("%.*e", significant - 1, value);
    const int e = a == 0 ? 0 : static_cast<int>(std::floor(std::log10(a)));
    std::string text = printf1("%.*f", std::max(0, significant - 1 - e), value);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    // Negative zero prints as "-0" once its trailing zeros are dropped.
    if (text == "-0")
        text = "0";
    return text;
}

}  // namespace velmor::viewer
