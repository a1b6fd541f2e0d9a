/*
 * Keeps an XY chart at equal scaling on both axes. setView stores the tab's box and the wanted
 * box. applyRanges fits the wanted box to the axis rect's aspect with fitEqualAspect, and
 * plotResized runs that fit again after layout. User pans and zooms change the axis ranges, and
 * the rangeChanged connections copy them into m_wanted unless applyRanges is setting them itself,
 * which m_applying marks. Static helpers build unsorted XYSeries for outlines, circles, segments,
 * loci and markers.
 */
#include "ui/charts/plane_chart.h"

#include <qcustomplot.h>

#include <cmath>

namespace velmor::ui::charts {

PlaneChart::PlaneChart(QWidget* parent) : XYChart(parent) {
    setAccessibleName(QStringLiteral("R-X diagram"));
    setAxisTitles(QStringLiteral("R (\u03a9)"), QStringLiteral("X (\u03a9)"));
    setPanZoom(true);
    auto* plot = customPlot();
    // rangeChanged also fires for the fitted ranges. The guard keeps those out of m_wanted, so
    // only user pans and zooms replace it.
    auto remember = [this] {
        if (!m_applying)
            m_wanted = visibleBox();
    };
    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, remember);
    connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, remember);
}

void PlaneChart::setView(viewer::PlotBox box) {
    // m_tabView is what resetView returns to; m_wanted is what later resizes refit.
    m_tabView = box;
    m_wanted = box;
    applyRanges();
    refreshSummary();
    replot();
}

void PlaneChart::resetView() {
    setView(m_tabView);
}

viewer::PlotBox PlaneChart::visibleBox() const {
    const QCPRange x = customPlot()->xAxis->range();
    const QCPRange y = customPlot()->yAxis->range();
    return {x.lower, x.upper, y.lower, y.upper};
}

void PlaneChart::applyRanges() {
    const QRect area = customPlot()->axisRect()->rect();
    const viewer::PlotBox box = viewer::fitEqualAspect(m_wanted, area.width(), area.height());
    // Setting x first fires rangeChanged while y still has its old range. The flag keeps that
    // mixed box from being remembered as the wanted view.
    m_applying = true;
    customPlot()->xAxis->setRange(box.xMin, box.xMax);
    customPlot()->yAxis->setRange(box.yMin, box.yMax);
    m_applying = false;
}

void PlaneChart::plotResized() {
    // Lay out at the new size first: the fit needs the new axis rect.
    customPlot()->replot(QCustomPlot::rpQueuedRefresh);
    // The second queued replot draws with the refitted ranges.
    applyRanges();
    customPlot()->replot(QCustomPlot::rpQueuedRefresh);
}

QString PlaneChart::describe() const {
    return QStringLiteral("Equal-aspect plane. ") + XYChart::describe();
}

XYSeries PlaneChart::polygon(const QString& name, std::vector<double> r, std::vector<double> x,
                             LineStyle outline, QColor fill) {
    XYSeries s;
    s.name = name;
    s.x = std::move(r);
    s.y = std::move(x);
    // A closed outline: the last point repeats the first.
    if (!s.x.empty() && (s.x.front() != s.x.back() || s.y.front() != s.y.back())) {
        s.x.push_back(s.x.front());
        s.y.push_back(s.y.front());
    }
    s.line = outline;
    s.fill = fill;
    s.sorted = false;
    s.hoverable = false;
    return s;
}

XYSeries PlaneChart::circle(const QString& name, double centreR, double centreX, double radius,
                            LineStyle outline, QColor fill, int points) {
    // At least 8 sides. A negative radius is taken as its magnitude. The loop includes i ==
    // points, so the last point lands on the first except for sin(2π) rounding, and polygon may
    // then add one more closing point.
    points = std::max(8, points);
    std::vector<double> r, x;
    for (int i = 0; i <= points; ++i) {
        const double a = 2 * M_PI * i / points;
        r.push_back(centreR + std::abs(radius) * std::cos(a));
        x.push_back(centreX + std::abs(radius) * std::sin(a));
    }
    return polygon(name, std::move(r), std::move(x), outline, fill);
}

XYSeries PlaneChart::segment(const QString& name, double r0, double x0, double r1, double x1,
                             LineStyle line) {
    XYSeries s;
    s.name = name;
    s.x = {r0, r1};
    s.y = {x0, x1};
    s.line = line;
    s.sorted = false;
    s.hoverable = false;
    return s;
}

XYSeries PlaneChart::locus(const QString& name, std::vector<double> r, std::vector<double> x,
                           QColor color, double markerSize, bool connect) {
    XYSeries s;
    s.name = name;
    s.x = std::move(r);
    s.y = std::move(x);
    s.line = {color, 1};
    // With connect false only the markers are drawn.
    s.drawLine = connect;
    s.marker = MarkerShape::Circle;
    s.markerSize = markerSize;
    s.sorted = false;
    return s;
}

XYSeries PlaneChart::marker(const QString& name, double r, double x, QColor color,
                            MarkerShape shape, double size, const QString& hoverText) {
    XYSeries s;
    s.name = name;
    s.x = {r};
    s.y = {x};
    s.line = {color, 2};
    s.drawLine = false;
    s.marker = shape;
    s.markerSize = size;
    s.sorted = false;
    // An empty hover text leaves hoverTexts empty rather than holding one empty entry.
    if (!hoverText.isEmpty())
        s.hoverTexts = {hoverText};
    return s;
}

}  // namespace velmor::ui::charts
