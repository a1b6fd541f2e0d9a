/*
 * Draws the compute tab's signal list and chart from inputs its owner passes in, and turns clicks
 * into emitted requests instead of acting on them. setInputs compares the new shown list,
 * recording and time reference with the last ones to decide whether to rebuild rows, redraw the
 * chart, or only move the cursor line. requestChart reduces each visible signal with lttb, at once
 * for small totals and through LatestWork otherwise. The show callback then fills the chart, its
 * units and visible span, and places the cursor.
 */
#include "ui/analysis/computed_signal_list.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

#include "core/viewer/decimation.h"
#include "core/viewer/signal_builder.h"
#include "ui/analysis/analysis_widgets.h"
#include "ui/charts/xy_chart.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// Points per drawn signal.
constexpr size_t CHART_POINTS = 4000;
// Samples (over all visible signals) up to which the reduction runs at once.
constexpr size_t REDUCE_AT_ONCE_UP_TO = 400000;

const QColor CURSOR_COLOR(99, 102, 241, 140);  // rgba(99,102,241,0.55)

struct Reduced {
    std::vector<std::vector<double>> x, y;
};

// Each signal is cut to the shorter of its own and the timestamp length, reduced by lttb toward
// CHART_POINTS, and shifted into displayed time: with reference 100, a sample at 250 lands at x =
// 150.
Reduced reduce(const std::vector<double>& timestamps, const std::vector<std::vector<double>>& data,
               double reference) {
    Reduced out;
    for (const auto& y : data) {
        const size_t n = std::min(y.size(), timestamps.size());
        std::vector<double> rx, ry;
        vv::lttb(std::span<const double>(timestamps.data(), n),
                 std::span<const double>(y.data(), n), CHART_POINTS, rx, ry);
        for (double& x : rx)
            x -= reference;
        out.x.push_back(std::move(rx));
        out.y.push_back(std::move(ry));
    }
    return out;
}

QToolButton* rowButton(const QString& text, const QString& tooltip, const QString& name,
                       QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tooltip);
    b->setAccessibleName(name);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

ComputedSignalList::ComputedSignalList(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    layout->addWidget(m_title);
    m_rows = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(2);
    layout->addWidget(m_rows);
    m_chart = new charts::XYChart(this);
    m_chart->setAccessibleName(tr("Computed signals chart"));
    m_chart->setXAxis({QString::fromUtf8(vv::CHART_TIME_TITLE)});
    m_chart->setYAxis({QString()});
    m_chart->setPanZoom(true);
    // Finds the hovered series' position by address in the chart's list, to pick its unit from
    // m_chartUnits, which show() fills in the same order; an out-of-range index falls back to an
    // empty unit and zero values.
    m_chart->setHoverFormatter([this](const charts::XYSeries& s, size_t i) {
        const auto& all = m_chart->series();
        size_t k = 0;
        while (k < all.size() && &all[k] != &s)
            ++k;
        const std::string unit = k < m_chartUnits.size() ? m_chartUnits[k] : std::string();
        return hoverHtml(vv::chartHoverLines(s.name.toStdString(), i < s.y.size() ? s.y[i] : 0,
                                             unit, i < s.x.size() ? s.x[i] : 0));
    });
    layout->addWidget(m_chart);
    connect(m_chart, &charts::ChartBase::plotClicked, this, [this](double x, double) {
        // Clicks are clamped to the recording's displayed span and turned back into sample time:
        // with span [-20, 480] and reference 100, a click at 500 asks for 580.
        const double t = std::clamp(x, m_visibleX.first, m_visibleX.second);
        emit cursorRequested(t + m_reference.value_or(0));
    });
    m_chart->hide();
}

void ComputedSignalList::setInputs(const Inputs& inputs) {
    std::vector<Shown> shown;
    if (inputs.signalList && inputs.recording)
        for (size_t k : inputs.shown) {
            const auto& s = (*inputs.signalList)[k];
            shown.push_back({s.id, s.name, s.unit, s.color,
                             vv::signalSourceText(s, inputs.recording->analogChannels,
                                                  inputs.renames, *inputs.signalList),
                             s.visible});
        }
    // Recording and reference are compared, by pointer and by value, before the members are
    // overwritten.
    const bool recordingChanged = inputs.recording != m_recording;
    const bool referenceChanged = inputs.reference != m_reference;
    m_recording = inputs.recording;
    m_reference = inputs.reference;
    m_cursor = inputs.cursor;
    m_chart->setDark(inputs.dark);
    // Shown compares every field, so a rename, recolour or visibility toggle rebuilds rows and
    // chart, while a cursor-only change reaches only placeCursor.
    const bool listChanged = shown != m_shown || recordingChanged;
    if (listChanged) {
        m_shown = std::move(shown);
        rebuildRows();
    }
    if (listChanged || referenceChanged) {
        // The chart's samples: copies, so that the list may change while a
        // worker reduces them.
        std::vector<std::vector<double>> data;
        // Hidden signals are left out here, matching the filter on m_shown in requestChart, so
        // samples and names line up by position.
        if (inputs.signalList)
            for (size_t k : inputs.shown) {
                const auto& s = (*inputs.signalList)[k];
                if (s.visible)
                    data.push_back(s.data);
            }
        requestChart(std::move(data));
    }
    placeCursor();
}

QWidget* ComputedSignalList::row(const QString& id) const {
    const auto it = m_rowById.find(id);
    return it == m_rowById.end() ? nullptr : it->second;
}

