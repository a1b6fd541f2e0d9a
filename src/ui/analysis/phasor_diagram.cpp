/*
 * Wraps a bold centred title and a polar chart into one phasor diagram. setPhasors has the viewer
 * compute a layout from the rows, phasors, hidden keys, scale and optional shared maxima. It keeps
 * that layout for layout(), then turns each laid-out arrow into a chart arrow and pushes the
 * radius, a ring, the caption and the empty message to the chart.
 */
#include "ui/analysis/phasor_diagram.h"

#include "ui/analysis/analysis_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/charts/chart_colors.h"
#include "ui/charts/polar_chart.h"

namespace velmor::ui {

PhasorDiagram::PhasorDiagram(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = new QLabel(this);
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    m_chart = new charts::PolarChart(this);
    m_chart->setMinimumSize(280, 280);
    layout->addWidget(m_chart, 1);
    setTitle(QString::fromUtf8(viewer::PHASOR_TITLE));
}

// The title also becomes the chart's accessible name, so that a renamed A or B diagram is
// announced by its new title.
void PhasorDiagram::setTitle(const QString& title) {
    m_title->setText(title);
    m_chart->setAccessibleName(title);
}

QString PhasorDiagram::title() const {
    return m_title->text();
}

void PhasorDiagram::setDark(bool dark) {
    m_chart->setDark(dark);
}

void PhasorDiagram::setPhasors(const std::vector<viewer::PhasorRow>& rows,
                               const viewer::PhasorMap& phasors,
                               const std::set<std::string>& hidden, bool logScale,
                               std::optional<viewer::PhasorMaxima> shared) {
    m_layout = viewer::layoutPhasorDiagram(rows, phasors, hidden, logScale, shared);
    std::vector<charts::PolarArrow> arrows;
    for (const auto& a : m_layout.arrows) {
        charts::PolarArrow arrow;
        arrow.name = qs(a.label);
        // The name is always set, but the visible label is blank when the layout hides it. The
        // hover text still comes from the layout.
        arrow.label = a.showLabel ? qs(a.label) : QString();
        arrow.length = a.length;
        arrow.angleDeg = a.angle;
        arrow.line = {charts::cssColor(a.color), a.width, lineDash(a.dash)};
        arrow.headSize = a.headSize;
        arrow.hoverText = hoverHtml(a.hover);
        arrows.push_back(std::move(arrow));
    }
    m_chart->setRadius(m_layout.radius);
    // One reference ring at 0.8 of the radius, so with a radius of 50 the ring sits at 40.
    m_chart->setRings({charts::PolarRing{0.8 * m_layout.radius, {}}});
    m_chart->setArrows(std::move(arrows));
    m_chart->setCaption(qs(m_layout.caption));
    // The message is cleared whenever the layout reports phasors, so an old "empty" notice never
    // stays over the arrows.
    m_chart->setMessage(m_layout.noPhasors ? QString::fromUtf8(viewer::DIAGRAM_EMPTY_TEXT)
                                           : QString());
}

}  // namespace velmor::ui
