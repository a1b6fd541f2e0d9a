#pragma once

// The waveform chart's colours for the light and dark themes, as CSS colour
// texts ("#rrggbb", "rgba(r,g,b,a)" or "white").

#include <string>

namespace velmor::viewer {

struct ChartTheme {
    std::string grid;
    std::string zeroLine;
    std::string axisText;
    std::string chipBackground;  // label chips and the hover box
    std::string chipBorder;
    std::string chipText;
    std::string rowBand;  // even rows
    std::string rowBorder;
    std::string rowSeparator;
    std::string mergedGap;
    std::string mergedGapBoundary;
    std::string laneBackground;  // even digital lanes
};

const ChartTheme& chartTheme(bool dark);

inline constexpr const char* DIGITAL_HIGH_COLOR = "#0284c7";
inline constexpr const char* DIGITAL_HIGHLIGHT_COLOR = "#38bdf8";
inline constexpr const char* CURSOR_A_COLOR = "#3b82f6";
inline constexpr const char* CURSOR_B_COLOR = "#f97316";

}  // namespace velmor::viewer
