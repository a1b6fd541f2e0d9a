/*
 * Shows the overcurrent protection analysis of the loaded recording as a Qt tab: a time-current
 * characteristic on log-log axes or an RMS trend, a four-row footer of stage results, a trip text,
 * a validation row and a fixed-width settings panel. update() takes the tab context, clears all
 * per-recording state when the recording changes, and calls requestCurrents(), whose job computes
 * the currents and thins the RMS series; its completion stores them, evaluates, schedules a panel
 * rebuild and refreshes. evaluate() derives the stage evaluation at the chosen instant and the
 * trip result, and the fill* methods draw these. Settings and cursor edits are not applied here
 * but emitted as editRequested closures, and they return through update().
 */
#include "ui/protection/overcurrent_view.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/viewer/decimation.h"
#include "core/viewer/export_text.h"
#include "core/viewer/overcurrent_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/charts/log_log_chart.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

constexpr const char* COMPUTING = "Computing currents…";
// Target point count handed to vv::lttb for each of the four RMS trend series.
constexpr size_t TREND_POINTS = 4000;

// Converts through QString::fromStdString, so the std::string is read as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Plain-text format keeps texts from recordings or formatters from being read as rich text; an
// empty style leaves the label's stylesheet untouched.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// QButtonGroup is exclusive by default, so checking one button unchecks its partner. The
// accessible name equals the visible text, which viewButton() also matches on.
QPushButton* toggleButton(const QString& text, QWidget* parent, QButtonGroup* group) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setAccessibleName(text);
    group->addButton(b);
    return b;
}

}  // namespace

// The RMS series thinned for drawing (the trend never needs more points
// than the screen has pixels).
static OvercurrentView::TrendLine thinned(const std::vector<double>& t,
                                          const std::vector<double>& v) {
    OvercurrentView::TrendLine s;
    // Mismatched lengths are cut to the common prefix: 10000 timestamps with 9998 values hand 9998
    // pairs to lttb.
    const size_t n = std::min(t.size(), v.size());
    vv::lttb(std::span(t.data(), n), std::span(v.data(), n), TREND_POINTS, s.x, s.y);
    return s;
}

