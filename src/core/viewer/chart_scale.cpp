/*
 * Chooses y-axis ranges for chart rows. paddedRange adds a 10% margin. proportionalRanges builds
 * one shared range per unit, compared case-insensitively, from whole-recording extents; this is
 * used when the mode is not "fit". computeRowScale gives an ungrouped row one axis, and a grouped
 * row one axis per unit plus one per overridden member. It maps every secondary axis onto the
 * first through a linear transform and flags members whose window data leave their axis.
 * verticalZoomOverride turns a zoom drag back into a manual range.
 */
#include "core/viewer/chart_scale.h"
#include "core/comtrade/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velmor::viewer {

// An invalid extent pads [0, 1] to [-0.1, 1.1]; a zero span counts as 1, so [2, 2] becomes [1.9,
// 2.1], while [0, 10] becomes [-1, 11].
YRange paddedRange(const Extent& extent) {
    YRange r = extent.valid ? YRange{extent.min, extent.max} : YRange{0, 1};
    const double span = r.max - r.min > 0 ? r.max - r.min : 1;
    return {r.min - 0.1 * span, r.max + 0.1 * span};
}

Extent scaledExtent(const Extent& raw, double factor) {
    Extent e;
    if (!raw.valid)
        return e;
    e.add(raw.min * factor);
    e.add(raw.max * factor);
    return e;
}

std::string unitKey(const std::string& unit) {
    return comtrade::toLowerAscii(unit);
}

// Units are merged by lower-case key, so "kV" and "KV" share one range. A unit whose channels have
// no stored extent still gets an entry and pads to [-0.1, 1.1].
std::map<std::string, YRange> proportionalRanges(const std::vector<ChartRow>& rows,
                                                 const std::map<int, Extent>& wholeExtents) {
    std::map<std::string, Extent> byUnit;
    for (const auto& row : rows) {
        for (const auto& channel : row.channels) {
            Extent& e = byUnit[unitKey(channel.unit)];
            if (const auto it = wholeExtents.find(channel.key); it != wholeExtents.end())
                e.add(it->second);
        }
    }
    std::map<std::string, YRange> result;
    for (const auto& [unit, extent] : byUnit)
        result[unit] = paddedRange(extent);
    return result;
}

namespace {

Extent extentOf(const std::map<int, Extent>& extents, int key) {
    const auto it = extents.find(key);
    return it != extents.end() ? it->second : Extent{};
}

YRange proportionalFor(const std::map<std::string, YRange>& proportional, const std::string& unit) {
    const auto it = proportional.find(unitKey(unit));
    // An unknown unit gets the same range as an invalid extent.
    return it != proportional.end() ? it->second : YRange{-0.1, 1.1};
}

}  // namespace

namespace {

// The range of a channel on an axis of its own: its override, else the
// global mode's range.
YRange ownRange(const RowChannel& channel, bool fitMode, const std::map<int, YOverride>& overrides,
                const std::map<int, Extent>& windowExtents,
                const std::map<std::string, YRange>& proportional) {
    const Extent window = extentOf(windowExtents, channel.key);
    const YRange fit = paddedRange(window);
    const YRange shared = proportionalFor(proportional, channel.unit);
    const auto ov = overrides.find(channel.key);
    YRange range;
    // With no override the global mode decides: the padded window extent in fit mode, else the
    // unit's shared range; an unrecognised override kind also falls back to the fit range.
    if (ov == overrides.end()) {
        range = fitMode ? fit : shared;
    } else if (ov->second.kind == "manual-range") {
        range = {ov->second.min, ov->second.max};
    } else if (ov->second.kind == "manual-scale") {
        const YRange base = fitMode ? fit : shared;
        const double factor = ov->second.factor;
        // A base spanning zero scales symmetrically: [-4, 6] with factor 0.5 gives reach 3 and
        // [-3, 3]. Otherwise the range scales about its centre: [2, 6] with factor 2 gives [0, 8].
        if (base.min < 0 && base.max > 0) {
            const double reach = std::max(std::abs(base.min), std::abs(base.max)) * factor;
            range = {-reach, reach};
        } else {
            const double centre = (base.min + base.max) / 2;
            const double half = base.span() / 2 * factor;
            range = {centre - half, centre + half};
        }
        // The scaled range is widened to cover the window's data, so a scale factor never hides
        // visible samples.
        if (window.valid) {
            range.min = std::min(range.min, window.min);
            range.max = std::max(range.max, window.max);
        }
    } else {
        range = fit;
    }
    // An empty, inverted or non-finite result, such as a manual range with min ≥ max, falls back
    // to the fit range.
    if (!(range.max > range.min) || !std::isfinite(range.min) || !std::isfinite(range.max))
        range = fit;
    return range;
}

}  // namespace

