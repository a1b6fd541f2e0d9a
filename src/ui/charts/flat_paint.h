#pragma once

// Axis-parallel lines and frames drawn as filled rectangles, for widgets
// that repaint often over large areas.
//
// The raster engine strokes a line one pixel span at a time, and whenever a
// single fill carries about a hundred spans (a line longer than ~100 px, a
// translucent rectangle taller than that) it splits the work over Qt's
// global thread pool and waits for the pieces on the UI thread. On a small
// machine the hand-off costs more than the drawing. Opaque rectangles take
// the engine's direct path; translucent ones are filled in bands short
// enough to stay on the calling thread. Coordinates are rounded to whole
// pixels, as an aliased painter does; call these with antialiasing off.

#include <QColor>
#include <QRectF>

class QPainter;

namespace velmor::ui::charts {

// Fills r; a translucent colour in bands of at most 64 scanlines.
void fillFlat(QPainter& p, const QRectF& r, const QColor& color);

// A horizontal line of the given thickness centred on y.
void hLine(QPainter& p, double x1, double x2, double y, const QColor& color, double width = 1);

// A vertical line of the given thickness centred on x; with dash > 0, dashes
// of that length separated by gaps of gap pixels.
void vLine(QPainter& p, double x, double y1, double y2, const QColor& color, double width = 1,
           double dash = 0, double gap = 0);

// The 1 px outline just inside r (its last row and column included).
void frame(QPainter& p, const QRectF& r, const QColor& color);

}  // namespace velmor::ui::charts
