/*
 * Draws x–y series on the plotting component through ChartBase, with a legend widget in the top
 * row, an optional right y axis, vertical marker lines on the overlay layer and hover hit testing.
 * setSeries either takes the cheap path in updateOverlaySeries or calls rebuild, which recreates
 * one plottable and one list of point-label items per series; m_series, m_plottables and m_labels
 * are kept index-aligned. Legend clicks change m_legendState, and applyVisibility then shows or
 * hides plottables, recomputes axis ranges from the shown series, recreates the vertical-line
 * items and replots. Vertical lines live in m_overlayItems as a line item followed by an optional
 * label item, in m_vlines order.
 */
#include "ui/charts/xy_chart.h"

#include <qcustomplot.h>

#include <QHBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/viewer/chart_time.h"
#include "core/viewer/plot_math.h"
#include "ui/charts/chart_legend.h"
#include "ui/charts/plot_axes.h"

namespace velmor::ui::charts {

namespace {

// Squared in hitTest: a point farther than this many pixels from the pointer is never picked.
constexpr double HOVER_RADIUS_PX = 40;

// An out-of-range enum value falls through the switch and draws no marker.
QCPScatterStyle::ScatterShape shapeFor(MarkerShape shape) {
    switch (shape) {
        case MarkerShape::None:
            return QCPScatterStyle::ssNone;
        case MarkerShape::Circle:
            return QCPScatterStyle::ssDisc;
        case MarkerShape::Square:
            return QCPScatterStyle::ssSquare;
        case MarkerShape::Diamond:
            return QCPScatterStyle::ssDiamond;
        case MarkerShape::Cross:
            return QCPScatterStyle::ssCross;
        case MarkerShape::Plus:
            return QCPScatterStyle::ssPlus;
        case MarkerShape::Triangle:
            return QCPScatterStyle::ssTriangle;
    }
    return QCPScatterStyle::ssNone;
}

// Scales the colour's existing alpha rather than replacing it: a colour at alpha 0.8 with opacity
// 0.5 ends at 0.4.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(std::clamp(c.alphaF() * opacity, 0.0, 1.0));
    return c;
}

// Four significant digits, shared by the default hover text and describe() so both show a value
// the same way.
QString number(double v) {
    return QString::fromStdString(viewer::formatSignificant(v, 4));
}

}  // namespace

// The legend starts hidden; rebuildLegend shows it once there are entries and the legend is
// switched on.
XYChart::XYChart(QWidget* parent) : ChartBase(parent) {
    setAccessibleName(QStringLiteral("Chart"));
    m_legend = new ChartLegend(this);
    topRow()->addWidget(m_legend, 1);
    m_legend->hide();
    connect(m_legend, &ChartLegend::clicked, this, &XYChart::clickLegendEntry);
    // A double-click goes to legendDoubleClicked, which assumes its first press already arrived as
    // a click.
    connect(m_legend, &ChartLegend::doubleClicked, this, &XYChart::legendDoubleClicked);
    connect(m_legend, &ChartLegend::isolateRequested, this, &XYChart::isolateLegendEntry);
    // The same spacing arguments (80 for x, 36 for y) are passed again by applyRanges whenever a
    // linear axis is set up.
    useRoundTicks(customPlot()->xAxis, 80);
    useRoundTicks(customPlot()->yAxis, 36);
    useRoundTicks(customPlot()->yAxis2, 36);
    // Kept hidden until setRightAxis receives a setup.
    customPlot()->yAxis2->setVisible(false);
    // m_plottables is still empty here, so applyTheme does not call rebuild.
    applyTheme();
}

XYChart::~XYChart() = default;