RowScale computeRowScale(const ChartRow& row, bool grouped, const std::string& yScaleMode,
                         const std::map<int, YOverride>& overrides,
                         const std::map<int, Extent>& windowExtents,
                         const std::map<std::string, YRange>& proportional) {
    RowScale scale;
    if (row.channels.empty())
        return scale;
    const bool fitMode = yScaleMode == "fit";

    if (!grouped) {
        const auto& channel = row.channels.front();
        scale.range = ownRange(channel, fitMode, overrides, windowExtents, proportional);
        scale.axes.push_back({channel.unit, scale.range, {channel.key}, {}});
    } else {
        // One axis per unit for the members that follow the global mode (the
        // first of them on the left), then one per member with an override;
        // each in member order.
        std::vector<Extent> unitExtents;
        // Shared axes appear in order of the first member with each unit. unitExtents[i] always
        // belongs to axes[i], since both grow together.
        for (const auto& channel : row.channels) {
            if (overrides.contains(channel.key))
                continue;
            auto shared = std::find_if(scale.axes.begin(), scale.axes.end(), [&](const auto& a) {
                return unitKey(a.unit) == unitKey(channel.unit);
            });
            if (shared == scale.axes.end()) {
                scale.axes.push_back({channel.unit, {}, {}, {}});
                unitExtents.emplace_back();
                shared = scale.axes.end() - 1;
            }
            shared->keys.push_back(channel.key);
            unitExtents[shared - scale.axes.begin()].add(extentOf(windowExtents, channel.key));
        }
        // The count is taken before the override axes are appended, so the loop below sets only
        // the shared axes. Their ranges wait until every member's extent has been merged.
        const size_t unitAxes = scale.axes.size();
        for (const auto& channel : row.channels) {
            if (!overrides.contains(channel.key))
                continue;
            scale.axes.push_back(
                {channel.unit,
                 ownRange(channel, fitMode, overrides, windowExtents, proportional),
                 {channel.key},
                 channel.name});
        }
        for (size_t i = 0; i < unitAxes; ++i) {
            auto& axis = scale.axes[i];
            axis.range =
                fitMode ? paddedRange(unitExtents[i]) : proportionalFor(proportional, axis.unit);
        }
        // Axis 0 defines the row's coordinates; when every member has an override, it is the first
        // override axis. Each later axis gets scale k and an offset mapping its range onto axis 0.
        // For example, [0, 100] onto [0, 10] gives k = 0.1 and offset 0, so 50 is drawn at 5.
        scale.range = scale.axes.front().range;
        for (size_t i = 1; i < scale.axes.size(); ++i) {
            const YRange& from = scale.axes[i].range;
            const double k = scale.range.span() / from.span();
            for (const int key : scale.axes[i].keys)
                scale.transforms[key] = {k, scale.range.min - from.min * k};
        }
    }
    // Clipping: data in the window beyond the member's own axis.
    for (const auto& axis : scale.axes) {
        // The tolerance scales with the axis span, so data lying exactly on a bound is not flagged
        // through rounding.
        const double tolerance = 1e-9 * axis.range.span();
        for (const int key : axis.keys) {
            const Extent e = extentOf(windowExtents, key);
            if (e.valid &&
                (e.min < axis.range.min - tolerance || e.max > axis.range.max + tolerance))
                scale.clipped.insert(key);
        }
    }
    return scale;
}

// The two drawn values are mapped back through the member's transform into its own units and
// ordered, so a drag in either direction yields min < max.
YOverride verticalZoomOverride(double v1, double v2, const LinearTransform& transform) {
    const double a = transform.invert(v1);
    const double b = transform.invert(v2);
    YOverride ov;
    ov.kind = "manual-range";
    ov.min = std::min(a, b);
    ov.max = std::max(a, b);
    return ov;
}

}  // namespace velmor::viewer
