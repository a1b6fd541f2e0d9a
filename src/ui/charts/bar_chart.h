#pragma once

// BarChart: one bar per x position, each with its own colour and opacity and
// an optional text above it, plus horizontal limit lines over a span of x
// (for example the first IEEE 519 individual limit from order 1.5 to the
// last order + 0.5, dashed red). Hover on a bar shows its hover text.
//
// How the harmonics tab uses it:
//   chart->setAxisTitles("Harmonic Order", "% of Fundamental");
//   chart->setBars(bars, 0.75);                 // bar gap 0.25
//   chart->setXTicks(orders ≤ 15 and multiples of 5);
//   chart->setYRange(0, 1.18 * max(105, largest));
//   chart->setLimitLines({{limit, 1.5, last + 0.5, {red, 1.5, LineDash::Dash}}});
// Without setXRange the x range spans the bars with half a bar width to
// spare; without setYRange it runs from 0 (or the lowest bar) to 10 % above
// the highest bar or limit.

#include <optional>
#include <utility>
#include <vector>

#include "ui/charts/chart_base.h"

class QCPAbstractItem;
class QCPBars;

namespace velmor::ui::charts {

struct Bar {
    double x = 0;
    double value = 0;
    QColor color;
    double opacity = 1;
    QString text;       // above the bar; empty: none
    QString hoverText;  // rich text; empty: x and value
};

struct LimitLine {
    double y = 0;
    double x0 = 0;
    double x1 = 1;
    LineStyle line{QColor(0xdc, 0x26, 0x26), 1.5, LineDash::Dash};
    QString label;
};

class BarChart : public ChartBase {
    Q_OBJECT

public:
    explicit BarChart(QWidget* parent = nullptr);

    void setBars(std::vector<Bar> bars, double width = 0.75);
    const std::vector<Bar>& bars() const { return m_bars; }
    void setLimitLines(std::vector<LimitLine> lines);
    const std::vector<LimitLine>& limitLines() const { return m_limits; }
    // Ticks at exactly these positions (labels default to the numbers);
    // empty: round ticks.
    void setXTicks(std::vector<double> positions, std::vector<QString> labels = {});
    void setXRange(std::optional<std::pair<double, double>> range);
    void setYRange(std::optional<std::pair<double, double>> range);

    std::pair<double, double> xRange() const;
    std::pair<double, double> yRange() const;
    std::vector<double> xTickValues() const;
    // Index of the bar under a widget position, −1 when none.
    int barAt(QPoint pos) const;

protected:
    std::optional<HoverHit> hitTest(QPointF plotPixel) const override;
    QString describe() const override;

private:
    void rebuild();
    void applyRanges();
    int barAtPlotPixel(QPointF plotPixel) const;

    std::vector<Bar> m_bars;
    double m_width = 0.75;
    std::vector<LimitLine> m_limits;
    std::optional<std::pair<double, double>> m_xRange, m_yRange;
    std::vector<QCPBars*> m_plottables;
    std::vector<QCPAbstractItem*> m_items;
};

}  // namespace velmor::ui::charts