namespace {

bool sameLine(const LineStyle& a, const LineStyle& b) {
    return a.color == b.color && a.width == b.width && a.dash == b.dash;
}

// Everything about a series but what may change in an overlay series.
bool sameShape(const XYSeries& a, const XYSeries& b) {
    // Line colour is left out so that an overlay series may be recoloured without a rebuild; width
    // and dash still count.
    return a.name == b.name && a.drawLine == b.drawLine && a.marker == b.marker &&
           a.markerSize == b.markerSize && a.fill == b.fill && a.axis == b.axis &&
           a.sorted == b.sorted && a.legendGroup == b.legendGroup && a.inLegend == b.inLegend &&
           a.opacity == b.opacity && a.hoverable == b.hoverable && a.overlay == b.overlay &&
           a.line.width == b.line.width && a.line.dash == b.line.dash;
}

// Full equality, used for the non-overlay series, which must be unchanged for the fast path to
// apply.
bool sameSeries(const XYSeries& a, const XYSeries& b) {
    return sameShape(a, b) && sameLine(a.line, b.line) && a.x == b.x && a.y == b.y &&
           a.hoverTexts == b.hoverTexts && a.pointLabels == b.pointLabels &&
           a.labelAlignment == b.labelAlignment;
}

}  // namespace

// Only overlay series changed (and none has point labels): their plottables
// take the new points and colours, and the overlay layer alone is repainted.
bool XYChart::updateOverlaySeries(std::vector<XYSeries>& series) {
    // The fast path needs the same series count, a plottable for every current series, and at
    // least one overlay series in the new list.
    if (series.size() != m_series.size() || m_plottables.size() != m_series.size() ||
        std::none_of(series.begin(), series.end(), [](const XYSeries& s) { return s.overlay; }))
        return false;
    bool anyOverlay = false;
    for (size_t k = 0; k < series.size(); ++k) {
        const auto& now = series[k];
        const auto& was = m_series[k];
        // A changed non-overlay series needs its plottable rebuilt, so setSeries falls back to
        // rebuild.
        if (!now.overlay) {
            if (!sameSeries(now, was))
                return false;
            continue;
        }
        // Point labels are separate items in m_labels that this path never touches, so any labels
        // on either side force a rebuild.
        if (!sameShape(now, was) || !now.pointLabels.empty() || !was.pointLabels.empty())
            return false;
        anyOverlay = true;
    }
    if (!anyOverlay)
        return false;
    // The hovered point may have moved or vanished.
    hideHover();
    for (size_t k = 0; k < series.size(); ++k) {
        auto& s = series[k];
        if (!s.overlay)
            continue;
        // Extra coordinates are dropped: 5 x values and 3 y values give 3 points.
        const size_t n = std::min(s.x.size(), s.y.size());
        const QVector<double> xs(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(n));
        const QVector<double> ys(s.y.begin(), s.y.begin() + static_cast<std::ptrdiff_t>(n));
        QPen pen = penFor(s.line);
        pen.setColor(withOpacity(s.line.color, s.opacity));
        const QCPScatterStyle scatter(shapeFor(s.marker), withOpacity(s.line.color, s.opacity),
                                      withOpacity(s.line.color, s.opacity), s.markerSize);
        // sameShape guarantees `sorted` is unchanged, so the plottable is still the QCPGraph or
        // QCPCurve that rebuild made for it; true tells the graph its keys are already sorted.
        if (auto* graph = qobject_cast<QCPGraph*>(m_plottables[k])) {
            graph->setData(xs, ys, true);
            graph->setScatterStyle(scatter);
            graph->setPen(s.drawLine ? pen : QPen(Qt::NoPen));
        } else if (auto* curve = qobject_cast<QCPCurve*>(m_plottables[k])) {
            curve->setData(xs, ys);
            curve->setScatterStyle(scatter);
            curve->setPen(s.drawLine ? pen : QPen(Qt::NoPen));
        }
        // Stored so the next call compares against these points; the caller returns right after,
        // so the moved-from argument is not read again.
        m_series[k] = std::move(s);
    }
    // Ranges taken from the data may have moved with the points: then the
    // whole plot is repainted.
    auto* plot = customPlot();
    // Taken before applyRanges so the two can be compared afterwards.
    const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range(), y2 = plot->yAxis2->range();
    applyRanges();
    refreshSummary();
    // Unchanged ranges mean the cached main layer is still valid.
    if (plot->xAxis->range() == x && plot->yAxis->range() == y && plot->yAxis2->range() == y2)
        replotOverlay();
    else
        replot();
    return true;
}

