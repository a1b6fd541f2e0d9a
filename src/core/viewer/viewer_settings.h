#pragma once

// The user's settings record read once into typed values. Widgets and tabs
// read these fields; none of them looks up a settings key or repeats a
// default. Every field falls back to the default record's value when the
// stored record lacks it or holds a value of another kind.

#include <string>

#include "core/protection/fault_timing.h"
#include "core/settings/settings.h"

namespace velmor::viewer {

struct ViewerSettings {
    // appearance
    std::string theme = "light";  // "light" or "dark"
    std::string colorConvention = "IEC";
    int chartFontSize = 11;
    int defaultSidebarWidth = 224;
    // viewer
    std::string defaultDragMode = "zoom";
    std::string defaultYScaleMode = "proportional";
    std::string defaultHoverValueMode = "instant";
    bool defaultDigitalVisibility = true;
    std::string defaultTab = "waveforms";
    std::string defaultChannelGrouping = "none";
    double defaultSplitRatio = 0.75;
    double chartLineWidth = 1.5;
    bool gridLines = true;
    // analysis
    std::string harmonicsVoltageClass = "below_69kv";
    int harmonicsMaxOrder = 25;
    std::string harmonicsDefaultView = "spectrum";  // "spectrum" or "trend"
    double nominalFrequency = 50;
    protection::FaultDetectionThresholds faultDetection;
    // annotations
    std::string annotationDefaultColor = "#3b82f6";
    std::string annotationDefaultType = "text-note";
    bool autoAnnotateFaults = false;

    bool dark() const { return theme == "dark"; }
    bool operator==(const ViewerSettings&) const = default;
};

// Reads a settings record (any shape; missing or mistyped members take
// their defaults). Never throws.
ViewerSettings parseViewerSettings(const settings::Settings& record);

}  // namespace velmor::viewer
