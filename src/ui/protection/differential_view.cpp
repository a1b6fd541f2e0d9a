/*
 * Shows a differential-protection analysis of a recording as operating points on the Idiff against
 * Ibias plane, with the relay characteristic, thresholds, pre-fault averages, cursor sample and
 * trip markers, next to a settings panel. update takes each context, resets per-recording state,
 * derives settings from the stored view state and calls requestAnalysis, which runs the analysis
 * in the background and, on success, rebuilds the panel and refreshes. refresh chooses which
 * notices, empty state or chart are visible and draws through fillChart. fillChart reuses the
 * point series cached by buildPoints and clips them to the playback time.
 */
#include "ui/protection/differential_view.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/viewer/export_text.h"
#include "core/viewer/viewer_texts.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/xy_chart.h"
#include "ui/protection/protection_widgets.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Converts through QString::fromStdString, which reads the bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Labels are forced to plain text so analysis strings such as phase names or station data are
// never read as rich-text markup. An empty style leaves the inherited style sheet untouched.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Rounds v to a fixed number of decimals, for example 1 for times in ms and 3 for currents in the
// hover texts.
QString number(double v, int decimals) {
    return q(vv::fixedText(v, decimals));
}

// Viridis at 0 … 1 (nine stops, linear between them).
QColor viridis(double t) {
    static const QColor stops[] = {QColor("#440154"), QColor("#472d7b"), QColor("#3b528b"),
                                   QColor("#2c728e"), QColor("#21918c"), QColor("#28ae80"),
                                   QColor("#5ec962"), QColor("#addc30"), QColor("#fde725")};
    // Scales t into the eight intervals between the nine stops, and the index is capped at 7. So t
    // = 1 gives i = 7 and f = 1, which is the last stop. Example: t = 0.6 becomes 4.8, which
    // blends stops 4 and 5 with f = 0.8.
    t = std::clamp(t, 0.0, 1.0) * 8;
    const int i = std::min(7, static_cast<int>(t));
    const double f = t - i;
    const QColor& a = stops[i];
    const QColor& b = stops[i + 1];
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f),
                            float(a.greenF() + (b.greenF() - a.greenF()) * f),
                            float(a.blueF() + (b.blueF() - a.blueF()) * f));
}

// Fixed colours for phases A, B and C when several phases share the chart. Any other phase name
// gets the neutral fallback colour.
QColor phaseColor(const std::string& phase) {
    if (phase == "A")
        return QColor("#ef4444");
    if (phase == "B")
        return QColor("#3b82f6");
    if (phase == "C")
        return QColor("#22c55e");
    return QColor("#64748b");
}

// Number of equal time slices a single shown phase is split into. Each slice becomes its own
// series with its own colour.
constexpr int TIME_BINS = 12;

}  // namespace

