/*
 * Draws axis-parallel lines and 1 px frames as rectangle fills: hLine, frame and undashed vLine
 * all go through fillFlat, while each dash of vLine is a separate direct fill.
 */
#include "ui/charts/flat_paint.h"

#include <QPainter>
#include <algorithm>

namespace velmor::ui::charts {

namespace {
constexpr double BAND = 64;  // scanlines per translucent fill: under the split threshold
}

void fillFlat(QPainter& p, const QRectF& r, const QColor& color) {
    // Rectangles with zero or negative size draw nothing.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // Opaque colours and translucent ones up to 64 px tall take a single fill; a translucent 150
    // px rectangle is filled as bands of 64, 64 and 22.
    if (color.alpha() == 255 || r.height() <= BAND) {
        p.fillRect(r, color);
        return;
    }
    // Band edges are computed once each, so neighbouring bands round to the
    // same pixel row and neither overlap nor leave a gap.
    for (double y = r.top(); y < r.bottom(); y += BAND)
        p.fillRect(QRectF(r.left(), y, r.width(), std::min(BAND, r.bottom() - y)), color);
}

void hLine(QPainter& p, double x1, double x2, double y, const QColor& color, double width) {
    if (x2 < x1)
        std::swap(x1, x2);
    fillFlat(p, QRectF(x1, y - width / 2, x2 - x1, width), color);
}

void vLine(QPainter& p, double x, double y1, double y2, const QColor& color, double width,
           double dash, double gap) {
    if (y2 < y1)
        std::swap(y1, y2);
    if (dash <= 0) {
        fillFlat(p, QRectF(x - width / 2, y1, width, y2 - y1), color);
        return;
    }
    // Each dash is cut at y2: with y1 0, y2 10, dash 4 and gap 2 the dashes cover 0–4 and 6–10.
    for (double y = y1; y < y2; y += dash + gap)
        p.fillRect(QRectF(x - width / 2, y, width, std::min(dash, y2 - y)), color);
}

void frame(QPainter& p, const QRectF& r, const QColor& color) {
    if (r.width() < 1 || r.height() < 1)
        return;
    // Top and bottom rows are 1 px lines centred half a pixel inside r; the side columns skip
    // those rows, so no pixel is filled twice.
    hLine(p, r.left(), r.right(), r.top() + 0.5, color);
    // A 1 px tall rectangle gets only its top row.
    if (r.height() >= 2)
        hLine(p, r.left(), r.right(), r.bottom() - 0.5, color);
    if (r.height() > 2) {
        fillFlat(p, QRectF(r.left(), r.top() + 1, 1, r.height() - 2), color);
        if (r.width() >= 2)
            fillFlat(p, QRectF(r.right() - 1, r.top() + 1, 1, r.height() - 2), color);
    }
}

}  // namespace velmor::ui::charts
