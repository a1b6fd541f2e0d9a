#pragma once

// XYChart: lines, markers and filled outlines on x/y axes, with an optional
// second y axis on the right, a legend whose click toggles an entry and
// whose double-click isolates it, vertical cursor/instant lines and hover
// text naming the nearest point. The base of PlaneChart (equal-aspect R–X)
// and LogLogChart (time–current characteristics).
//
// How a tab uses it:
//   auto* chart = new XYChart(this);
//   chart->setAccessibleName("Harmonic trend");
//   chart->setXAxis({"Time (s)"});
//   chart->setYAxis({"Hₙ / H₁ (%)", std::nullopt, true});     // from zero
//   chart->setRightAxis(AxisSetup{"PF", std::pair{0.0, 1.05}}); // or nullopt
//   XYSeries thd;  thd.name = "THD";  thd.x = t;  thd.y = v;  thd.line = {grey, 2};
//   chart->setSeries({thd, …});
//   chart->setVerticalLines({{instant, {fg, 1.2, LineDash::Dash}}});
//   connect(chart, &ChartBase::plotClicked, …);   // move the cursor
// Cursor and instant lines live on a buffered overlay layer: moving them with
// setVerticalLines repaints only that layer, never the data.
//
// Series data: `sorted` series (x ascending; time series) are drawn as
// graphs, NaN values leaving gaps; unsorted ones (loci, outlines) are drawn
// in point order. A `fill` colour fills a closed outline (unsorted) or the
// area down to y = 0 (sorted). Entries sharing a `legendGroup` share one
// legend entry and are shown or hidden together; entries with `inLegend`
// false are always shown. Legend visibility survives setSeries for entries
// of the same name.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/viewer/plot_legend.h"
#include "ui/charts/chart_base.h"

class QCPAbstractPlottable;
class QCPAbstractItem;

namespace velmor::ui::charts {

class ChartLegend;

struct XYSeries {
    QString name;
    std::vector<double> x;
    std::vector<double> y;
    LineStyle line;
    bool drawLine = true;
    MarkerShape marker = MarkerShape::None;
    double markerSize = 6;
    QColor fill;  // invalid: no fill
    YAxisSide axis = YAxisSide::Left;
    bool sorted = true;
    QString legendGroup;  // empty: an entry of its own, named `name`
    bool inLegend = true;
    double opacity = 1;
    // Hover text (rich text) per point; when empty the chart's formatter, or
    // "<b>name</b>", x and y under the axis titles.
    std::vector<QString> hoverTexts;
    // Text drawn beside points (empty strings: none), in the series colour;
    // the alignment says which side of the text touches the point.
    std::vector<QString> pointLabels;
    Qt::Alignment labelAlignment = Qt::AlignLeft | Qt::AlignBottom;
    bool hoverable = true;
    // Drawn on the overlay layer (a cursor's marker): when a new set of
    // series differs from the shown one only in such series' points, hover
    // texts and colours, setSeries updates them in place and repaints that
    // layer alone instead of replotting every series.
    bool overlay = false;
};

struct VerticalLine {
    VerticalLine(double x = 0, LineStyle line = {}, QString label = {})
        : x(x), line(std::move(line)), label(std::move(label)) {}
    double x;
    LineStyle line;
    QString label;  // drawn at the top of the line when not empty
};

struct AxisSetup {
    AxisSetup(QString title = {}, std::optional<std::pair<double, double>> range = {},
              bool includeZero = false, std::function<QString(double)> tickLabel = {})
        : title(std::move(title)),
          range(range),
          includeZero(includeZero),
          tickLabel(std::move(tickLabel)) {}
    QString title;
    // Fixed range; empty: from the shown data (5 % margin).
    std::optional<std::pair<double, double>> range;
    bool includeZero;  // the automatic range reaches y = 0
    // Tick label text (for example an SI prefix: "20 M"); empty: the round
    // value with the decimals its step needs. Ignored on log axes.
    std::function<QString(double)> tickLabel;
};

enum class AxisId { X, Left, Right };

class XYChart : public ChartBase {
    Q_OBJECT

public:
    explicit XYChart(QWidget* parent = nullptr);
    ~XYChart() override;

    void setSeries(std::vector<XYSeries> series);
    const std::vector<XYSeries>& series() const { return m_series; }

    void setXAxis(AxisSetup setup);
    void setYAxis(AxisSetup setup);
    // A right y axis for series with axis Right; nullopt hides it.
    void setRightAxis(std::optional<AxisSetup> setup);

    void setVerticalLines(std::vector<VerticalLine> lines);
    const std::vector<VerticalLine>& verticalLines() const { return m_vlines; }

    // Drag to pan and wheel to zoom (off by default).
    void setPanZoom(bool on);

    // --- Legend. ---
    void setLegendVisible(bool on);
    void setLegendAlignment(Qt::Alignment alignment);
    ChartLegend* legend() const { return m_legend; }
    QStringList legendEntries() const;
    const viewer::LegendState& legendState() const { return m_legendState; }
    void setLegendState(viewer::LegendState state);
    // The same as a click / a double-click (click, then double-click) on
    // legend entry i.
    void clickLegendEntry(int i);
    void doubleClickLegendEntry(int i);
    // Only entry i shown, or all again when it already is the only one.
    void isolateLegendEntry(int i);
    // False when the series' legend entry is hidden.
    bool isSeriesShown(int seriesIndex) const;

    // Hover text of points whose series carries no hoverTexts.
    void setHoverFormatter(std::function<QString(const XYSeries&, size_t index)> formatter);

    std::pair<double, double> range(AxisId axis) const;
    std::vector<double> tickValues(AxisId axis) const;

signals:
    void legendStateChanged();

protected:
    std::optional<HoverHit> hitTest(QPointF plotPixel) const override;
    void applyTheme() override;
    QString describe() const override;
    // Sets the axis ranges after the data changed; PlaneChart fits an
    // equal-aspect box instead.
    virtual void applyRanges();
    // What the chart calls its series in the description ("lines", "zones").
    virtual QString seriesNoun() const;
    QCPAxis* axisFor(AxisId axis) const;
    std::pair<double, double> dataRange(AxisId axis) const;

private:
    void rebuild();
    void legendDoubleClicked(int i);
    void rebuildOverlay();
    bool updateOverlaySeries(std::vector<XYSeries>& series);
    void moveOverlay();
    void rebuildLegend();
    void applyVisibility();
    int legendIndexOf(const XYSeries& s) const;

    std::vector<XYSeries> m_series;
    std::vector<QCPAbstractPlottable*> m_plottables;  // one per series
    std::vector<std::vector<QCPAbstractItem*>> m_labels;
    std::vector<QCPAbstractItem*> m_overlayItems;
    std::vector<VerticalLine> m_vlines;
    AxisSetup m_x, m_y;
    std::optional<AxisSetup> m_right;
    ChartLegend* m_legend = nullptr;
    bool m_legendOn = true;
    QStringList m_entryNames;
    viewer::LegendState m_legendState;
    viewer::LegendState m_beforeClick;  // for a double-click following its click
    int m_lastClicked = -1;             // entry of that click, −1 after any other change
    std::function<QString(const XYSeries&, size_t)> m_formatter;
};

}  // namespace velmor::ui::charts
