/*
 * Builds and drives the harmonics tab. The constructor lays out a channel box, a spectrum/trend
 * toggle, a timeline, a stacked bar/XY chart, four metric tiles and two tables, and wires their
 * signals. update() copies the inputs it uses from each TabContext, resets the tab's state when
 * the recording changes, and decides whether the per-instant results must be recomputed and
 * whether the trend is stale. recompute() yields per-channel results inline or through
 * m_resultWork, and applyResults() feeds them through showSelected() into the spectrum, tiles and
 * tables. The trend is computed through m_trendWork only in trend mode, cached per channel by
 * m_trendChannel and m_trendStale, and the exports read these caches.
 */
#include "ui/analysis/harmonics_view.h"

#include "ui/analysis/analysis_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/analysis/phasor.h"
#include "core/viewer/export_text.h"
#include "ui/charts/bar_chart.h"
#include "ui/charts/chart_colors.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace {

// Channels × samples above which results at an instant on a time axis that
// is not monotonic (a full scan per channel) are computed off the UI thread.
constexpr double SCAN_IN_BACKGROUND_ABOVE = 2e6;

// Creates a read-only table with one stretched column per entry in columns, single-row selection
// and no row header. Rows are added later by setRowCount in the fill methods. The 48-pixel minimum
// section and 220-pixel height keep the stretched columns readable when the tab is narrow.
QTableWidget* makeTable(QWidget* parent, const std::vector<std::string>& columns,
                        const QString& name) {
    auto* table = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    QStringList headers;
    for (const auto& c : columns)
        headers << qs(c);
    table->setHorizontalHeaderLabels(headers);
    table->setAccessibleName(name);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(false);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setMinimumSectionSize(48);
    table->setMinimumHeight(220);
    return table;
}

// The flags leave out ItemIsEditable, so cells can be selected but not edited. Numeric cells
// right-align by default, and callers pass false for the leading text column.
QTableWidgetItem* cell(const QString& text, bool right = true) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The two table export buttons share the label "CSV" and the tooltip "Export as CSV"; only the
// accessible name passed here tells them apart.
QPushButton* exportButton(const QString& text, const QString& tooltip, const QString& name,
                          QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setToolTip(tooltip);
    b->setAccessibleName(name);
    charts::setNotExported(b);
    return b;
}

}  // namespace

