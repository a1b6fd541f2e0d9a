#pragma once

// Vertical ranges of the chart's rows: per-channel fit ranges, the ranges
// shared per unit in proportional mode, per-channel overrides, and the linear
// transforms that draw an overridden member inside a grouped row.
//
// All extents here are of displayed values (raw sample × display factor).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/viewer/chart_rows.h"
#include "core/viewer/decimation.h"
#include "core/viewer/view_state.h"

namespace velmor::viewer {

struct YRange {
    double min = 0;
    double max = 1;

    double span() const { return max - min; }
    bool operator==(const YRange&) const = default;
};

// value × scale + shift; the identity by default.
struct LinearTransform {
    double scale = 1;
    double shift = 0;

    double apply(double v) const { return v * scale + shift; }
    double invert(double v) const { return scale != 0 ? (v - shift) / scale : v; }
    bool operator==(const LinearTransform&) const = default;
};

// An extent padded by 10 % of its span on each side; a zero span counts as
// 1; no finite value gives [0, 1] before the padding.
YRange paddedRange(const Extent& extent);

// The extent of raw values once multiplied by a display factor.
Extent scaledExtent(const Extent& raw, double factor);

// Shared ranges of proportional mode: unit (lower-cased) → the padded extent
// over the whole recording of every channel drawn in `rows` with that unit.
std::map<std::string, YRange> proportionalRanges(const std::vector<ChartRow>& rows,
                                                 const std::map<int, Extent>& wholeExtents);

std::string unitKey(const std::string& unit);

struct RowScale {
    YRange range;
    std::map<int, LinearTransform> transforms;  // members drawn through a transform

    LinearTransform transformFor(int key) const {
        const auto it = transforms.find(key);
        return it != transforms.end() ? it->second : LinearTransform{};
    }
};

// The range (and member transforms) of one row. `grouped` is whether the
// chart groups rows (any mode but "none"); `windowExtents` are the members'
// extents within the visible window.
RowScale computeRowScale(const ChartRow& row, bool grouped, const std::string& yScaleMode,
                         const std::map<int, YOverride>& overrides,
                         const std::map<int, Extent>& windowExtents,
                         const std::map<std::string, YRange>& proportional);

// A vertical zoom drag between two displayed values over a member drawn
// through `transform`: the "manual-range" override it sets.
YOverride verticalZoomOverride(double v1, double v2, const LinearTransform& transform);

}  // namespace velmor::viewer
