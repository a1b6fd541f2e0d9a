/*
 * Shows distance-protection results on an R–X impedance plane: zone characteristics, the impedance
 * locus of each chosen loop, cursor markers, readouts and zone verdicts, next to a settings panel
 * that floats over the view in narrow windows. update() takes the page's context, stores settings
 * and rebuilds the panel when settings change, then calls requestAnalysis, which runs
 * pr::analyzeDistanceProtection on a worker and, when done, stores m_result, rebuilds the panel
 * and calls refresh. refresh drives visibility, pills and verdicts and then fillChart and
 * fillReadout; a cursor-only change skips to the chart and readout. Every change the user makes
 * leaves through editRequested as a function on vv::ViewState, and the view sees the result only
 * when the page calls update again. Playback time limits how much of each locus is drawn, and auto
 * zoom follows it.
 */
#include "ui/protection/distance_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/viewer/distance_view.h"
#include "core/viewer/export_text.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/plot_math.h"
#include "core/viewer/viewer_texts.h"
#include "ui/protection/protection_widgets.h"
#include "ui/charts/plane_chart.h"
#include "ui/charts/plot_capture.h"
#include "ui/viewer/playback_timeline.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Below this window width the settings panel stops being a column of the layout and floats over
// the right edge.
constexpr int NARROW_WIDTH = 768;
// Converts degrees to radians for the Z₁ line and the directional boundary.
constexpr double DEG = std::numbers::pi / 180;
constexpr const char* COMPUTING = "Computing impedance loci…";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// alpha is a fraction from 0 to 1, not 0–255.
QColor rgba(const vv::ZoneColor& c, double alpha) {
    QColor color(c.r, c.g, c.b);
    color.setAlphaF(alpha);
    return color;
}

QString num(double v, int decimals) {
    return q(vv::fixedText(v, decimals));
}

// Fault times are compared with exact equality. Only identical inputs and settings let
// requestAnalysis skip a run.
bool sameInputs(const pr::DistanceFaultInputs& a, const pr::DistanceFaultInputs& b) {
    return a.inceptionMs == b.inceptionMs && a.clearanceMs == b.clearanceMs &&
           a.faultCode == b.faultCode;
}

}  // namespace

