/*
 * Shows fault-location results for one recording: a header with badges, a result band with the
 * median distance and chips, one button per algorithm, a distance-against-time chart with a
 * draggable legend, a cursor readout, and a settings panel. update() takes the host's context,
 * drops cached results when the recording changes and rebuilds the panel when settings change,
 * then requestAnalysis() runs the analysis through m_work and stores the result in m_analysis
 * before redrawing. User edits such as choosing an algorithm, changing settings or clicking the
 * plot are not applied here; they are emitted as editRequested functions on ViewState and come
 * back through update(). refresh() chooses which of the busy, error, empty and content widgets
 * show and fills them from texts built by the viewer core.
 */
#include "ui/protection/fault_location_view.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/analysis/channel_detection.h"
#include "core/viewer/export_text.h"
#include "core/viewer/fault_location_view.h"
#include "core/viewer/viewer_texts.h"
#include "ui/charts/plot_capture.h"
#include "ui/charts/xy_chart.h"
#include "ui/protection/protection_widgets.h"

namespace velmor::ui {

namespace vv = velmor::viewer;
namespace pr = velmor::protection;

namespace {

// Width in pixels below which the settings panel stops docking beside the content and overlays it
// instead; applyPanelPlacement compares the top-level window's width against it.
constexpr int NARROW_WIDTH = 768;
constexpr const char* LOCATING = "Locating…";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Plain text format keeps analysis-derived strings from being read as rich text; the style sheet
// is set only when one is given, so an empty argument leaves the label's inherited style alone.
QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Formats through the core's fixedText with the given count of decimals; the chart hover text uses
// it for time and distance.
QString number(double v, int decimals) {
    return q(vv::fixedText(v, decimals));
}

// A filled disc in `color` as a button icon: a "●" in the text would take
// the button's text colour.
QIcon colourDot(const QColor& color) {
    // A 14 px disc inset by 3 px inside a transparent 20 px square, which leaves room for the
    // antialiased edge.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(3, 3, 14, 14));
    return QIcon(pixmap);
}

// A legend entry: its line's colour as a swatch left of the name. (A style
// sheet border for the swatch was drawn without its colour.)
class LegendEntry : public QLabel {
public:
    // The indent moves the text SWATCH + 6 px to the right, which leaves a strip for the swatch at
    // x 0 and a 6 px gap; the object name lets the entries be found with findChild or matched by
    // style sheets.
    LegendEntry(const QString& name, const QColor& color, QWidget* parent)
        : QLabel(name, parent), m_color(color) {
        setTextFormat(Qt::PlainText);
        setIndent(SWATCH + 6);
        setObjectName(QStringLiteral("legendEntry"));
    }
    QColor color() const { return m_color; }
    static constexpr int SWATCH = 12;

protected:
    // The label is painted first and the swatch over its reserved left strip. The swatch is 8 px
    // tall, or height − 2 on labels shorter than 10 px, and centred: a 20 px label gets h = 8 at y
    // = 6.
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        QPainter painter(this);
        const int h = std::min(height() - 2, 8);
        painter.fillRect(QRect(0, (height() - h) / 2, SWATCH, h), m_color);
    }

private:
    QColor m_color;
};

}  // namespace

// The legend box over the chart: the available algorithms and "Fault
// window". It starts in the top right corner (8 px inset) and can be dragged
// anywhere inside the chart; once dragged it stays where it was left.
class FaultLocationLegend : public QFrame {
public:
    // The filled background keeps the chart drawn beneath from showing through the box, and the
    // open-hand cursor marks it as draggable.
    explicit FaultLocationLegend(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("legendBox"));
        setAccessibleName(tr("Legend"));
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        setCursor(Qt::OpenHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->setSpacing(2);
    }

    // Removes every layout item and deletes its widget, then adds one LegendEntry per pair in the
    // given order. The box then shrinks or grows to fit, so place() runs again to keep it inside
    // the chart.
    void setEntries(const std::vector<std::pair<QString, QColor>>& entries) {
        while (QLayoutItem* item = layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& [name, color] : entries) {
            auto* l = new LegendEntry(name, color, this);
            layout()->addWidget(l);
            l->show();  // shown now, so that the box is sized to its entries
        }
        // Activating the layout first lets adjustSize see the size hints of the new entries.
        layout()->activate();
        adjustSize();
        place();
    }