OvercurrentView::OvercurrentView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    // The root row holds the main column with stretch 1 and, added later, the settings scroll
    // panel on the right.
    m_root = new QHBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_main = new QWidget(this);
    m_root->addWidget(m_main, 1);
    auto* main = new QVBoxLayout(m_main);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = label(tr(vv::OVERCURRENT_TITLE), m_main);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    header->addWidget(title);
    header->addSpacing(12);
    // Two independent exclusive groups: chart kind (TCC or RMS trend) and quantity (phase or earth
    // fault).
    auto* viewGroup = new QButtonGroup(this);
    m_tccButton = toggleButton(tr("TCC"), m_main, viewGroup);
    m_trendButton = toggleButton(tr("RMS Trend"), m_main, viewGroup);
    m_tccButton->setChecked(true);
    header->addWidget(m_tccButton);
    header->addWidget(m_trendButton);
    header->addSpacing(12);
    auto* groupGroup = new QButtonGroup(this);
    m_phaseButton = toggleButton(tr("Phase"), m_main, groupGroup);
    m_efButton = toggleButton(tr("EF"), m_main, groupGroup);
    m_phaseButton->setChecked(true);
    header->addWidget(m_phaseButton);
    header->addWidget(m_efButton);
    header->addStretch(1);
    auto* png = new QToolButton(m_main);
    png->setText(tr("PNG"));
    png->setToolTip(tr("Export chart as PNG"));
    png->setAccessibleName(tr("Export chart as PNG"));
    auto* csv = new QToolButton(m_main);
    csv->setText(tr("CSV"));
    csv->setToolTip(tr("Export table as CSV"));
    csv->setAccessibleName(tr("Export table as CSV"));
    charts::setNotExported(png);
    charts::setNotExported(csv);
    header->addWidget(png);
    header->addWidget(csv);
    m_settingsToggle = new QToolButton(m_main);
    m_settingsToggle->setText(QStringLiteral("⚙"));
    m_settingsToggle->setToolTip(tr("Settings"));
    m_settingsToggle->setAccessibleName(tr("Settings"));
    m_settingsToggle->setCheckable(true);
    header->addWidget(m_settingsToggle);
    main->addLayout(header);

    // Visibility and text of these two labels are set only by refresh().
    m_busy = label(tr(COMPUTING), m_main, QStringLiteral("color: #6b7b79;"));
    main->addWidget(m_busy);
    m_error = label({}, m_main, QStringLiteral("color: #ef4444;"));
    m_error->setWordWrap(true);
    main->addWidget(m_error);

    // Without current channels.
    m_empty = new QWidget(m_main);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addWidget(label(tr(vv::OVERCURRENT_TITLE), m_empty));
    auto* hint = label(tr(vv::OVERCURRENT_NO_CHANNELS_TEXT), m_empty);
    hint->setObjectName(QStringLiteral("emptyHint"));
    empty->addWidget(hint);
    empty->addWidget(label(tr(vv::OVERCURRENT_SELECT_MANUALLY_TEXT), m_empty,
                           QStringLiteral("color: #6b7b79;")));
    empty->addStretch(1);
    main->addWidget(m_empty);

    m_content = new QWidget(m_main);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    m_playback = new PlaybackTimeline(m_content);
    content->addWidget(m_playback);

    m_charts = new QStackedWidget(m_content);
    m_tcc = new charts::LogLogChart(m_charts);
    m_tcc->setAccessibleName(tr("Time-current characteristic"));
    m_tcc->setMinimumHeight(260);
    m_tcc->setYAxis({tr("Operating time (s)")});
    m_charts->addWidget(m_tcc);
    m_trend = new charts::XYChart(m_charts);
    m_trend->setAccessibleName(tr("RMS current trend"));
    m_trend->setXAxis({tr("Time (ms)")});
    m_trend->setYAxis({tr("Current (A)"), std::nullopt, true});
    m_charts->addWidget(m_trend);
    content->addWidget(m_charts, 1);

    // Footer: A, B, C, 3I₀; the trip text; the validation row.
    m_footer = new QFrame(m_content);
    m_footer->setObjectName(QStringLiteral("footer"));
    auto* grid = new QGridLayout(m_footer);
    grid->setContentsMargins(4, 4, 4, 4);
    const QString parts[] = {QStringLiteral("label"), QStringLiteral("current"),
                             QStringLiteral("stage"), QStringLiteral("multiple"),
                             QStringLiteral("time")};
    // Four result rows (A, B, C, then 3I₀) are packed two per grid row: row r goes to grid row r/2
    // at column offset (r%2)*6, so B sits at grid row 0, columns 6-10, and 3I₀ at grid row 1,
    // columns 6-10. Columns 5 and 11 take the spare width.
    for (int row = 0; row < 4; ++row) {
        std::map<QString, QLabel*> labels;
        for (int c = 0; c < 5; ++c) {
            auto* l = label({}, m_footer);
            l->setObjectName(parts[c]);
            grid->addWidget(l, row / 2, (row % 2) * 6 + c);
            labels[parts[c]] = l;
        }
        // Index order matters: fillFooter() writes phases into rows 0-2 and earth fault into row
        // 3.
        m_footerRows.push_back(labels);
    }
    grid->setColumnStretch(5, 1);
    grid->setColumnStretch(11, 1);
    content->addWidget(m_footer);
    m_trip = label({}, m_content);
    m_trip->setObjectName(QStringLiteral("tripText"));
    content->addWidget(m_trip);
    m_validation = new QFrame(m_content);
    m_validation->setObjectName(QStringLiteral("validationRow"));
    auto* vrow = new QHBoxLayout(m_validation);
    vrow->setContentsMargins(6, 3, 6, 3);
    // Each validation label is stored under its object name, which validationPart() and
    // fillFooter() look up.
    for (const QString part : {"verdict", "times", "operator", "error"}) {
        auto* l = label({}, m_validation);
        l->setObjectName(part);
        vrow->addWidget(l);
        m_validationParts[part] = l;
    }
    QFont vf = m_validationParts["verdict"]->font();
    vf.setBold(true);
    m_validationParts["verdict"]->setFont(vf);
    vrow->addStretch(1);
    content->addWidget(m_validation);
    main->addWidget(m_content, 1);

    // Settings panel (open initially).
    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("overcurrentSettings"));
    m_panel->setWidgetResizable(true);
    m_panel->setFixedWidth(PANEL_WIDTH);
    m_root->addWidget(m_panel);
    m_settingsToggle->setChecked(true);
    m_sectionOpen = {{"Current Channels", true},
                     {"Phase Stages", true},
                     {"Earth Fault Stages", false},
                     {"Trip Detection", true},
                     {"Fault Window", false}};

    // setSettingsOpen() sets the toggle back only when it differs, so the toggled signal does not
    // loop.
    connect(m_settingsToggle, &QToolButton::toggled, this, &OvercurrentView::setSettingsOpen);
    connect(m_tccButton, &QPushButton::clicked, this, [this] { showTrend(false); });
    connect(m_trendButton, &QPushButton::clicked, this, [this] { showTrend(true); });
    connect(m_phaseButton, &QPushButton::clicked, this, [this] { showEarthFault(false); });
    connect(m_efButton, &QPushButton::clicked, this, [this] { showEarthFault(true); });
    connect(png, &QToolButton::clicked, this, &OvercurrentView::exportChartPng);
    connect(csv, &QToolButton::clicked, this, &OvercurrentView::exportTableCsv);
    // Timeline requests change only this tab's evaluation time through setTabTime(); the shared
    // cursor stays put.
    connect(m_playback, &PlaybackTimeline::timeRequested, this,
            [this](double t) { setTabTime(t); });
    // A click on the trend moves the shared cursor through an edit of the ViewState; the y value
    // is ignored, and clicks without a recording do nothing.
    connect(m_trend, &charts::ChartBase::plotClicked, this, [this](double x, double) {
        if (!m_recording)
            return;
        emit editRequested([x](vv::ViewState& s) { return vv::setCursorTime(s, x); });
    });
    // The first panel build runs synchronously; later rebuilds go through schedulePanel().
    buildPanel();
    refresh();
}

