#include "core/viewer/chart_scale.h"
#include "core/comtrade/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velmor::viewer {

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
    return it != proportional.end() ? it->second : YRange{-0.1, 1.1};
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
        const Extent window = extentOf(windowExtents, channel.key);
        const YRange fit = paddedRange(window);
        const YRange shared = proportionalFor(proportional, channel.unit);
        const auto ov = overrides.find(channel.key);
        if (ov == overrides.end()) {
            scale.range = fitMode ? fit : shared;
        } else if (ov->second.kind == "manual-range") {
            scale.range = {ov->second.min, ov->second.max};
        } else if (ov->second.kind == "manual-scale") {
            const YRange base = fitMode ? fit : shared;
            const double factor = ov->second.factor;
            YRange r;
            if (base.min < 0 && base.max > 0) {
                const double reach = std::max(std::abs(base.min), std::abs(base.max)) * factor;
                r = {-reach, reach};
            } else {
                const double centre = (base.min + base.max) / 2;
                const double half = base.span() / 2 * factor;
                r = {centre - half, centre + half};
            }
            if (window.valid) {
                r.min = std::min(r.min, window.min);
                r.max = std::max(r.max, window.max);
            }
            scale.range = r;
        } else {
            scale.range = fit;
        }
        if (!(scale.range.max > scale.range.min) || !std::isfinite(scale.range.min) ||
            !std::isfinite(scale.range.max))
            scale.range = fit;
        return scale;
    }

    if (!fitMode) {
        scale.range = proportionalFor(proportional, row.channels.front().unit);
    } else {
        Extent all;
        for (const auto& channel : row.channels)
            all.add(extentOf(windowExtents, channel.key));
        scale.range = paddedRange(all);
    }
    for (const auto& channel : row.channels) {
        const auto ov = overrides.find(channel.key);
        if (ov == overrides.end())
            continue;
        if (ov->second.kind == "manual-scale") {
            scale.transforms[channel.key] = {ov->second.factor, 0};
        } else if (ov->second.kind == "manual-range" && ov->second.max > ov->second.min) {
            const double k = scale.range.span() / (ov->second.max - ov->second.min);
            scale.transforms[channel.key] = {k, scale.range.min - ov->second.min * k};
        }
    }
    return scale;
}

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