// Builds the widget tree once. The main column holds the header, busy and error labels, the
// one-set notice, the inrush banner, the empty state and the chart content, and the fixed-width
// settings panel sits to its right. buildPanel and refresh then draw the starting state, which has
// no recording.
DifferentialView::DifferentialView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_main = new QWidget(this);
    root->addWidget(m_main, 1);
    auto* main = new QVBoxLayout(m_main);

    // Header: title, mode, phase filter, settings toggle.
    auto* header = new QHBoxLayout;
    auto* title = label(tr("Differential Analysis"), m_main);
    QFont tf = title->font();
    tf.setBold(true);
    // The title is bold and 1.3 times the default point size.
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    header->addWidget(title);
    // The button group makes Compute and Existing mutually exclusive. refresh still sets both
    // check states from m_mode, so the buttons follow mode changes made in code.
    auto* modes = new QButtonGroup(this);
    m_compute = new QPushButton(tr("Compute"), m_main);
    m_existing = new QPushButton(tr("Existing"), m_main);
    for (auto* b : {m_compute, m_existing}) {
        b->setCheckable(true);
        modes->addButton(b);
        header->addWidget(b);
    }
    m_compute->setChecked(true);
    // The phase buttons are created later by fillPhaseFilter. The left margin separates them from
    // the mode buttons.
    m_phaseButtons = new QWidget(m_main);
    m_phaseLayout = new QHBoxLayout(m_phaseButtons);
    m_phaseLayout->setContentsMargins(12, 0, 0, 0);
    header->addWidget(m_phaseButtons);
    header->addStretch(1);
    m_settingsToggle = new QToolButton(m_main);
    m_settingsToggle->setText(QStringLiteral("⚙"));
    m_settingsToggle->setToolTip(tr("Settings"));
    m_settingsToggle->setAccessibleName(tr("Settings"));
    m_settingsToggle->setCheckable(true);
    header->addWidget(m_settingsToggle);
    main->addLayout(header);

    m_busy = label(tr("Computing…"), m_main, QStringLiteral("color: #6b7b79;"));
    main->addWidget(m_busy);
    m_error = label({}, m_main, QStringLiteral("color: #ef4444;"));
    m_error->setWordWrap(true);
    main->addWidget(m_error);

    // The reason the tab is dimmed on this recording, explained.
    m_dimmed = new QFrame(m_main);
    m_dimmed->setObjectName(QStringLiteral("dimmedNotice"));
    m_dimmed->setStyleSheet(
        QStringLiteral("QFrame#dimmedNotice { background: #f1f5f9; border: 1px solid #cbd5e1; "
                       "border-radius: 4px; }"));
    {
        auto* v = new QVBoxLayout(m_dimmed);
        auto* reason = label(tr(vv::DIFFERENTIAL_ONE_SET_TITLE), m_dimmed);
        QFont f = reason->font();
        f.setBold(true);
        reason->setFont(f);
        v->addWidget(reason);
        auto* text =
            label(tr(vv::DIFFERENTIAL_ONE_SET_TEXT), m_dimmed, QStringLiteral("color: #475569;"));
        text->setWordWrap(true);
        v->addWidget(text);
    }
    main->addWidget(m_dimmed);

    // Inrush banner (amber).
    m_inrush = new QFrame(m_main);
    m_inrush->setObjectName(QStringLiteral("inrushBanner"));
    m_inrush->setStyleSheet(
        QStringLiteral("QFrame#inrushBanner { background: #fffbeb; border: 1px solid #f59e0b; "
                       "border-radius: 4px; } QLabel { color: #92400e; }"));
    {
        auto* h = new QHBoxLayout(m_inrush);
        m_inrushTitle = label(tr("Transformer inrush detected"), m_inrush);
        QFont f = m_inrushTitle->font();
        f.setBold(true);
        m_inrushTitle->setFont(f);
        m_inrushConfidence = label({}, m_inrush);
        m_inrushSet = label({}, m_inrush);
        h->addWidget(m_inrushTitle);
        h->addWidget(m_inrushConfidence);
        h->addWidget(m_inrushSet, 1);
    }
    main->addWidget(m_inrush);

    // Without results.
    m_empty = new QWidget(m_main);
    {
        auto* v = new QVBoxLayout(m_empty);
        auto* t = label(tr(vv::DIFFERENTIAL_EMPTY_TITLE), m_empty);
        t->setObjectName(QStringLiteral("emptyTitle"));
        QFont f = t->font();
        f.setBold(true);
        t->setFont(f);
        v->addWidget(t);
        auto* hint =
            label(tr(vv::DIFFERENTIAL_EMPTY_TEXT), m_empty, QStringLiteral("color: #6b7b79;"));
        hint->setObjectName(QStringLiteral("emptyHint"));
        hint->setWordWrap(true);
        v->addWidget(hint);
        m_emptySettings = new QPushButton(tr("Open Settings"), m_empty);
        v->addWidget(m_emptySettings, 0, Qt::AlignLeft);
        v->addStretch(1);
    }
    main->addWidget(m_empty, 1);

    // The Idiff–Ibias plane with its exports and the summary line.
    m_content = new QWidget(m_main);
    {
        auto* v = new QVBoxLayout(m_content);
        v->setContentsMargins(0, 0, 0, 0);
        auto* exports = new QHBoxLayout;
        m_colorBar = label({}, m_content);
        m_colorBar->setObjectName(QStringLiteral("timeColorBar"));
        exports->addWidget(m_colorBar);
        exports->addStretch(1);
        auto* png = exportButton(tr("PNG"), tr("Export chart as PNG"), m_content);
        auto* csv = exportButton(tr("CSV"), tr("Export currents as CSV"), m_content);
        exports->addWidget(png);
        exports->addWidget(csv);
        v->addLayout(exports);
        // Playback: the operating points are drawn up to its time.
        m_playback = new PlaybackTimeline(m_content);
        v->addWidget(m_playback);
        m_chart = new charts::XYChart(m_content);
        m_chart->setAccessibleName(tr("Idiff against Ibias"));
        m_chart->setMinimumHeight(280);
        v->addWidget(m_chart, 1);
        m_summary = label({}, m_content);
        m_summary->setObjectName(QStringLiteral("summaryLine"));
        m_summary->setWordWrap(true);
        m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addWidget(m_summary);
        connect(png, &QToolButton::clicked, this, &DifferentialView::exportChartPng);
        connect(csv, &QToolButton::clicked, this, &DifferentialView::exportTableCsv);
    }
    main->addWidget(m_content, 1);

    // Settings panel (open initially).
    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("differentialSettings"));
    m_panel->setWidgetResizable(true);
    m_panel->setFixedWidth(PANEL_WIDTH);
    root->addWidget(m_panel);
    // Checked before the signal connections are made, so this initial check runs no handler.
    m_settingsToggle->setChecked(true);
    // Initial expanded state of each settings section, keyed by its title.
    m_sectionOpen = {{"Channels", true},     {"Signal", false},
                     {"Transformer", false}, {"Characteristic Curve", true},
                     {"Trip Signal", false}, {"Classification", true}};

    // The toggle drives setSettingsOpen, the empty-state button opens the panel, and each mode
    // button calls setMode with its mode string.
    connect(m_settingsToggle, &QToolButton::toggled, this, &DifferentialView::setSettingsOpen);
    connect(m_emptySettings, &QPushButton::clicked, this, [this] { setSettingsOpen(true); });
    connect(m_compute, &QPushButton::clicked, this, [this] { setMode(vv::COMPUTE_MODE); });
    connect(m_existing, &QPushButton::clicked, this, [this] { setMode(vv::EXISTING_MODE); });
    connect(m_chart, &charts::ChartBase::plotClicked, this, [](double, double) {});
    // Scrubbing the timeline sets the playback time, which limits which operating points are
    // drawn.
    connect(m_playback, &PlaybackTimeline::timeRequested, this,
            [this](double t) { setPlaybackTime(t); });
    buildPanel();
    refresh();
}

