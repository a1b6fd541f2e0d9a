#pragma once

// Vertical ranges of the chart's rows: per-channel fit ranges, the ranges
// shared per unit in proportional mode, per-channel overrides, and the linear
// transforms that draw an overridden member inside a grouped row.
//
// All extents here are of displayed values (raw sample × display factor).

#include <map>
#include <set>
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

// One y axis of a row: the members read against it and its range in their
// own displayed values. An axis of one member with a Y override (a per-trace
// scale) names that member.
struct RowAxis {
    std::string unit;
    YRange range;
    std::vector<int> keys;
    std::string channelName;  // set for a per-trace axis

    bool operator==(const RowAxis&) const = default;
};

struct RowScale {
    YRange range;  // the first (left) axis; the plot's coordinates for the row
    // Members read against another axis are drawn through the transform that
    // maps that axis's range onto `range`.
    std::map<int, LinearTransform> transforms;
    // Every axis of the row, the first one being `range`'s. A grouped row has
    // one per unit and one per member with an override, so every trace reads
    // true against an axis drawn for it.
    std::vector<RowAxis> axes;
    // Members whose data in the window goes beyond their axis's range: drawn
    // cut at the row's edge (never squashed onto it) and marked as clipped.
    std::set<int> clipped;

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