// --- inputs ---------------------------------------------------------------------------------

void OvercurrentView::update(const TabContext& context, vv::ViewChanges changes) {
    // A different recording drops the cached currents, the request key, evaluation, failure text,
    // local fault markers and local time, so nothing from the previous recording is evaluated
    // against the new one.
    const bool newRecording = context.recording != m_recording;
    if (newRecording) {
        m_recording = context.recording;
        m_currents.reset();
        m_requested.reset();
        m_evaluation.reset();
        m_failure.clear();
        m_noChannels = false;
        m_localInception.reset();
        m_localClearance.reset();
        m_time.reset();
        m_overrideShown = false;
    }
    m_window = context.faultWindow;
    m_bounds = context.timeBounds;
    m_frequency = context.nominalFrequency;
    m_dark = context.dark();
    m_tcc->setDark(m_dark);
    m_trend->setDark(m_dark);
    // Starts true on a new recording so the panel is rebuilt even when the settings compare equal.
    bool settingsChanged = newRecording;
    if (context.state) {
        const auto& s = *context.state;
        m_globalOverride = s.globalFaultOverride.has_value();
        m_colorScheme = s.colorScheme;
        m_timeReference = s.timeReferenceMs;
        m_scaling = s.scalingConfig;
        if (!(s.overcurrentSettings == m_settings)) {
            m_settings = s.overcurrentSettings;
            settingsChanged = true;
        }
        // The cursor is adopted when it moved or the recording is new. A cleared cursor leaves
        // m_time as it was, so the last local time keeps being evaluated.
        if (s.cursorTime != m_cursor || newRecording) {
            m_cursor = s.cursorTime;
            if (m_cursor)
                m_time = m_cursor;
        }
    }
    m_playback->setTimeReference(m_timeReference);
    // Runs on every update; it returns early unless the channel override or scaling differ from
    // the last request.
    requestCurrents();
    // Only an exact pure cursor change takes this short path, which skips the panel, the busy and
    // empty states and the trend series rebuild; combined flags fall through to the full refresh.
    if (changes == vv::CURSOR_CHANGE) {
        // A cursor move re-evaluates the stages at the new instant only.
        evaluate();
        fillPlayback();
        fillFooter();
        if (trendShown())
            fillTrendCursor();
        else
            fillTcc();
        return;
    }
    // The panel is rebuilt only for settings or fault window changes, not for theme or cursor
    // changes.
    if (settingsChanged || (changes & vv::FAULT_WINDOW_CHANGE))
        schedulePanel();
    evaluate();
    refresh();
}

