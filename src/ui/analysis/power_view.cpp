/*
 * Shows power analysis for the recording's voltage/current channel pairs: metric curves over time
 * in an XY chart, a table of P, Q, S, power factor and angle at the tab's instant, and a footer
 * with cursor times and deltas from cursor A to a later point. update() caches the page's context,
 * restores the saved power configuration only when a new recording arrives, and then refreshes
 * every part. Edits to mode, pairs, metrics or scope recompute the active pairs, start a curve job
 * when needed and report the configuration back through editRequested. Cursors A and B are never
 * set here: placement requests go out as view-state edits and the new positions return with the
 * next update, while the instant and the armed slot stay local. The curves come from one job on
 * m_curveWork; table and footer values are computed for single instants by snapshotAt.
 */
#include "ui/analysis/power_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/analysis/phasor.h"
#include "core/viewer/export_text.h"
#include "core/viewer/harmonics_view.h"
#include "ui/analysis/analysis_widgets.h"
#include "ui/charts/chart_colors.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/table_batch.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
using analysis::WorkingPowerConfig;

namespace {

// Role under which addItem stores its user data; the phase-to-ground combos read their channel
// indices back through it.
constexpr int COMBO_INDEX_ROLE = Qt::UserRole;

// Bold label used for the section titles in the header, settings panel and pairing editors.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// An empty colour yields an empty style sheet, so a reused label (such as a footer delta part)
// loses any colour set by an earlier refresh.
QString colorStyle(const std::string& color) {
    return color.empty() ? QString() : QStringLiteral("color: %1;").arg(qs(color));
}

}  // namespace