    // Until the user drags it, the box sits at the top right with an 8 px inset; after that it
    // keeps its own position. Both axes are clamped into the parent, and max(0, …) keeps the
    // clamp's upper bound from falling below 0 when the box is larger than the chart. Example:
    // with a 600 px chart and a 150 px box, the default x is 442, a dragged x of −30 becomes 0 and
    // one of 500 becomes 450.
    void place() {
        const QWidget* p = parentWidget();
        if (!p)
            return;
        QPoint at = m_moved ? pos() : QPoint(p->width() - width() - 8, 8);
        at.setX(std::clamp(at.x(), 0, std::max(0, p->width() - width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, p->height() - height())));
        move(at);
        // Keeps the box above the chart's other child widgets.
        raise();
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The press point inside the box is kept so that the same point stays under the pointer
        // during the drag.
        m_grab = e->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
    // Only left-button drags move the box. Setting m_moved makes later resizes keep the dragged
    // spot. The new top-left corner is the pointer minus the grab offset, mapped into chart
    // coordinates: with a grab at (10,5) and the pointer at local (30,15), the box moves by
    // (20,10). place() then clamps it.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        m_moved = true;
        move(mapToParent(e->position().toPoint() - m_grab));
        place();
    }
    void mouseReleaseEvent(QMouseEvent*) override { setCursor(Qt::OpenHandCursor); }

private:
    QPoint m_grab;
    bool m_moved = false;
};