HarmonicsView::HarmonicsView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    setObjectName(QStringLiteral("harmonicsView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // m_empty and m_body are shown alternately: update() shows the label only when there is no
    // recording or it has no analog channel.
    m_empty = new QLabel(QString::fromUtf8(viewer::NO_ANALOG_FOR_HARMONICS), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(120);
    outer->addWidget(m_empty);
    m_body = new QWidget(this);
    outer->addWidget(m_body, 1);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Header: channel, view, instant.
    auto* header = new QHBoxLayout;
    auto* channelLabel = new QLabel(tr("Channel:"), m_body);
    m_channel = new QComboBox(m_body);
    m_channel->setAccessibleName(tr("Channel:"));
    m_channel->setMinimumContentsLength(12);
    // The buddy lets the label's mnemonic move focus to the combo box.
    channelLabel->setBuddy(m_channel);
    header->addWidget(channelLabel);
    header->addWidget(m_channel);
    header->addSpacing(12);
    m_spectrumButton = new QToolButton(m_body);
    m_spectrumButton->setText(tr("Spectrum"));
    m_trendButton = new QToolButton(m_body);
    m_trendButton->setText(tr("Trend"));
    // A QButtonGroup is exclusive by default, so exactly one of the two mode buttons stays
    // checked.
    auto* modes = new QButtonGroup(this);
    for (QToolButton* b : {m_spectrumButton, m_trendButton}) {
        b->setCheckable(true);
        modes->addButton(b);
        header->addWidget(b);
    }
    // This is only the starting state; the first update() that carries settings replaces it with
    // the configured default view.
    m_spectrumButton->setChecked(true);
    header->addSpacing(12);
    m_time = new QLabel(m_body);
    header->addWidget(m_time);
    header->addStretch(1);
    layout->addLayout(header);

    m_timeline = new PlaybackTimeline(m_body);
    layout->addWidget(m_timeline);

    // Chart with its exports, and the tiles beside it.
    auto* middle = new QHBoxLayout;
    auto* chartColumn = new QVBoxLayout;
    auto* chartBar = new QHBoxLayout;
    chartBar->addStretch(1);
    m_trendCsv =
        exportButton(tr("CSV"), tr("Export trend as CSV"), tr("Export trend as CSV"), m_body);
    m_chartPng =
        exportButton(tr("PNG"), tr("Export chart as PNG"), tr("Export chart as PNG"), m_body);
    chartBar->addWidget(m_trendCsv);
    chartBar->addWidget(m_chartPng);
    chartColumn->addLayout(chartBar);
    m_charts = new QStackedWidget(m_body);
    m_spectrum = new charts::BarChart(m_charts);
    m_spectrum->setAccessibleName(tr("Harmonic spectrum"));
    m_spectrum->setAxisTitles(QString::fromUtf8(viewer::SPECTRUM_X_TITLE),
                              QString::fromUtf8(viewer::SPECTRUM_Y_TITLE));
    m_trendChart = new charts::XYChart(m_charts);
    m_trendChart->setAccessibleName(tr("Harmonic trend"));
    m_trendChart->setXAxis({QString::fromUtf8(viewer::TREND_X_TITLE)});
    m_trendChart->setYAxis({QString::fromUtf8(viewer::TREND_Y_TITLE), std::nullopt, true});
    m_charts->addWidget(m_spectrum);
    m_charts->addWidget(m_trendChart);
    m_charts->setMinimumHeight(320);
    chartColumn->addWidget(m_charts, 1);
    middle->addLayout(chartColumn, 1);

    auto* tiles = new QVBoxLayout;
    // fillTiles writes the i-th entry of viewer::metricTiles into m_tileValues[i], so these
    // captions pair with tiles by position alone.
    for (const char* label : {"THD", "K-Factor", "Crest", "Fund."}) {
        auto* tile = new QFrame(m_body);
        tile->setFrameShape(QFrame::StyledPanel);
        tile->setMinimumWidth(130);
        auto* tileLayout = new QVBoxLayout(tile);
        auto* caption = new QLabel(tr(label), tile);
        // The dash is the placeholder for "no value"; fillTiles restores it whenever a tile has no
        // figure.
        auto* value = new QLabel(QStringLiteral("—"), tile);
        QFont big = value->font();
        big.setPointSizeF(big.pointSizeF() * 1.5);
        big.setBold(true);
        value->setFont(big);
        value->setAccessibleDescription(tr(label));
        tileLayout->addWidget(caption);
        tileLayout->addWidget(value);
        tiles->addWidget(tile);
        m_tiles.push_back(tile);
        m_tileValues.push_back(value);
    }
    tiles->addStretch(1);
    middle->addLayout(tiles);
    layout->addLayout(middle, 1);

    // Tables.
    auto* tables = new QHBoxLayout;
    // The lambda captures tables by reference; this is fine because it is called only inside this
    // constructor.
    const auto tableColumn = [&](const QString& title, QTableWidget* table, QPushButton* csv) {
        auto* column = new QVBoxLayout;
        auto* titleRow = new QHBoxLayout;
        auto* titleLabel = new QLabel(title, m_body);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        titleRow->addWidget(titleLabel);
        titleRow->addStretch(1);
        titleRow->addWidget(csv);
        column->addLayout(titleRow);
        column->addWidget(table, 1);
        tables->addLayout(column, 1);
    };
    m_detail = makeTable(m_body, viewer::HARMONIC_DETAIL_COLUMNS,
                         QString::fromUtf8(viewer::HARMONIC_DETAIL_TITLE));
    m_overview = makeTable(m_body, viewer::CHANNEL_OVERVIEW_COLUMNS,
                           QString::fromUtf8(viewer::CHANNEL_OVERVIEW_TITLE));
    m_detailCsv =
        exportButton(tr("CSV"), tr("Export as CSV"), tr("Export Harmonic Detail as CSV"), m_body);
    m_overviewCsv =
        exportButton(tr("CSV"), tr("Export as CSV"), tr("Export Channel Overview as CSV"), m_body);
    tableColumn(QString::fromUtf8(viewer::HARMONIC_DETAIL_TITLE), m_detail, m_detailCsv);
    tableColumn(QString::fromUtf8(viewer::CHANNEL_OVERVIEW_TITLE), m_overview, m_overviewCsv);
    layout->addLayout(tables, 1);
    setMinimumHeight(760);

    // The item data holds the analog channel index, not the combo row. QComboBox::activated fires
    // only on user choice, so the setCurrentIndex calls in selectChannel and fillChannelBox do not
    // loop back here.
    connect(m_channel, &QComboBox::activated, this,
            [this](int i) { selectChannel(m_channel->itemData(i).toInt()); });
    connect(m_spectrumButton, &QToolButton::clicked, this, [this] { showTrend(false); });
    connect(m_trendButton, &QToolButton::clicked, this, [this] { showTrend(true); });
    // The tab's own timeline moves only the tab's instant; the main cursor stays where it is.
    connect(m_timeline, &PlaybackTimeline::timeRequested, this, &HarmonicsView::setInstant);
    // Every overview cell carries the channel index under Qt::UserRole (set in fillOverview), so
    // reading column 0 works for a click in any column.
    connect(m_overview, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (auto* item = m_overview->item(row, 0))
            selectChannel(item->data(Qt::UserRole).toInt());
    });
    connect(m_trendChart, &charts::ChartBase::plotClicked, this, [this](double x, double) {
        // The chart's x is in display seconds relative to the time reference. It is turned back
        // into absolute milliseconds: x = 0.25 with a reference of 1000 ms gives 1250 ms. When
        // trendClickTime finds no time, nothing is emitted.
        const auto t = viewer::trendClickTime(m_trend, x * 1000 + m_reference.value_or(0));
        if (t)
            emit editRequested([t](viewer::ViewState& s) { return viewer::setCursorTime(s, *t); });
    });
    connect(m_chartPng, &QPushButton::clicked, this, &HarmonicsView::exportChartPng);
    connect(m_trendCsv, &QPushButton::clicked, this, &HarmonicsView::exportTrendCsv);
    connect(m_detailCsv, &QPushButton::clicked, this, &HarmonicsView::exportDetailCsv);
    connect(m_overviewCsv, &QPushButton::clicked, this, &HarmonicsView::exportOverviewCsv);
    // The body stays hidden until an update() finds a recording with analog channels.
    m_body->hide();
}

void HarmonicsView::update(const TabContext& context, viewer::ViewChanges changes) {
    using namespace velmor::viewer;
    bool recompute = false;
    bool namesChanged = false;
    // The pointer comparison catches a new recording object even when the change flags omit
    // RECORDING_CHANGE.
    if (changes & RECORDING_CHANGE || context.recording != m_recording) {
        namesChanged = true;
        m_recording = context.recording;
        // A never-decreasing time axis lets recompute() work inline whatever the recording's size.
        m_monotonic =
            m_recording && analysis::timestampsNeverDecrease(m_recording->samples.timestamps);
        m_selected = m_recording ? initialHarmonicChannel(m_recording->analogChannels) : -1;
        m_instant.reset();
        m_cursor.reset();
        m_results.clear();
        m_trend.clear();
        m_trendChannel = -1;
        m_trendStale = true;
        // Work still pending for the previous recording is cancelled before any new work starts.
        m_resultWork.cancel();
        m_trendWork.cancel();
        recompute = true;
    }
    if (context.settings) {
        const ViewerSettings& s = *context.settings;
        // The configured default view applies only once. After that, or after the user toggles the
        // view (showTrend sets m_modeChosen), later settings never override the mode.
        if (!m_modeChosen) {
            m_trendMode = s.harmonicsDefaultView == "trend";
            m_modeChosen = true;
        }
        if (s.harmonicsVoltageClass != m_voltageClass || s.harmonicsMaxOrder != m_maxOrder) {
            m_voltageClass = s.harmonicsVoltageClass;
            // A non-positive configured order falls back to the library default; for example, 0
            // gives DEFAULT_MAX_HARMONIC_ORDER.
            m_maxOrder = s.harmonicsMaxOrder > 0 ? s.harmonicsMaxOrder
                                                 : analysis::DEFAULT_MAX_HARMONIC_ORDER;
            recompute = true;
            m_trendStale = true;
        }
    }
    if (context.nominalFrequency != m_frequency) {
        m_frequency = context.nominalFrequency;
        recompute = true;
        m_trendStale = true;
    }
    m_bounds = context.timeBounds;
    // A theme change alone does not recompute. The else branch below redraws the spectrum with the
    // new m_dark, and the trend is redrawn at the trend request below.
    const bool themeChanged = context.dark() != m_dark;
    m_dark = context.dark();
    // When the context carries no factors, the last known factors are kept.
    if (context.factors && *context.factors != m_factors) {
        m_factors = *context.factors;
        recompute = true;
        m_trendStale = true;
    }
    if (context.state) {
        const ViewState& state = *context.state;
        // Every change of the main cursor overrides an instant chosen on the timeline. A cursor
        // cleared to nullopt makes instant() fall back to the start of the time bounds.
        if (state.cursorTime != m_cursor) {
            m_cursor = state.cursorTime;
            m_instant = state.cursorTime;
            recompute = true;
        }
        // Renames change the display names inside the results, so the results are recomputed and
        // the channel box is refilled.
        if (state.channelRenames != m_renames) {
            m_renames = state.channelRenames;
            recompute = true;
            namesChanged = true;
        }
        if (state.colorScheme != m_colorScheme) {
            m_colorScheme = state.colorScheme;
            recompute = true;
        }
        // The reference and the A/B cursors are copied on every update; they only affect labels,
        // markers and axis positions, so no recompute is needed.
        m_reference = state.timeReferenceMs;
        m_dual = state.dualCursorMode;
        m_cursorA = state.cursorA;
        m_cursorB = state.cursorB;
    }
    m_spectrum->setDark(m_dark);
    m_trendChart->setDark(m_dark);
    const bool none = !m_recording || m_recording->analogChannels.empty();
    m_empty->setVisible(none);
    m_body->setVisible(!none);
    m_spectrumButton->setChecked(!m_trendMode);
    m_trendButton->setChecked(m_trendMode);
    m_charts->setCurrentWidget(m_trendMode ? static_cast<QWidget*>(m_trendChart) : m_spectrum);
    m_trendCsv->setVisible(m_trendMode);
    if (namesChanged)
        fillChannelBox();
    updateTimeline();
    // An empty m_results also forces a recompute, for example on the first update after a
    // recording arrives. Otherwise showSelected() redraws the cached results, picking up theme
    // changes.
    if (recompute || m_results.empty())
        this->recompute();
    else
        showSelected();
    // The trend is requested only in trend mode, and only if its cache is stale, belongs to
    // another channel, or must be redrawn for a new theme. With a fresh cache, requestTrend() only
    // redraws.
    if (m_trendMode && (m_trendStale || m_trendChannel != m_selected || themeChanged))
        requestTrend();
    updateInstantLine();
}

// Without a cursor or a timeline choice, the instant is the lower time bound; for example, bounds
// {-20, 480} give -20 ms.
double HarmonicsView::instant() const {
    return m_instant ? *m_instant : m_bounds.first;
}

// Moving the instant recomputes only the per-instant results. The trend covers the whole recording
// and keeps its points; only its vertical marker moves.
void HarmonicsView::setInstant(double timeMs) {
    m_instant = timeMs;
    updateTimeline();
    recompute();
    updateInstantLine();
}

// An index outside the analog channels, including -1, is ignored and the selection stays
// unchanged. The combo box is positioned by item data, because its rows need not be read as
// indexes.
void HarmonicsView::selectChannel(int channelIndex) {
    if (!m_recording || channelIndex < 0 ||
        channelIndex >= static_cast<int>(m_recording->analogChannels.size()))
        return;
    m_selected = channelIndex;
    m_channel->setCurrentIndex(m_channel->findData(m_selected));
    showSelected();
    if (m_trendMode)
        requestTrend();
}

// Calling this counts as the user's choice, so the settings default no longer applies. Leaving
// trend mode cancels any trend computation, so nothing runs for a hidden chart.
void HarmonicsView::showTrend(bool on) {
    m_trendMode = on;
    m_modeChosen = true;
    m_spectrumButton->setChecked(!on);
    m_trendButton->setChecked(on);
    m_charts->setCurrentWidget(on ? static_cast<QWidget*>(m_trendChart) : m_spectrum);
    m_trendCsv->setVisible(on);
    if (on)
        requestTrend();
    else
        m_trendWork.cancel();
}

void HarmonicsView::recompute() {
    // With nothing to analyse, applying an empty result set clears the tiles, tables and spectrum,
    // and still updates the time label.
    if (!m_recording || m_recording->analogChannels.empty()) {
        applyResults({});
        return;
    }
    viewer::HarmonicInputs inputs;
    inputs.timeMs = instant();
    inputs.frequency = m_frequency;
    inputs.voltageClass = m_voltageClass;
    inputs.maxOrder = m_maxOrder;
    inputs.monotonic = m_monotonic;
    // The cost is channels times samples. For example, 8 channels × 300000 samples = 2.4e6, which
    // exceeds 2e6, so on a non-monotonic axis the scan runs off the UI thread.
    const double cost = static_cast<double>(m_recording->analogChannels.size()) *
                        static_cast<double>(m_recording->samples.size());
    if (m_monotonic || cost <= SCAN_IN_BACKGROUND_ABOVE) {
        // Any pending background run is cancelled first, so a slower earlier result cannot replace
        // this inline one afterwards.
        m_resultWork.cancel();
        applyResults(viewer::harmonicResults(*m_recording, m_factors, m_renames, inputs));
        return;
    }
    m_resultWork.run(
        this,
        [recording = m_recording, factors = m_factors, renames = m_renames, inputs] {
            return viewer::harmonicResults(*recording, factors, renames, inputs);
        },
        [this](std::vector<viewer::HarmonicChannelResult> results) {
            applyResults(std::move(results));
        },
        [this](const QString& message) {
            if (services().errorToast)
                services().errorToast(tr("Harmonic analysis failed"), message);
        });
}

// fillOverview runs before showSelected, so the row that matches the selected channel is
// highlighted among the new rows. resultsReady is emitted only after everything is filled.
void HarmonicsView::applyResults(std::vector<viewer::HarmonicChannelResult> results) {
    m_results = std::move(results);
    m_time->setText(qs(viewer::harmonicsTimeText(instant(), m_reference)));
    fillOverview();
    showSelected();
    emit resultsReady();
}

// The search goes by channelIndex, not by position, because the results need not hold every
// channel in index order. It returns nullptr when the selected channel has no result.
const viewer::HarmonicChannelResult* HarmonicsView::selectedResult() const {
    for (const auto& r : m_results)
        if (r.channelIndex == m_selected)
            return &r;
    return nullptr;
}

void HarmonicsView::showSelected() {
    const auto* result = selectedResult();
    fillSpectrum(result);
    fillTiles(result);
    fillDetail(result);
    // The overview row whose stored channel index equals m_selected becomes the current row,
    // keeping the table's highlight in step with the combo box.
    for (int row = 0; row < m_overview->rowCount(); ++row) {
        if (auto* item = m_overview->item(row, 0); item && item->data(Qt::UserRole) == m_selected)
            m_overview->setCurrentCell(row, 0);
    }
    const bool have = result != nullptr;
    m_detailCsv->setEnabled(have);
    m_overviewCsv->setEnabled(!m_results.empty());
    // The PNG export stays enabled whenever a recording is loaded, even if the chart shows only
    // its message.
    m_chartPng->setEnabled(m_recording != nullptr);
}

void HarmonicsView::fillSpectrum(const viewer::HarmonicChannelResult* result) {
    // A missing result or an empty order list clears both the bars and the limit lines, so no
    // stale limit is drawn over the message.
    if (!result || result->analysis.orders.empty()) {
        m_spectrum->setBars({});
        m_spectrum->setLimitLines({});
        m_spectrum->setMessage(tr("No spectrum at this instant"));
        return;
    }
    const auto model = viewer::spectrumChart(*result, m_colorScheme, m_dark);
    std::vector<charts::Bar> bars;
    for (const auto& b : model.bars) {
        charts::Bar bar;
        bar.x = b.order;
        bar.value = b.height;
        bar.color = charts::cssColor(b.color);
        bar.opacity = b.opacity;
        bar.text = qs(b.text);
        bar.hoverText = hoverHtml(b.hover);
        bars.push_back(std::move(bar));
    }
    m_spectrum->setMessage({});
    // The bar width is the complement of the gap; a gap of 0.2 gives bars 0.8 orders wide.
    m_spectrum->setBars(std::move(bars), 1 - viewer::SPECTRUM_BAR_GAP);
    std::vector<double> ticks(model.ticks.begin(), model.ticks.end());
    m_spectrum->setXTicks(std::move(ticks));
    // The y axis is fixed from zero to the model's maximum rather than fitted to the bar heights.
    m_spectrum->setYRange(std::pair{0.0, model.yMax});
    std::vector<charts::LimitLine> limits;
    // A limit line is drawn only when the model supplies one, spanning orders limitFrom to limitTo
    // as a dashed line.
    if (model.limit) {
        charts::LimitLine line;
        line.y = *model.limit;
        line.x0 = model.limitFrom;
        line.x1 = model.limitTo;
        line.line = {charts::cssColor(viewer::LIMIT_LINE_COLOR), 1.5, charts::LineDash::Dash};
        limits.push_back(line);
    }
    m_spectrum->setLimitLines(std::move(limits));
}

void HarmonicsView::fillTiles(const viewer::HarmonicChannelResult* result) {
    // A null result yields no tiles, so the loop below resets every label to the dash. Tiles
    // beyond the number the model returns are reset the same way.
    const auto tiles = result ? viewer::metricTiles(*result) : std::vector<viewer::MetricTile>{};
    for (size_t i = 0; i < m_tileValues.size(); ++i) {
        QLabel* value = m_tileValues[i];
        if (i >= tiles.size()) {
            value->setText(QStringLiteral("—"));
            value->setStyleSheet({});
            continue;
        }
        value->setText(qs(tiles[i].value));
        const std::string color = viewer::bandColor(tiles[i].band, m_dark);
        // An empty band colour clears the style sheet, so the label falls back to the palette's
        // text colour.
        value->setStyleSheet(color.empty() ? QString()
                                           : QStringLiteral("color: %1;").arg(qs(color)));
    }
}

void HarmonicsView::fillDetail(const viewer::HarmonicChannelResult* result) {
    const auto rows =
        result ? viewer::harmonicDetailRows(*result) : std::vector<viewer::HarmonicDetailRow>{};
    // setRowCount drops the previous rows, and setItem below passes ownership of each new item to
    // the table.
    m_detail->setRowCount(static_cast<int>(rows.size()));
    // The failing-row tint is translucent, with its colour and alpha chosen by the theme.
    const QColor failTint = m_dark ? QColor(239, 68, 68, 50) : QColor(220, 38, 38, 30);
    const QColor muted = palette().color(QPalette::Disabled, QPalette::Text);
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[r];
        const QString order = row.tag.empty() ? qs(row.orderText)
                                              : qs(row.orderText) + QLatin1Char(' ') + qs(row.tag);
        QTableWidgetItem* items[] = {cell(order, false),        cell(qs(row.peak)),
                                     cell(qs(row.rms)),         cell(qs(row.angle)),
                                     cell(qs(row.percentFund)), cell(qs(row.percentRms)),
                                     cell(qs(row.limit))};
        // The compliance dot goes on the percent-of-fundamental column (index 4), and its tooltip
        // states the IEEE 519 result.
        if (row.compliantDot) {
            const bool ok = *row.compliantDot;
            items[4]->setIcon(colorDot(charts::cssColor(
                viewer::bandColor(ok ? viewer::Band::Green : viewer::Band::Red, m_dark))));
            items[4]->setToolTip(ok ? tr("Within the IEEE 519 limit")
                                    : tr("Above the IEEE 519 limit"));
        }
        // The loop bound matches the seven items built above. A failing row gets the tint; the
        // muted text applies to even orders only when the row is not failing.
        for (int c = 0; c < 7; ++c) {
            if (row.failing)
                items[c]->setBackground(failTint);
            else if (row.even)
                items[c]->setForeground(muted);
            m_detail->setItem(r, c, items[c]);
        }
    }
}