// Lays out a main column (header, timeline, chart or empty state, table, footer) beside the
// settings frame on the right. Ends by running the refresh methods once with whatever inputs the
// members start with, before any update has arrived.
PowerAnalysisPanel::PowerAnalysisPanel(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    setObjectName(QStringLiteral("powerView"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    auto* main = new QVBoxLayout;
    main->setSpacing(8);
    outer->addLayout(main, 1);

    // Header: title, mode badge, metric toggles, scopes, exports, gear.
    auto* header = new QHBoxLayout;
    auto* title = heading(QString::fromUtf8(vv::POWER_TITLE), this);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.2);
    title->setFont(big);
    header->addWidget(title);
    m_badge = new QLabel(this);
    m_badge->setAccessibleDescription(tr("Voltage mode"));
    header->addWidget(m_badge);
    header->addSpacing(12);
    // One checkable button per metric, stored at index size_t(metric), so metric values must be
    // usable as indices into m_metricButtons. A click only redraws the cached curves and does not
    // recompute them.
    for (const vv::PowerMetric metric : vv::POWER_METRICS) {
        auto* b = new QToolButton(this);
        const QString name = qs(vv::metricName(metric));
        b->setText(name);
        b->setCheckable(true);
        b->setAccessibleName(name);
        b->setToolTip(tr("Show or hide the %1 curve").arg(name));
        charts::setNotExported(b);
        connect(b, &QToolButton::clicked, this, [this, metric] {
            m_visible = vv::toggleMetric(m_visible, metric);
            refreshHeader();
            showCurves();
            reportConfig();
        });
        m_metricButtons[size_t(metric)] = b;
        header->addWidget(b);
    }
    header->addSpacing(12);
    // Host for the scope buttons; refreshHeader adds and replaces them whenever the offered scopes
    // change.
    m_scopeBox = new QWidget(this);
    m_scopeBox->setAccessibleName(tr("Scope"));
    auto* scopeRow = new QHBoxLayout(m_scopeBox);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    scopeRow->setSpacing(2);
    header->addWidget(m_scopeBox);
    header->addStretch(1);
    m_png = new QPushButton(tr("PNG"), this);
    m_png->setToolTip(tr("Export chart as PNG"));
    m_png->setAccessibleName(tr("Export chart as PNG"));
    m_csv = new QPushButton(tr("CSV"), this);
    m_csv->setToolTip(tr("Export table as CSV"));
    m_csv->setAccessibleName(tr("Export table as CSV"));
    m_gear = new QToolButton(this);
    m_gear->setText(QStringLiteral("⚙"));
    m_gear->setToolTip(tr("Settings"));
    m_gear->setAccessibleName(tr("Settings"));
    m_gear->setCheckable(true);
    for (QWidget* w : {static_cast<QWidget*>(m_png), static_cast<QWidget*>(m_csv),
                       static_cast<QWidget*>(m_gear)}) {
        charts::setNotExported(w);
        header->addWidget(w);
    }
    main->addLayout(header);

    m_timeline = new PlaybackTimeline(this);
    main->addWidget(m_timeline);

    // The chart, or the empty state without pairs.
    m_chart = new charts::XYChart(this);
    m_chart->setAccessibleName(tr("Power curves"));
    m_chart->setXAxis({QString::fromUtf8(vv::POWER_X_TITLE)});
    m_chart->setYAxis({QString::fromUtf8(vv::POWER_Y_TITLE), std::nullopt, true,
                       [](double v) { return qs(vv::formatSiTick(v)); }});
    m_chart->setLegendAlignment(Qt::AlignRight);
    m_chart->setMinimumHeight(320);
    main->addWidget(m_chart, 1);
    // Shown instead of the chart and table when there is no recording or no active pair (see
    // showCurves).
    m_empty = new QWidget(this);
    m_empty->setMinimumHeight(200);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    auto* emptyTitle = heading(QString::fromUtf8(vv::NO_POWER_PAIRS), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyHint = new QLabel(QString::fromUtf8(vv::NO_POWER_PAIRS_HINT), m_empty);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyHint->setWordWrap(true);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    main->addWidget(m_empty, 1);

    // The table at the instant.
    m_table = new QTableWidget(0, 6, this);
    m_table->setAccessibleName(tr("Power at the cursor"));
    QStringList headers{QString()};
    for (const auto& c : vv::POWER_TABLE_COLUMNS)
        headers << qs(c);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->setMinimumHeight(150);
    main->addWidget(m_table);

    // Footer: times, then the delta.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(0);
    m_footerTimes = new QLabel(this);
    footer->addWidget(m_footerTimes);
    footer->addSpacing(16);
    m_deltaLabel = new QLabel(this);
    footer->addWidget(m_deltaLabel);
    // A fixed set of labels; refreshFooter fills one per footer delta and clears and hides the
    // rest, so at most m_deltaParts.size() deltas are shown.
    for (auto& part : m_deltaParts) {
        part = new QLabel(this);
        footer->addWidget(part);
    }
    footer->addStretch(1);
    main->addLayout(footer);

    // Settings panel.
    m_settings = new QFrame(this);
    m_settings->setFrameShape(QFrame::StyledPanel);
    m_settings->setFixedWidth(vv::POWER_SETTINGS_WIDTH);
    m_settings->setAccessibleName(tr("Settings"));
    charts::setNotExported(m_settings);
    auto* side = new QVBoxLayout(m_settings);
    auto* sideTitle = new QHBoxLayout;
    sideTitle->addWidget(heading(tr("Settings"), m_settings));
    sideTitle->addStretch(1);
    auto* close = new QToolButton(m_settings);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(tr("Close settings"));
    close->setAccessibleName(tr("Close settings"));
    sideTitle->addWidget(close);
    side->addLayout(sideTitle);

    side->addWidget(heading(tr("Cursors"), m_settings));
    auto* cursorRow = new QHBoxLayout;
    m_buttonA = new QPushButton(m_settings);
    m_buttonB = new QPushButton(m_settings);
    for (QPushButton* b : {m_buttonA, m_buttonB}) {
        b->setMinimumHeight(44);
        cursorRow->addWidget(b);
    }
    side->addLayout(cursorRow);
    auto* note = new QLabel(QString::fromUtf8(vv::POWER_CURSOR_NOTE), m_settings);
    note->setWordWrap(true);
    side->addWidget(note);

    side->addSpacing(8);
    side->addWidget(heading(tr("Voltage Mode"), m_settings));
    auto* modeRow = new QHBoxLayout;
    m_lnMode = new QPushButton(tr("Phase-Ground"), m_settings);
    m_llMode = new QPushButton(tr("Line-Line"), m_settings);
    // The group keeps the two mode buttons mutually exclusive; refreshHeader still sets their
    // checked state from m_working.mode on every refresh.
    auto* modes = new QButtonGroup(this);
    for (QPushButton* b : {m_lnMode, m_llMode}) {
        b->setCheckable(true);
        modes->addButton(b);
        modeRow->addWidget(b);
    }
    side->addLayout(modeRow);

    side->addSpacing(8);
    auto* pairingTitle = new QHBoxLayout;
    pairingTitle->addWidget(heading(tr("Channel Pairing"), m_settings));
    pairingTitle->addStretch(1);
    m_pairCount = new QLabel(m_settings);
    pairingTitle->addWidget(m_pairCount);
    side->addLayout(pairingTitle);
    m_pairingHost = new QVBoxLayout;
    side->addLayout(m_pairingHost);
    side->addStretch(1);
    outer->addWidget(m_settings);
    // The settings panel starts open, with the gear shown checked to match.
    m_gear->setChecked(true);
    setMinimumHeight(720);

    connect(m_gear, &QToolButton::clicked, this, [this](bool on) { setSettingsOpen(on); });
    connect(close, &QToolButton::clicked, this, [this] { setSettingsOpen(false); });
    connect(m_buttonA, &QPushButton::clicked, this, [this] { onCursorButton(vv::CursorSlot::A); });
    connect(m_buttonB, &QPushButton::clicked, this, [this] { onCursorButton(vv::CursorSlot::B); });
    // Each mode button rewrites the working configuration through setPowerMode, and applyWorking
    // recomputes the pairs and rebuilds the pairing editor for the new mode.
    connect(m_lnMode, &QPushButton::clicked, this,
            [this] { applyWorking(vv::setPowerMode(m_working, "phase-to-ground")); });
    connect(m_llMode, &QPushButton::clicked, this,
            [this] { applyWorking(vv::setPowerMode(m_working, "line-to-line")); });
    // Timeline requests move only this tab's instant; setInstant emits no edit, so the page's main
    // cursor stays where it is.
    connect(m_timeline, &PlaybackTimeline::timeRequested, this, &PowerAnalysisPanel::setInstant);
    // The chart's y coordinate is ignored; onChartClicked acts only while a cursor slot is armed.
    connect(m_chart, &charts::ChartBase::plotClicked, this,
            [this](double x, double) { onChartClicked(x); });
    connect(m_png, &QPushButton::clicked, this, &PowerAnalysisPanel::exportChartPng);
    connect(m_csv, &QPushButton::clicked, this, &PowerAnalysisPanel::exportTableCsv);

    rebuildPairing();
    refreshHeader();
    refreshCursorControls();
    refreshTable();
    refreshFooter();
}

QToolButton* PowerAnalysisPanel::metricButton(vv::PowerMetric metric) const {
    return m_metricButtons[size_t(metric)];
}

QPushButton* PowerAnalysisPanel::cursorButton(vv::CursorSlot slot) const {
    return slot == vv::CursorSlot::A ? m_buttonA : m_buttonB;
}

// Uses isHidden, which reflects the panel's own visibility flag, so the answer holds even while
// the tab itself is not on screen.
bool PowerAnalysisPanel::settingsOpen() const {
    return !m_settings->isHidden();
}

void PowerAnalysisPanel::setSettingsOpen(bool open) {
    m_settings->setVisible(open);
    m_gear->setChecked(open);
}

// A new recording is detected either from the change flag or from a different recording pointer.
// It clears the instant, cursor, armed slot and cached curves, and cancels any curve job still
// running for the old data.
void PowerAnalysisPanel::update(const TabContext& context, vv::ViewChanges changes) {
    bool newRecording = false;
    if (changes & vv::RECORDING_CHANGE || context.recording != m_recording) {
        newRecording = true;
        m_recording = context.recording;
        m_monotonic =
            m_recording && analysis::timestampsNeverDecrease(m_recording->samples.timestamps);
        m_instant.reset();
        m_cursor.reset();
        m_armed.reset();
        m_curves.clear();
        m_curveWork.cancel();
    }
    m_frequency = context.nominalFrequency;
    m_bounds = context.timeBounds;
    // Compared before m_dark is overwritten, so the theme change can trigger a redraw further
    // down.
    const bool themeChanged = m_dark != context.dark();
    m_dark = context.dark();
    m_chart->setDark(m_dark);
    bool factorsChanged = false;
    // Factors are taken only when the context supplies them, and only a real difference counts,
    // because a change forces a full curve recomputation.
    if (context.factors && *context.factors != m_factors) {
        m_factors = *context.factors;
        factorsChanged = true;
    }
    std::optional<analysis::PowerConfig> saved;
    bool referenceChanged = false;
    if (context.state) {
        const vv::ViewState& state = *context.state;
        // Any change of the main cursor resets the tab's instant to it; otherwise the instant
        // keeps whatever the timeline last set. On a new recording the instant follows the cursor
        // even if it is empty, and instant() then falls back to the first time bound.
        if (state.cursorTime != m_cursor || newRecording) {
            m_cursor = state.cursorTime;
            m_instant = state.cursorTime;
        }
        m_cursorA = state.cursorA;
        m_cursorB = state.cursorB;
        referenceChanged = state.timeReferenceMs != m_reference;
        m_reference = state.timeReferenceMs;
        m_renames = state.channelRenames;
        m_colorScheme = state.colorScheme;
        // The saved configuration is used only on a new recording, so the edit that reportConfig
        // emits does not reset the working configuration when it returns through a later update.
        saved = state.powerConfig;
    }
    // A new recording restores metrics, scope and pairing from the saved configuration, or falls
    // back to defaults with the three-phase scope. The active pairs are then derived from the
    // working configuration and the recording's analog channels.
    if (newRecording) {
        m_visible = saved ? saved->visibleMetrics : analysis::VisibleMetrics{};
        m_scope = saved ? saved->scope : std::string(analysis::THREE_PHASE_SCOPE);
        m_working = m_recording ? analysis::resolvePowerConfig(saved, m_recording->analogChannels)
                                : WorkingPowerConfig{};
        m_pairs = m_recording ? analysis::activePowerPairs(m_working, m_recording->analogChannels)
                              : std::vector<analysis::VIPair>{};
        rebuildPairing();
        requestCurves();
    } else {
        // A channel change only rebuilds the pairing editor (for example to show renamed labels);
        // the active pairs are not recomputed here.
        if (changes & vv::CHANNELS_CHANGE)
            rebuildPairing();
        // New scale factors change the curve values, so the curves are recomputed. A new time
        // reference only shifts x and a new theme only recolours, so the cached curves are
        // redrawn.
        if (factorsChanged)
            requestCurves();
        else if (referenceChanged || themeChanged)
            showCurves();  // x shifts with the time reference; colours with the theme
    }
    // Table and footer are always recomputed because snapshotAt depends on the instant, the
    // cursors and the factors read above.
    refreshHeader();
    refreshCursorControls();
    refreshTable();
    refreshFooter();
    refreshLines();
}

// Without an instant the first time bound is used: with bounds {-20, 180} and no instant set, the
// result is -20.
double PowerAnalysisPanel::instant() const {
    return m_instant ? *m_instant : m_bounds.first;
}

// Moves only the tab's instant. The curves stay as they are; the timeline position, table, footer
// deltas and vertical lines follow the new time.
void PowerAnalysisPanel::setInstant(double timeMs) {
    m_instant = timeMs;
    refreshCursorControls();
    refreshTable();
    refreshFooter();
    refreshLines();
}

// Central path for every pairing, mode or channel edit. rebuildPairing only schedules deletion of
// the old editor with deleteLater, so the combo or button whose signal led here still exists when
// this returns. The table is refilled synchronously through snapshotAt while the curves compute on
// m_curveWork.
void PowerAnalysisPanel::applyWorking(WorkingPowerConfig working) {
    m_working = std::move(working);
    m_pairs = m_recording ? analysis::activePowerPairs(m_working, m_recording->analogChannels)
                          : std::vector<analysis::VIPair>{};
    rebuildPairing();
    refreshHeader();
    requestCurves();
    refreshTable();
    refreshFooter();
    reportConfig();
}

// Does nothing without a recording. Otherwise it packs the working pairs, the visible metrics and
// the scope into one PowerConfig and hands the page an edit that stores it in the view state.
void PowerAnalysisPanel::reportConfig() {
    if (!m_recording)
        return;
    const analysis::PowerConfig config = analysis::makePowerConfig(m_working, m_visible, m_scope);
    emit editRequested([config](vv::ViewState& s) { return vv::setPowerConfig(s, config); });
}

// Computes one instant on the calling thread. An empty snapshot is returned when there is no
// recording or no pair, which keeps table and footer empty without further checks.
analysis::PowerSnapshot PowerAnalysisPanel::snapshotAt(double timeMs) const {
    if (!m_recording || m_pairs.empty())
        return {};
    const analysis::PowerInputs in{*m_recording, m_factors, m_frequency, m_monotonic};
    return analysis::computePowerAt(in, m_working, m_pairs, timeMs);
}

// The cached curves are cleared first, so showCurves can never draw curves from the previous
// configuration. With nothing to compute, any running job is cancelled and the empty or no-samples
// state is shown at once.
void PowerAnalysisPanel::requestCurves() {
    m_curves.clear();
    if (!m_recording || m_pairs.empty() || m_recording->samples.timestamps.empty()) {
        m_curveWork.cancel();
        showCurves();
        return;
    }
    m_chart->setSeries({});
    m_chart->setMessage(QString::fromUtf8(vv::COMPUTING_POWER));
    // The job captures copies of every input, and the recording through its shared pointer, so
    // later updates that change the members do not affect a computation already under way. Both
    // the success and the failure callbacks emit curvesReady, so anything waiting is signalled
    // either way.
    m_curveWork.run(
        this,
        [recording = m_recording, factors = m_factors, working = m_working, pairs = m_pairs,
         frequency = m_frequency, monotonic = m_monotonic] {
            const analysis::PowerInputs in{*recording, factors, frequency, monotonic};
            return analysis::computePowerCurves(in, working, pairs);
        },
        [this](std::vector<analysis::PowerSnapshot> curves) {
            m_curves = std::move(curves);
            showCurves();
            emit curvesReady();
        },
        [this](const QString& message) {
            m_chart->setMessage(QString::fromUtf8(vv::NO_POWER_SAMPLES));
            if (services().errorToast)
                services().errorToast(tr("Power analysis failed"), message);
            emit curvesReady();
        });
    // While the job runs, showCurves only sets visibility, button enablement and the right axis,
    // and leaves the computing message in place.
    showCurves();  // the chart (with its computing message) or the empty state
}

// The chart and table are shown only when there is a recording with at least one pair; otherwise
// the empty state is shown. PNG export also needs curves, while CSV export only needs pairs
// because it uses the instant snapshot.
void PowerAnalysisPanel::showCurves() {
    const bool havePairs = m_recording && !m_pairs.empty();
    m_chart->setVisible(havePairs);
    m_empty->setVisible(!havePairs);
    m_table->setVisible(havePairs);
    m_png->setEnabled(havePairs && !m_curves.empty());
    m_csv->setEnabled(havePairs);
    // The right axis exists only while the power-factor metric is visible, fixed from 0 to
    // POWER_PF_AXIS_MAX.
    m_chart->setRightAxis(m_visible.PF ? std::optional<charts::AxisSetup>(charts::AxisSetup{
                                             QString::fromUtf8(vv::POWER_PF_TITLE),
                                             std::pair{0.0, vv::POWER_PF_AXIS_MAX}})
                                       : std::nullopt);
    if (!havePairs) {
        m_chart->setSeries({});
        m_chart->setMessage({});
        return;
    }
    if (m_curveWork.isRunning())
        return;  // the computing message stays until the curves arrive
    // Reached after a finished job returned no curves, after a failure, or when the timestamps
    // were empty, and shows the no-samples message.
    if (m_curves.empty()) {
        m_chart->setSeries({});
        m_chart->setMessage(QString::fromUtf8(vv::NO_POWER_SAMPLES));
        return;
    }
    // powerLines picks the lines for the current scope and visible metrics, with x taken relative
    // to the time reference.
    const auto lines = vv::powerLines(m_curves, m_pairs, m_scope, m_visible, m_reference);
    std::vector<charts::XYSeries> series;
    series.reserve(lines.size());
    for (const auto& line : lines) {
        charts::XYSeries s;
        s.name = qs(line.name);
        s.x = line.x;
        s.y = line.y;
        s.line = {charts::cssColor(line.color), line.width};
        s.axis = line.rightAxis ? charts::YAxisSide::Right : charts::YAxisSide::Left;
        s.hoverTexts.reserve(line.hover.size());
        // Hover texts are escaped with toHtmlEscaped before they reach the chart, so characters
        // such as '<' or '&' in channel names arrive as literal text.
        for (const auto& h : line.hover)
            s.hoverTexts.push_back(qs(h).toHtmlEscaped());
        series.push_back(std::move(s));
    }
    m_chart->setMessage({});
    m_chart->setSeries(std::move(series));
    // Re-applies the cursor and instant lines on top of the new series.
    refreshLines();
}

// Chart x values are relative to the time reference, so absolute times have the reference
// subtracted: cursor A at 120 ms with reference 100 ms is drawn at x = 20. The instant line is
// always drawn while a recording is loaded; the cursor lines only for placed cursors.
void PowerAnalysisPanel::refreshLines() {
    std::vector<charts::VerticalLine> lines;
    if (m_recording) {
        const double ref = m_reference.value_or(0);
        if (m_cursorA)
            lines.push_back({*m_cursorA - ref, {charts::cssColor(vv::POWER_CURSOR_A_COLOR), 1.4}});
        if (m_cursorB)
            lines.push_back({*m_cursorB - ref, {charts::cssColor(vv::POWER_CURSOR_B_COLOR), 1.4}});
        lines.push_back({instant() - ref, {m_chart->plotColors().foreground, 1.2}});
    }
    m_chart->setVerticalLines(std::move(lines));
}

// Syncs the header and the mode buttons with m_working, m_visible and m_pairs; it may rebuild the
// scope buttons.
void PowerAnalysisPanel::refreshHeader() {
    const bool ll = m_working.mode == "line-to-line";
    m_badge->setText(qs(vv::powerModeBadge(m_working.mode)));
    // A style sheet set again re-polishes the badge: only on a change.
    const QString badgeStyle =
        ll ? QStringLiteral(
                 "QLabel { background: %1; color: white; border-radius: 4px; "
                 "padding: 1px 6px; }")
                 .arg(QString::fromUtf8(vv::POWER_BADGE_LL_COLOR))
           : QStringLiteral(
                 "QLabel { border: 1px solid palette(mid); border-radius: 4px; "
                 "padding: 1px 6px; }");
    if (m_badge->styleSheet() != badgeStyle)
        m_badge->setStyleSheet(badgeStyle);
    for (const vv::PowerMetric metric : vv::POWER_METRICS)
        m_metricButtons[size_t(metric)]->setChecked(vv::metricShown(m_visible, metric));
    m_lnMode->setChecked(!ll);
    m_llMode->setChecked(ll);
    m_pairCount->setText(qs(vv::pairCountText(m_working.mode, m_pairs.size(), m_working.llConfig)));

    // Scope buttons: rebuilt only when the offered scopes change.
    const std::vector<std::string> scopes = analysis::powerScopes(m_pairs);
    // The old buttons are hidden at once and deleted later, because one of them may be the button
    // whose click led here. m_shownScopes and m_scopeButtons stay the same length and
    // index-aligned, which the checking loop below relies on.
    if (scopes != m_shownScopes) {
        m_shownScopes = scopes;
        for (QToolButton* b : m_scopeButtons) {
            b->hide();
            b->deleteLater();
        }
        m_scopeButtons.clear();
        for (const std::string& scope : scopes) {
            auto* b = new QToolButton(m_scopeBox);
            b->setText(qs(scope));
            b->setCheckable(true);
            b->setAccessibleName(qs(scope));
            b->setToolTip(tr("Curves of %1").arg(qs(scope)));
            charts::setNotExported(b);
            // A scope click redraws from the cached curves; no recomputation is needed because the
            // scope only filters which lines are shown.
            connect(b, &QToolButton::clicked, this, [this, scope] {
                m_scope = scope;
                refreshHeader();
                showCurves();
                reportConfig();
            });
            m_scopeBox->layout()->addWidget(b);
            m_scopeButtons.push_back(b);
        }
    }
    // The scope actually applied for the current pairs, which can differ from m_scope (for example
    // a saved scope no longer offered), so the checked button matches what is drawn.
    const std::string shown = analysis::effectivePowerScope(m_scope, m_pairs);
    for (size_t i = 0; i < m_scopeButtons.size(); ++i)
        m_scopeButtons[i]->setChecked(m_shownScopes[i] == shown);
}

// Stores the snapshot in m_snapshot, which refreshFooter (when cursor B is unset) and the CSV
// export read, so this must run before refreshFooter. Without pairs the table is emptied.
void PowerAnalysisPanel::refreshTable() {
    m_snapshot = snapshotAt(instant());
    const auto rows = vv::powerTableRows(m_pairs, m_snapshot, m_colorScheme);
    m_table->setRowCount(m_pairs.empty() ? 0 : int(rows.size()));
    if (m_pairs.empty())
        return;
    const charts::TableEditBatch batch(m_table);
    // Items are created once per cell and reused. Text is written only when it differs, and the
    // TableEditBatch object is kept alive for the whole fill.
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& row = rows[size_t(r)];
        const QString cells[] = {qs(row.label), qs(row.P),  qs(row.Q),
                                 qs(row.S),     qs(row.pf), qs(row.phi)};
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = m_table->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled);
                item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                              : Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(r, c, item);
            }
            if (item->text() != cells[c])
                item->setText(cells[c]);
        }
        QTableWidgetItem* label = m_table->item(r, 0);
        label->setForeground(charts::cssColor(row.color));
        QFont bold = m_table->font();
        bold.setBold(true);
        label->setFont(bold);
        const std::string pfColor = vv::pfBandColor(row.pfBand, m_dark);
        QTableWidgetItem* pf = m_table->item(r, 4);
        // Clearing the foreground role returns the cell to the palette's default colour when the
        // power factor has no band colour.
        if (pfColor.empty())
            pf->setData(Qt::ForegroundRole, QVariant());
        else
            pf->setForeground(charts::cssColor(pfColor));
    }
    // The table is sized to show every row without scrolling, with a floor of 80: a 24 px header
    // and 3 rows of 30 px give 24 + 90 + 8 = 122.
    const int height = m_table->horizontalHeader()->height() +
                       m_table->rowCount() * m_table->verticalHeader()->defaultSectionSize() + 8;
    m_table->setFixedHeight(std::max(height, 80));
}