// --- inputs ---------------------------------------------------------------------------------

void DifferentialView::update(const TabContext& context, vv::ViewChanges changes) {
    // Compares recording identity. Only a different recording clears the analysis, pending
    // request, failure, stored settings, phase filter, editor, playback time and cached points. A
    // repeated context with the same recording keeps all of them.
    const bool newRecording = context.recording != m_recording;
    if (newRecording) {
        m_recording = context.recording;
        m_analysis.reset();
        m_requested.reset();
        m_failure.clear();
        m_stateSettings.reset();
        m_phase = "All";
        m_editor = {};
        m_playTime.reset();
        m_pointsOf = nullptr;
        m_points.clear();
        m_pointTimes.clear();
    }
    m_availability = context.availability;
    // Missing scale factors fall back to default-constructed ones, so the request comparison in
    // requestAnalysis always has a value to compare.
    m_factors = context.factors ? *context.factors : comtrade::ChannelScaleFactors{};
    m_dark = context.dark();
    m_chart->setDark(m_dark);
    const auto cursorBefore = m_cursor;
    if (context.state) {
        m_cursor = context.state->cursorTime;
        // Any display mode other than "secondary" counts as primary.
        m_primaryDisplay = context.state->scalingConfig.displayMode != "secondary";
        const auto& stored = context.state->differentialSettings;
        // Settings are derived again only when the stored settings differ from the last copy seen,
        // so ordinary updates do not rebuild the panel. The start-up mode and precomputed entries
        // are applied only on a new recording, which keeps a later mode choice made in the view.
        if (m_recording && (!m_stateSettings || !(*m_stateSettings == stored))) {
            m_stateSettings = stored;
            m_setup = vv::differentialStartup(*m_recording, stored);
            m_settings = m_setup.settings;
            if (newRecording) {
                m_mode = m_setup.mode;
                m_precomputed = m_setup.precomputed;
            }
            // While a segment is being edited, the editor keeps its own segment list instead of
            // taking the settings' list.
            if (!m_editor.editingIndex)
                m_editor.segments = m_settings.relaySettings.segments;
            buildPanel();
            // The start-up choices are written back into the settings.
            if (!(m_settings == stored)) {
                const auto s = m_settings;
                QMetaObject::invokeMethod(
                    this, [this, s] { edit(s); }, Qt::QueuedConnection);
            }
        }
    }
    // Called on every update; it returns early when the request and factors are unchanged.
    requestAnalysis();
    // A pure cursor move skips refresh, and the chart is redrawn only when the cursor time
    // actually moved.
    if (changes == vv::CURSOR_CHANGE) {
        if (m_cursor != cursorBefore)
            fillChart();
        return;
    }
    refresh();
}

