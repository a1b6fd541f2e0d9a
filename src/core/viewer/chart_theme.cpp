/*
 * Supplies the waveform chart's colour set for the light or the dark theme. Both sets are
 * function-local constant tables, and a single flag picks between them.
 */
#include "core/viewer/chart_theme.h"

namespace velmor::viewer {

// Returns a reference to a static object that is built once on the first call, so callers can keep
// the reference without copying the theme.
const ChartTheme& chartTheme(bool dark) {
    // The colours are given by position in ChartTheme's declaration order, from grid to lane
    // background. Reordering or inserting a field in the struct silently shifts every colour in
    // both tables.
    static const ChartTheme LIGHT{"#f1f5f9",
                                  "#e2e8f0",
                                  "#64748b",
                                  "white",
                                  "#e2e8f0",
                                  "#1e293b",
                                  "rgba(0,0,0,0.02)",
                                  "rgba(0,0,0,0.06)",
                                  "#cbd5e1",
                                  "rgba(100,116,139,0.12)",
                                  "rgba(71,85,105,0.45)",
                                  "rgba(241,245,249,0.5)"};
    static const ChartTheme DARK{"rgba(255,255,255,0.06)",
                                 "rgba(255,255,255,0.1)",
                                 "#8a9f9d",
                                 "#1a2332",
                                 "#2a3a4a",
                                 "#e8eeee",
                                 "rgba(255,255,255,0.02)",
                                 "rgba(255,255,255,0.06)",
                                 "rgba(255,255,255,0.1)",
                                 "rgba(148,163,184,0.16)",
                                 "rgba(148,163,184,0.5)",
                                 "rgba(255,255,255,0.03)"};
    return dark ? DARK : LIGHT;
}

}  // namespace velmor::viewer