void HarmonicsView::fillOverview() {
    // Rows come from every channel result, not just the selected one, so this table is refilled
    // only when the results change.
    const auto rows = viewer::channelOverviewRows(m_results);
    m_overview->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const auto& row = rows[r];
        QTableWidgetItem* items[] = {cell(qs(row.channel), false),
                                     cell(qs(row.thd)),
                                     cell(qs(row.fund)),
                                     cell(qs(row.kFactor)),
                                     cell(qs(row.crest)),
                                     cell(qs(row.h3)),
                                     cell(qs(row.h5))};
        // Only the THD and K-factor cells are coloured by band. An empty colour leaves the default
        // foreground.
        const std::string thdColor = viewer::bandColor(row.thdBand, m_dark);
        if (!thdColor.empty())
            items[1]->setForeground(charts::cssColor(thdColor));
        const std::string kColor = viewer::bandColor(row.kFactorBand, m_dark);
        if (!kColor.empty())
            items[3]->setForeground(charts::cssColor(kColor));
        for (int c = 0; c < 7; ++c) {
            // Every cell stores the channel index and a "Show" tooltip, so any cell both
            // identifies and selects its channel.
            items[c]->setData(Qt::UserRole, row.channelIndex);
            items[c]->setToolTip(tr("Show %1").arg(qs(row.channel)));
            m_overview->setItem(r, c, items[c]);
        }
    }
}