// Starts a background analysis for the current mode, settings, precomputed entries and scale
// factors. A request equal to the last one with the same factors is dropped; a new one clears any
// earlier failure. The worker captures its inputs by value, scales the recording for display and
// analyses it. Success stores the result, rebuilds the panel and refreshes; failure stores the
// message and refreshes. The final refresh shows the busy label at once.
void DifferentialView::requestAnalysis() {
    if (!m_recording)
        return;
    vv::DifferentialRequest request{m_mode, m_settings, m_precomputed};
    if (m_requested && m_requested->first == request && m_requested->second == m_factors)
        return;
    m_requested = std::pair{request, m_factors};
    m_failure.clear();
    m_work.run(
        this,
        [recording = m_recording, request, factors = m_factors, primary = m_primaryDisplay] {
            const auto scaled = vv::displayScaledRecording(*recording, &factors, primary);
            return std::make_shared<const vv::DifferentialAnalysis>(
                vv::analyzeDifferential(scaled, request));
        },
        [this](std::shared_ptr<const vv::DifferentialAnalysis> analysis) {
            m_analysis = std::move(analysis);
            buildPanel();
            refresh();
        },
        [this](const QString& message) {
            m_failure = message;
            refresh();
        });
    refresh();
}

// Busy only while a recording is loaded and the worker reports a running job.
bool DifferentialView::computing() const {
    return m_recording && m_work.isRunning();
}

// Applies a settings change locally and publishes it to the view state through editRequested, as a
// function that updates a ViewState. It then asks for a new analysis and rebuilds the panel.
void DifferentialView::edit(const pr::DifferentialSettings& settings) {
    m_settings = settings;
    if (!m_editor.editingIndex)
        m_editor.segments = m_settings.relaySettings.segments;
    emit editRequested(
        [settings](vv::ViewState& s) { return vv::setDifferentialSettings(s, settings); });
    requestAnalysis();
    buildPanel();
}

void DifferentialView::setMode(const std::string& mode) {
    // Any string other than the existing-mode constant selects compute mode. Existing mode needs
    // at least one precomputed entry: the detected configuration is used when there is one,
    // otherwise a single phase A entry with both optional fields empty. The phase filter resets to
    // All because the set of phases may change.
    m_mode = mode == vv::EXISTING_MODE ? vv::EXISTING_MODE : vv::COMPUTE_MODE;
    if (m_mode == vv::EXISTING_MODE && m_precomputed.empty() && m_setup.detectedPrecomputed)
        m_precomputed = pr::autoConfigurePrecomputed(*m_setup.detectedPrecomputed);
    if (m_mode == vv::EXISTING_MODE && m_precomputed.empty())
        m_precomputed.push_back({"A", std::nullopt, std::nullopt});
    m_phase = "All";
    requestAnalysis();
    buildPanel();
    refresh();
}

void DifferentialView::setPhaseFilter(const std::string& phase) {
    m_phase = phase;
    refresh();
}

bool DifferentialView::settingsOpen() const {
    return !m_panel->isHidden();
}

// The toggle is set only when it disagrees with open. Its toggled signal calls back here, and on
// that second call the states already match, so there is no loop. refresh then updates the
// empty-state settings button, which shows only while the panel is closed.
void DifferentialView::setSettingsOpen(bool open) {
    m_panel->setVisible(open);
    if (m_settingsToggle->isChecked() != open)
        m_settingsToggle->setChecked(open);
    refresh();
}

// Any mode other than existing maps to the compute button.
QPushButton* DifferentialView::modeButton(const std::string& mode) const {
    return mode == vv::EXISTING_MODE ? m_existing : m_compute;
}

// --- drawing the state ------------------------------------------------------------------------