DistanceView::DistanceView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    m_root = new QHBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_main = new QWidget(this);
    m_root->addWidget(m_main, 1);
    auto* main = new QVBoxLayout(m_main);

    // Header: title, loop pills, "L-L" badge, settings toggle.
    auto* header = new QHBoxLayout;
    auto* title = label(tr("Distance Protection"), m_main);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    header->addWidget(title);
    m_pills = new QWidget(m_main);
    auto* pills = new QHBoxLayout(m_pills);
    pills->setContentsMargins(0, 0, 0, 0);
    // One checkable pill per loop in pr::ALL_LOOPS, with a separator bar placed before the AG
    // pill. The object name "loop-<id>" is how loopPill finds each pill later.
    for (const auto& loop : pr::ALL_LOOPS) {
        if (loop == "AG") {
            auto* bar = label(QStringLiteral("|"), m_pills, QStringLiteral("color: #94a3b8;"));
            pills->addWidget(bar);
        }
        auto* b = new QToolButton(m_pills);
        b->setObjectName(q("loop-" + loop));
        b->setText(q(loop));
        b->setCheckable(true);
        const std::string id = loop;
        // The id is copied so that the handler does not refer to the loop variable.
        connect(b, &QToolButton::clicked, this, [this, id] { toggleLoop(id); });
        pills->addWidget(b);
    }
    header->addWidget(m_pills);
    m_llBadge = label(QStringLiteral("L-L"), m_main, chipStyle(QStringLiteral("#f59e0b")));
    m_llBadge->setObjectName(QStringLiteral("llBadge"));
    header->addWidget(m_llBadge);
    header->addStretch(1);
    m_settingsToggle = new QToolButton(m_main);
    m_settingsToggle->setText(QStringLiteral("⚙"));
    m_settingsToggle->setToolTip(tr("Settings"));
    m_settingsToggle->setAccessibleName(tr("Settings"));
    m_settingsToggle->setCheckable(true);
    header->addWidget(m_settingsToggle);
    main->addLayout(header);

    m_busy = label(tr(COMPUTING), m_main, QStringLiteral("color: #6b7b79;"));
    main->addWidget(m_busy);
    m_error = label({}, m_main, QStringLiteral("color: #ef4444;"));
    m_error->setWordWrap(true);
    main->addWidget(m_error);

    // Without usable channels.
    m_empty = new QWidget(m_main);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addWidget(label(tr("Distance Protection"), m_empty));
    auto* hint =
        label(q(pr::DISTANCE_MISSING_CHANNELS_TEXT), m_empty, QStringLiteral("color: #6b7b79;"));
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setWordWrap(true);
    empty->addWidget(hint);
    m_emptySettings = new QPushButton(tr("Open Settings"), m_empty);
    empty->addWidget(m_emptySettings, 0, Qt::AlignLeft);
    empty->addStretch(1);
    main->addWidget(m_empty);

    m_content = new QWidget(m_main);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    // refresh shows this banner only in line-to-line mode while at least one ground loop is
    // active.
    m_banner = label(q(pr::DISTANCE_DERIVED_GROUND_TEXT), m_content,
                     QStringLiteral("background: #fffbeb; border: 1px solid #f59e0b; "
                                    "border-radius: 4px; padding: 4px; color: #78350f;"));
    m_banner->setObjectName(QStringLiteral("llBanner"));
    m_banner->setWordWrap(true);
    content->addWidget(m_banner);

    auto* exports = new QHBoxLayout;
    exports->addStretch(1);
    auto* fit = exportButton(tr("Reset view"), tr("Reset view"), m_content);
    auto* png = exportButton(tr("PNG"), tr("Export chart as PNG"), m_content);
    auto* csv = exportButton(tr("CSV"), tr("Export loci as CSV"), m_content);
    exports->addWidget(fit);
    exports->addWidget(png);
    exports->addWidget(csv);
    content->addLayout(exports);
    m_chart = new charts::PlaneChart(m_content);
    m_chart->setAccessibleName(tr("R-X impedance plane"));
    m_chart->setMinimumHeight(300);
    content->addWidget(m_chart, 1);
    m_playback = new PlaybackTimeline(m_content);
    m_playback->setObjectName(QStringLiteral("distancePlayback"));
    m_playback->setAutoZoom(true);
    content->addWidget(m_playback);

    // Readout bar.
    auto* readout = new QHBoxLayout;
    m_readings = new QWidget(m_content);
    m_readingsLayout = new QHBoxLayout(m_readings);
    m_readingsLayout->setContentsMargins(0, 0, 0, 0);
    readout->addWidget(m_readings, 1);
    m_message = label({}, m_content, QStringLiteral("color: #6b7b79;"));
    m_message->setObjectName(QStringLiteral("readoutMessage"));
    readout->addWidget(m_message, 1);
    m_badge = label({}, m_content);
    m_badge->setObjectName(QStringLiteral("zoneBadge"));
    readout->addWidget(m_badge);
    content->addLayout(readout);
    m_faulted = label({}, m_content);
    m_faulted->setObjectName(QStringLiteral("faultedLoop"));
    m_faulted->setWordWrap(true);
    content->addWidget(m_faulted);
    m_verdicts = new QWidget(m_content);
    m_verdictsLayout = new QVBoxLayout(m_verdicts);
    m_verdictsLayout->setContentsMargins(0, 0, 0, 0);
    m_verdictsLayout->setSpacing(1);
    content->addWidget(m_verdicts);
    main->addWidget(m_content, 1);

    // Settings panel (open initially).
    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("distanceSettings"));
    m_panel->setWidgetResizable(true);
    m_panel->setFixedWidth(PANEL_WIDTH);
    m_root->addWidget(m_panel);
    m_settingsToggle->setChecked(true);
    // Keys must match the titles buildPanel passes to its sections exactly. A title missing here
    // starts closed.
    m_sectionOpen = {{"Channels", true},     {"Line Impedance", true},     {"Characteristic", true},
                     {"Zones", true},        {"Load Encroachment", false}, {"CT / VT", false},
                     {"FAULT WINDOW", false}};

    connect(m_settingsToggle, &QToolButton::toggled, this, &DistanceView::setSettingsOpen);
    connect(m_emptySettings, &QPushButton::clicked, this, [this] { setSettingsOpen(true); });
    connect(fit, &QToolButton::clicked, this, [this] { m_chart->resetView(); });
    connect(m_playback, &PlaybackTimeline::timeRequested, this, &DistanceView::playbackTo);
    // Toggling auto zoom either way drops the remembered view, so the next playback step takes the
    // target directly.
    connect(m_playback, &PlaybackTimeline::autoZoomToggled, this, [this](bool on) {
        m_autoZoom = on;
        m_playback->setAutoZoom(on);
        m_zoomShown.reset();
    });
    connect(png, &QToolButton::clicked, this, &DistanceView::exportChartPng);
    connect(csv, &QToolButton::clicked, this, &DistanceView::exportLociCsv);
    // A click on a locus point moves the viewer's cursor to its time.
    connect(m_chart, &charts::ChartBase::plotClicked, this, [this](double r, double x) {
        // Searches every sample of the active loops for the one nearest the click in pixel space,
        // within 8 pixels, so the reach does not change with zoom. For example, samples at 5 px
        // and 3 px yield the 3 px one, and nothing within 8 px does nothing. Samples past the
        // playback time are searched too.
        if (!m_result || !m_recording)
            return;
        const QPointF at = m_chart->pixelFor(r, x);
        double best = 8;  // pixels
        std::optional<double> time;
        for (const auto& loop : m_active) {
            const auto it = m_result->shown.find(loop);
            if (it == m_result->shown.end())
                continue;
            const auto& z = it->second;
            for (size_t k = 0; k < z.r.size(); ++k) {
                const QPointF p = m_chart->pixelFor(z.r[k], z.x[k]);
                const double d = std::hypot(p.x() - at.x(), p.y() - at.y());
                if (d < best) {
                    best = d;
                    time = z.timeMs[k];
                }
            }
        }
        if (time)
            emit editRequested([t = *time](vv::ViewState& s) { return vv::setCursorTime(s, t); });
    });
    // Hover: a locus point names its loop, R, X and time; other shapes R and X.
    m_chart->setHoverFormatter([this](const charts::XYSeries& series, size_t i) {
        // Locus series are named after their loop, so a name found in m_result->shown marks a
        // locus. Zone and marker names fall through to the plain format.
        const std::string name = series.name.toStdString();
        if (m_result) {
            if (const auto it = m_result->shown.find(name); it != m_result->shown.end()) {
                // The locus is drawn in parts: its point is found by value.
                const auto& z = it->second;
                for (size_t k = 0; k < z.r.size(); ++k) {
                    // Coordinates are compared exactly. When samples share coordinates, the first
                    // one's time is shown.
                    if (z.r[k] == series.x[i] && z.x[k] == series.y[i])
                        return QStringLiteral("<b>%1</b><br>R: %2 Ω<br>X: %3 Ω<br>t: %4 ms")
                            .arg(series.name, num(series.x[i], 2), num(series.y[i], 2),
                                 num(z.timeMs[k], 1));
                }
            }
        }
        return QStringLiteral("<b>%1</b><br>R: %2 Ω<br>X: %3 Ω")
            .arg(series.name.toHtmlEscaped(), num(series.x[i], 2), num(series.y[i], 2));
    });
    // Pills must exist before fillPills styles them, and the panel is built before the first
    // refresh.
    fillPills();
    buildPanel();
    refresh();
}