// Builds every widget once; later calls only fill them and switch their visibility. The settings
// panel is the second item of the root row, to the right of the main column.
FaultLocationView::FaultLocationView(TabServices services, QWidget* parent)
    : ViewerTab(std::move(services), parent) {
    m_root = new QHBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_main = new QWidget(this);
    m_root->addWidget(m_main, 1);
    auto* main = new QVBoxLayout(m_main);

    // Header.
    auto* header = new QHBoxLayout;
    auto* title = label(tr("Fault Location"), m_main);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    title->setFont(tf);
    header->addWidget(title);
    // Shown by refresh only when the analysis reports the line-to-line voltage mode.
    m_llBadge = label(QStringLiteral("L-L"), m_main, chipStyle(QStringLiteral("#f59e0b")));
    m_llBadge->setObjectName(QStringLiteral("llBadge"));
    header->addWidget(m_llBadge);
    m_pill = label({}, m_main, chipStyle(QStringLiteral("#ef4444")));
    m_pill->setObjectName(QStringLiteral("faultPill"));
    header->addWidget(m_pill);
    header->addStretch(1);
    m_settingsToggle = new QToolButton(m_main);
    m_settingsToggle->setText(QStringLiteral("⚙"));
    m_settingsToggle->setToolTip(tr("Settings"));
    m_settingsToggle->setAccessibleName(tr("Settings"));
    m_settingsToggle->setCheckable(true);
    header->addWidget(m_settingsToggle);
    main->addLayout(header);

    // Visible while a recording is loaded and the background analysis is still running.
    m_busy = label(tr(LOCATING), m_main, QStringLiteral("color: #6b7b79;"));
    main->addWidget(m_busy);
    m_error = label({}, m_main, QStringLiteral("color: #ef4444;"));
    m_error->setWordWrap(true);
    main->addWidget(m_error);

    // Without usable channels.
    m_empty = new QWidget(m_main);
    auto* empty = new QVBoxLayout(m_empty);
    empty->addWidget(label(tr("Fault Location"), m_empty));
    auto* hint = label(q(pr::FAULT_LOCATION_MISSING_CHANNELS_TEXT), m_empty,
                       QStringLiteral("color: #6b7b79;"));
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setWordWrap(true);
    empty->addWidget(hint);
    // Offered in the empty state to open the panel; refresh hides it while the panel is already
    // open.
    m_emptySettings = new QPushButton(tr("Open Settings"), m_empty);
    empty->addWidget(m_emptySettings, 0, Qt::AlignLeft);
    empty->addStretch(1);
    main->addWidget(m_empty);

    m_content = new QWidget(m_main);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);

    // Result band.
    m_band = new QFrame(m_content);
    m_band->setObjectName(QStringLiteral("resultBand"));
    auto* band = new QHBoxLayout(m_band);
    m_median = label({}, m_band);
    m_median->setObjectName(QStringLiteral("median"));
    QFont mf = m_median->font();
    mf.setBold(true);
    mf.setPointSizeF(mf.pointSizeF() * 2);
    m_median->setFont(mf);
    m_unit = label({}, m_band);
    m_perUnit = label({}, m_band, QStringLiteral("color: #6b7b79;"));
    m_patrol = label({}, m_band, QStringLiteral("color: #6b7b79;"));
    m_patrol->setObjectName(QStringLiteral("patrolRange"));
    m_patrol->setToolTip(
        tr("Where the median lies when Z1 and Z0 are off by their tolerances "
           "(Fault Location settings, Line Parameters)"));
    m_confidence = label({}, m_band);
    m_confidence->setObjectName(QStringLiteral("confidence"));
    m_rf = label({}, m_band);
    m_loopChip = label({}, m_band);
    m_sigma = label({}, m_band);
    m_algorithmChip = label({}, m_band);
    // Order of the band from left to right; fillBand hides the per-unit and patrol labels when
    // their texts are empty.
    for (QLabel* l : {m_median, m_unit, m_perUnit, m_patrol, m_confidence, m_rf, m_loopChip,
                      m_sigma, m_algorithmChip})
        band->addWidget(l);
    band->addStretch(1);
    content->addWidget(m_band);

    // Algorithm buttons and the chart toggle.
    auto* buttonsRow = new QHBoxLayout;
    m_buttons = new QWidget(m_content);
    m_buttonsLayout = new QHBoxLayout(m_buttons);
    m_buttonsLayout->setContentsMargins(0, 0, 0, 0);
    // One checkable button per known algorithm, named "algorithm-<id>" so that algorithmButton can
    // find it later. The id is copied into the lambda so it does not depend on the loop variable.
    // Text, icon and checked state are set in fillButtons.
    for (const auto& info : pr::FAULT_LOCATION_ALGORITHMS) {
        auto* b = new QPushButton(m_buttons);
        b->setObjectName(q("algorithm-" + info.id));
        b->setCheckable(true);
        const std::string id = info.id;
        connect(b, &QPushButton::clicked, this, [this, id] { selectAlgorithm(id); });
        m_buttonsLayout->addWidget(b);
    }
    buttonsRow->addWidget(m_buttons, 1);
    m_chartToggle = new QToolButton(m_content);
    m_chartToggle->setText(tr("Hide"));
    m_chartToggle->setAccessibleName(tr("Hide"));
    buttonsRow->addWidget(m_chartToggle);
    content->addLayout(buttonsRow);

    // Filled from faultLocationBanner and hidden whenever that text is empty.
    m_banner = label({}, m_content,
                     QStringLiteral("background: #eff6ff; border: 1px solid #60a5fa; "
                                    "border-radius: 4px; padding: 4px; color: #1e3a8a;"));
    m_banner->setObjectName(QStringLiteral("llBanner"));
    m_banner->setWordWrap(true);
    content->addWidget(m_banner);

    // Chart with its exports and the cursor readout.
    m_chartBox = new QWidget(m_content);
    auto* chartBox = new QVBoxLayout(m_chartBox);
    chartBox->setContentsMargins(0, 0, 0, 0);
    auto* exports = new QHBoxLayout;
    exports->addStretch(1);
    auto* png = exportButton(tr("PNG"), tr("Export chart as PNG"), m_chartBox);
    auto* csv = exportButton(tr("CSV"), tr("Export series as CSV"), m_chartBox);
    exports->addWidget(png);
    exports->addWidget(csv);
    chartBox->addLayout(exports);
    m_chart = new charts::XYChart(m_chartBox);
    m_chart->setAccessibleName(tr("Fault distance against time"));
    m_chart->setMinimumHeight(240);
    m_chart->setXAxis({tr("Time (ms)")});
    m_chart->setLegendVisible(false);
    // The legend is a child of the chart, so it floats over the plot and place() clamps it to the
    // chart's size; the chart's own legend is turned off above.
    m_legend = new FaultLocationLegend(m_chart);
    chartBox->addWidget(m_chart, 1);
    content->addWidget(m_chartBox, 1);
    m_readout = label({}, m_content);
    m_readout->setObjectName(QStringLiteral("readout"));
    m_readout->setWordWrap(true);
    content->addWidget(m_readout);
    main->addWidget(m_content, 1);

    // Settings panel (open initially).
    m_panel = new QScrollArea(this);
    m_panel->setObjectName(QStringLiteral("faultLocationSettings"));
    m_panel->setWidgetResizable(true);
    m_panel->setFixedWidth(PANEL_WIDTH);
    m_root->addWidget(m_panel);
    m_settingsToggle->setChecked(true);
    // Initial open state for each settings section, keyed by title: the first three sections open
    // and the other three closed.
    m_sectionOpen = {{"Line Parameters", true},  {"Fault Detection", true},
                     {"Measurement Loop", true}, {"Channel Mapping", false},
                     {"CT / VT", false},         {"Source Impedance", false}};

    // setSettingsOpen only calls setChecked when the state differs, so the toggled signal it
    // raises re-enters once and then stops.
    connect(m_settingsToggle, &QToolButton::toggled, this, &FaultLocationView::setSettingsOpen);
    connect(m_emptySettings, &QPushButton::clicked, this, [this] { setSettingsOpen(true); });
    // Flips the chart box and switches the button text between Hide and Show to name the next
    // action.
    connect(m_chartToggle, &QToolButton::clicked, this, [this] {
        const bool show = m_chartBox->isHidden();
        m_chartBox->setVisible(show);
        m_chartToggle->setText(show ? tr("Hide") : tr("Show"));
        m_chartToggle->setAccessibleName(m_chartToggle->text());
    });
    connect(png, &QToolButton::clicked, this, &FaultLocationView::exportChartPng);
    connect(csv, &QToolButton::clicked, this, &FaultLocationView::exportSeriesCsv);
    // A plot click becomes a cursor edit on ViewState, and only while a recording is loaded;
    // m_cursor changes only when that edit comes back through update().
    connect(m_chart, &charts::ChartBase::plotClicked, this, [this](double x, double) {
        if (!m_recording)
            return;
        emit editRequested([x](vv::ViewState& s) { return vv::setCursorTime(s, x); });
    });
    // With no recording and no analysis yet, refresh leaves only the header visible.
    buildPanel();
    refresh();
}

