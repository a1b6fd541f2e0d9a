#pragma once

// PlaneChart: the equal-aspect R–X (impedance) plane of the distance and
// fault-location tabs. One ohm is as long on the R axis as on the X axis at
// every size: the chart shows the smallest box around the tab's wanted view
// (`setView`, e.g. viewer::rxDefaultBox(E)) that keeps that scaling, and
// refits it on every resize. Dragging pans and the wheel zooms (both axes by
// the same factor, so the scaling holds); the view the user leaves becomes
// the one kept across resizes; `resetView` returns to the tab's view.
//
// Everything drawn is an XYSeries (legend, toggle/isolate and hover as in
// XYChart). The helpers build the usual kinds:
//   zone outlines      polygon(...) / circle(...) (filled, dashed for reverse zones)
//   impedance loci     locus(...)   (unsorted, markers of size 3, no line)
//   cursor points      marker(...)  (an "x" at R, X with its own hover text)
//   line impedance     segment(...)
// Zones are drawn in series order: pass them last-to-first so Z1 ends on top.

#include "core/viewer/plot_math.h"
#include "ui/charts/xy_chart.h"

namespace velmor::ui::charts {

class PlaneChart : public XYChart {
    Q_OBJECT

public:
    explicit PlaneChart(QWidget* parent = nullptr);

    void setView(viewer::PlotBox box);
    void resetView();
    viewer::PlotBox wantedView() const { return m_wanted; }
    viewer::PlotBox visibleBox() const;

    static XYSeries polygon(const QString& name, std::vector<double> r, std::vector<double> x,
                            LineStyle outline, QColor fill = {});
    static XYSeries circle(const QString& name, double centreR, double centreX, double radius,
                           LineStyle outline, QColor fill = {}, int points = 128);
    static XYSeries segment(const QString& name, double r0, double x0, double r1, double x1,
                            LineStyle line);
    static XYSeries locus(const QString& name, std::vector<double> r, std::vector<double> x,
                          QColor color, double markerSize = 3, bool connect = false);
    static XYSeries marker(const QString& name, double r, double x, QColor color,
                           MarkerShape shape = MarkerShape::Cross, double size = 10,
                           const QString& hoverText = {});

protected:
    void applyRanges() override;
    void plotResized() override;
    QString describe() const override;

private:
    viewer::PlotBox m_wanted{-1, 1, -1, 1};
    viewer::PlotBox m_tabView{-1, 1, -1, 1};
    bool m_applying = false;
};

}  // namespace velmor::ui::charts