void HarmonicsView::requestTrend() {
    if (!m_trendMode || !m_recording || m_selected < 0)
        return;
    // A trend already computed for this channel under the current inputs is redrawn rather than
    // recomputed.
    if (!m_trendStale && m_trendChannel == m_selected) {
        showTrendPoints();
        return;
    }
    // The old trend is cleared at once, so trend() and the CSV export never offer another
    // channel's points while the new ones compute.
    m_trend.clear();
    m_trendChannel = -1;
    m_trendChart->setSeries({});
    m_trendChart->setMessage(QString::fromUtf8(viewer::COMPUTING_TREND));
    m_trendCsv->setEnabled(false);
    // The channel is captured by value, so the result is tagged with the channel it was computed
    // for even if the selection changes meanwhile.
    const int channel = m_selected;
    m_trendWork.run(
        this,
        [recording = m_recording, factors = m_factors, channel, f = m_frequency,
         maxOrder = m_maxOrder] {
            return viewer::harmonicTrend(*recording, channel, factors, f, maxOrder);
        },
        [this, channel](std::vector<analysis::HarmonicTrendPoint> points) {
            m_trend = std::move(points);
            m_trendChannel = channel;
            m_trendStale = false;
            showTrendPoints();
            emit trendReady();
        },
        [this](const QString& message) {
            // After a failure, m_trend stays empty and m_trendChannel stays -1, so the next
            // request tries again. trendReady is still emitted, so waiters are released.
            m_trendChart->setMessage(QString::fromUtf8(viewer::NO_TREND_DATA));
            if (services().errorToast)
                services().errorToast(tr("Harmonic trend failed"), message);
            emit trendReady();
        });
}

