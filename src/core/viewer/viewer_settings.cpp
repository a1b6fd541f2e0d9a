/*
 * Reads typed viewer settings from a two-level record, group first and then key, through one
 * template helper. The helper leaves the ViewerSettings default in place when the record, the
 * group or the key is missing, or when the key holds a JSON value of another kind. The
 * fault-detection thresholds are read separately by protection::thresholdsFromSettings from the
 * same record.
 */
#include "core/viewer/viewer_settings.h"

#include "core/protection/fault_json.h"

namespace velmor::viewer {

namespace {

// Bool fields accept only JSON booleans, other arithmetic fields any JSON number, and the rest
// only JSON strings. The bool branch is tested first because bool also satisfies is_arithmetic.
template <typename T>
void read(const nlohmann::json& record, const char* group, const char* key, T& field) {
    if (!record.is_object())
        return;
    const auto g = record.find(group);
    if (g == record.end() || !g->is_object())
        return;
    const auto v = g->find(key);
    if (v == g->end())
        return;
    if constexpr (std::is_same_v<T, bool>) {
        if (v->is_boolean())
            field = v->get<bool>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (v->is_number())
            field = v->get<T>();
    } else {
        if (v->is_string())
            field = v->get<std::string>();
    }
}

}  // namespace

ViewerSettings parseViewerSettings(const settings::Settings& record) {
    ViewerSettings s;
    read(record, "appearance", "theme", s.theme);
    read(record, "appearance", "colorConvention", s.colorConvention);
    read(record, "appearance", "chartFontSize", s.chartFontSize);
    read(record, "appearance", "defaultSidebarWidth", s.defaultSidebarWidth);
    read(record, "viewer", "defaultDragMode", s.defaultDragMode);
    read(record, "viewer", "defaultYScaleMode", s.defaultYScaleMode);
    read(record, "viewer", "defaultHoverValueMode", s.defaultHoverValueMode);
    read(record, "viewer", "defaultDigitalVisibility", s.defaultDigitalVisibility);
    read(record, "viewer", "defaultTab", s.defaultTab);
    read(record, "viewer", "defaultChannelGrouping", s.defaultChannelGrouping);
    read(record, "viewer", "defaultSplitRatio", s.defaultSplitRatio);
    read(record, "viewer", "chartLineWidth", s.chartLineWidth);
    read(record, "viewer", "gridLines", s.gridLines);
    read(record, "analysis", "harmonicsVoltageClass", s.harmonicsVoltageClass);
    read(record, "analysis", "harmonicsMaxOrder", s.harmonicsMaxOrder);
    read(record, "analysis", "harmonicsDefaultView", s.harmonicsDefaultView);
    read(record, "analysis", "nominalFrequency", s.nominalFrequency);
    read(record, "annotations", "defaultColor", s.annotationDefaultColor);
    read(record, "annotations", "defaultType", s.annotationDefaultType);
    read(record, "annotations", "autoAnnotateFaults", s.autoAnnotateFaults);
    // A stored "system" theme reads as "light", so dark() is false for it.
    if (s.theme == "system")
        s.theme = "light";
    // A record with a damaged member keeps the defaults whole rather than
    // mixing them with part of it.
    s.faultDetection = protection::thresholdsFromSettings(record);
    return s;
}

}  // namespace velmor::viewer