QStringList ComputedSignalList::rowTexts(const QString& id) const {
    QStringList out;
    // Collects the non-empty label texts of a row (name, unit and description); the dot label
    // holds only a pixmap.
    if (QWidget* r = row(id))
        for (auto* label : r->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                out << label->text();
    return out;
}

void ComputedSignalList::rebuildRows() {
    m_title->setText(qs(vv::computedListTitle(m_shown.size())));
    for (auto& [id, w] : m_rowById) {
        // Old rows are hidden at once and deleted once control returns to the event loop, because
        // this can run from inside one of their own button clicks.
        w->hide();
        w->deleteLater();
    }
    m_rowById.clear();
    for (const Shown& s : m_shown) {
        const QString id = qs(s.id);
        const QString name = qs(s.name);
        auto* row = new QWidget(m_rows);
        row->setAccessibleName(name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        auto* dot = new QLabel(row);
        dot->setPixmap(colorDot(QColor(qs(s.color))).pixmap(10, 10));
        dot->setAccessibleName(tr("Colour %1").arg(qs(s.color)));
        h->addWidget(dot);
        auto* nameLabel = new QLabel(name, row);
        QFont bold = nameLabel->font();
        bold.setBold(true);
        nameLabel->setFont(bold);
        h->addWidget(nameLabel);
        if (!s.unit.empty()) {
            auto* unit = new QLabel(qs(s.unit), row);
            unit->setStyleSheet(QStringLiteral(
                "QLabel { border: 1px solid palette(mid); border-radius: 3px; padding: 0 4px; }"));
            h->addWidget(unit);
        }
        auto* description = new QLabel(qs(s.description), row);
        description->setEnabled(false);  // muted
        h->addWidget(description, 1);
        auto* eye =
            rowButton(s.visible ? tr("Hide") : tr("Show"), s.visible ? tr("Hide") : tr("Show"),
                      (s.visible ? tr("Hide %1") : tr("Show %1")).arg(name), row);
        auto* bin = rowButton(tr("Remove"), tr("Remove"), tr("Remove %1").arg(name), row);
        h->addWidget(eye);
        h->addWidget(bin);
        // The lambda keeps the visibility the row was built with; the eye asks for the opposite,
        // and the resulting change rebuilds the row.
        const bool visible = s.visible;
        connect(eye, &QToolButton::clicked, this,
                [this, id, visible] { emit visibilityRequested(id, !visible); });
        connect(bin, &QToolButton::clicked, this, [this, id] { emit removeRequested(id); });
        if (!s.visible) {
            auto* faded = new QGraphicsOpacityEffect(row);
            faded->setOpacity(0.4);
            row->setGraphicsEffect(faded);
        }
        m_rowLayout->addWidget(row);
        m_rowById[id] = row;
    }
}

void ComputedSignalList::requestChart(std::vector<std::vector<double>> data) {
    std::vector<const Shown*> visible;
    for (const Shown& s : m_shown)
        if (s.visible)
            visible.push_back(&s);
    // The chart shows only with a recording and at least one visible signal; otherwise it is
    // emptied and chartReady still follows the request.
    m_chart->setVisible(!visible.empty() && m_recording);
    if (visible.empty() || !m_recording) {
        m_work.cancel();
        m_chart->setSeries({});
        emit chartReady();
        return;
    }
    m_chart->setFixedHeight(vv::categoryChartHeight(visible.size()));
    std::vector<std::string> names, units, colors;
    for (const Shown* s : visible) {
        names.push_back(s->name);
        units.push_back(s->unit);
        colors.push_back(s->color);
    }
    // The callback labels the series with the names, units and colours of the list it was
    // requested for, even if m_shown changes before a background result arrives.
    const auto show = [this, names, units, colors](Reduced reduced) {
        std::vector<charts::XYSeries> series;
        for (size_t k = 0; k < reduced.x.size() && k < names.size(); ++k) {
            charts::XYSeries s;
            s.name = qs(names[k]);
            s.x = std::move(reduced.x[k]);
            s.y = std::move(reduced.y[k]);
            s.line = {QColor(qs(colors[k])), 1.5};
            series.push_back(std::move(s));
        }
        m_chartUnits = units;
        m_chart->setSeries(std::move(series));
        const auto& ts = m_recording->samples.timestamps;
        // The visible span runs from the recording's first to its last timestamp in displayed
        // time; an empty recording gives [0, 0].
        m_visibleX = ts.empty() ? std::pair{0.0, 0.0}
                                : std::pair{ts.front() - m_reference.value_or(0),
                                            ts.back() - m_reference.value_or(0)};
        placeCursor();
        emit chartReady();
    };
    // Three visible signals of 150 000 samples total 450 000, above the limit, so they reduce on
    // the worker; two such signals (300 000) reduce here.
    size_t total = 0;
    for (const auto& d : data)
        total += d.size();
    const double reference = m_reference.value_or(0);
    if (total <= REDUCE_AT_ONCE_UP_TO) {
        m_work.cancel();
        show(reduce(m_recording->samples.timestamps, data, reference));
        return;
    }
    m_work.run(
        this,
        [recording = m_recording, data = std::move(data), reference] {
            return reduce(recording->samples.timestamps, data, reference);
        },
        show);
}

void ComputedSignalList::placeCursor() {
    std::vector<charts::VerticalLine> lines;
    // The cursor line is drawn in displayed time: cursor 250 with reference 100 sits at x = 150,
    // and no cursor clears the line.
    if (m_cursor)
        lines.push_back({*m_cursor - m_reference.value_or(0),
                         charts::LineStyle(CURSOR_COLOR, 1.2, charts::LineDash::Dash)});
    m_chart->setVerticalLines(std::move(lines));
}

}  // namespace velmor::ui