void HarmonicsView::showTrendPoints() {
    // An empty trend, whether computed or failed, shows the no-data message and disables the CSV
    // export.
    if (m_trend.empty()) {
        m_trendChart->setSeries({});
        m_trendChart->setMessage(QString::fromUtf8(viewer::NO_TREND_DATA));
        m_trendCsv->setEnabled(false);
        return;
    }
    // All series share one x vector of display seconds, and each style yields one series. Its y
    // values come from trendSeriesValue(p, s).
    const auto styles = viewer::trendSeriesStyles(m_dark);
    std::vector<double> x;
    x.reserve(m_trend.size());
    for (const auto& p : m_trend)
        x.push_back(toDisplaySeconds(p.timeMs));
    std::vector<charts::XYSeries> series;
    for (int s = 0; s < static_cast<int>(styles.size()); ++s) {
        charts::XYSeries line;
        line.name = qs(styles[s].name);
        line.x = x;
        line.line = {charts::cssColor(styles[s].color), styles[s].width, lineDash(styles[s].dash)};
        line.y.reserve(m_trend.size());
        line.hoverTexts.reserve(m_trend.size());
        for (const auto& p : m_trend) {
            const double v = viewer::trendSeriesValue(p, s);
            line.y.push_back(v);
            const auto texts = viewer::trendHoverText(p, m_reference);
            // The first series uses the first hover line from trendHoverText as given. Each other
            // series shows its name and value to one decimal, e.g. 3.14159 becomes "3.1%", or a
            // dash when the value is not finite. The shared second line follows.
            const QString first =
                s == 0 ? qs(texts[0])
                       : qs(styles[s].name) + QStringLiteral(": ") +
                             (std::isfinite(v) ? QString::number(v, 'f', 1) + QLatin1Char('%')
                                               : QStringLiteral("—"));
            line.hoverTexts.push_back(first + QStringLiteral("<br>") + qs(texts[1]));
        }
        series.push_back(std::move(line));
    }
    m_trendChart->setMessage({});
    m_trendChart->setSeries(std::move(series));
    m_trendCsv->setEnabled(true);
    // Replacing the series may drop the vertical lines, so the instant marker is re-added
    // afterwards.
    updateInstantLine();
}