// Deltas are computed only when cursor A is placed and pairs exist. The later point is cursor B
// when placed, otherwise the current instant, taken from the m_snapshot that refreshTable just
// computed.
void PowerAnalysisPanel::refreshFooter() {
    vv::PowerFooterInputs in;
    in.panelTimeMs = instant();
    in.cursorA = m_cursorA;
    in.cursorB = m_cursorB;
    in.timeReferenceMs = m_reference;
    if (m_cursorA && !m_pairs.empty()) {
        in.totalAtA = snapshotAt(*m_cursorA).total;
        in.totalLater = m_cursorB ? snapshotAt(*m_cursorB).total : m_snapshot.total;
    }
    const vv::PowerFooter footer = vv::powerFooter(in);
    m_footerTimes->setText(m_recording ? qs(footer.times) : QString());
    m_deltaLabel->setText(qs(footer.deltaLabel));
    m_deltaLabel->setVisible(!footer.deltaLabel.empty());
    for (size_t i = 0; i < m_deltaParts.size(); ++i) {
        QLabel* part = m_deltaParts[i];
        if (i >= footer.deltas.size()) {
            part->clear();
            part->hide();
            continue;
        }
        part->setText(qs(footer.deltas[i].text));
        part->setStyleSheet(colorStyle(vv::deltaSignColor(footer.deltas[i].sign, m_dark)));
        part->show();
    }
}