void OvercurrentView::requestCurrents() {
    if (!m_recording)
        return;
    // The request key is the channel override paired with the scaling config; equal keys skip the
    // work.
    auto wanted = std::pair{m_settings.channelOverride, m_scaling};
    if (m_requested && m_requested->first == wanted.first && m_requested->second == wanted.second)
        return;
    // The key is stored before the job finishes, so repeated updates while computing do not start
    // it again.
    m_requested = wanted;
    m_failure.clear();
    m_work.run(
        this,
        [recording = m_recording, wanted]() -> std::shared_ptr<const Currents> {
            auto c = pr::computeOvercurrentCurrents(*recording, wanted.first, &wanted.second);
            if (!c || c->timestamps.empty())
                return nullptr;
            auto out = std::make_shared<Currents>();
            out->currents = std::move(*c);
            const auto& t = out->currents.timestamps;
            // Trend slots 0-2 hold the phase RMS series and slot 3 the residual RMS, the order
            // fillTrend() names them in.
            for (size_t p = 0; p < 3; ++p)
                out->trend[p] = thinned(t, out->currents.phaseRms[p]);
            out->trend[3] = thinned(t, out->currents.residualRms);
            return out;
        },
        [this](std::shared_ptr<const Currents> currents) {
            m_currents = std::move(currents);
            // Without usable channels the settings panel is forced open so channels can be picked
            // manually.
            m_noChannels = !m_currents;
            if (m_noChannels)
                setSettingsOpen(true);
            evaluate();
            schedulePanel();
            refresh();
        },
        [this](const QString& message) {
            // Only the message is stored; refresh() shows it in the error label.
            m_failure = message;
            refresh();
        });
}

void OvercurrentView::schedulePanel() {
    // Several requests before the event loop runs collapse into one queued buildPanel(). The flag
    // is cleared before building, so a request made during the build queues another.
    if (m_panelPending)
        return;
    m_panelPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_panelPending = false;
            buildPanel();
        },
        Qt::QueuedConnection);
}

bool OvercurrentView::computing() const {
    // Without a recording a still-running job does not count as computing.
    return m_recording && m_work.isRunning();
}

std::optional<double> OvercurrentView::inception() const {
    // A local marker wins over the context fault window; a negative window value means unset. With
    // no local value and inceptionMs = -1 the result is empty, while 0 is a valid time.
    if (m_localInception)
        return m_localInception;
    if (m_window.inceptionMs >= 0)
        return m_window.inceptionMs;
    return std::nullopt;
}