void XYChart::setSeries(std::vector<XYSeries> series) {
    if (updateOverlaySeries(series))
        return;
    // Visibility carries over by entry name.
    QStringList hidden;
    for (int i = 0; i < m_entryNames.size(); ++i)
        if (static_cast<size_t>(i) < m_legendState.visible.size() && !m_legendState.visible[i])
            hidden << m_entryNames[i];
    m_series = std::move(series);
    m_entryNames.clear();
    // One entry per distinct legend group (or name when the group is empty), in order of first
    // appearance; series with inLegend false get no entry and are always shown.
    for (const auto& s : m_series) {
        if (!s.inLegend)
            continue;
        const QString key = s.legendGroup.isEmpty() ? s.name : s.legendGroup;
        if (!m_entryNames.contains(key))
            m_entryNames << key;
    }
    m_legendState = viewer::legendAllVisible(static_cast<size_t>(m_entryNames.size()));
    for (int i = 0; i < m_entryNames.size(); ++i)
        m_legendState.visible[i] = !hidden.contains(m_entryNames[i]);
    // Stops a later double-click from isolating against a state saved for the old entry list.
    m_lastClicked = -1;
    rebuild();
}

// Each axis setter stores the setup, sets the axis title, recomputes ranges and the summary, then
// does a full replot.
void XYChart::setXAxis(AxisSetup setup) {
    m_x = std::move(setup);
    customPlot()->xAxis->setLabel(m_x.title);
    applyRanges();
    refreshSummary();
    replot();
}

void XYChart::setYAxis(AxisSetup setup) {
    m_y = std::move(setup);
    customPlot()->yAxis->setLabel(m_y.title);
    applyRanges();
    refreshSummary();
    replot();
}

void XYChart::setRightAxis(std::optional<AxisSetup> setup) {
    m_right = std::move(setup);
    // Series on the right side stay attached to yAxis2 while it is hidden, and applyRanges leaves
    // its range alone then.
    customPlot()->yAxis2->setVisible(m_right.has_value());
    customPlot()->yAxis2->setLabel(m_right ? m_right->title : QString());
    applyRanges();
    refreshSummary();
    replot();
}

void XYChart::setVerticalLines(std::vector<VerticalLine> lines) {
    // Lines that only moved keep their items: adding or removing an item
    // invalidates the plot's buffers and costs a full replot, moving one
    // repaints the overlay layer alone (a cursor drag stays cheap).
    const auto shape = [](const std::vector<VerticalLine>& list) {
        // Only finite lines produce items; 1 marks a bare line, 2 a line with a label item, so
        // equal lists mean m_overlayItems slots line up with the new lines.
        std::vector<int> kinds;
        for (const auto& line : list)
            if (std::isfinite(line.x))
                kinds.push_back(line.label.isEmpty() ? 1 : 2);
        return kinds;
    };
    // Must be computed before m_vlines is overwritten.
    const bool samePlaces = shape(lines) == shape(m_vlines);
    m_vlines = std::move(lines);
    if (samePlaces)
        moveOverlay();
    else
        rebuildOverlay();
    replotOverlay();
    refreshSummary();
}