// --- inputs ---------------------------------------------------------------------------------

void FaultLocationView::update(const TabContext& context, vv::ViewChanges changes) {
    // The recording is compared by pointer. A new one drops the analysis, the last request key,
    // any failure text and the channel names, so the next requestAnalysis call always starts a
    // run.
    if (context.recording != m_recording) {
        m_recording = context.recording;
        m_analysis.reset();
        m_requested.reset();
        m_failure.clear();
        m_channelNames.clear();
        if (m_recording) {
            for (const auto& ch : m_recording->analogChannels)
                m_channelNames.push_back(ch.name);
        }
    }
    m_timeline = context.classification;
    m_window = context.faultWindow;
    m_bounds = context.timeBounds;
    m_dark = context.dark();
    m_chart->setDark(m_dark);
    // Kept to tell whether a cursor-only change actually moved the cursor.
    const auto cursorBefore = m_cursor;
    if (context.state) {
        m_cursor = context.state->cursorTime;
        m_globalOverride = context.state->globalFaultOverride.has_value();
        // The panel is rebuilt only when either group of settings differs from the copy held here;
        // the test uses !(==), so only operator== is needed.
        if (!(context.state->faultLocationSettings == m_settings) ||
            !(context.state->distanceProtectionSettings == m_distanceLine)) {
            m_settings = context.state->faultLocationSettings;
            m_distanceLine = context.state->distanceProtectionSettings;
            buildPanel();
        }
    }
    // Called on every update; requestAnalysis returns early when its inputs match the last
    // request.
    requestAnalysis();
    // A cursor move (playback, drags) only moves the line and the readout.
    if (changes == vv::CURSOR_CHANGE) {
        if (m_cursor != cursorBefore) {
            fillCursor();
            fillReadout();
        }
        return;
    }
    refresh();
}