// Each cursor button shows its name and, on a second line, its state or time. The armed slot gets
// a border in its cursor colour. The buttons are disabled without a recording.
void PowerAnalysisPanel::refreshCursorControls() {
    for (const vv::CursorSlot slot : {vv::CursorSlot::A, vv::CursorSlot::B}) {
        QPushButton* b = cursorButton(slot);
        const std::optional<double> placed = slot == vv::CursorSlot::A ? m_cursorA : m_cursorB;
        const bool armed = m_armed == slot;
        const QString name = tr("Cursor %1").arg(qs(vv::cursorSlotName(slot)));
        b->setText(name + QLatin1Char('\n') + qs(vv::cursorButtonText(armed, placed, m_reference)));
        b->setToolTip(qs(vv::cursorButtonTooltip(slot, armed, placed.has_value())));
        b->setAccessibleDescription(b->toolTip());
        const char* color =
            slot == vv::CursorSlot::A ? vv::POWER_CURSOR_A_COLOR : vv::POWER_CURSOR_B_COLOR;
        b->setStyleSheet(armed ? QStringLiteral("QPushButton { border: 2px solid %1; }")
                                     .arg(QString::fromUtf8(color))
                               : QString());
        b->setEnabled(m_recording != nullptr);
    }
    // The crosshair pointer signals that a chart click will place the armed cursor.
    const QCursor pointer = m_armed ? QCursor(Qt::CrossCursor) : QCursor(Qt::ArrowCursor);
    m_chart->setCursor(pointer);

    // The timeline is shown only for a recording whose time bounds span a positive duration. Its
    // time is set only when it differs from the instant.
    const bool spans = m_recording && m_bounds.second > m_bounds.first;
    m_timeline->setVisible(spans);
    if (!spans)
        return;
    m_timeline->setRange(m_bounds.first, m_bounds.second);
    m_timeline->setTimeReference(m_reference);
    if (m_timeline->time() != instant())
        m_timeline->setTime(instant());
    std::vector<PlaybackTimeline::Marker> markers;
    // Marker callbacks place the cursor through setCursor, so moving a marker on the timeline
    // edits the view state the same way a chart click does.
    if (m_cursorA)
        markers.push_back({*m_cursorA, QStringLiteral("A"),
                           QString::fromUtf8(vv::POWER_CURSOR_A_COLOR),
                           [this](double t) { setCursor(vv::CursorSlot::A, t); }});
    if (m_cursorB)
        markers.push_back({*m_cursorB, QStringLiteral("B"),
                           QString::fromUtf8(vv::POWER_CURSOR_B_COLOR),
                           [this](double t) { setCursor(vv::CursorSlot::B, t); }});
    m_timeline->setMarkers(std::move(markers));
}