// --- inputs ---------------------------------------------------------------------------------

void DistanceView::update(const TabContext& context, vv::ViewChanges changes) {
    // A new recording resets everything about the last one: the result, the cached request, any
    // failure and the loop choice. m_loopsTouched is cleared so the faulted loop is chosen
    // automatically again, and m_viewPending resets the chart view.
    if (context.recording != m_recording) {
        m_recording = context.recording;
        m_result.reset();
        m_requested.reset();
        m_failure.clear();
        m_active = {"AG"};
        m_loopsTouched = false;
        m_viewPending = true;
        // Playback starts at the end: the whole trajectory is drawn.
        m_playTime = context.timeBounds.second;
        m_zoomShown.reset();
        m_playback->pause();
        m_playback->setRange(context.timeBounds.first, context.timeBounds.second);
        m_playback->setTime(m_playTime);
    }
    m_timeline = context.classification;
    m_window = context.faultWindow;
    m_bounds = context.timeBounds;
    if (context.state)
        m_playback->setTimeReference(context.state->timeReferenceMs);
    m_dark = context.dark();
    m_chart->setDark(m_dark);
    const auto cursorBefore = m_cursor;
    if (context.state) {
        const auto& state = *context.state;
        m_cursor = state.cursorTime;
        m_globalOverride = state.globalFaultOverride.has_value();
        // The panel is rebuilt only when one of the three settings it reads has changed.
        const bool changed = !(state.distanceProtectionSettings == m_settings) ||
                             !(state.faultLocationSettings == m_lineSettings) ||
                             !(state.scalingConfig == m_scaling);
        // Only distance settings mark the view for a reset, since zone reaches set the axis
        // extent.
        if (!(state.distanceProtectionSettings == m_settings))
            m_viewPending = true;
        m_settings = state.distanceProtectionSettings;
        m_lineSettings = state.faultLocationSettings;
        m_scaling = state.scalingConfig;
        if (changed)
            buildPanel();
    }
    // Called on every update; requestAnalysis itself returns early when nothing relevant has
    // changed.
    requestAnalysis();
    // A cursor move (playback, drags) only moves the markers and the readout.
    if (changes == vv::CURSOR_CHANGE) {
        if (m_cursor != cursorBefore) {
            fillChart(false);
            fillReadout();
        }
        return;
    }
    refresh();
}

