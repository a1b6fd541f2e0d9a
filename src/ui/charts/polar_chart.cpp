/*
 * Draws a phasor diagram on the equal-aspect plane chart. setRadius sets a square view about the
 * origin, and setRings turns each ring into a circle series passed to setSeries. setArrows stores
 * arrows and rebuilds them as plot items: a shaft, a head and an optional label, all anchored at
 * each tip. Arrows are items outside the series list, so hitTest and describe are overridden to
 * cover them. A caption label sits first in the top row and takes the theme's axis text colour.
 */
#include "ui/charts/polar_chart.h"

#include <qcustomplot.h>

#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "core/viewer/plot_math.h"

namespace velmor::ui::charts {

namespace {

constexpr double TIP_HOVER_PX = 14;

// The text goes on the far side of the tip from the origin. For a top-right tip, the anchor is the
// text's bottom-left corner, so the text extends up and to the right.
Qt::Alignment alignmentFor(viewer::LabelCorner corner) {
    switch (corner) {
        case viewer::LabelCorner::TopRight:
            return Qt::AlignLeft | Qt::AlignBottom;
        case viewer::LabelCorner::TopLeft:
            return Qt::AlignRight | Qt::AlignBottom;
        case viewer::LabelCorner::BottomLeft:
            return Qt::AlignRight | Qt::AlignTop;
        case viewer::LabelCorner::BottomRight:
            return Qt::AlignLeft | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignBottom;
}

QString number(double v) {
    return QString::fromStdString(viewer::formatSignificant(v, 4));
}

}  // namespace

PolarChart::PolarChart(QWidget* parent) : PlaneChart(parent) {
    setAccessibleName(QStringLiteral("Phasor diagram"));
    setAxisTitles(QStringLiteral("Real"), QStringLiteral("Imaginary"));
    setLegendVisible(false);
    m_caption = new QLabel(this);
    m_caption->setContentsMargins(6, 2, 6, 2);
    m_caption->hide();
    topRow()->insertWidget(0, m_caption);
    setRadius(10);
    applyTheme();
}

void PolarChart::setRadius(double radius) {
    // A zero, negative, NaN or infinite radius falls back to 1. Because this goes through setView,
    // the view also becomes the one resetView returns to.
    if (!(radius > 0) || !std::isfinite(radius))
        radius = 1;
    setView({-radius, radius, -radius, radius});
}

void PolarChart::setArrows(std::vector<PolarArrow> arrows) {
    m_arrows = std::move(arrows);
    rebuildArrows();
    refreshSummary();
    replot();
}

void PolarChart::setRings(std::vector<PolarRing> rings) {
    m_rings = std::move(rings);
    std::vector<XYSeries> series;
    for (const auto& ring : m_rings) {
        // Rings are centred on the origin and drawn by the circle helper with its default 128
        // sides.
        auto s = circle(ring.label, 0, 0, ring.radius, ring.line);
        s.inLegend = false;
        if (!ring.label.isEmpty()) {
            // The label at 45°: index of that point on the outline.
            s.pointLabels.assign(s.x.size(), QString());
            // The outline has 129 or 130 points, so size/8 is index 16, the point at 2π·16/128 =
            // 45°.
            s.pointLabels[s.x.size() / 8] = ring.label;
        }
        series.push_back(std::move(s));
    }
    setSeries(std::move(series));
}

void PolarChart::setCaption(const QString& caption) {
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
    refreshSummary();
}

QString PolarChart::caption() const {
    return m_caption->text();
}

QPointF PolarChart::tipPixel(int i) const {
    // An index out of range gives a default (0, 0) point.
    if (i < 0 || i >= static_cast<int>(m_arrows.size()))
        return {};
    const auto& a = m_arrows[static_cast<size_t>(i)];
    const double rad = a.angleDeg * M_PI / 180;
    return pixelFor(a.length * std::cos(rad), a.length * std::sin(rad));
}

void PolarChart::rebuildArrows() {
    auto* plot = customPlot();
    // m_items holds only the items this chart added, so other items on the plot are left alone.
    for (auto* item : m_items)
        plot->removeItem(item);
    m_items.clear();
    for (const auto& a : m_arrows) {
        // Arrows that are not drawn get no items but keep their index in m_arrows.
        if (!(a.length > 0) || !std::isfinite(a.length) || !std::isfinite(a.angleDeg))
            continue;
        const double rad = a.angleDeg * M_PI / 180;
        const double c = std::cos(rad), s = std::sin(rad);
        // With equal scaling the on-screen direction is the phasor angle, so
        // the head and the shaft's end are fixed pixel offsets from the tip.
        auto* head = new QCPItemLine(plot);
        head->end->setCoords(a.length * c, a.length * s);
        // The head's start is a pixel offset from the tip, and pixel y grows downward, hence +s.
        // Example: at 90° the offset is (0, +14) px, 14 px below the tip, back toward the origin.
        head->start->setType(QCPItemPosition::ptAbsolute);
        head->start->setParentAnchor(head->end);
        head->start->setCoords(-a.headSize * c, a.headSize * s);
        head->setPen(QPen(a.line.color, 1));
        head->setHead(QCPLineEnding(QCPLineEnding::esFlatArrow, a.headSize, a.headSize));
        auto* shaft = new QCPItemLine(plot);
        shaft->start->setCoords(0, 0);
        shaft->end->setType(QCPItemPosition::ptAbsolute);
        shaft->end->setParentAnchor(head->end);
        // The shaft stops 0.6 headSize px short of the tip, inside the head, so a wide or dashed
        // shaft ends under the head instead of past its point.
        shaft->end->setCoords(-0.6 * a.headSize * c, 0.6 * a.headSize * s);
        shaft->setPen(penFor(a.line));
        m_items.push_back(shaft);
        m_items.push_back(head);
        if (!a.label.isEmpty()) {
            auto* text = new QCPItemText(plot);
            text->position->setType(QCPItemPosition::ptAbsolute);
            text->position->setParentAnchor(head->end);
            // There is no offset; the alignment chosen from the tip's quadrant and the padding
            // keep the text clear of the arrow.
            text->position->setCoords(0, 0);
            text->setPositionAlignment(alignmentFor(viewer::labelCornerForAngle(a.angleDeg)));
            text->setPadding(QMargins(4, 2, 4, 2));
            text->setText(a.label);
            QFont f = tickFont();
            f.setBold(true);
            text->setFont(f);
            text->setColor(a.line.color);
            text->setClipToAxisRect(true);
            m_items.push_back(text);
        }
    }
}

std::optional<ChartBase::HoverHit> PolarChart::hitTest(QPointF plotPixel) const {
    auto* plot = customPlot();
    std::vector<viewer::PixelPoint> tips;
    for (const auto& a : m_arrows) {
        const double rad = a.angleDeg * M_PI / 180;
        // Arrows that are not drawn get a NaN tip, so indices into tips still match m_arrows.
        const bool drawn = a.length > 0 && std::isfinite(a.length);
        tips.push_back(drawn
                           ? viewer::PixelPoint{plot->xAxis->coordToPixel(a.length * std::cos(rad)),
                                                plot->yAxis->coordToPixel(a.length * std::sin(rad))}
                           : viewer::PixelPoint{NAN, NAN});
    }
    // Finds the nearest tip within 14 px of the pointer, if there is one.
    const auto i = viewer::nearestPoint(tips, {plotPixel.x(), plotPixel.y()}, TIP_HOVER_PX);
    if (!i)
        return std::nullopt;
    const auto& a = m_arrows[*i];
    // Without hover text the escaped name is shown in bold. The hover is placed at the tip itself,
    // not at the pointer.
    return HoverHit{a.hoverText.isEmpty() ? QStringLiteral("<b>%1</b>").arg(a.name.toHtmlEscaped())
                                          : a.hoverText,
                    QPointF(tips[*i].x, tips[*i].y)};
}

QString PolarChart::describe() const {
    QStringList arrows;
    for (const auto& a : m_arrows)
        if (a.length > 0)
            arrows << QStringLiteral("%1 at %2\u00b0")
                          .arg(a.name, QString::number(a.angleDeg, 'f', 1));
    QStringList rings;
    for (const auto& r : m_rings)
        rings << (r.label.isEmpty() ? number(r.radius) : r.label);
    QString text = QStringLiteral("Phasor diagram, %1 arrows").arg(arrows.size());
    if (!arrows.isEmpty())
        text += QStringLiteral(": ") + arrows.join(QStringLiteral(", "));
    if (!rings.isEmpty())
        text += QStringLiteral(". Reference circles: ") + rings.join(QStringLiteral(", "));
    if (m_caption && !m_caption->text().isEmpty())
        text += QStringLiteral(". ") + m_caption->text();
    return text + QLatin1Char('.');
}

void PolarChart::applyTheme() {
    PlaneChart::applyTheme();
    // The caption colour follows the palette's axis text colour on each theme change; the null
    // check covers calls before the label exists.
    if (m_caption)
        m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(plotColors().axisText.name()));
}

}  // namespace velmor::ui::charts