// The cursor members are not changed here. The edit goes to the page, and the new position (or its
// removal when timeMs is empty) arrives through the next update.
void PowerAnalysisPanel::setCursor(vv::CursorSlot slot, std::optional<double> timeMs) {
    if (slot == vv::CursorSlot::A)
        emit editRequested([timeMs](vv::ViewState& s) { return vv::setCursorA(s, timeMs); });
    else
        emit editRequested([timeMs](vv::ViewState& s) { return vv::setCursorB(s, timeMs); });
}

// cursorButtonPress chooses the action from whether this slot is armed and whether its cursor is
// placed. The controls are refreshed right away because the armed slot is local, while a removal
// shows only after the page's update.
void PowerAnalysisPanel::onCursorButton(vv::CursorSlot slot) {
    const bool placed = (slot == vv::CursorSlot::A ? m_cursorA : m_cursorB).has_value();
    switch (vv::cursorButtonPress(m_armed == slot, placed)) {
        case vv::CursorPress::Remove:
            if (m_armed == slot)
                m_armed.reset();
            setCursor(slot, std::nullopt);
            break;
        case vv::CursorPress::Disarm:
            m_armed.reset();
            break;
        case vv::CursorPress::Arm:
            m_armed = slot;
            break;
    }
    refreshCursorControls();
}