std::optional<double> OvercurrentView::clearance() const {
    if (m_localClearance)
        return m_localClearance;
    if (m_window.clearanceMs >= 0)
        return m_window.clearanceMs;
    return std::nullopt;
}

void OvercurrentView::evaluate() {
    // Both results are cleared first, so a failed or missing time never leaves a stale evaluation
    // behind.
    m_evaluation.reset();
    m_tripResult = {};
    if (!m_currents || !m_recording)
        return;
    const auto& c = m_currents->currents;
    // The stage evaluation exists only when an evaluation time can be resolved from the
    // timestamps, m_time, inception and frequency; the trip result below is computed either way.
    if (const auto at =
            pr::overcurrentEvaluationTime(c.timestamps, m_time, inception(), m_frequency))
        m_evaluation = pr::evaluateOvercurrentAt(c, m_settings, *at);
    m_tripResult =
        pr::overcurrentTrip(*m_recording, c, m_settings, inception(), clearance(), m_frequency);
}

void OvercurrentView::setTabTime(double timeMs) {
    // Mirrors the cursor short path of update() but from a local time, without emitting an edit.
    m_time = timeMs;
    evaluate();
    m_playback->setTime(timeMs);
    fillFooter();
    if (trendShown())
        fillTrendCursor();
    else
        fillTcc();
}

void OvercurrentView::edit(const pr::OvercurrentSettings& settings) {
    // The settings are not stored here; they return through update() once the ViewState changes,
    // which also triggers the panel rebuild.
    emit editRequested(
        [settings](vv::ViewState& s) { return vv::setOvercurrentSettings(s, settings); });
}

bool OvercurrentView::settingsOpen() const {
    // isHidden() reflects the panel's own flag, so this stays true while the whole tab is hidden.
    return !m_panel->isHidden();
}

void OvercurrentView::setSettingsOpen(bool open) {
    m_panel->setVisible(open);
    if (m_settingsToggle->isChecked() != open)
        m_settingsToggle->setChecked(open);
}

bool OvercurrentView::trendShown() const {
    return m_charts->currentWidget() == m_trend;
}

void OvercurrentView::showTrend(bool trend) {
    m_charts->setCurrentWidget(trend ? static_cast<QWidget*>(m_trend) : m_tcc);
    (trend ? m_trendButton : m_tccButton)->setChecked(true);
    // The trend draws phase and earth-fault lines together, so the quantity buttons are hidden
    // there.
    m_phaseButton->setVisible(!trend);
    m_efButton->setVisible(!trend);
    refresh();
}

void OvercurrentView::showEarthFault(bool earthFault) {
    // Only the TCC depends on this flag; the footer always shows all four rows.
    m_earthView = earthFault;
    (earthFault ? m_efButton : m_phaseButton)->setChecked(true);
    fillTcc();
}

void OvercurrentView::resizeEvent(QResizeEvent* event) {
    ViewerTab::resizeEvent(event);
}

QWidget* OvercurrentView::settingsPanel() const {
    return m_panel;
}

QPushButton* OvercurrentView::viewButton(const QString& text) const {
    // Matching is by visible text, so callers must pass the translated label; unknown text gives
    // nullptr.
    for (auto* b : {m_tccButton, m_trendButton, m_phaseButton, m_efButton})
        if (b->text() == text)
            return b;
    return nullptr;
}

QLabel* OvercurrentView::footerPart(int row, const QString& part) const {
    // Rows 0-3 are valid; any other row or an unknown part name gives nullptr.
    if (row < 0 || row >= int(m_footerRows.size()))
        return nullptr;
    const auto it = m_footerRows[size_t(row)].find(part);
    return it == m_footerRows[size_t(row)].end() ? nullptr : it->second;
}

QLabel* OvercurrentView::validationPart(const QString& part) const {
    const auto it = m_validationParts.find(part);
    return it == m_validationParts.end() ? nullptr : it->second;
}