// The last requested settings and fault inputs act as a cache key. Identical ones, even while that
// run is still going, start nothing new. When pr::sameLociInputs holds, the previous loci go to
// the analysis so it can build on them.
void DistanceView::requestAnalysis() {
    if (!m_recording)
        return;
    const auto inputs = vv::distanceFaultInputs(m_window, m_timeline.get());
    if (m_requested && m_requested->first == m_settings && sameInputs(m_requested->second, inputs))
        return;
    // Loci of the same channels, impedances and ratios are taken again.
    std::shared_ptr<const pr::DistanceAnalysis> previous;
    if (m_result && m_requested && pr::sameLociInputs(m_requested->first, m_settings))
        previous = m_result->analysis;
    m_requested = std::pair{m_settings, inputs};
    m_failure.clear();
    m_work.run(
        this,
        [recording = m_recording, settings = m_settings, inputs, previous] {
            auto result = std::make_shared<Result>();
            auto analysis = std::make_shared<pr::DistanceAnalysis>(pr::analyzeDistanceProtection(
                *recording, settings, inputs, previous ? &previous->loci : nullptr));
            result->shown = vv::displayedLoci(*analysis);
            result->verdicts = vv::zoneVerdictTexts(*analysis, settings);
            result->analysis = std::move(analysis);
            return std::shared_ptr<const Result>(std::move(result));
        },
        [this](std::shared_ptr<const Result> result) {
            m_result = std::move(result);
            const auto* a = m_result->analysis.get();
            // The faulted loop is shown until the user picks loops.
            if (!m_loopsTouched && a->faulted)
                m_active = {a->faulted->loop};
            // The panel is rebuilt because its channel map and fault times read from the analysis.
            buildPanel();
            refresh();
        },
        [this](const QString& message) {
            // m_requested is kept after a failure, so the same inputs are not retried until
            // settings or fault inputs change.
            m_failure = message;
            refresh();
        });
}

bool DistanceView::computing() const {
    return m_recording && m_work.isRunning();
}

// m_settings is not changed here; it updates when the page calls update with the new state.
void DistanceView::edit(const pr::DistanceProtectionSettings& settings) {
    emit editRequested(
        [settings](vv::ViewState& s) { return vv::setDistanceSettings(s, settings); });
}

// Writes the tab's own inception or clearance override, where nullopt clears it, and commits it
// first. Only after that is the user asked about applying it to all tabs. That happens only with a
// value, an ask service, a global override and a finite time.
void DistanceView::commitFaultTime(bool inception, std::optional<double> value) {
    auto next = m_settings;
    (inception ? next.faultInceptionMs : next.faultClearanceMs) = value;
    edit(next);
    if (!value || !services().ask)
        return;
    const double t = *value;
    const std::string field = inception ? "inception" : "clearance";
    // Only offered while a global override exists (checked by the page's state).
    if (!m_globalOverride || !std::isfinite(t))
        return;
    if (services().ask(q(std::string(vv::APPLY_ALL_TITLE)), q(vv::applyToAllText(field, t, true)),
                       tr("Apply to All"), tr("No, Just This Tab"))) {
        // vv::offerFaultTimeToAllTabs is checked again against the state at the moment the edit is
        // applied; if it fails, the edit reports NO_CHANGE.
        emit editRequested([field, t](vv::ViewState& s) {
            if (!vv::offerFaultTimeToAllTabs(s, t))
                return vv::ViewChanges(vv::NO_CHANGE);
            return vv::applyFaultTimeToAllTabs(s, field, t);
        });
    }
}