// Chart x is relative to the time reference, so it is shifted back: a click at x = 15 with
// reference 100 ms places the cursor at 115 ms. The slot stays armed, so further clicks move the
// same cursor.
void PowerAnalysisPanel::onChartClicked(double x) {
    if (!m_armed || !m_recording)
        return;
    setCursor(*m_armed, x + m_reference.value_or(0));
}

// The whole editor is replaced on every call, so the per-pair lambdas always hold indices that
// match the current m_working. m_addPair is cleared first because only the phase-to-ground editor
// may create it again. Without a recording the editor stays empty.
void PowerAnalysisPanel::rebuildPairing() {
    if (m_pairing) {
        m_pairing->hide();
        m_pairing->deleteLater();
    }
    m_addPair = nullptr;
    m_pairing = new QWidget(m_settings);
    m_pairing->setAccessibleName(tr("Channel Pairing"));
    auto* layout = new QVBoxLayout(m_pairing);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_recording) {
        if (m_working.mode == "line-to-line")
            buildLineToLine(layout);
        else
            buildPhaseToGround(layout);
    }
    m_pairingHost->addWidget(m_pairing);
    m_pairCount->setText(qs(vv::pairCountText(m_working.mode, m_pairs.size(), m_working.llConfig)));
}

void PowerAnalysisPanel::buildPhaseToGround(QVBoxLayout* layout) {
    const auto& channels = m_recording->analogChannels;
    const auto voltages = vv::powerChannelChoices(channels, m_renames, true);
    const auto currents = vv::powerChannelChoices(channels, m_renames, false);
    // Each item carries the channel index. A saved channel with a valid index that is not among
    // the offered choices is inserted at the top, labelled with its rename or name plus unit: "VA"
    // in "kV" becomes "VA (kV)". An index below zero that matches no item leaves the combo with no
    // selection.
    const auto fillCombo = [this](QComboBox* box,
                                  const std::vector<vv::PowerChannelChoice>& choices,
                                  const analysis::PowerChannel& current) {
        for (const auto& c : choices)
            box->addItem(qs(c.label), c.index);
        int at = box->findData(current.index);
        if (at < 0 && current.index >= 0) {
            // A saved channel of no recognised kind is still offered.
            const auto rename = m_renames.find(current.index);
            const std::string shown = rename != m_renames.end() && !rename->second.empty()
                                          ? rename->second
                                          : current.name;
            box->insertItem(0, qs(shown + " (" + current.unit + ")"), current.index);
            at = 0;
        }
        box->setCurrentIndex(at);
    };
    for (size_t i = 0; i < m_working.lnPairs.size(); ++i) {
        const auto& pair = m_working.lnPairs[i];
        auto* frame = new QFrame(m_pairing);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* grid = new QGridLayout(frame);
        grid->setContentsMargins(6, 4, 6, 4);
        const QString phase = tr("Phase %1").arg(qs(pair.phase));
        auto* phaseLabel = new QLabel(phase, frame);
        phaseLabel->setStyleSheet(colorStyle(vv::harmonicPhaseColor(pair.phase, m_colorScheme)) +
                                  QStringLiteral(" font-weight: bold;"));
        grid->addWidget(phaseLabel, 0, 0, 1, 2);
        auto* remove = new QToolButton(frame);
        remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
        remove->setToolTip(tr("Remove pair"));
        remove->setAccessibleName(tr("Remove pair"));
        remove->setAccessibleDescription(phase);
        grid->addWidget(remove, 0, 2, Qt::AlignRight);
        auto* vBox = new QComboBox(frame);
        vBox->setAccessibleName(phase + QStringLiteral(" V"));
        fillCombo(vBox, voltages, pair.voltage);
        auto* iBox = new QComboBox(frame);
        iBox->setAccessibleName(phase + QStringLiteral(" I"));
        fillCombo(iBox, currents, pair.current);
        auto* vLabel = new QLabel(QStringLiteral("V"), frame);
        vLabel->setBuddy(vBox);
        auto* iLabel = new QLabel(QStringLiteral("I"), frame);
        iLabel->setBuddy(iBox);
        grid->addWidget(vLabel, 1, 0);
        grid->addWidget(vBox, 1, 1, 1, 2);
        grid->addWidget(iLabel, 2, 0);
        grid->addWidget(iBox, 2, 1, 1, 2);
        grid->setColumnStretch(1, 1);
        layout->addWidget(frame);
        connect(remove, &QToolButton::clicked, this,
                [this, i] { applyWorking(vv::removePair(m_working, i)); });
        connect(vBox, &QComboBox::activated, this, [this, i, vBox](int at) {
            applyWorking(vv::setPairVoltage(m_working, i, m_recording->analogChannels,
                                            vBox->itemData(at, COMBO_INDEX_ROLE).toInt()));
        });
        connect(iBox, &QComboBox::activated, this, [this, i, iBox](int at) {
            applyWorking(vv::setPairCurrent(m_working, i, m_recording->analogChannels,
                                            iBox->itemData(at, COMBO_INDEX_ROLE).toInt()));
        });
    }
    if (m_working.lnPairs.empty())
        layout->addWidget(new QLabel(QString::fromUtf8(vv::NO_PAIRS_CONFIGURED), m_pairing));
    // Pairs can be added only when the recording offers at least one voltage and one current
    // channel.
    if (!voltages.empty() && !currents.empty()) {
        m_addPair = new QPushButton(tr("Add pair"), m_pairing);
        connect(m_addPair, &QPushButton::clicked, this,
                [this] { applyWorking(vv::addPair(m_working, m_recording->analogChannels)); });
        layout->addWidget(m_addPair);
    }
}

