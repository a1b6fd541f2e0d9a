#pragma once

// Value types shared by the plotting kit's charts: line styles, marker
// shapes, the palette a chart takes from the light or dark theme. Plain
// values; no plotting-component types, so tab headers can hold them.

#include <QColor>
#include <QPen>

namespace velmor::ui::charts {

enum class LineDash { Solid, Dash, Dot, DashDot };

struct LineStyle {
    QColor color = QColor(0x64, 0x74, 0x8b);
    double width = 1.5;
    LineDash dash = LineDash::Solid;
};

// A cosmetic pen for the style, with flat caps so arrow tips stay sharp.
QPen penFor(const LineStyle& style);

enum class MarkerShape { None, Circle, Square, Diamond, Cross, Plus, Triangle };

enum class YAxisSide { Left, Right };

// The colours a chart takes from the app's theme (core chart theme for
// grid, zero line, axis text and hover chip; the waveform chart's page
// background and cursor foreground).
struct PlotPalette {
    QColor background;
    QColor foreground;  // cursor / instant line
    QColor grid;
    QColor zeroLine;
    QColor axisText;
    QColor chipBackground;
    QColor chipBorder;
    QColor chipText;
};
PlotPalette plotPalette(bool dark);

}  // namespace velmor::ui::charts
