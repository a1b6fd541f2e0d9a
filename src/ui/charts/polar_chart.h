#pragma once

// PolarChart: a phasor diagram on the complex plane. Equal scaling (angles
// on screen are the phasors' angles at every size), axes "Real" and
// "Imaginary" with zero lines, pan by dragging and zoom by scrolling, no
// legend. It draws:
//  - arrows from the origin: a shaft in the arrow's line style (solid,
//    dashed or dotted, any width) ending in a solid triangular head of
//    `headSize` px, and the arrow's label beside its tip, placed by the
//    quadrant of its angle (viewer::labelCornerForAngle);
//  - reference circles about the origin with their magnitude labels;
//  - a caption above the plot (for example "Currents scaled x5.08").
// Hovering near a tip shows the arrow's hover text.
//
// The chart draws lengths, not magnitudes: the tab turns magnitudes into
// lengths with viewer::phasorScale / phasorLength (linear or log radial
// scale, the current gain) and labels rings with magnitudeAtRadius. A
// PhasorDiagram is then:
//   const auto scale = viewer::phasorScale(maxV, maxI, radial);
//   chart->setRadius(scale.radius);
//   chart->setRings({{0.8 * scale.radius, "<magnitude at 0.8 R>"}});
//   chart->setArrows({{.name = "VA", .label = "VA", .length = phasorLength(...),
//                      .angleDeg = a, .line = {colour, 5}, .headSize = 14, ...}, …});
//   chart->setCaption(QString::fromStdString(viewer::phasorScaleCaption(...)));
//   chart->setMessage(arrows.empty() ? "Click on the waveform …" : "");

#include "ui/charts/plane_chart.h"

namespace velmor::ui::charts {

struct PolarArrow {
    QString name;
    QString label;  // beside the tip; empty: none
    double length = 0;
    double angleDeg = 0;
    LineStyle line;
    double headSize = 14;  // px
    QString hoverText;     // rich text; empty: the name in bold
};

struct PolarRing {
    double radius = 0;
    QString label;  // drawn at 45° on the ring
    LineStyle line{QColor(0x94, 0xa3, 0xb8), 1, LineDash::Dot};
};

class PolarChart : public PlaneChart {
    Q_OBJECT

public:
    explicit PolarChart(QWidget* parent = nullptr);

    // The view spans ±radius on both axes (fitted to the widget's aspect).
    void setRadius(double radius);
    void setArrows(std::vector<PolarArrow> arrows);
    const std::vector<PolarArrow>& arrows() const { return m_arrows; }
    void setRings(std::vector<PolarRing> rings);
    void setCaption(const QString& caption);
    QString caption() const;

    // Widget pixel of arrow i's tip.
    QPointF tipPixel(int i) const;

protected:
    std::optional<HoverHit> hitTest(QPointF plotPixel) const override;
    QString describe() const override;
    void applyTheme() override;

private:
    void rebuildArrows();

    std::vector<PolarArrow> m_arrows;
    std::vector<PolarRing> m_rings;
    std::vector<QCPAbstractItem*> m_items;
    class QLabel* m_caption = nullptr;
};

}  // namespace velmor::ui::charts
