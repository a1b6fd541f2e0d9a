/*
 * Installs tick rules on plot axes as ticker objects. The linear ticker takes its step from
 * viewer::niceStep for as many intervals as the axis length allows. The logarithmic ticker
 * switches to decade-only ticks when its closest pair would be drawn too near. A text ticker
 * places fixed ticks. Both custom tickers measure their axis's pixel length each time ticks are
 * computed, so they follow resizes.
 */
#include "ui/charts/plot_axes.h"

#include <qcustomplot.h>

#include <cmath>

#include "core/viewer/plot_math.h"

namespace velmor::ui::charts {

namespace {

double axisLength(const QCPAxis* axis) {
    const QRect r = axis->axisRect()->rect();
    return axis->orientation() == Qt::Horizontal ? r.width() : r.height();
}

class RoundTicker : public QCPAxisTicker {
public:
    RoundTicker(QCPAxis* axis, double minSpacing) : m_axis(axis), m_minSpacing(minSpacing) {}

protected:
    double getTickStep(const QCPRange& range) override {
        // Example: a 300 px axis with 60 px spacing asks for 5 intervals. An axis shorter than the
        // spacing counts as exactly one interval.
        const double length = std::max(axisLength(m_axis), m_minSpacing);
        const int intervals = std::max(1, static_cast<int>(length / m_minSpacing));
        const double step = viewer::niceStep(range.size(), intervals);
        // A zero, negative or NaN step falls back to the base ticker's step, and m_decimals keeps
        // the value from the last good step.
        if (!(step > 0))
            return QCPAxisTicker::getTickStep(range);
        // Stored so that getTickLabel prints every label with the decimals this step needs.
        m_decimals = viewer::decimalsForStep(step);
        return step;
    }
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return QString::fromStdString(viewer::formatTick(tick, m_decimals));
    }

private:
    QCPAxis* m_axis;
    double m_minSpacing;
    int m_decimals = 0;
};

class LogTicker : public QCPAxisTicker {
public:
    LogTicker(QCPAxis* axis, double minGap) : m_axis(axis), m_minGap(minGap) {}

protected:
    int getSubTickCount(double) override { return 0; }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return QString::fromStdString(viewer::logTickLabel(tick));
    }
    QVector<double> createTickVector(double, const QCPRange& range) override {
        auto ticks = viewer::logAxisTicks(range.lower, range.upper);
        // The on-screen gap of the closest pair is its decade span, as a share of the range's
        // decades, times the axis pixels. Example: 1 to 100 (2 decades) on 200 px, where the
        // closest pair 2→3 spans log10(1.5) ≈ 0.176 decade, about 17.6 px; with a 22 px minimum
        // only the decades are ticked.
        const double decades = std::log10(range.upper / range.lower);
        // A single tick, or an empty, inverted or non-positive range, keeps the ticks as produced.
        if (ticks.size() > 1 && decades > 0) {
            double smallest = INFINITY;
            for (size_t i = 1; i < ticks.size(); ++i)
                smallest = std::min(smallest, std::log10(ticks[i] / ticks[i - 1]));
            if (smallest / decades * axisLength(m_axis) < m_minGap)
                ticks = viewer::logDecadeTicks(range.lower, range.upper);
        }
        return QVector<double>(ticks.begin(), ticks.end());
    }

private:
    QCPAxis* m_axis;
    double m_minGap;
};

}  // namespace

void useRoundTicks(QCPAxis* axis, double minSpacingPx) {
    axis->setScaleType(QCPAxis::stLinear);
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new RoundTicker(axis, minSpacingPx)));
}

void useLogTicks(QCPAxis* axis, double minGapPx) {
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new LogTicker(axis, minGapPx)));
}

void useFixedTicks(QCPAxis* axis, const std::vector<double>& positions,
                   const std::vector<QString>& labels) {
    // The ticker is replaced, but the axis's scale type is left as it is.
    auto ticker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    ticker->setSubTickCount(0);
    for (size_t i = 0; i < positions.size(); ++i) {
        ticker->addTick(positions[i],
                        i < labels.size()
                            ? labels[i]
                            : QString::fromStdString(viewer::formatSignificant(positions[i], 6)));
    }
    axis->setTicker(ticker);
}

std::vector<double> shownTicks(QCPAxis* axis) {
    // Only ticks inside the current range are returned.
    const QVector<double> ticks = axis->tickVector();
    std::vector<double> out;
    for (const double t : ticks)
        if (axis->range().contains(t))
            out.push_back(t);
    return out;
}

}  // namespace velmor::ui::charts
