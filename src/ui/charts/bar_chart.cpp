/*
 * Draws one bar plottable per bar, with optional value text at each bar's end and horizontal limit
 * lines with their labels. Every setter stores its input; rebuild() recreates all plottables and
 * items, then applyRanges() chooses axis ranges from the data unless a fixed range was set. Hit
 * testing maps a plot pixel to the nearest bar centre within half a bar width, and it feeds both
 * the hover text and barAt(). describe() builds the text summary of the bars and limit lines.
 */
#include "ui/charts/bar_chart.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/viewer/plot_math.h"
#include "ui/charts/plot_axes.h"

namespace velmor::ui::charts {

namespace {

// Values show with four significant digits, in both the hover text and the summary.
QString number(double v) {
    return QString::fromStdString(viewer::formatSignificant(v, 4));
}

}  // namespace

BarChart::BarChart(QWidget* parent) : ChartBase(parent) {
    setAccessibleName(QStringLiteral("Bar chart"));
    useRoundTicks(customPlot()->xAxis, 40);
    useRoundTicks(customPlot()->yAxis, 36);
    customPlot()->xAxis->grid()->setVisible(false);
    refreshSummary();
}

void BarChart::setBars(std::vector<Bar> bars, double width) {
    m_bars = std::move(bars);
    // A width that is zero, negative, NaN or infinite falls back to 0.75 axis units; the width
    // also bounds hit tests and the automatic x margin.
    m_width = width > 0 && std::isfinite(width) ? width : 0.75;
    rebuild();
}

void BarChart::setLimitLines(std::vector<LimitLine> lines) {
    m_limits = std::move(lines);
    rebuild();
}

void BarChart::setXTicks(std::vector<double> positions, std::vector<QString> labels) {
    // An empty position list returns the axis to automatic round ticks at the spacing the
    // constructor set.
    if (positions.empty())
        useRoundTicks(customPlot()->xAxis, 40);
    else
        useFixedTicks(customPlot()->xAxis, positions, labels);
    replot();
}

void BarChart::setXRange(std::optional<std::pair<double, double>> range) {
    m_xRange = range;
    applyRanges();
    replot();
}

void BarChart::setYRange(std::optional<std::pair<double, double>> range) {
    m_yRange = range;
    applyRanges();
    refreshSummary();
    replot();
}

std::pair<double, double> BarChart::xRange() const {
    const QCPRange r = customPlot()->xAxis->range();
    return {r.lower, r.upper};
}

std::pair<double, double> BarChart::yRange() const {
    const QCPRange r = customPlot()->yAxis->range();
    return {r.lower, r.upper};
}

std::vector<double> BarChart::xTickValues() const {
    return shownTicks(customPlot()->xAxis);
}

int BarChart::barAt(QPoint pos) const {
    return barAtPlotPixel(customPlot()->mapFrom(this, QPointF(pos)));
}

int BarChart::barAtPlotPixel(QPointF plotPixel) const {
    auto* plot = customPlot();
    // A point outside the axis rect hits no bar, even when its x lies on one.
    if (!plot->axisRect()->rect().contains(plotPixel.toPoint()))
        return -1;
    const double x = plot->xAxis->pixelToCoord(plotPixel.x());
    int best = -1;
    // Starting at half the width limits hits to a bar's drawn width: with width 0.75 and bars at 1
    // and 2, x = 1.3 hits bar 1, while x = 1.5 is 0.5 from each and hits nothing. With `<=`, the
    // later bar wins a tie.
    double bestDistance = m_width / 2;
    for (size_t i = 0; i < m_bars.size(); ++i) {
        const double d = std::abs(m_bars[i].x - x);
        if (d <= bestDistance) {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

void BarChart::rebuild() {
    auto* plot = customPlot();
    hideHover();
    // The old items and plottables go first, so each rebuild leaves exactly one plottable per bar.
    for (auto* item : m_items)
        plot->removeItem(item);
    m_items.clear();
    plot->clearPlottables();
    m_plottables.clear();
    for (const auto& bar : m_bars) {
        auto* bars = new QCPBars(plot->xAxis, plot->yAxis);
        bars->setWidth(m_width);
        QColor color = bar.color.isValid() ? bar.color : plotColors().axisText;
        // The bar's opacity multiplies the colour's own alpha, kept within [0, 1].
        color.setAlphaF(std::clamp(color.alphaF() * bar.opacity, 0.0, 1.0));
        bars->setPen(Qt::NoPen);
        bars->setBrush(color);
        // A bar with a non-finite position or value still gets an empty plottable, which keeps
        // m_plottables in step with m_bars.
        if (std::isfinite(bar.x) && std::isfinite(bar.value))
            bars->addData(bar.x, bar.value);
        m_plottables.push_back(bars);
        if (!bar.text.isEmpty() && std::isfinite(bar.value)) {
            auto* text = new QCPItemText(plot);
            text->position->setCoords(bar.x, bar.value);
            text->setPositionAlignment(Qt::AlignHCenter |
                                       (bar.value >= 0 ? Qt::AlignBottom : Qt::AlignTop));
            text->setPadding(QMargins(0, 2, 0, 2));
            text->setText(bar.text);
            text->setFont(tickFont());
            text->setColor(plotColors().axisText);
            text->setClipToAxisRect(true);
            m_items.push_back(text);
        }
    }
    for (const auto& limit : m_limits) {
        auto* line = new QCPItemLine(plot);
        line->start->setCoords(limit.x0, limit.y);
        line->end->setCoords(limit.x1, limit.y);
        line->setPen(penFor(limit.line));
        m_items.push_back(line);
        if (!limit.label.isEmpty()) {
            auto* text = new QCPItemText(plot);
            text->position->setCoords(limit.x1, limit.y);
            text->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
            text->setPadding(QMargins(2, 0, 2, 2));
            text->setText(limit.label);
            text->setFont(tickFont());
            text->setColor(limit.line.color);
            text->setClipToAxisRect(true);
            m_items.push_back(text);
        }
    }
    applyRanges();
    refreshSummary();
    replot();
}

void BarChart::applyRanges() {
    auto* plot = customPlot();
    double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
    // Starting both y bounds at 0 keeps the zero baseline in the automatic range.
    double yLo = 0, yHi = 0;
    for (const auto& bar : m_bars) {
        if (!std::isfinite(bar.x) || !std::isfinite(bar.value))
            continue;
        xLo = std::min(xLo, bar.x);
        xHi = std::max(xHi, bar.x);
        yLo = std::min(yLo, bar.value);
        yHi = std::max(yHi, bar.value);
    }
    // Limit lines can only raise the upper bound; a limit below every bar is not brought into
    // view.
    for (const auto& limit : m_limits)
        if (std::isfinite(limit.y))
            yHi = std::max(yHi, limit.y);
    if (m_xRange)
        plot->xAxis->setRange(m_xRange->first, m_xRange->second);
    else if (xLo <= xHi)
        plot->xAxis->setRange(xLo - m_width, xHi + m_width);
    else
        plot->xAxis->setRange(0, 1);
    if (m_yRange)
        plot->yAxis->setRange(m_yRange->first, m_yRange->second);
    else
        plot->yAxis->setRange(yLo < 0 ? yLo * 1.1 : 0, yHi > 0 ? yHi * 1.1 : 1);
}

std::optional<ChartBase::HoverHit> BarChart::hitTest(QPointF plotPixel) const {
    const int i = barAtPlotPixel(plotPixel);
    if (i < 0)
        return std::nullopt;
    const auto& bar = m_bars[static_cast<size_t>(i)];
    auto* plot = customPlot();
    // The hover anchors at the bar's value end.
    const QPointF top(plot->xAxis->coordToPixel(bar.x), plot->yAxis->coordToPixel(bar.value));
    QString text = bar.hoverText;
    // The default text names the axes, or x and y when they are unlabelled; the titles are escaped
    // because the text is HTML joined with <br>.
    if (text.isEmpty()) {
        const QString xTitle =
            plot->xAxis->label().isEmpty() ? QStringLiteral("x") : plot->xAxis->label();
        const QString yTitle =
            plot->yAxis->label().isEmpty() ? QStringLiteral("y") : plot->yAxis->label();
        text = QStringLiteral("%1: %2<br>%3: %4")
                   .arg(xTitle.toHtmlEscaped(), number(bar.x), yTitle.toHtmlEscaped(),
                        number(bar.value));
    }
    return HoverHit{text, top};
}

QString BarChart::describe() const {
    QStringList values;
    for (const auto& bar : m_bars)
        values << QStringLiteral("%1: %2").arg(number(bar.x),
                                               bar.text.isEmpty() ? number(bar.value) : bar.text);
    QString text = QStringLiteral("%1 bars").arg(m_bars.size());
    const QString xTitle = customPlot()->xAxis->label();
    const QString yTitle = customPlot()->yAxis->label();
    if (!xTitle.isEmpty() || !yTitle.isEmpty())
        text += QStringLiteral(" (%1 against %2)").arg(yTitle, xTitle);
    if (!values.isEmpty())
        text += QStringLiteral(": ") + values.join(QStringLiteral("; "));
    for (const auto& limit : m_limits)
        text += QStringLiteral(". Limit line at %1").arg(number(limit.y)) +
                (limit.label.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(limit.label));
    return text + QLatin1Char('.');
}

}  // namespace velmor::ui::charts