// After a manual pick, a finished analysis no longer replaces the loops with the faulted one. An
// empty list is allowed, and find keeps duplicates out. The view is reset because the axes depend
// on the mix of phase and ground loops.
void DistanceView::toggleLoop(const pr::LoopId& loop) {
    m_loopsTouched = true;
    const auto it = std::find(m_active.begin(), m_active.end(), loop);
    if (it != m_active.end())
        m_active.erase(it);
    else
        m_active.push_back(loop);
    m_viewPending = true;
    refresh();
}

bool DistanceView::settingsOpen() const {
    return !m_panel->isHidden();
}

void DistanceView::setSettingsOpen(bool open) {
    m_panel->setVisible(open);
    // The check keeps the toggle in step when the panel is opened from elsewhere, such as the
    // empty state's button.
    if (m_settingsToggle->isChecked() != open)
        m_settingsToggle->setChecked(open);
    applyPanelPlacement();
    // refresh decides again whether the empty state's "Open Settings" button is needed.
    refresh();
}

void DistanceView::resizeEvent(QResizeEvent* event) {
    ViewerTab::resizeEvent(event);
    applyPanelPlacement();
}

QWidget* DistanceView::settingsPanel() const {
    return m_panel;
}

// The top-level window's width decides the placement, and the layout changes only when that
// decision flips. In overlay mode the panel keeps this view as parent and is placed at the right
// edge. For example, a 700-px window switches to overlay with x = width() − OVERLAY_WIDTH, and a
// view narrower than the overlay gets x = 0 and the view's own width.
void DistanceView::applyPanelPlacement() {
    const QWidget* w = window();
    const bool narrow = (w ? w->width() : width()) < NARROW_WIDTH;
    if (narrow != m_panelOverlay) {
        m_panelOverlay = narrow;
        if (narrow) {
            m_root->removeWidget(m_panel);
            m_panel->setFixedWidth(OVERLAY_WIDTH);
        } else {
            m_panel->setFixedWidth(PANEL_WIDTH);
            m_root->addWidget(m_panel);
        }
    }
    if (m_panelOverlay) {
        m_panel->setGeometry(std::max(0, width() - OVERLAY_WIDTH), 0,
                             std::min(width(), OVERLAY_WIDTH), height());
        m_panel->raise();
    }
}

QToolButton* DistanceView::loopPill(const pr::LoopId& loop) const {
    return m_pills->findChild<QToolButton*>(q("loop-" + loop));
}

// Reading labels are recreated by every fillReadout, so they are looked up by name rather than
// kept.
QLabel* DistanceView::reading(const pr::LoopId& loop) const {
    return m_readings->findChild<QLabel*>(q("reading-" + loop));
}