// Six fixed slots: 0 to 2 are the line-to-line voltages and 3 to 5 the phase currents, with fields
// and NAMES indexed in parallel. Unlike the phase-to-ground editor, items carry channel names
// rather than indices.
void PowerAnalysisPanel::buildLineToLine(QVBoxLayout* layout) {
    const auto& channels = m_recording->analogChannels;
    const auto voltages = vv::powerChannelChoices(channels, m_renames, true);
    const auto currents = vv::powerChannelChoices(channels, m_renames, false);
    const analysis::LLConfig& ll = m_working.llConfig;
    const std::optional<std::string>* fields[6] = {&ll.vAB, &ll.vBC, &ll.vCA,
                                                   &ll.iA,  &ll.iB,  &ll.iC};
    static const char* NAMES[6] = {"V_AB", "V_BC", "V_CA", "I_A", "I_B", "I_C"};
    auto* grid = new QGridLayout;
    int row = 0;
    for (int slot = 0; slot < 6; ++slot) {
        // A section heading is inserted before the first voltage slot and before the first current
        // slot.
        if (slot == 0 || slot == 3) {
            grid->addWidget(
                heading(slot == 0 ? tr("Line-to-Line Voltages") : tr("Phase Currents"), m_pairing),
                row++, 0, 1, 2);
        }
        const bool voltage = slot < 3;
        auto* box = new QComboBox(m_pairing);
        box->setAccessibleName(QString::fromLatin1(NAMES[slot]));
        // The first item carries an empty name, and choosing it clears the slot to nullopt in the
        // activated handler below.
        box->addItem(qs(voltage ? vv::llEmptyChoice(ll, slot) : vv::SELECT_CHOICE), QString());
        for (const auto& c : voltage ? voltages : currents)
            box->addItem(qs(c.label), qs(c.name));
        const auto& chosen = *fields[slot];
        // An unset slot selects the empty first item. A saved name that matches no offered channel
        // is appended at the end so it stays visible and selected.
        int at = chosen ? box->findData(qs(*chosen)) : 0;
        if (at < 0) {
            box->addItem(qs(*chosen), qs(*chosen));
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
        auto* label = new QLabel(QString::fromLatin1(NAMES[slot]), m_pairing);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row++, 1);
        connect(box, &QComboBox::activated, this, [this, slot, box](int i) {
            const QString name = box->itemData(i).toString();
            applyWorking(vv::setLineToLineChannel(
                m_working, slot,
                name.isEmpty() ? std::nullopt : std::optional<std::string>(name.toStdString())));
        });
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto* note = new QLabel(QString::fromUtf8(vv::POWER_LL_NOTE), m_pairing);
    note->setWordWrap(true);
    layout->addWidget(note);
}

// Needs a recording, pairs and a saveBytes service. An empty capture is reported through
// errorToast when that service exists; the file name is built from the station name.
void PowerAnalysisPanel::exportChartPng() {
    if (!m_recording || !services().saveBytes || m_pairs.empty())
        return;
    const QByteArray png = charts::capturePng(m_chart);
    if (png.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The chart could not be captured."));
        return;
    }
    services().saveBytes(
        qs(vv::analysisExportName(m_recording->metadata.stationName, "power_chart", "png")), png,
        tr("PNG image"));
}

// Exports the table as last computed for the instant (m_snapshot), with times written relative to
// the time reference.
void PowerAnalysisPanel::exportTableCsv() {
    if (!m_recording || !services().saveBytes || m_pairs.empty())
        return;
    const std::string csv = vv::powerTableCsv(m_pairs, m_snapshot, m_reference);
    services().saveBytes(
        qs(vv::analysisExportName(m_recording->metadata.stationName, "power_table", "csv")),
        QByteArray::fromStdString(csv), tr("CSV file"));
}

}  // namespace velmor::ui