// --- drawing the state ------------------------------------------------------------------------

void OvercurrentView::refresh() {
    m_busy->setVisible(computing());
    m_error->setVisible(!m_failure.isEmpty());
    m_error->setText(m_failure.isEmpty() ? QString()
                                         : tr("Overcurrent analysis failed: %1").arg(m_failure));
    // Until currents arrive, the content and the view buttons stay hidden or disabled, and the
    // fill methods are skipped.
    const bool ready = m_currents != nullptr;
    // Before the first result both m_empty and m_content are hidden, leaving just the busy label.
    m_empty->setVisible(m_noChannels && !computing());
    m_content->setVisible(ready);
    for (auto* b : {m_tccButton, m_trendButton, m_phaseButton, m_efButton})
        b->setEnabled(ready);
    if (!ready)
        return;
    fillPlayback();
    fillFooter();
    if (trendShown())
        fillTrend();
    else
        fillTcc();
}

void OvercurrentView::fillPlayback() {
    m_playback->setRange(m_bounds.first, m_bounds.second);
    // The timeline follows the instant actually evaluated, which can differ from the requested
    // m_time.
    if (m_evaluation)
        m_playback->setTime(m_evaluation->timeMs);
    // Markers are F (inception), T (trip) and C (clearance), each added only when that time
    // exists.
    std::vector<PlaybackTimeline::Marker> markers;
    if (const auto i = inception())
        markers.push_back({*i, QStringLiteral("F"), QString(vv::OVERCURRENT_INCEPTION_COLOR), {}});
    if (m_tripResult.tripMs)
        markers.push_back(
            {*m_tripResult.tripMs, QStringLiteral("T"), QString(vv::OVERCURRENT_TRIP_COLOR), {}});
    if (const auto c = clearance())
        markers.push_back({*c, QStringLiteral("C"), QString(vv::OVERCURRENT_CLEARANCE_COLOR), {}});
    m_playback->setMarkers(std::move(markers));
}

void OvercurrentView::fillFooter() {
    // Without an evaluation the footer keeps its previous texts.
    if (!m_evaluation)
        return;
    // Stage and multiple cells are shown only for a picked-up row, and its time is then bold.
    auto fill = [&](int row, const vv::OvercurrentFooterRow& r) {
        auto& l = m_footerRows[size_t(row)];
        l[QStringLiteral("label")]->setText(q(r.label));
        l[QStringLiteral("current")]->setText(q(r.current));
        l[QStringLiteral("stage")]->setText(q(r.stage));
        l[QStringLiteral("stage")]->setStyleSheet(
            r.color.empty() ? QString() : QStringLiteral("color: %1;").arg(q(r.color)));
        l[QStringLiteral("multiple")]->setText(q(r.multiple));
        l[QStringLiteral("time")]->setText(q(r.time));
        QFont f = l[QStringLiteral("time")]->font();
        f.setBold(r.pickedUp);
        l[QStringLiteral("time")]->setFont(f);
        for (const char* part : {"stage", "multiple"})
            l[QString::fromLatin1(part)]->setVisible(r.pickedUp);
    };
    // At most three phase rows are filled even if the evaluation has more phases.
    for (int p = 0; p < 3 && p < int(m_evaluation->phases.size()); ++p)
        fill(p, vv::overcurrentFooterRow(m_evaluation->phases[size_t(p)], m_settings.phaseStages,
                                         false));
    fill(3, vv::overcurrentFooterRow(m_evaluation->earthFault, m_settings.efStages, true));
    m_trip->setText(q(m_tripResult.text));
    const auto& v = m_tripResult.validation;
    m_validation->setVisible(v.has_value());
    if (v) {
        const auto row = vv::overcurrentValidationRow(*v);
        // The background is the tint at 15% alpha; HexArgb writes the alpha into the color name so
        // the stylesheet keeps the transparency.
        QColor tint(q(row.tint));
        QColor back = tint;
        back.setAlphaF(0.15);
        m_validation->setStyleSheet(
            QStringLiteral("#validationRow { background: %1; border: 1px solid %2; "
                           "border-radius: 4px; }")
                .arg(back.name(QColor::HexArgb), tint.name()));
        m_validationParts["verdict"]->setText(q(row.verdict));
        m_validationParts["verdict"]->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
        m_validationParts["times"]->setText(q(row.times));
        m_validationParts["operator"]->setText(q(row.operatorText));
        m_validationParts["error"]->setText(q(row.error));
        // The error label is hidden when the row carries no error text.
        m_validationParts["error"]->setVisible(!row.error.empty());
    }
}

