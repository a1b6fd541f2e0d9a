/*
 * Turns a LineStyle into a pen, and fills the plot palette from the shared chart theme for light
 * or dark mode.
 */
#include "ui/charts/plot_style.h"

#include "core/viewer/chart_theme.h"
#include "ui/charts/chart_colors.h"

namespace velmor::ui::charts {

QPen penFor(const LineStyle& style) {
    QPen pen(style.color, style.width);
    // Flat caps apply to every dash kind except dots.
    pen.setCapStyle(Qt::FlatCap);
    switch (style.dash) {
        case LineDash::Solid:
            break;
        case LineDash::Dash:
            pen.setStyle(Qt::DashLine);
            break;
        case LineDash::Dot:
            pen.setStyle(Qt::DotLine);
            pen.setCapStyle(Qt::RoundCap);  // flat-capped dots of a thin pen vanish
            break;
        case LineDash::DashDot:
            pen.setStyle(Qt::DashDotLine);
            break;
    }
    return pen;
}

PlotPalette plotPalette(bool dark) {
    const auto& theme = viewer::chartTheme(dark);
    PlotPalette p;
    // Background and foreground are fixed here and not taken from the theme. The other colours are
    // theme strings converted with cssColor.
    p.background = dark ? QColor(0x0f, 0x17, 0x2a) : QColor(Qt::white);
    p.foreground = dark ? QColor(0xf8, 0xfa, 0xfc) : QColor(0x0f, 0x17, 0x2a);
    p.grid = cssColor(theme.grid);
    p.zeroLine = cssColor(theme.zeroLine);
    p.axisText = cssColor(theme.axisText);
    p.chipBackground = cssColor(theme.chipBackground);
    p.chipBorder = cssColor(theme.chipBorder);
    p.chipText = cssColor(theme.chipText);
    return p;
}

}  // namespace velmor::ui::charts