// Walks m_vlines and m_overlayItems in step, in the order rebuildOverlay created them, and changes
// only coordinates, pens, texts and colours.
void XYChart::moveOverlay() {
    size_t at = 0;
    for (const auto& line : m_vlines) {
        if (!std::isfinite(line.x) || at >= m_overlayItems.size())
            continue;
        if (auto* item = qobject_cast<QCPItemStraightLine*>(m_overlayItems[at++])) {
            item->setPen(penFor(line.line));
            // Two points at the same x define an unbounded vertical straight line; the y values
            // only need to differ.
            item->point1->setCoords(line.x, 0);
            item->point2->setCoords(line.x, 1);
        }
        if (line.label.isEmpty() || at >= m_overlayItems.size())
            continue;
        if (auto* text = qobject_cast<QCPItemText*>(m_overlayItems[at++])) {
            // y 0 keeps the label at the top edge, because rebuildOverlay gave the label an
            // axis-rect-ratio y type.
            text->position->setCoords(line.x, 0);
            text->setText(line.label);
            text->setColor(line.line.color);
        }
    }
}

void XYChart::setPanZoom(bool on) {
    auto* plot = customPlot();
    // Dragging and wheel zoom both act on the horizontal and vertical axes together.
    plot->setInteraction(QCP::iRangeDrag, on);
    plot->setInteraction(QCP::iRangeZoom, on);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

void XYChart::setLegendVisible(bool on) {
    m_legendOn = on;
    // An empty legend stays hidden even when switched on; rebuildLegend applies the same rule.
    m_legend->setVisible(on && !m_entryNames.isEmpty());
}

void XYChart::setLegendAlignment(Qt::Alignment alignment) {
    m_legend->setAlignment(alignment);
}

QStringList XYChart::legendEntries() const {
    return m_entryNames;
}

void XYChart::setLegendState(viewer::LegendState state) {
    // A state whose size differs from the current entry count is ignored without a signal.
    if (state.visible.size() != static_cast<size_t>(m_entryNames.size()))
        return;
    m_legendState = std::move(state);
    m_lastClicked = -1;
    applyVisibility();
    emit legendStateChanged();
}

void XYChart::clickLegendEntry(int i) {
    if (i < 0 || i >= m_entryNames.size())
        return;
    // Saved before toggling; m_beforeClick and m_lastClicked are written after setLegendState
    // because it resets m_lastClicked to −1.
    const auto before = m_legendState;
    setLegendState(viewer::legendToggle(m_legendState, static_cast<size_t>(i)));
    m_beforeClick = before;
    m_lastClicked = i;
}

// Replays both presses of a real double-click, so the result equals what the legend widget
// produces.
void XYChart::doubleClickLegendEntry(int i) {
    clickLegendEntry(i);
    legendDoubleClicked(i);
}

void XYChart::legendDoubleClicked(int i) {
    if (i < 0 || i >= m_entryNames.size())
        return;
    // The double-click's first press already toggled the entry: isolate
    // against the state from before that click.
    const auto base = m_lastClicked == i ? m_beforeClick : m_legendState;
    setLegendState(viewer::legendIsolate(base, static_cast<size_t>(i)));
}

void XYChart::isolateLegendEntry(int i) {
    if (i < 0 || i >= m_entryNames.size())
        return;
    // Isolates against the current state, with no click preceding it.
    setLegendState(viewer::legendIsolate(m_legendState, static_cast<size_t>(i)));
}

// An index outside m_series counts as not shown; a series without a legend entry counts as shown.
bool XYChart::isSeriesShown(int seriesIndex) const {
    if (seriesIndex < 0 || seriesIndex >= static_cast<int>(m_series.size()))
        return false;
    const int entry = legendIndexOf(m_series[static_cast<size_t>(seriesIndex)]);
    return entry < 0 || m_legendState.visible[static_cast<size_t>(entry)];
}

void XYChart::setHoverFormatter(std::function<QString(const XYSeries&, size_t)> formatter) {
    m_formatter = std::move(formatter);
}

// The axis range as it stands now, which may differ from applyRanges' result after a pan or zoom.
std::pair<double, double> XYChart::range(AxisId axis) const {
    const QCPRange r = axisFor(axis)->range();
    return {r.lower, r.upper};
}

std::vector<double> XYChart::tickValues(AxisId axis) const {
    return shownTicks(axisFor(axis));
}

QCPAxis* XYChart::axisFor(AxisId axis) const {
    switch (axis) {
        case AxisId::X:
            return customPlot()->xAxis;
        case AxisId::Left:
            return customPlot()->yAxis;
        case AxisId::Right:
            return customPlot()->yAxis2;
    }
    // Reached only for a value outside the enum.
    return customPlot()->xAxis;
}

int XYChart::legendIndexOf(const XYSeries& s) const {
    if (!s.inLegend)
        return -1;
    // −1 both for series kept out of the legend and for a key missing from m_entryNames.
    return static_cast<int>(m_entryNames.indexOf(s.legendGroup.isEmpty() ? s.name : s.legendGroup));
}

// The x axis takes the x values of every shown series; each y axis takes only series on its side.
// Non-finite values are skipped, and non-positive ones on a logarithmic axis; with no value left
// the result is (+inf, −inf).
std::pair<double, double> XYChart::dataRange(AxisId axis) const {
    const bool logScale = axisFor(axis)->scaleType() == QCPAxis::stLogarithmic;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (size_t i = 0; i < m_series.size(); ++i) {
        const auto& s = m_series[i];
        if (!isSeriesShown(static_cast<int>(i)))
            continue;
        if (axis == AxisId::Left && s.axis != YAxisSide::Left)
            continue;
        if (axis == AxisId::Right && s.axis != YAxisSide::Right)
            continue;
        for (const double v : axis == AxisId::X ? s.x : s.y) {
            if (std::isfinite(v) && (!logScale || v > 0)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    return {lo, hi};
}

void XYChart::applyRanges() {
    auto apply = [&](AxisId id, const AxisSetup& setup) {
        QCPAxis* axis = axisFor(id);
        // Tick setup is renewed on each pass so a changed tickLabel in the setup takes effect;
        // logarithmic axes keep their own ticker.
        if (axis->scaleType() == QCPAxis::stLinear)
            useRoundTicks(axis, id == AxisId::X ? 80 : 36, setup.tickLabel);
        // A fixed range is used as given, with no padding or zero inclusion.
        if (setup.range) {
            axis->setRange(setup.range->first, setup.range->second);
            return;
        }
        auto [lo, hi] = dataRange(id);
        if (axis->scaleType() == QCPAxis::stLogarithmic) {
            // The extremes may still be infinite here when no series has a usable value;
            // logAutoRange receives them as they are.
            const double values[] = {lo, hi};
            const auto r = viewer::logAutoRange(values);
            axis->setRange(r.first, r.second);
            return;
        }
        // No data (lo > hi) falls back to 0..1.
        if (lo > hi) {
            lo = 0;
            hi = 1;
        }
        if (setup.includeZero) {
            lo = std::min(lo, 0.0);
            hi = std::max(hi, 0.0);
        }
        // A single value is widened by 10% of its magnitude, or by 1 around zero: all y equal to
        // 50 gives 45..55, then padding makes it 44.5..55.5.
        if (hi == lo) {
            const double d = lo == 0 ? 1 : std::abs(lo) * 0.1;
            lo -= d;
            hi += d;
        }
        // Only y axes get 5% padding at each end; the x axis ends exactly at the data.
        const double pad = id == AxisId::X ? 0 : (hi - lo) * 0.05;
        // With includeZero a lower bound that reached 0 stays exactly 0: y data 0..200 gives
        // 0..210 rather than −10..210.
        axis->setRange(setup.includeZero && lo == 0 ? 0 : lo - pad, hi + pad);
    };
    apply(AxisId::X, m_x);
    apply(AxisId::Left, m_y);
    if (m_right)
        apply(AxisId::Right, *m_right);
}

// Tears down all point labels and plottables and recreates them in m_series order, pushing a label
// list (possibly empty) for every series so m_labels stays index-aligned; ends in applyVisibility,
// which also replots.
void XYChart::rebuild() {
    auto* plot = customPlot();
    hideHover();
    for (auto& labels : m_labels)
        for (auto* item : labels)
            plot->removeItem(item);
    m_labels.clear();
    plot->clearPlottables();
    m_plottables.clear();
    QFont labelFont = tickFont();
    for (const auto& s : m_series) {
        QCPAxis* valueAxis = s.axis == YAxisSide::Right ? plot->yAxis2 : plot->yAxis;
        QPen pen = penFor(s.line);
        pen.setColor(withOpacity(s.line.color, s.opacity));
        const QCPScatterStyle scatter(shapeFor(s.marker), withOpacity(s.line.color, s.opacity),
                                      withOpacity(s.line.color, s.opacity), s.markerSize);
        const size_t n = std::min(s.x.size(), s.y.size());
        const QVector<double> xs(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(n));
        const QVector<double> ys(s.y.begin(), s.y.begin() + static_cast<std::ptrdiff_t>(n));
        // Sorted series become graphs with adaptive sampling; the others become curves, which
        // connect points in data order, so unsorted x values such as loci draw correctly.
        if (s.sorted) {
            auto* graph = plot->addGraph(plot->xAxis, valueAxis);
            graph->setData(xs, ys, true);
            graph->setPen(s.drawLine ? pen : QPen(Qt::NoPen));
            graph->setLineStyle(s.drawLine ? QCPGraph::lsLine : QCPGraph::lsNone);
            graph->setScatterStyle(scatter);
            graph->setAdaptiveSampling(true);
            if (s.fill.isValid())
                graph->setBrush(withOpacity(s.fill, s.opacity));
            m_plottables.push_back(graph);
        } else {
            auto* curve = new QCPCurve(plot->xAxis, valueAxis);
            curve->setData(xs, ys);
            curve->setPen(s.drawLine ? pen : QPen(Qt::NoPen));
            curve->setLineStyle(s.drawLine ? QCPCurve::lsLine : QCPCurve::lsNone);
            curve->setScatterStyle(scatter);
            if (s.fill.isValid())
                curve->setBrush(withOpacity(s.fill, s.opacity));
            m_plottables.push_back(curve);
        }
        // Overlay series sit on the overlay layer so updateOverlaySeries can repaint them without
        // the main buffer.
        if (s.overlay)
            m_plottables.back()->setLayer(overlayLayer());
        std::vector<QCPAbstractItem*> labels;
        // Labels only for the first n points, and only where the label text is non-empty and both
        // coordinates are finite.
        for (size_t i = 0; i < s.pointLabels.size() && i < n; ++i) {
            if (s.pointLabels[i].isEmpty() || !std::isfinite(s.x[i]) || !std::isfinite(s.y[i]))
                continue;
            auto* text = new QCPItemText(plot);
            text->setClipToAxisRect(true);
            text->position->setAxes(plot->xAxis, valueAxis);
            text->position->setCoords(s.x[i], s.y[i]);
            text->setPositionAlignment(s.labelAlignment);
            // Padding grows with the marker: markerSize 8 gives 6 px left and right and 3 px top
            // and bottom, keeping text off the marker.
            const int pad = static_cast<int>(s.markerSize / 2) + 2;
            text->setPadding(QMargins(pad, pad / 2, pad, pad / 2));
            text->setText(s.pointLabels[i]);
            text->setFont(labelFont);
            text->setColor(s.line.color);
            labels.push_back(text);
        }
        m_labels.push_back(std::move(labels));
    }
    rebuildLegend();
    applyVisibility();
}

// Ranges are recomputed here because dataRange counts shown series only, so hiding a series can
// shrink the axes.
void XYChart::applyVisibility() {
    for (size_t i = 0; i < m_series.size() && i < m_plottables.size(); ++i) {
        const bool shown = isSeriesShown(static_cast<int>(i));
        m_plottables[i]->setVisible(shown);
        // Point labels follow their series' visibility.
        for (auto* label : m_labels[i])
            label->setVisible(shown);
    }
    m_legend->setVisibleEntries(m_legendState.visible);
    hideHover();
    applyRanges();
    rebuildOverlay();
    refreshSummary();
    replot();
}

void XYChart::rebuildLegend() {
    std::vector<LegendEntry> entries;
    for (const QString& name : m_entryNames) {
        for (const auto& s : m_series) {
            // The legend entry takes the style of the first series in its group.
            if (s.inLegend && (s.legendGroup.isEmpty() ? s.name : s.legendGroup) == name) {
                LineStyle line = s.line;
                // A series drawn without a line shows only its marker in the legend.
                if (!s.drawLine)
                    line.width = 0;
                entries.push_back({name, line, s.marker, s.fill});
                break;
            }
        }
    }
    m_legend->setEntries(entries);
    m_legend->setTextColor(plotColors().axisText);
    m_legend->setVisible(!entries.empty() && m_legendOn);
}

// Removes every vertical-line item and recreates them; a line with non-finite x gets no items, and
// a label item always follows its line item, the order moveOverlay relies on.
void XYChart::rebuildOverlay() {
    auto* plot = customPlot();
    for (auto* item : m_overlayItems)
        plot->removeItem(item);
    m_overlayItems.clear();
    for (const auto& line : m_vlines) {
        if (!std::isfinite(line.x))
            continue;
        auto* item = new QCPItemStraightLine(plot);
        item->setLayer(overlayLayer());
        item->setPen(penFor(line.line));
        item->point1->setCoords(line.x, 0);
        item->point2->setCoords(line.x, 1);
        m_overlayItems.push_back(item);
        if (!line.label.isEmpty()) {
            auto* text = new QCPItemText(plot);
            text->setLayer(overlayLayer());
            text->setClipToAxisRect(true);
            // x follows plot coordinates and y is a fraction of the axis rect, so y 0 pins the
            // label to the top edge whatever the y range.
            text->position->setTypeX(QCPItemPosition::ptPlotCoords);
            text->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            text->position->setCoords(line.x, 0);
            text->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
            text->setPadding(QMargins(4, 2, 2, 2));
            text->setText(line.label);
            text->setFont(tickFont());
            text->setColor(line.line.color);
            m_overlayItems.push_back(text);
        }
    }
}

// Picks the point nearest the pointer in pixels among hoverable, shown series, within
// HOVER_RADIUS_PX; the strict comparison keeps the earlier series on a tie.
std::optional<ChartBase::HoverHit> XYChart::hitTest(QPointF plotPixel) const {
    if (!inPlotArea(plotPixel))
        return std::nullopt;
    std::optional<HoverHit> best;
    double bestD2 = HOVER_RADIUS_PX * HOVER_RADIUS_PX;
    size_t bestSeries = 0, bestIndex = 0;
    auto* plot = customPlot();
    for (size_t k = 0; k < m_series.size(); ++k) {
        const auto& s = m_series[k];
        if (!s.hoverable || !isSeriesShown(static_cast<int>(k)))
            continue;
        QCPAxis* valueAxis = s.axis == YAxisSide::Right ? plot->yAxis2 : plot->yAxis;
        const size_t n = std::min(s.x.size(), s.y.size());
        auto consider = [&](size_t i) {
            const double px = plot->xAxis->coordToPixel(s.x[i]);
            const double py = valueAxis->coordToPixel(s.y[i]);
            const double d2 = (px - plotPixel.x()) * (px - plotPixel.x()) +
                              (py - plotPixel.y()) * (py - plotPixel.y());
            // A NaN coordinate makes the distance non-finite, so that point is skipped.
            if (std::isfinite(d2) && d2 < bestD2) {
                bestD2 = d2;
                bestSeries = k;
                bestIndex = i;
                // The text is filled in after the loop, for the winning point only.
                best = HoverHit{{}, QPointF(px, py)};
            }
        };
        if (s.sorted && n > 0) {
            // Nearest in x, and its neighbours (steep lines).
            const double x = plot->xAxis->pixelToCoord(plotPixel.x());
            const size_t i = viewer::nearestSampleIndex(std::span<const double>(s.x.data(), n), x);
            // Checks the nearest-x sample and two on each side, since on a steep line a neighbour
            // may be closer in pixels: i = 10 checks 8..12, i = 1 checks 0..3.
            for (size_t j = i > 2 ? i - 2 : 0; j < std::min(n, i + 3); ++j)
                consider(j);
        } else {
            for (size_t i = 0; i < n; ++i)
                consider(i);
        }
    }
    if (!best)
        return best;
    const auto& s = m_series[bestSeries];
    // Text priority: the series' own hover text for that point, then the formatter, then a default
    // with the escaped series name and axis titles ("x" or "y" when a title is empty).
    if (bestIndex < s.hoverTexts.size() && !s.hoverTexts[bestIndex].isEmpty()) {
        best->text = s.hoverTexts[bestIndex];
    } else if (m_formatter) {
        best->text = m_formatter(s, bestIndex);
    } else {
        const QString xTitle =
            plot->xAxis->label().isEmpty() ? QStringLiteral("x") : plot->xAxis->label();
        QCPAxis* valueAxis = s.axis == YAxisSide::Right ? plot->yAxis2 : plot->yAxis;
        const QString yTitle =
            valueAxis->label().isEmpty() ? QStringLiteral("y") : valueAxis->label();
        best->text =
            QStringLiteral("<b>%1</b><br>%2: %3<br>%4: %5")
                .arg(s.name.toHtmlEscaped(), xTitle.toHtmlEscaped(), number(s.x[bestIndex]),
                     yTitle.toHtmlEscaped(), number(s.y[bestIndex]));
    }
    return best;
}

void XYChart::applyTheme() {
    ChartBase::applyTheme();
    // Guarded because m_legend may not exist yet when this runs.
    if (m_legend)
        m_legend->setTextColor(plotColors().axisText);
    // Point labels take the new font size.
    if (!m_plottables.empty())
        rebuild();
}

QString XYChart::seriesNoun() const {
    return QStringLiteral("series");
}

// Builds a plain-text summary: legend entries (hidden ones marked), other named series, each axis
// range, and the finite vertical lines.
QString XYChart::describe() const {
    QStringList parts;
    QStringList names;
    for (int i = 0; i < m_entryNames.size(); ++i) {
        names << (m_legendState.visible[static_cast<size_t>(i)]
                      ? m_entryNames[i]
                      : m_entryNames[i] + QStringLiteral(" (hidden)"));
    }
    // Non-legend series are listed only when named and not already present under that name.
    for (const auto& s : m_series)
        if (!s.inLegend && !s.name.isEmpty() && !names.contains(s.name))
            names << s.name;
    // The count includes the non-legend names added above.
    parts << QStringLiteral("%1 %2").arg(names.size()).arg(seriesNoun()) +
                 (names.isEmpty() ? QString()
                                  : QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    auto axisText = [&](const QString& label, AxisId id) {
        const auto [lo, hi] = range(id);
        const QString title = axisFor(id)->label();
        return QStringLiteral("%1 %2 from %3 to %4")
            .arg(label, title.isEmpty() ? QString() : QStringLiteral("\"%1\"").arg(title),
                 number(lo), number(hi))
            .simplified();
    };
    parts << axisText(QStringLiteral("X axis"), AxisId::X);
    parts << axisText(QStringLiteral("Y axis"), AxisId::Left);
    if (m_right)
        parts << axisText(QStringLiteral("Right Y axis"), AxisId::Right);
    QStringList lines;
    for (const auto& line : m_vlines)
        if (std::isfinite(line.x))
            lines << (line.label.isEmpty()
                          ? number(line.x)
                          : QStringLiteral("%1 (%2)").arg(number(line.x), line.label));
    if (!lines.isEmpty())
        parts << QStringLiteral("Vertical lines at x = ") + lines.join(QStringLiteral(", "));
    return parts.join(QStringLiteral(". ")) + QLatin1Char('.');
}

}  // namespace velmor::ui::charts