std::vector<QLabel*> DistanceView::zoneVerdicts() const {
    std::vector<QLabel*> out;
    for (auto* l : m_verdicts->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        out.push_back(l);
    return out;
}

// --- drawing the state ------------------------------------------------------------------------

void DistanceView::refresh() {
    // Busy, error, empty/content, badge and pills are updated even without a usable analysis.
    // Verdicts, chart and readout follow only when loci are available.
    const bool busy = computing();
    m_busy->setVisible(busy);
    m_error->setVisible(!m_failure.isEmpty());
    m_error->setText(m_failure.isEmpty() ? QString()
                                         : tr("Distance analysis failed: %1").arg(m_failure));
    const auto* a = analysis();
    // noChannels needs an analysis, so before the first result the empty state and the content are
    // both hidden.
    const bool noChannels = a && !a->loci.available;
    m_empty->setVisible(noChannels);
    m_emptySettings->setVisible(noChannels && !settingsOpen());
    m_content->setVisible(a && a->loci.available);
    const bool ll = a && a->loci.available && a->loci.channelMap.mode == "line-to-line";
    m_llBadge->setVisible(ll);
    fillPills();
    if (!a || !a->loci.available)
        return;
    const bool groundShown = std::any_of(m_active.begin(), m_active.end(), pr::isGroundLoop);
    m_banner->setVisible(ll && groundShown);
    if (a->faulted) {
        QString text = tr("Faulted loop: %1").arg(q(a->faulted->loop));
        if (!a->faulted->reason.empty())
            text += QStringLiteral(" • ") + q(a->faulted->reason);
        if (a->inceptionMs < 0)
            text += tr(" (no fault detected: judged over the whole recording)");
        m_faulted->setText(text);
    } else {
        m_faulted->setText(tr("Faulted loop: none (no loop carries current)"));
    }
    // Verdict labels are destroyed and rebuilt from m_result on each refresh.
    while (QLayoutItem* item = m_verdictsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t i = 0; i < m_result->verdicts.size(); ++i) {
        auto* l = label(q(m_result->verdicts[i]), m_verdicts);
        const auto c = vv::zoneColor(i);
        l->setStyleSheet(QStringLiteral("border-left: 8px solid %1; padding-left: 4px;")
                             .arg(rgba(c, c.lineAlpha).name(QColor::HexArgb)));
        m_verdictsLayout->addWidget(l);
    }
    // A pending view reset is consumed here, so it applies at most once per request.
    fillChart(m_viewPending);
    m_viewPending = false;
    fillReadout();
}

// Before any analysis every pill is enabled; afterwards only loops present in the loci can be
// clicked. The faulted loop's thick red border is appended as a second rule after the base style.
void DistanceView::fillPills() {
    const auto* a = analysis();
    const std::optional<std::string> faulted =
        a && a->faulted ? std::optional(a->faulted->loop) : std::nullopt;
    for (const auto& loop : pr::ALL_LOOPS) {
        QToolButton* b = loopPill(loop);
        const bool on = std::find(m_active.begin(), m_active.end(), loop) != m_active.end();
        const bool available = a && a->loci.loci.count(loop) > 0;
        b->setChecked(on);
        b->setEnabled(!a || available);
        const QString color = q(pr::loopColor(loop));
        QString style = on ? QStringLiteral(
                                 "QToolButton { background: %1; color: white; "
                                 "border-radius: 8px; padding: 2px 8px; }")
                                 .arg(color)
                           : QStringLiteral(
                                 "QToolButton { color: %1; border: 1px solid %1; "
                                 "border-radius: 8px; padding: 2px 8px; }")
                                 .arg(color);
        if (faulted == loop)
            style += QStringLiteral(" QToolButton { border: 3px solid #ef4444; }");
        b->setStyleSheet(style);
        const QString name = q(loop) + (faulted == loop ? tr(" (faulted loop)") : QString());
        b->setAccessibleName(name);
        b->setToolTip(name);
    }
}

// Collects every series and replaces the chart's whole content. The ground set is added before the
// main set, and each set runs from its last zone to its first.
void DistanceView::fillChart(bool resetView) {
    const auto* a = analysis();
    if (!a || !a->loci.available)
        return;
    const auto& s = m_settings;
    const bool phaseShown = std::any_of(m_active.begin(), m_active.end(),
                                        [](const auto& l) { return !pr::isGroundLoop(l); });
    const bool groundShown = std::any_of(m_active.begin(), m_active.end(), pr::isGroundLoop);
    const bool both = phaseShown && groundShown;
    const auto zones = pr::buildZoneCharacteristics(s, phaseShown, groundShown);
    const auto axes = pr::distanceAxisScale(s, both);
    const bool polygonal = s.characteristic == "polygonal";
    std::vector<charts::XYSeries> series;
    auto addZones = [&](const std::vector<pr::ZoneShape>& set, bool ground) {
        for (size_t n = set.size(); n-- > 0;) {
            const auto& z = set[n];
            // The outline size is checked before the kind, so a mho zone with fewer than three
            // outline points is skipped as well.
            if (z.outline.r.size() < 3)
                continue;  // degenerate: drawn empty
            const auto c = vv::zoneColor(n);
            // Reverse zones and ground zones are dashed, and ground zones get an invalid QColor,
            // that is, no fill. Indices beyond s.zones never count as reverse.
            const bool reverse = n < s.zones.size() && s.zones[n].direction == "reverse";
            charts::LineStyle outline{
                rgba(c, c.lineAlpha), 1.5,
                (reverse || ground) ? charts::LineDash::Dash : charts::LineDash::Solid};
            const QColor fill = ground ? QColor() : rgba(c, c.fillAlpha);
            const QString name = q(vv::zoneName(n, polygonal && both, ground));
            if (z.kind == "mho")
                series.push_back(charts::PlaneChart::circle(name, z.centreR, z.centreX, z.radius,
                                                            outline, fill));
            else
                series.push_back(
                    charts::PlaneChart::polygon(name, z.outline.r, z.outline.x, outline, fill));
        }
    };
    addZones(zones.ground, true);
    addZones(zones.main, false);
    // The load circle is centred on the origin with the load impedance as its radius, and only
    // when that impedance is above zero.
    if (s.loadImpedanceOhms > 0) {
        series.push_back(
            charts::PlaneChart::circle(QStringLiteral("Z_load"), 0, 0, s.loadImpedanceOhms,
                                       {QColor(0xf5, 0x9e, 0x0b), 1.5, charts::LineDash::Dash}));
    }
    // Runs from the origin to Z₁ in rectangular form; for example, 10 Ω at 90° ends at R = 0, X =
    // 10.
    series.push_back(charts::PlaneChart::segment(
        QStringLiteral("Z₁ line"), 0, 0, s.z1Mag * std::cos(s.z1Angle * DEG),
        s.z1Mag * std::sin(s.z1Angle * DEG),
        {QColor(0x94, 0xa3, 0xb8), 1.5, charts::LineDash::Dash}));
    if (polygonal && s.directionalClip) {
        const double len = 1.5 * axes.extent;
        // The two ends lie 180° apart, so the boundary is one straight line through the origin.
        // For example, z1Angle = 75 gives endpoints at 105° and −75°, each 1.5 × extent from the
        // origin.
        const double a1 = (180 - s.z1Angle) * DEG, a2 = -s.z1Angle * DEG;
        series.push_back(
            charts::PlaneChart::segment(QStringLiteral("Dir. boundary"), len * std::cos(a1),
                                        len * std::sin(a1), len * std::cos(a2), len * std::sin(a2),
                                        {QColor(0x64, 0x74, 0x8b), 1, charts::LineDash::Dot}));
    }
    // Points up to the playback time; their colour fades from the loop
    // colour (recording start) through alpha cc to alpha 55 (end).
    const double span = std::max(m_bounds.second - m_bounds.first, 1e-9);
    for (const auto& loop : m_active) {
        const auto it = m_result->shown.find(loop);
        if (it == m_result->shown.end())
            continue;
        const auto& z = it->second;
        std::vector<double> r[3], x[3];
        // The scan stops at the first sample after the playback time, and later samples are not
        // drawn.
        for (size_t k = 0; k < z.r.size() && z.timeMs[k] <= m_playTime; ++k) {
            // Samples fall into thirds of the recording's span. For example, with bounds 0–300 ms,
            // t = 150 gives 1.5, so part 1 (alpha cc), and t = 300 gives 3, which is clamped to
            // part 2.
            const int part = std::clamp(int(3 * (z.timeMs[k] - m_bounds.first) / span), 0, 2);
            r[part].push_back(z.r[k]);
            x[part].push_back(z.x[k]);
        }
        const int alpha[3] = {0xff, 0xcc, 0x55};
        for (int part = 0; part < 3; ++part) {
            QColor color(q(pr::loopColor(loop)));
            color.setAlpha(alpha[part]);
            auto locus =
                charts::PlaneChart::locus(q(loop), std::move(r[part]), std::move(x[part]), color);
            // The three parts share the loop's name and legend group, so they appear as one loop.
            locus.legendGroup = q(loop);
            series.push_back(std::move(locus));
        }
    }
    // The impedance at the cursor of each active loop.
    if (m_cursor) {
        for (const auto& loop : m_active) {
            // Markers come from the full loci at the cursor time, whatever the playback time is.
            // Missing or invalid readings draw nothing.
            const auto r = vv::loopReadingAt(a->loci.loci, loop, *m_cursor);
            if (!r || !r->valid)
                continue;
            const QString hover =
                QStringLiteral("<b>%1 @ cursor</b><br>R: %2 Ω<br>X: %3 Ω<br>|Z|: %4 Ω<br>∠%5°")
                    .arg(q(loop), num(r->r, 3), num(r->x, 3), num(r->magnitude, 3),
                         num(r->angleDeg, 1));
            auto marker = charts::PlaneChart::marker(q(loop) + QStringLiteral(" @ cursor"), r->r,
                                                     r->x, QColor(0xef, 0x44, 0x44),
                                                     charts::MarkerShape::Cross, 10, hover);
            marker.inLegend = false;
            marker.overlay = true;  // a cursor move repaints the overlay alone
            series.push_back(std::move(marker));
        }
    }
    m_chart->setSeries(std::move(series));
    // The view changes only on request; otherwise the user's pan and zoom stay.
    if (resetView) {
        const auto box = vv::rxDefaultBox(axes.extent);
        m_chart->setView(box);
    }
}

void DistanceView::playbackTo(double t) {
    // Moving back more than 10 ms counts as going backwards. For example, from 500 ms, 495 does
    // not, and 480 does and drops the remembered zoom.
    const bool backwards = t < m_playTime - 10;
    m_playTime = t;
    m_playback->setTime(t);
    const auto* a = analysis();
    if (!a || !a->loci.available)
        return;
    if (backwards)
        m_zoomShown.reset();
    fillChart(false);
    // At or after the end of the recording the view is left where it is.
    if (!m_autoZoom || t >= m_bounds.second)
        return;
    // The view follows the trajectory drawn so far.
    std::vector<double> r, x;
    for (const auto& loop : m_active) {
        const auto it = m_result->shown.find(loop);
        if (it == m_result->shown.end())
            continue;
        for (size_t k = 0; k < it->second.r.size() && it->second.timeMs[k] <= t; ++k) {
            r.push_back(it->second.r[k]);
            x.push_back(it->second.x[k]);
        }
    }
    const bool groundShown = std::any_of(m_active.begin(), m_active.end(), pr::isGroundLoop);
    const bool phaseShown = std::any_of(m_active.begin(), m_active.end(),
                                        [](const auto& l) { return !pr::isGroundLoop(l); });
    const auto target = pr::autoZoomTarget(
        r, x, pr::distanceAxisScale(m_settings, phaseShown && groundShown).extent);
    if (!target)
        return;
    // The first step takes the target directly; later steps pass the last shown view and the
    // target to pr::approachView.
    m_zoomShown = m_zoomShown ? pr::approachView(*m_zoomShown, *target) : *target;
    m_chart->setView({m_zoomShown->rMin, m_zoomShown->rMax, m_zoomShown->xMin, m_zoomShown->xMax});
}

void DistanceView::fillReadout() {
    const auto* a = analysis();
    if (!a || !a->loci.available)
        return;
    const bool phaseShown = std::any_of(m_active.begin(), m_active.end(),
                                        [](const auto& l) { return !pr::isGroundLoop(l); });
    const bool groundShown = std::any_of(m_active.begin(), m_active.end(), pr::isGroundLoop);
    const auto zones = pr::buildZoneCharacteristics(m_settings, phaseShown, groundShown);
    // The readout is recomputed from the same zone shapes fillChart uses, for the active loops at
    // the cursor.
    const auto r = vv::distanceReadout(a->loci.loci, m_active, zones, m_cursor);
    while (QLayoutItem* item = m_readingsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& reading : r.readings) {
        auto* l = label(q(reading.text()), m_readings,
                        QStringLiteral("color: %1;").arg(q(pr::loopColor(reading.loop))));
        l->setObjectName(q("reading-" + reading.loop));
        m_readingsLayout->addWidget(l);
    }
    m_readingsLayout->addStretch(1);
    m_message->setText(q(r.message));
    m_message->setVisible(!r.message.empty());
    m_badge->setText(q(r.badge));
    m_badge->setVisible(!r.badge.empty());
    // The badge takes its zone's colour and description only when the readout names a zone entry.
    // Zone time is added only for an index inside the current zones.
    if (r.entry) {
        const auto c = vv::zoneColor(r.entry->zoneIndex);
        m_badge->setStyleSheet(chipStyle(rgba(c, 1).name()));
        QString description = tr("%1 loop inside zone %2").arg(q(r.entry->loop), q(r.badge));
        if (r.entry->zoneIndex < m_settings.zones.size())
            description +=
                tr(", zone time %1 ms").arg(num(m_settings.zones[r.entry->zoneIndex].timeMs, 0));
        m_badge->setToolTip(description);
        m_badge->setAccessibleDescription(description);
    }
}

// --- exports ------------------------------------------------------------------------------

void DistanceView::saveExport(const QByteArray& bytes, const char* extension,
                              const QString& filter) {
    // Nothing happens without a save service or a recording. An empty capture is reported and not
    // saved.
    if (!services().saveBytes || !m_recording)
        return;
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, "distance", extension)), bytes,
        filter);
}

void DistanceView::exportChartPng() {
    if (analysis() && analysis()->loci.available)
        saveExport(charts::capturePng(m_chart), "png", tr("PNG image"));
}

void DistanceView::exportLociCsv() {
    // Only available loci are exported. The worker captures the shared result, so its data stays
    // alive even if m_result is replaced before the CSV is built.
    if (!m_result || !m_result->analysis->loci.available)
        return;
    // Every sample of every loop: built on a worker, saved when ready.
    runInBackground(
        this,
        [result = m_result] {
            return QByteArray::fromStdString(vv::distanceLociCsv(result->analysis->loci.loci));
        },
        [this](QByteArray bytes) { saveExport(bytes, "csv", tr("CSV file")); },
        [this](const QString& message) {
            if (services().errorToast)
                services().errorToast(tr("Export failed"), message);
        });
}

}  // namespace velmor::ui