void HarmonicsView::updateInstantLine() {
    // Without a recording there is no instant to mark, so the marker is removed.
    if (!m_recording) {
        m_trendChart->setVerticalLines({});
        return;
    }
    // The marker takes the chart's current foreground colour, so it follows the theme.
    const QColor fg = m_trendChart->plotColors().foreground;
    m_trendChart->setVerticalLines(
        {charts::VerticalLine{toDisplaySeconds(instant()), {fg, 1.2, charts::LineDash::Dash}, {}}});
}

void HarmonicsView::updateTimeline() {
    m_timeline->setRange(m_bounds.first, m_bounds.second);
    m_timeline->setTimeReference(m_reference);
    // The comparison skips a redundant update when the instant came from the timeline itself
    // through setInstant.
    if (m_timeline->time() != instant())
        m_timeline->setTime(instant());
    // In A/B cursor mode the timeline also carries the A and B cursors.
    m_timeline->setMarkers(
        cursorMarkers(m_dual, m_cursorA, m_cursorB,
                      [this](const viewer::ViewEdit& e) { emit editRequested(e); }));
}

void HarmonicsView::fillChannelBox() {
    // Signals are blocked while the box is cleared and refilled, so the transient index changes
    // reach no listener.
    m_channel->blockSignals(true);
    m_channel->clear();
    if (m_recording) {
        for (size_t i = 0; i < m_recording->analogChannels.size(); ++i) {
            const int index = static_cast<int>(i);
            const auto rename = m_renames.find(index);
            // An empty rename counts as no rename; the recording's own channel name is shown
            // instead.
            const std::string& name = rename != m_renames.end() && !rename->second.empty()
                                          ? rename->second
                                          : m_recording->analogChannels[i].name;
            m_channel->addItem(qs(name), index);
        }
    }
    // When m_selected is -1 or missing, findData returns -1 and the box shows no current item.
    m_channel->setCurrentIndex(m_channel->findData(m_selected));
    m_channel->blockSignals(false);
}