// The request key is the settings plus the automatic inception, clearance and fault code. The key
// is stored before the run starts, so repeated updates while the work runs, or after it has
// failed, do not start it again. The work function uses only its captured copies of the recording
// pointer, settings and inputs, and returns the result as a shared pointer to const. On success
// the panel is rebuilt, because buildPanel reads m_analysis; on failure the message goes to
// m_failure for refresh to show.
void FaultLocationView::requestAnalysis() {
    if (!m_recording)
        return;
    const auto autoInputs = vv::faultLocationAutoInputs(m_window, m_timeline.get());
    if (m_requested && m_requested->first == m_settings &&
        m_requested->second.inceptionMs == autoInputs.inceptionMs &&
        m_requested->second.clearanceMs == autoInputs.clearanceMs &&
        m_requested->second.faultCode == autoInputs.faultCode)
        return;
    m_requested = std::pair{m_settings, autoInputs};
    // Clearing here hides an earlier failure as soon as a new run starts.
    m_failure.clear();
    m_work.run(
        this,
        [recording = m_recording, settings = m_settings, autoInputs] {
            return std::make_shared<const pr::FaultLocationAnalysis>(
                pr::analyzeFaultLocation(*recording, settings, autoInputs));
        },
        [this](std::shared_ptr<const pr::FaultLocationAnalysis> analysis) {
            m_analysis = std::move(analysis);
            buildPanel();
            refresh();
        },
        [this](const QString& message) {
            m_failure = message;
            refresh();
        });
}

// False without a recording, even if m_work reports a run.
bool FaultLocationView::locating() const {
    return m_recording && m_work.isRunning();
}

// The settings are not stored locally; m_settings changes only when the edited state returns
// through update().
void FaultLocationView::edit(const pr::FaultLocationSettings& settings) {
    emit editRequested(
        [settings](vv::ViewState& s) { return vv::setFaultLocationSettings(s, settings); });
}

// Ignores ids that the current analysis does not list or reports as unavailable, and ignores every
// click before the first analysis arrives.
void FaultLocationView::selectAlgorithm(const std::string& id) {
    if (!m_analysis)
        return;
    const auto it = std::find_if(m_analysis->algorithms.begin(), m_analysis->algorithms.end(),
                                 [&](const pr::AlgorithmOutcome& o) { return o.info.id == id; });
    if (it == m_analysis->algorithms.end() || !it->available)
        return;
    auto s = m_settings;
    s.selectedAlgorithm = id;
    edit(s);
}

// isHidden reports the panel's own flag, so the answer stays right even while the whole view is
// not shown, where isVisible would return false.
bool FaultLocationView::settingsOpen() const {
    return !m_panel->isHidden();
}

// Placement runs again because a newly shown overlay needs its geometry, and refresh updates the
// empty state's Open Settings button.
void FaultLocationView::setSettingsOpen(bool open) {
    m_panel->setVisible(open);
    if (m_settingsToggle->isChecked() != open)
        m_settingsToggle->setChecked(open);
    applyPanelPlacement();
    refresh();
}

bool FaultLocationView::chartShown() const {
    return !m_chartBox->isHidden();
}

// Both the panel overlay and the legend depend on the current sizes, so both are placed again on
// every resize.
void FaultLocationView::resizeEvent(QResizeEvent* event) {
    ViewerTab::resizeEvent(event);
    applyPanelPlacement();
    m_legend->place();
}

QWidget* FaultLocationView::settingsPanel() const {
    return m_panel;
}

QWidget* FaultLocationView::legendBox() const {
    return m_legend;
}

