/*
 * Draws small line icons by name onto a 24-unit canvas with one painter pen. viewerIcon supplies a
 * 48×48 pixmap at device pixel ratio 2, so the drawing coordinates are logical 24×24 pixels and
 * stay sharp on high-density screens. An unknown name gets a small filled dot rather than an empty
 * icon.
 */
#include "ui/viewer/viewer_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace velmor::ui {
namespace {

// Samples 41 points across 2π·cycles. y is subtracted because screen y grows downward. For
// example, sine(2, 22, 12, 7, 1.5) runs from x 2 to 22 with its crests at y 5 and 19.
QPainterPath sine(double x0, double x1, double mid, double amp, double cycles) {
    QPainterPath path;
    for (int i = 0; i <= 40; ++i) {
        const double x = x0 + (x1 - x0) * i / 40.0;
        const double y = mid - amp * std::sin(2 * M_PI * cycles * i / 40.0);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

// Round caps and joins keep the 1.6-unit strokes soft at this size. Names that share a branch,
// such as "readout" and "list", get the same drawing.
void draw(QPainter& p, const QString& name, const QColor& color) {
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("waveforms")) {
        p.drawPath(sine(2, 22, 12, 7, 1.5));
    } else if (name == QLatin1String("phasors")) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 12), QPointF(19, 7));
        p.drawLine(QPointF(12, 12), QPointF(8, 20));
    } else if (name == QLatin1String("readout") || name == QLatin1String("list")) {
        for (int y : {6, 12, 18})
            p.drawLine(QPointF(4, y), QPointF(20, y));
    } else if (name == QLatin1String("compute")) {
        // The text is drawn at a fixed pixel size, so it scales with the pixmap like the line
        // drawings do.
        QFont f = p.font();
        f.setItalic(true);
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("fx"));
    } else if (name == QLatin1String("power") || name == QLatin1String("bolt")) {
        QPainterPath bolt;
        bolt.moveTo(14, 2);
        bolt.lineTo(6, 14);
        bolt.lineTo(12, 14);
        bolt.lineTo(10, 22);
        bolt.lineTo(18, 10);
        bolt.lineTo(12, 10);
        bolt.closeSubpath();
        p.drawPath(bolt);
    } else if (name == QLatin1String("harmonics")) {
        int x = 5;
        // Four bars 5 units apart, from x 5 to 20, with falling heights from a common baseline at
        // y 20.
        for (int h : {14, 9, 6, 4}) {
            p.drawLine(QPointF(x, 20), QPointF(x, 20 - h));
            x += 5;
        }
    } else if (name == QLatin1String("fault-id")) {
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    } else if (name == QLatin1String("fault-location")) {
        QPainterPath pin;
        pin.moveTo(12, 21);
        pin.cubicTo(4, 12, 5, 3, 12, 3);
        pin.cubicTo(19, 3, 20, 12, 12, 21);
        p.drawPath(pin);
        p.drawEllipse(QPointF(12, 10), 2.5, 2.5);
    } else if (name == QLatin1String("protection")) {
        QPainterPath shield;
        shield.moveTo(12, 3);
        shield.lineTo(19, 6);
        shield.cubicTo(19, 14, 16, 18, 12, 21);
        shield.cubicTo(8, 18, 5, 14, 5, 6);
        shield.closeSubpath();
        p.drawPath(shield);
    } else if (name == QLatin1String("report")) {
        p.drawRect(QRectF(6, 3, 12, 18));
        for (int y : {8, 12, 16})
            p.drawLine(QPointF(9, y), QPointF(15, y));
    } else if (name == QLatin1String("zoom")) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    } else if (name == QLatin1String("pan")) {
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(3, 12), QPointF(6, 15)}));
        p.drawPolyline(QPolygonF({QPointF(18, 9), QPointF(21, 12), QPointF(18, 15)}));
    } else if (name == QLatin1String("reset")) {
        // Arc angles are in sixteenths of a degree: the arc starts at 30° and spans 300°, leaving
        // a 60° gap where the arrowhead goes.
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(19, 4), QPointF(19, 9), QPointF(14, 9)}));
    } else if (name == QLatin1String("ab")) {
        // Ignores `color` and uses the fixed blue and orange of the status bar's A and B chips.
        p.setPen(QPen(QColor(0x3b, 0x82, 0xf6), 2));
        p.drawLine(QPointF(8, 3), QPointF(8, 21));
        p.setPen(QPen(QColor(0xf9, 0x73, 0x16), 2));
        p.drawLine(QPointF(16, 3), QPointF(16, 21));
    } else if (name == QLatin1String("rms")) {
        p.drawPath(sine(2, 22, 12, 6, 1));
        p.drawLine(QPointF(2, 7), QPointF(22, 7));
    } else if (name == QLatin1String("minus") || name == QLatin1String("plus")) {
        p.drawRect(QRectF(4, 6, 16, 12));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        // "minus" and "plus" share the box and horizontal bar; only "plus" adds the vertical
        // stroke.
        if (name == QLatin1String("plus"))
            p.drawLine(QPointF(12, 8), QPointF(12, 16));
    } else if (name == QLatin1String("heights")) {
        p.drawRect(QRectF(4, 4, 16, 7));
        p.drawRect(QRectF(4, 13, 16, 7));
    } else if (name == QLatin1String("capture")) {
        p.drawRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        p.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        p.drawLine(QPointF(9, 7), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        p.drawLine(QPointF(14, 4), QPointF(15, 7));
    } else if (name == QLatin1String("export")) {
        p.drawLine(QPointF(12, 3), QPointF(12, 15));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.drawLine(QPointF(4, 20), QPointF(20, 20));
    } else if (name == QLatin1String("fault-window")) {
        // The window edges are always red; the original pen is then restored for the span line.
        p.setPen(QPen(QColor(0xef, 0x44, 0x44), 1.8));
        p.drawLine(QPointF(7, 3), QPointF(7, 21));
        p.drawLine(QPointF(17, 3), QPointF(17, 21));
        p.setPen(pen);
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
    } else if (name == QLatin1String("annotate")) {
        p.drawLine(QPointF(5, 19), QPointF(17, 7));
        p.drawLine(QPointF(15, 5), QPointF(19, 9));
        p.drawLine(QPointF(4, 20), QPointF(7, 20));
    } else if (name == QLatin1String("clear")) {
        p.drawRect(QRectF(7, 7, 10, 14));
        p.drawLine(QPointF(5, 7), QPointF(19, 7));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
    } else if (name == QLatin1String("panel-left") || name == QLatin1String("channels")) {
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(9, 4), QPointF(9, 20));
    } else if (name == QLatin1String("panel-bottom")) {
        p.drawRect(QRectF(3, 4, 18, 16));
        p.drawLine(QPointF(3, 14), QPointF(21, 14));
    } else if (name == QLatin1String("chevron")) {
        p.drawPolyline(QPolygonF({QPointF(8, 9), QPointF(12, 14), QPointF(16, 9)}));
    } else if (name == QLatin1String("chevron-left")) {
        p.drawPolyline(QPolygonF({QPointF(14, 7), QPointF(9, 12), QPointF(14, 17)}));
    } else {
        // Fallback for unknown names: the brush is set so the dot is filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 3, 3);
    }
}

}  // namespace

// Filled transparent so only the strokes show. The painter is ended before the pixmap is turned
// into an icon.
QIcon viewerIcon(const QString& name, const QColor& color) {
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, name, color);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace velmor::ui