double HarmonicsView::toDisplaySeconds(double ms) const {
    // For example, 1250 ms with a reference of 1000 ms gives 0.25 s; with no reference it gives
    // 1.25 s.
    return (ms - m_reference.value_or(0)) / 1000;
}

void HarmonicsView::exportChartPng() {
    if (!m_recording || !services().saveBytes)
        return;
    // The export captures whichever chart is visible, and the file name's kind follows the same
    // mode.
    QWidget* chart = m_trendMode ? static_cast<QWidget*>(m_trendChart) : m_spectrum;
    const QByteArray png = charts::capturePng(chart);
    // An empty capture is reported and nothing is saved.
    if (png.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The chart could not be captured."));
        return;
    }
    services().saveBytes(
        qs(viewer::analysisExportName(m_recording->metadata.stationName,
                                      m_trendMode ? "harmonic_trend" : "harmonic_spectrum", "png")),
        png, tr("PNG image"));
}

void HarmonicsView::exportTrendCsv() {
    const auto* result = selectedResult();
    // The export needs both trend points and a selected result, because the CSV header takes the
    // channel's display name and unit.
    if (!m_recording || !services().saveBytes || m_trend.empty() || !result)
        return;
    const std::string csv =
        viewer::harmonicTrendCsv(m_trend, result->displayName, result->unit, m_reference);
    services().saveBytes(
        qs(viewer::analysisExportName(m_recording->metadata.stationName, "harmonic_trend", "csv")),
        QByteArray::fromStdString(csv), tr("CSV file"));
}

void HarmonicsView::exportDetailCsv() {
    const auto* result = selectedResult();
    if (!m_recording || !services().saveBytes || !result)
        return;
    // The detail CSV is stamped with the current instant, relative to the time reference.
    const std::string csv = viewer::harmonicDetailCsv(*result, instant(), m_reference);
    services().saveBytes(
        qs(viewer::analysisExportName(m_recording->metadata.stationName, "harmonic_detail", "csv")),
        QByteArray::fromStdString(csv), tr("CSV file"));
}

void HarmonicsView::exportOverviewCsv() {
    if (!m_recording || !services().saveBytes || m_results.empty())
        return;
    // The overview covers every channel result held now, stamped with the same instant as the
    // tables on screen.
    const std::string csv = viewer::channelOverviewCsv(m_results, instant(), m_reference);
    services().saveBytes(qs(viewer::analysisExportName(m_recording->metadata.stationName,
                                                       "channel_overview", "csv")),
                         QByteArray::fromStdString(csv), tr("CSV file"));
}

}  // namespace velmor::ui