void DifferentialView::refresh() {
    // Sets every state-dependent part: the mode buttons, busy and error labels, one-set notice,
    // empty state or chart content, inrush banner and phase buttons. The chart is drawn only when
    // there are results.
    m_compute->setChecked(m_mode == vv::COMPUTE_MODE);
    m_existing->setChecked(m_mode == vv::EXISTING_MODE);
    m_busy->setVisible(computing());
    m_error->setVisible(!m_failure.isEmpty());
    m_error->setText(m_failure.isEmpty() ? QString()
                                         : tr("Differential analysis failed: %1").arg(m_failure));
    // The one-set notice applies only in compute mode, when availability is known and there are
    // fewer than two current sets.
    const bool dimmed = m_recording && m_mode == vv::COMPUTE_MODE && m_availability &&
                        m_availability->currentSets < 2;
    m_dimmed->setVisible(dimmed);
    const auto* a = m_analysis.get();
    // Nothing is shown before the first analysis arrives. An analysis with no results shows the
    // empty state, and one with results shows the chart.
    const bool results = a && !a->results.empty();
    m_empty->setVisible(a && !results);
    m_emptySettings->setVisible(a && !results && !settingsOpen());
    m_content->setVisible(results);
    const bool inrush = a && a->inrush;
    m_inrush->setVisible(inrush);
    if (inrush) {
        m_inrushConfidence->setText(q(vv::inrushConfidenceText(a->inrush->assessment)));
        m_inrushSet->setText(q(a->inrush->label));
        QString evidence;
        // The inrush evidence lines are joined with newlines into the banner tooltip, with no
        // leading newline.
        for (const auto& e : a->inrush->assessment.evidence)
            evidence += (evidence.isEmpty() ? QString() : QStringLiteral("\n")) + q(e);
        m_inrush->setToolTip(evidence);
    }
    fillPhaseFilter();
    if (results)
        fillChart();
}

