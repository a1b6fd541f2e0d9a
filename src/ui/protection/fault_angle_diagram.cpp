/*
 * Paints the diagram passed to setDiagram as a circle of radius 100 in its own units, scaled to
 * the widget's smaller side and centred. Each paint draws in a fixed order: sector fills and
 * dashed edges, then the faint rings and outer circle, then the arrow when an angle is present,
 * then the centre dot, and last the sector labels on translucent plates. Diagram angles become
 * painter points through angleDiagramPoint, wrapped by at(). setDiagram and setDark only store
 * state and schedule a repaint.
 */
#include "ui/protection/fault_angle_diagram.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmor::ui {

namespace {

constexpr double RADIUS = 100;
constexpr double LABEL_RADIUS = 55;
constexpr double ARROW_LENGTH = 85;
// Each sector spans its centre ±30°, so every pie and its two dashed edges cover 60°.
constexpr double HALF_SECTOR = 30;

QColor qc(const std::string& hex) {
    return QColor(QString::fromStdString(hex));
}

// Maps a diagram angle and a radius in diagram units to a point in the painter's centred, scaled
// frame.
QPointF at(double angleDeg, double radius) {
    const auto [x, y] = velmor::viewer::angleDiagramPoint(angleDeg, radius);
    return {x, y};
}

}  // namespace

FaultAngleDiagram::FaultAngleDiagram(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("faultAngleDiagram"));
    setMinimumSize(160, 160);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FaultAngleDiagram::setDiagram(velmor::viewer::AngleDiagram diagram) {
    m_diagram = std::move(diagram);
    setAccessibleName(QString::fromStdString(m_diagram.title));
    setAccessibleDescription(QString::fromStdString(m_diagram.caption));
    update();
}

void FaultAngleDiagram::setDark(bool dark) {
    m_dark = dark;
    update();
}

void FaultAngleDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // Nothing is painted when the smaller side is under 20 pixels.
    if (side < 20)
        return;
    // Diagram units (radius 100) to pixels, with room for the labels.
    const double scale = (side / 2 - 6) / RADIUS;
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    const QColor ink = m_dark ? QColor(0xd0, 0xd6, 0xd8) : QColor(0x37, 0x41, 0x51);
    QColor faint = ink;
    faint.setAlphaF(0.25);

    for (const auto& sector : m_diagram.sectors) {
        QColor fill = qc(sector.color);
        fill.setAlphaF(sector.holdsAngle ? 0.2 : 0.06);
        // Qt counts from 3 o'clock counter-clockwise; the diagram from 12 o'clock clockwise.
        const double qtStart = 90 - (sector.centerDeg + HALF_SECTOR);
        QPainterPath pie;
        pie.moveTo(0, 0);
        pie.arcTo(QRectF(-RADIUS, -RADIUS, 2 * RADIUS, 2 * RADIUS), qtStart, 2 * HALF_SECTOR);
        pie.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(pie);
        // Pen widths are divided by scale so that lines keep the same pixel width at any widget
        // size.
        QPen edge(qc(sector.color), 1.0 / scale, Qt::DashLine);
        p.setPen(edge);
        for (double e : {sector.centerDeg - HALF_SECTOR, sector.centerDeg + HALF_SECTOR})
            p.drawLine(QPointF(0, 0), at(e, RADIUS));
    }

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(faint, 1.0 / scale));
    for (double r : {RADIUS / 3, 2 * RADIUS / 3})
        p.drawEllipse(QPointF(0, 0), r, r);
    p.setPen(QPen(ink, 1.5 / scale));
    p.drawEllipse(QPointF(0, 0), RADIUS, RADIUS);

    // With no measured angle, only the sectors, rings and dot are drawn.
    if (m_diagram.angleDeg) {
        const QColor arrow = qc(m_diagram.arrowColor);
        const double a = *m_diagram.angleDeg;
        const QPointF tip = at(a, ARROW_LENGTH);
        p.setPen(QPen(arrow, 2.5 / scale, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, 0), tip);
        // The head's back corners sit 12 units inside the tip and 6° to either side of the arrow.
        QPolygonF head{tip, at(a - 6, ARROW_LENGTH - 12), at(a + 6, ARROW_LENGTH - 12)};
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPolygon(head);
    }
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0, 0), 2.5, 2.5);

    QFont labelFont = font();
    // The point size is divided by scale because the painter's scale enlarges it again; 6 is the
    // floor.
    labelFont.setPointSizeF(std::max(6.0, font().pointSizeF() / scale));
    labelFont.setBold(true);
    p.setFont(labelFont);
    for (const auto& sector : m_diagram.sectors) {
        const QPointF c = at(sector.centerDeg, LABEL_RADIUS);
        // Drawn last, on a plate, so the arrow never hides the label.
        const QRectF plate(c.x() - 9, c.y() - 9, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(m_dark ? QColor(0x20, 0x26, 0x2a, 210) : QColor(255, 255, 255, 210));
        // Only one-character labels get the round plate; longer labels are drawn without a
        // background.
        if (sector.label.size() == 1)
            p.drawEllipse(plate);
        p.setPen(qc(sector.color));
        p.drawText(QRectF(c.x() - 30, c.y() - 12, 60, 24), Qt::AlignCenter,
                   QString::fromStdString(sector.label));
    }
}

}  // namespace velmor::ui
