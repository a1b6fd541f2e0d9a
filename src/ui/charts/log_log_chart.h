#pragma once

// LogLogChart: both axes logarithmic with the tick rule of time–current
// characteristics: per decade the mantissas 1–9 when the axis spans at most
// one decade, 1, 2, 3, 5 up to two decades, else 1, 2, 5, labelled "<n>k"
// from 1e4, "<n>M" from 1e6, integers as they are, else two significant
// digits (core/viewer/plot_math.h). An axis too short for its ticks to stay
// apart is ticked at the decades only.
//
// How the overcurrent tab uses it:
//   chart->setAxisTitles("Current (A)", "Operating time (s)");
//   const auto [lo, hi] = viewer::overcurrentCurrentRange(pickups, currents, earthFault);
//   chart->setXAxis({"Current (A)", std::pair{lo, hi}});
//   chart->setYAxis({"Operating time (s)"});            // automatic log range
//   chart->setSeries({stage curves (sorted), operating points (markers with
//                     pointLabels "0.35s" and hoverTexts)});
// No pan or zoom. Non-positive values are left out of the automatic ranges
// (and cannot be drawn on a log axis).

#include "ui/charts/xy_chart.h"

namespace velmor::ui::charts {

class LogLogChart : public XYChart {
    Q_OBJECT

public:
    explicit LogLogChart(QWidget* parent = nullptr);

protected:
    QString describe() const override;
};

}  // namespace velmor::ui::charts