void OvercurrentView::fillTcc() {
    if (!m_currents)
        return;
    const bool ef = m_earthView;
    const auto* evaluation = m_evaluation ? &*m_evaluation : nullptr;
    // The range depends on the evaluation so operating points stay on the axis; hi also bounds how
    // far the stage curves are drawn.
    const auto [lo, hi] = vv::overcurrentTccRange(m_settings, evaluation, ef);
    m_tcc->setXAxis({tr("Current (A)"), std::pair{lo, hi}});
    std::vector<charts::XYSeries> series;
    for (const auto& line : vv::overcurrentTccLines(m_settings, ef, hi)) {
        charts::XYSeries s;
        s.name = q(line.name);
        s.x = line.current;
        s.y = line.timeS;
        s.sorted = false;
        s.line = {QColor(q(vv::overcurrentStageColor(line.stageIndex, ef))), 2};
        const QString hover = q(line.hover);
        // Each hover template gets per-point numbers: x = 1234.56 becomes "1235" and y = 0.12345
        // becomes "0.123".
        for (size_t i = 0; i < s.x.size(); ++i) {
            QString h = hover;
            h.replace(QStringLiteral("%{x:.0f}"), QString::number(s.x[i], 'f', 0));
            h.replace(QStringLiteral("%{y:.3f}"), QString::number(s.y[i], 'f', 3));
            s.hoverTexts.push_back(h);
        }
        series.push_back(std::move(s));
    }
    // Each operating point is a one-point, marker-only series, a diamond or a circle as the
    // formatter chooses.
    if (evaluation) {
        for (const auto& p :
             vv::overcurrentOperatingPoints(*evaluation, m_settings, ef, m_colorScheme)) {
            charts::XYSeries s;
            s.name = q(p.name);
            s.x = {p.currentA};
            s.y = {p.plotTimeS};
            s.drawLine = false;
            s.marker = p.diamond ? charts::MarkerShape::Diamond : charts::MarkerShape::Circle;
            s.markerSize = 10;
            s.line = {QColor(q(p.color)), 2};
            s.pointLabels = {q(p.label)};
            s.hoverTexts = {q(p.hover)};
            series.push_back(std::move(s));
        }
    }
    m_tcc->setSeries(std::move(series));
}

