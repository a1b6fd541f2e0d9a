/*
 * Sets both axes of an XYChart to logarithmic ticks with a starting range of 1 to 10 on each, and
 * puts the axis kind first in its accessible description.
 */
#include "ui/charts/log_log_chart.h"

#include <qcustomplot.h>

#include "ui/charts/plot_axes.h"

namespace velmor::ui::charts {

LogLogChart::LogLogChart(QWidget* parent) : XYChart(parent) {
    setAccessibleName(QStringLiteral("Log-log chart"));
    // The x axis needs wider gaps than the y axis before it falls back to ticking only the
    // decades.
    useLogTicks(customPlot()->xAxis, 22);
    useLogTicks(customPlot()->yAxis, 14);
    customPlot()->xAxis->setRange(1, 10);
    customPlot()->yAxis->setRange(1, 10);
}

QString LogLogChart::describe() const {
    return QStringLiteral("Logarithmic axes. ") + XYChart::describe();
}

}  // namespace velmor::ui::charts