void DifferentialView::fillPhaseFilter() {
    // All phase buttons are deleted and recreated on every refresh, so their checked state always
    // matches m_phase.
    while (QLayoutItem* item = m_phaseLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto* a = m_analysis.get();
    // A phase filter needs at least two result sets; with zero or one, the buttons are hidden.
    if (!a || a->results.size() < 2) {
        m_phaseButtons->hide();
        return;
    }
    m_phaseButtons->show();
    std::vector<std::string> names{"All"};
    for (const auto& r : a->results)
        names.push_back(r.phase);
    for (const auto& name : names) {
        auto* b = new QPushButton(q(name), m_phaseButtons);
        b->setObjectName(q("phase-" + name));
        b->setCheckable(true);
        b->setChecked(m_phase == name);
        connect(b, &QPushButton::clicked, this, [this, name] { setPhaseFilter(name); });
        m_phaseLayout->addWidget(b);
    }
}

// Rebuilds the cached point series for the current analysis and phase filter, and records both so
// fillChart can tell when the cache is stale. Each series has a matching list of sample times that
// is used for playback clipping. A filter that matches no result falls back to every result.
void DifferentialView::buildPoints() {
    const auto* a = m_analysis.get();
    m_pointsOf = a;
    m_pointsPhase = m_phase;
    m_points.clear();
    m_pointTimes.clear();
    if (!a)
        return;
    std::vector<size_t> shown;
    for (size_t i = 0; i < a->results.size(); ++i)
        if (m_phase == "All" || a->results[i].phase == m_phase)
            shown.push_back(i);
    if (shown.empty()) {
        for (size_t i = 0; i < a->results.size(); ++i)
            shown.push_back(i);
    }
    const auto& t = a->timestamps;
    const bool single = shown.size() == 1;
    const double t0 = t.empty() ? 0 : t.front();
    const double t1 = t.empty() ? 1 : t.back();
    auto hover = [&](const pr::DifferentialResult& r, size_t k) {
        return QStringLiteral("t = %1 ms<br>Idiff = %2 A<br>Ibias = %3 A")
            .arg(number(t[k], 1), number(r.idiffRms[k], 3), number(r.ibiasRms[k], 3));
    };
    for (size_t i : shown) {
        const auto& r = a->results[i];
        // Uses only the first n samples shared by Idiff, Ibias and the timestamps, so arrays of
        // different lengths are never overrun. At most 2000 indices are then picked from them.
        const size_t n = std::min({r.idiffRms.size(), r.ibiasRms.size(), t.size()});
        const auto picks = pr::downsampleIndices(n, 2000);
        // With one phase shown, points are coloured by time, falling into TIME_BINS equal slices
        // of the recording's span. Example with t0 = 0 and t1 = 120 ms: t = 60 gives frac 0.5 and
        // bin 6, while t = 120 gives 12, which is capped to bin 11. A zero span puts everything in
        // bin 0. Empty bins are dropped.
        if (single) {
            // Coloured by time: one series per time bin.
            std::vector<charts::XYSeries> bins(TIME_BINS);
            std::vector<std::vector<double>> times(TIME_BINS);
            for (int b = 0; b < TIME_BINS; ++b) {
                auto& s = bins[size_t(b)];
                s.name = tr("Phase %1").arg(q(r.phase));
                s.legendGroup = s.name;
                s.drawLine = false;
                s.sorted = false;
                s.marker = charts::MarkerShape::Circle;
                s.markerSize = 4;
                s.line = {viridis((b + 0.5) / TIME_BINS), 1};
            }
            for (size_t k : picks) {
                const double frac = t1 > t0 ? (t[k] - t0) / (t1 - t0) : 0;
                const size_t bin = size_t(std::min(TIME_BINS - 1, int(frac * TIME_BINS)));
                auto& s = bins[bin];
                times[bin].push_back(t[k]);
                s.x.push_back(r.ibiasRms[k]);
                s.y.push_back(r.idiffRms[k]);
                s.hoverTexts.push_back(hover(r, k));
            }
            for (size_t b = 0; b < bins.size(); ++b)
                if (!bins[b].x.empty()) {
                    m_points.push_back(std::move(bins[b]));
                    m_pointTimes.push_back(std::move(times[b]));
                }
        } else {
            // With several phases shown, each phase gets one series in its phase colour, at
            // reduced opacity so overlapping points stay visible.
            charts::XYSeries s;
            s.name = tr("Phase %1").arg(q(r.phase));
            s.drawLine = false;
            s.sorted = false;
            s.marker = charts::MarkerShape::Circle;
            s.markerSize = 4;
            s.opacity = 0.6;
            s.line = {phaseColor(r.phase), 1};
            std::vector<double> times;
            for (size_t k : picks) {
                times.push_back(t[k]);
                s.x.push_back(r.ibiasRms[k]);
                s.y.push_back(r.idiffRms[k]);
                s.hoverTexts.push_back(hover(r, k));
            }
            m_points.push_back(std::move(s));
            m_pointTimes.push_back(std::move(times));
        }
    }
}

// Stores the playback time and moves the timeline to it before redrawing, so the chart clips to
// the new time.
void DifferentialView::setPlaybackTime(double timeMs) {
    m_playTime = timeMs;
    m_playback->setTime(timeMs);
    fillChart();
}

// The bar spans the analysed samples; the trip signals' first changes are
// its "T" markers.
void DifferentialView::fillPlayback() {
    const auto* a = m_analysis.get();
    if (!a || a->timestamps.empty())
        return;
    // Without a chosen playback time the timeline sits on the last sample, so every point is
    // drawn.
    m_playback->setRange(a->timestamps.front(), a->timestamps.back());
    m_playback->setTime(m_playTime.value_or(a->timestamps.back()));
    std::vector<PlaybackTimeline::Marker> markers;
    for (const auto& trip : a->trips)
        markers.push_back({trip.timeMs, QStringLiteral("T"), q(trip.color), {}});
    m_playback->setMarkers(std::move(markers));
}

// Builds the full series list on every call: zone fills, characteristic, threshold lines,
// time-clipped operating points, pre-fault and cursor markers, and trip markers. It then updates
// the timeline, colour bar and summary.
void DifferentialView::fillChart() {
    const auto* a = m_analysis.get();
    if (!a || a->results.empty())
        return;
    const auto& relay = m_settings.relaySettings;
    const auto ranges = vv::differentialPlaneRanges(*a, relay);
    // maxBias and maxDiff set the plane limits as well as the extent of the zones and thresholds.
    const double B = ranges.maxBias, D = ranges.maxDiff;
    // Axes set again only when their ranges change: setting them replots.
    if (m_planeRanges != std::pair{B, D}) {
        m_planeRanges = {B, D};
        m_chart->setXAxis({tr("Ibias (A)"), std::pair{0.0, B}});
        m_chart->setYAxis({tr("Idiff (A)"), std::pair{0.0, D}});
    }
    std::vector<charts::XYSeries> series;

    // The characteristic with its zones and thresholds.
    if (relay.showCurve) {
        const auto curve = pr::getCharacteristicCurvePoints(relay.segments, B);
        charts::XYSeries restraint, operate, line;
        restraint.name = tr("Restraint zone");
        operate.name = tr("Operate zone");
        for (auto* zone : {&restraint, &operate}) {
            zone->sorted = false;
            zone->inLegend = false;
            zone->hoverable = false;
            zone->line = {QColor(0, 0, 0, 0), 0};
            zone->x = curve.ibias;
            zone->y = curve.idiff;
        }
        // Each zone is the curve closed into a polygon. Restraint adds (last, 0) and (0, 0) along
        // the Ibias axis. Operate adds (last, top) and (0, D), where top is D or the curve's last
        // Idiff if that is higher. With no curve points, last falls back to B.
        const double last = curve.ibias.empty() ? B : curve.ibias.back();
        restraint.x.insert(restraint.x.end(), {last, 0.0});
        restraint.y.insert(restraint.y.end(), {0.0, 0.0});
        // Alpha is int(0.06 × 255) = 15, a faint tint.
        restraint.fill = QColor(34, 197, 94, int(0.06 * 255));
        operate.x.insert(operate.x.end(), {last, 0.0});
        operate.y.insert(operate.y.end(),
                         {std::max(D, curve.idiff.empty() ? D : curve.idiff.back()), D});
        operate.fill = QColor(239, 68, 68, int(0.06 * 255));
        series.push_back(std::move(restraint));
        series.push_back(std::move(operate));
        line.name = tr("Characteristic");
        line.sorted = false;
        line.x = curve.ibias;
        line.y = curve.idiff;
        line.line = {QColor("#991b1b"), 2.5};
        series.push_back(std::move(line));
        // Each threshold is a dashed horizontal line across the whole plane, labelled only at its
        // right end.
        for (const auto& t : vv::shownThresholds(relay)) {
            charts::XYSeries th;
            th.name = q(t.label);
            th.inLegend = false;
            th.x = {0, B};
            th.y = {t.value, t.value};
            th.line = {QColor("#991b1b"), 1.5, charts::LineDash::Dash};
            th.pointLabels = {QString(), q(t.label)};
            th.labelAlignment = Qt::AlignRight | Qt::AlignBottom;
            series.push_back(std::move(th));
        }
    }

    // Operating points of the shown phases.
    std::vector<size_t> shown;
    // Uses the same phase selection and fallback as buildPoints, so the markers follow the drawn
    // points.
    for (size_t i = 0; i < a->results.size(); ++i)
        if (m_phase == "All" || a->results[i].phase == m_phase)
            shown.push_back(i);
    if (shown.empty()) {
        for (size_t i = 0; i < a->results.size(); ++i)
            shown.push_back(i);
    }
    const auto& t = a->timestamps;
    const bool single = shown.size() == 1;
    const double t0 = t.empty() ? 0 : t.front();
    const double t1 = t.empty() ? 1 : t.back();
    auto hover = [&](const pr::DifferentialResult& r, size_t k) {
        return QStringLiteral("t = %1 ms<br>Idiff = %2 A<br>Ibias = %3 A")
            .arg(number(t[k], 1), number(r.idiffRms[k], 3), number(r.ibiasRms[k], 3));
    };
    // Points are rebuilt only when the analysis object or the phase filter has changed since the
    // last build.
    if (m_pointsOf != a || m_pointsPhase != m_phase)
        buildPoints();
    // Only the points at or before the playback time.
    const double until = m_playTime.value_or(t1);
    for (size_t j = 0; j < m_points.size(); ++j) {
        const auto& times = m_pointTimes[j];
        const size_t n =
            size_t(std::upper_bound(times.begin(), times.end(), until) - times.begin());
        if (n == 0)
            continue;
        // Copies the cached series and truncates x, y and hover texts together, so the three stay
        // the same length.
        charts::XYSeries s = m_points[j];
        s.x.resize(n);
        s.y.resize(n);
        s.hoverTexts.resize(n);
        series.push_back(std::move(s));
    }

    // Pre-fault points, the cursor sample and the trip markers.
    const size_t k = vv::differentialSampleIndex(*a, m_cursor);
    for (size_t i : shown) {
        const auto& r = a->results[i];
        // summaries is read with the same index as results, so it needs an entry for each result.
        const auto& sum = a->summaries[i];
        charts::XYSeries pre;
        pre.name = tr("Pre-fault");
        pre.legendGroup = pre.name;
        pre.sorted = false;
        pre.drawLine = false;
        pre.marker = charts::MarkerShape::Diamond;
        pre.markerSize = 10;
        pre.line = {QColor("#22c55e"), 1.5};
        pre.x = {sum.preFaultIbiasAvg};
        pre.y = {sum.preFaultIdiffAvg};
        pre.pointLabels = {tr("Pre-fault")};
        series.push_back(std::move(pre));
        if (m_cursor && k < r.idiffRms.size()) {
            charts::XYSeries c;
            c.name = tr("Cursor");
            c.legendGroup = c.name;
            c.sorted = false;
            c.drawLine = false;
            c.marker = charts::MarkerShape::Cross;
            c.markerSize = 14;
            c.line = {QColor("#ef4444"), 2};
            c.x = {r.ibiasRms[k]};
            c.y = {r.idiffRms[k]};
            c.hoverTexts = {hover(r, k)};
            c.overlay = true;  // a cursor move repaints the overlay alone
            series.push_back(std::move(c));
        }
    }
    // Trip markers sit on the first shown phase at the sample nearest each trip time. A trip whose
    // sample lies beyond that phase's data is skipped.
    if (!shown.empty()) {
        const auto& r = a->results[shown.front()];
        for (const auto& trip : a->trips) {
            const size_t at = pr::findNearestSampleIndex(t, trip.timeMs);
            if (at >= r.idiffRms.size())
                continue;
            charts::XYSeries m;
            m.name = q(trip.name);
            m.inLegend = false;
            m.sorted = false;
            m.drawLine = false;
            m.marker = charts::MarkerShape::Square;
            m.markerSize = 12;
            m.line = {QColor(q(trip.color)), 2};
            m.x = {r.ibiasRms[at]};
            m.y = {r.idiffRms[at]};
            m.pointLabels = {QStringLiteral("T")};
            m.labelAlignment = Qt::AlignCenter;
            // The trip name is HTML-escaped because the hover text is built with <br> markup.
            m.hoverTexts = {QStringLiteral("%1<br>Trip at %2 ms…")
                                .arg(q(trip.name).toHtmlEscaped(), number(trip.timeMs, 1))};
            series.push_back(std::move(m));
        }
    }
    m_chart->setSeries(std::move(series));
    fillPlayback();

    // The colour bar of a single phase coloured by time.
    m_colorBar->setVisible(single);
    if (single) {
        QString stops;
        for (int s = 0; s <= 8; ++s)
            stops += QStringLiteral(", stop:%1 %2").arg(s / 8.0).arg(viridis(s / 8.0).name());
        m_colorBar->setText(tr("Time (ms)  %1 – %2").arg(number(t0, 0), number(t1, 0)));
        m_colorBar->setStyleSheet(
            QStringLiteral("color: white; padding: 1px 6px; border-radius: 3px; "
                           "background: qlineargradient(x1:0, y1:0, x2:1, y2:0%1);")
                .arg(stops));
    }
    // The summary describes the same cursor sample k that the cursor markers use.
    m_summary->setText(q(vv::differentialSummaryLine(*a, k)));
}

// --- exports ------------------------------------------------------------------------------

void DifferentialView::saveExport(const QByteArray& bytes, const char* extension,
                                  const QString& filter) {
    // Without a save service or a recording, the export does nothing. Empty bytes are reported as
    // a failed capture through the error toast, when one is available. The file name is built from
    // the station name, "differential" and the extension.
    if (!services().saveBytes || !m_recording)
        return;
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, "differential", extension)),
        bytes, filter);
}

void DifferentialView::exportChartPng() {
    // Exports only when there are results, since the chart is hidden otherwise.
    if (m_analysis && !m_analysis->results.empty())
        saveExport(charts::capturePng(m_chart), "png", tr("PNG image"));
}

void DifferentialView::exportTableCsv() {
    // Like the PNG export, the CSV is written only when the analysis has results.
    if (m_analysis && !m_analysis->results.empty())
        saveExport(QByteArray::fromStdString(vv::differentialCsv(*m_analysis)), "csv",
                   tr("CSV file"));
}

}  // namespace velmor::ui