void OvercurrentView::fillTrend() {
    if (!m_currents)
        return;
    const auto& c = m_currents->currents;
    m_trend->setXAxis({tr("Time (ms)"), m_bounds});
    std::vector<charts::XYSeries> series;
    const char* names[] = {"IA RMS", "IB RMS", "IC RMS", "3I₀ RMS"};
    const char* phases[] = {"A", "B", "C"};
    for (size_t k = 0; k < 4; ++k) {
        charts::XYSeries s;
        s.name = QString::fromUtf8(names[k]);
        // Uses the thinned copies from requestCurrents(), not the full RMS series.
        s.x = m_currents->trend[k].x;
        s.y = m_currents->trend[k].y;
        if (k < 3)
            s.line = {QColor(q(vv::overcurrentPhaseColor(phases[k], m_colorScheme))), 1.5};
        else
            s.line = {QColor(m_dark ? "#67e8f9" : "#06b6d4"), 1.5, charts::LineDash::Dash};
        series.push_back(std::move(s));
    }
    auto pickups = [&](const std::vector<pr::OvercurrentStage>& stages, bool ef) {
        const auto labels = vv::overcurrentStageLabels(stages.size(), ef);
        for (size_t i = 0; i < stages.size(); ++i) {
            // The negated comparison also skips NaN pickups along with zero and negative ones.
            if (!(stages[i].pickupCurrent > 0))
                continue;
            charts::XYSeries s;
            s.name = q(vv::overcurrentPickupLineName(labels[i], stages[i].pickupCurrent));
            s.x = {m_bounds.first, m_bounds.second};
            s.y = {stages[i].pickupCurrent, stages[i].pickupCurrent};
            // Phase pickups are dashed and earth-fault pickups dotted, coloured by stage index.
            s.line = {QColor(q(vv::overcurrentStageColor(i, ef))), 1,
                      ef ? charts::LineDash::Dot : charts::LineDash::Dash};
            s.hoverable = false;
            series.push_back(std::move(s));
        }
    };
    pickups(m_settings.phaseStages, false);
    pickups(m_settings.efStages, true);
    // Vertical markers run from 0 to heights computed from the currents and settings; clearance
    // reuses the trip height.
    const auto heights = vv::overcurrentTrendHeights(c, m_settings);
    auto vertical = [&](const QString& name, double x, double top, const char* color) {
        charts::XYSeries s;
        s.name = name;
        s.x = {x, x};
        s.y = {0, top};
        s.sorted = false;
        s.line = {QColor(color), 1.5, charts::LineDash::Dash};
        s.hoverable = false;
        series.push_back(std::move(s));
    };
    if (const auto i = inception())
        vertical(tr("Inception"), *i, heights.inception, vv::OVERCURRENT_INCEPTION_COLOR);
    if (m_tripResult.tripMs)
        vertical(q(vv::overcurrentTripLineName(*m_tripResult.tripMs)), *m_tripResult.tripMs,
                 heights.trip, vv::OVERCURRENT_TRIP_COLOR);
    if (const auto cl = clearance())
        vertical(tr("Clearance"), *cl, heights.trip, vv::OVERCURRENT_CLEARANCE_COLOR);
    m_trend->setSeries(std::move(series));
    // The cursor line is redrawn after the series since setSeries() receives only the data lines.
    fillTrendCursor();
}

void OvercurrentView::fillTrendCursor() {
    std::vector<charts::VerticalLine> lines;
    // An empty list clears the cursor line when nothing is evaluated.
    if (m_evaluation)
        lines.emplace_back(m_evaluation->timeMs, charts::LineStyle{QColor(0x9c, 0xa3, 0xaf), 1});
    m_trend->setVerticalLines(std::move(lines));
}

// --- exports ------------------------------------------------------------------------------

void OvercurrentView::saveExport(const QByteArray& bytes, const char* extension,
                                 const QString& filter) {
    // Without a save service or recording the export silently does nothing; an empty capture
    // instead reports through the error toast, when that service exists.
    if (!services().saveBytes || !m_recording)
        return;
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    // The file name is built from the station name, the analysis tag "overcurrent" and the
    // extension.
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, "overcurrent", extension)),
        bytes, filter);
}

void OvercurrentView::exportChartPng() {
    // Captures whichever chart is on top of the stack, TCC or trend.
    if (m_currents)
        saveExport(charts::capturePng(m_charts->currentWidget()), "png", tr("PNG image"));
}

void OvercurrentView::exportTableCsv() {
    // The CSV comes from the current evaluation and settings, so nothing is exported before an
    // instant is evaluated.
    if (m_evaluation)
        saveExport(QByteArray::fromStdString(vv::overcurrentCsv(*m_evaluation, m_settings)), "csv",
                   tr("CSV file"));
}

}  // namespace velmor::ui