// Uses the top-level window's width, or the view's own width when there is none. The panel changes
// between docked and overlay only when that width crosses NARROW_WIDTH. Taken out of the row it
// stays a child of this view, so setGeometry pins it to the right edge at full height:
// OVERLAY_WIDTH wide, or the whole view width with x = 0 when the view is narrower than that.
void FaultLocationView::applyPanelPlacement() {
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

// Looks up the button by the object name set in the constructor; returns null for an unknown id.
QPushButton* FaultLocationView::algorithmButton(const std::string& id) const {
    return m_buttons->findChild<QPushButton*>(q("algorithm-" + id));
}

// --- drawing the state ------------------------------------------------------------------------

void FaultLocationView::refresh() {
    // Without an analysis, both the empty state and the content are hidden, so only the header,
    // busy and error lines can show. The empty state is chosen only when an analysis exists and
    // reports no usable channels. The early return leaves the band, chart and readout as they
    // were, hidden.
    const bool busy = locating();
    m_busy->setVisible(busy);
    m_error->setVisible(!m_failure.isEmpty());
    m_error->setText(m_failure.isEmpty() ? QString()
                                         : tr("Fault location failed: %1").arg(m_failure));
    const auto* a = m_analysis.get();
    const bool noChannels = a && !a->channelsAvailable;
    m_empty->setVisible(noChannels);
    m_emptySettings->setVisible(noChannels && !settingsOpen());
    m_content->setVisible(a && a->channelsAvailable);
    m_llBadge->setVisible(a && a->voltageMode == "line-to-line");
    m_pill->setVisible(a && a->channelsAvailable);
    if (a)
        m_pill->setText(q(vv::faultLocationPill(*a)));
    if (!a || !a->channelsAvailable)
        return;
    fillBand();
    fillButtons();
    const std::string banner = vv::faultLocationBanner(*a);
    m_banner->setText(q(banner));
    m_banner->setVisible(!banner.empty());
    fillChart();
    fillReadout();
}

// All texts and colours come from the core's faultLocationBand. The confidence label becomes a
// coloured pill, the Rf, loop and sigma chips are grey, and the algorithm chip takes the median's
// colour.
void FaultLocationView::fillBand() {
    const auto band = vv::faultLocationBand(*m_analysis, m_settings);
    m_band->setVisible(band.shown);
    if (!band.shown)
        return;
    m_median->setText(q(band.median));
    m_median->setStyleSheet(QStringLiteral("color: %1;").arg(q(band.color)));
    m_unit->setText(q(band.unit));
    m_perUnit->setText(q(band.perUnit));
    m_perUnit->setVisible(!band.perUnit.empty());
    m_patrol->setText(q(band.patrol));
    m_patrol->setVisible(!band.patrol.empty());
    m_confidence->setText(q(band.confidence));
    m_confidence->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 1px 6px;")
            .arg(q(band.confidenceColor)));
    m_rf->setText(q(band.rf));
    m_loopChip->setText(q(band.loop));
    m_sigma->setText(q(band.sigma));
    m_algorithmChip->setText(q(band.algorithm));
    for (QLabel* chip : {m_rf, m_loopChip, m_sigma})
        chip->setStyleSheet(chipStyle(QStringLiteral("#6b7b79")));
    m_algorithmChip->setStyleSheet(chipStyle(q(band.color)));
}

// Descriptors without a matching button are skipped. The text is "label  value", with ⚠ appended
// on a warning. An unavailable algorithm is disabled and italic and shows its value as a tooltip.
// A button is checked and gets a coloured border only when it is selected and available; this also
// resets the check that the click itself toggled.
void FaultLocationView::fillButtons() {
    for (const auto& b : vv::faultLocationButtons(*m_analysis, m_settings)) {
        QPushButton* button = algorithmButton(b.id);
        if (!button)
            continue;
        QString text = q(b.label) + QStringLiteral("  ") + q(b.value);
        button->setIcon(colourDot(QColor(q(b.color))));
        if (b.warning)
            text += QStringLiteral(" ⚠");
        button->setText(text);
        button->setAccessibleName(text);
        button->setEnabled(b.available);
        button->setChecked(b.selected && b.available);
        button->setToolTip(b.available ? QString() : q(b.value));
        QFont f = button->font();
        f.setItalic(!b.available);
        button->setFont(f);
        button->setStyleSheet(
            b.selected && b.available
                ? QStringLiteral("QPushButton { border: 2px solid %1; }").arg(q(b.color))
                : QString());
    }
}

// One line per available algorithm, named "label (unit)". The selected one is 2.5 px and opaque,
// the others 1.5 px at 40 % opacity. lo and hi track finite distances across all lines, so NaN and
// infinite samples do not widen the axis.
void FaultLocationView::fillChart() {
    if (!m_analysis || !m_analysis->channelsAvailable)
        return;
    const auto& a = *m_analysis;
    const QString unit = q(a.unitLabel);
    m_chart->setXAxis({tr("Time (ms)"), m_bounds});
    std::vector<charts::XYSeries> series;
    double lo = INFINITY, hi = -INFINITY;
    const pr::AlgorithmOutcome* selected = nullptr;
    for (const auto& o : a.algorithms) {
        if (!o.available)
            continue;
        const auto s = vv::faultLocationSeries(o, a, m_bounds.second);
        charts::XYSeries line;
        line.name = q(o.info.label) + QStringLiteral(" (") + unit + QStringLiteral(")");
        line.x = s.timeMs;
        line.y = s.distance;
        const bool isSelected = o.info.id == a.selectedAlgorithm;
        line.line = {QColor(q(o.info.color)), isSelected ? 2.5 : 1.5};
        line.opacity = isSelected ? 1 : 0.4;
        if (isSelected)
            selected = &o;
        for (double d : s.distance) {
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
        series.push_back(std::move(line));
    }
    // The analysis's own distance axis wins. Otherwise the data range gets 1 unit of margin on
    // each side: distances from 3.2 to 7.8 give 2.2 to 8.8. When no finite value exists, no range
    // is set and the window rectangle is left out.
    std::optional<std::pair<double, double>> yRange = a.distanceAxis;
    if (!yRange && std::isfinite(lo))
        yRange = std::pair{lo - 1, hi + 1};
    // A negative inception means there is no fault window, and a non-positive clearance means the
    // window runs to the end of the time bounds; the sigma band and median line use the same
    // fallbacks.
    const double winStart = a.inceptionMs >= 0 ? a.inceptionMs : m_bounds.first;
    const double winEnd = a.clearanceMs > 0 ? a.clearanceMs : m_bounds.second;
    if (yRange && a.inceptionMs >= 0) {
        charts::XYSeries window;
        window.name = tr("Fault window");
        window.sorted = false;
        // A closed rectangle traced as five points, marked unsorted so the point order is kept. It
        // has an invisible outline, and its fill alpha is int(255 × 0.06) = 15 in dark mode or
        // int(255 × 0.05) = 12 in light mode. It goes first in the series list.
        window.x = {winStart, winEnd, winEnd, winStart, winStart};
        window.y = {yRange->first, yRange->first, yRange->second, yRange->second, yRange->first};
        window.line = {QColor(0, 0, 0, 0), 0};
        window.fill = QColor(239, 68, 68, int(255 * (m_dark ? 0.06 : 0.05)));
        window.hoverable = false;
        series.insert(series.begin(), std::move(window));
    }
    // For a selected algorithm with samples, this adds a translucent band from median − sigma to
    // median + sigma across the window and a dashed median line: a median of 12.0 with sigma 0.5
    // spans 11.5 to 12.5.
    if (selected && selected->summary.sampleCount > 0) {
        const double m = selected->summary.medianDistance;
        const double sd = selected->summary.stdDevDistance;
        QColor c(q(selected->info.color));
        QColor fill = c;
        fill.setAlphaF(0.08);
        charts::XYSeries sigmaBand;
        sigmaBand.name = QStringLiteral("± sigma");
        sigmaBand.sorted = false;
        sigmaBand.inLegend = false;
        sigmaBand.hoverable = false;
        sigmaBand.x = {winStart, winEnd, winEnd, winStart, winStart};
        sigmaBand.y = {m - sd, m - sd, m + sd, m + sd, m - sd};
        sigmaBand.line = {QColor(0, 0, 0, 0), 0};
        sigmaBand.fill = fill;
        series.push_back(std::move(sigmaBand));
        charts::XYSeries median;
        median.name = QStringLiteral("Median");
        median.inLegend = false;
        median.hoverable = false;
        median.x = {winStart, winEnd};
        median.y = {m, m};
        median.line = {c, 1, charts::LineDash::Dash};
        series.push_back(std::move(median));
    }
    m_chart->setYAxis({tr("Distance (%1)").arg(unit), yRange});
    // chop removes the " (unit)" suffix added to algorithm names: "Name (km)" with unit "km" loses
    // 5 characters. The window, sigma and median series are marked non-hoverable.
    m_chart->setHoverFormatter([unit](const charts::XYSeries& s, size_t i) {
        QString name = s.name;
        name.chop(unit.size() + 3);
        return QStringLiteral("<b>%1</b><br>t: %2 ms<br>d: %3 %4")
            .arg(name.toHtmlEscaped(), number(s.x[i], 1), number(s.y[i], 2), unit);
    });
    // Takes series whose inLegend flag is set, except the window. The window is then appended last
    // with a fixed translucent red swatch, so it always follows the algorithm entries.
    std::vector<std::pair<QString, QColor>> legend;
    for (const auto& line : series) {
        if (line.inLegend && line.name != tr("Fault window"))
            legend.emplace_back(line.name, line.line.color);
    }
    if (a.inceptionMs >= 0)
        legend.emplace_back(tr("Fault window"), QColor(239, 68, 68, 90));
    m_legend->setEntries(legend);
    m_chart->setSeries(std::move(series));
    // The cursor line is set again along with the new series.
    fillCursor();
}

// An empty list removes the cursor line when there is no cursor.
void FaultLocationView::fillCursor() {
    std::vector<charts::VerticalLine> lines;
    if (m_cursor)
        lines.emplace_back(*m_cursor,
                           charts::LineStyle{QColor(0xef, 0x44, 0x44), 1, charts::LineDash::Dash});
    m_chart->setVerticalLines(std::move(lines));
}

// A core message replaces the values. Otherwise the title and distance are followed by the
// impedance and its magnitude when present, and Rf is always appended.
void FaultLocationView::fillReadout() {
    if (!m_analysis)
        return;
    const auto r = vv::faultLocationReadout(*m_analysis, m_cursor, m_bounds.second);
    QString text;
    if (!r.message.empty()) {
        text = q(r.message);
    } else {
        text = q(r.title) + QStringLiteral(" ") + q(r.distance);
        if (!r.z.empty())
            text += QStringLiteral("   Z: ") + q(r.z) + QStringLiteral("   |Z|: ") + q(r.zMag);
        text += QStringLiteral("   Rf: ") + q(r.rf);
    }
    m_readout->setText(text);
}

// --- exports ------------------------------------------------------------------------------

void FaultLocationView::saveExport(const QByteArray& bytes, const char* what, const char* extension,
                                   const QString& filter) {
    // Does nothing at all without a save service or a recording. Empty bytes mean the capture
    // failed, and they raise an error toast when that service exists. The file name is built from
    // the station name, the kind of export and the extension.
    if (!services().saveBytes || !m_recording)
        return;
    if (bytes.isEmpty()) {
        if (services().errorToast)
            services().errorToast(tr("Export failed"), tr("The view could not be captured."));
        return;
    }
    services().saveBytes(
        q(vv::analysisExportName(m_recording->metadata.stationName, what, extension)), bytes,
        filter);
}

void FaultLocationView::exportChartPng() {
    // Offered only with usable channels; an empty capture from capturePng ends in the error toast
    // above.
    if (m_analysis && m_analysis->channelsAvailable)
        saveExport(charts::capturePng(m_chart), "fault_location", "png", tr("PNG image"));
}

void FaultLocationView::exportSeriesCsv() {
    if (m_analysis && m_analysis->channelsAvailable) {
        // The CSV text is built by the core from the analysis and the end of the time bounds.
        saveExport(QByteArray::fromStdString(vv::faultLocationCsv(*m_analysis, m_bounds.second)),
                   "fault_location", "csv", tr("CSV file"));
    }
}

}  // namespace velmor::ui
