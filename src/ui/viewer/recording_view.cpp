#include "ui/viewer/recording_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <future>

#include "core/analysis/phasor.h"
#include "core/library/workspace_id.h"
#include "core/protection/fault_json.h"
#include "core/settings/settings.h"
#include "core/viewer/annotations.h"
#include "core/viewer/chart_time.h"
#include "core/viewer/display_config.h"
#include "core/viewer/settings_json.h"
#include "core/viewer/viewer_texts.h"
#include "ui/charts/background_pool.h"
#include "ui/charts/time_range_navigator.h"
#include "ui/charts/waveform_chart.h"
#include "ui/charts/y_scale_control.h"
#include "ui/viewer/channel_panel.h"
#include "ui/viewer/comtrade_export_popover.h"
#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/error_boundary.h"
#include "ui/viewer/fault_window_dialog.h"
#include "ui/viewer/group_editor.h"
#include "ui/viewer/nav_rail.h"
#include "ui/viewer/status_bar.h"
#include "ui/viewer/view_persistence.h"
#include "ui/viewer/viewer_icons.h"
#include "ui/viewer/waveform_strip.h"
#include "ui/viewer/waveforms_toolbar.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

constexpr int NARROW_WINDOW = 768;
constexpr int DRAWER_WIDTH = 256;
constexpr int COLLAPSED_STRIP_WIDTH = 32;
constexpr int RESIZE_SIGNAL_DELAY_MS = 220;
// The longest the fault analysis of a newly opened recording waits for the
// chart to show its traces first.
constexpr int FAULT_ANALYSIS_WAIT_MS = 2000;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Reads a setting by its dotted path, or `fallback` when absent or of
// another kind.
template <typename T>
T setting(const nlohmann::json& settings, const char* group, const char* key, T fallback) {
    const auto g = settings.find(group);
    if (g == settings.end() || !g->is_object())
        return fallback;
    const auto v = g->find(key);
    if (v == g->end())
        return fallback;
    try {
        return v->get<T>();
    } catch (const nlohmann::json::exception&) {
        return fallback;
    }
}

// The vertical "Channels" caption of the collapsed left panel.
class CollapsedPanelStrip : public QToolButton {
public:
    explicit CollapsedPanelStrip(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("collapsedChannels"));
        setFixedWidth(COLLAPSED_STRIP_WIDTH);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setToolTip(QStringLiteral("Show channels"));
        setAccessibleName(QStringLiteral("Show channels"));
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        viewerIcon(QStringLiteral("channels"))
            .paint(&painter, QRect((width() - 18) / 2, 8, 18, 18));
        painter.translate(width() / 2.0 + 4, 36);
        painter.rotate(90);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPoint(0, 0), QStringLiteral("Channels"));
    }
};

struct FaultAnalysisInput {
    std::shared_ptr<const comtrade::Recording> recording;
    protection::FaultDetectionThresholds thresholds;
    std::optional<protection::FaultTiming> knownTiming;  // absent: detect it
    std::optional<vv::FaultWindowOverride> override;
    protection::FaultIdSettings faultId;
    protection::FaultLocationSettings faultLocation;
    comtrade::ChannelScaleFactors factors;
};

struct FaultAnalysisResult {
    protection::FaultTiming timing;
    std::shared_ptr<const protection::ClassificationTimeline> timeline;
    QString error;
};

FaultAnalysisResult runFaultAnalysis(const FaultAnalysisInput& in) {
    FaultAnalysisResult out;
    try {
        const auto& rec = *in.recording;
        const double frequency = vv::viewerNominalFrequency(rec);
        if (in.knownTiming) {
            out.timing = *in.knownTiming;
        } else {
            protection::FaultTimingOptions options;
            options.thresholds = in.thresholds;
            out.timing = protection::detectFaultTiming(rec.samples.analog, rec.analogChannels,
                                                       rec.samples.timestamps, frequency, options);
        }
        const auto window = vv::effectiveFaultWindow(in.override, out.timing);
        const auto settings = vv::withAutomaticFaultIdChannels(in.faultId, rec.analogChannels);
        const auto options = vv::pageClassificationOptions(rec, settings, in.thresholds,
                                                           in.faultLocation, in.factors);
        if (auto timeline = protection::scanFaultClassification(
                rec.samples.analog, rec.analogChannels, rec.samples.timestamps, frequency, window,
                options)) {
            out.timeline =
                std::make_shared<const protection::ClassificationTimeline>(std::move(*timeline));
        }
    } catch (const std::exception& error) {
        out.error = QString::fromUtf8(error.what());
    }
    return out;
}

std::string newAnnotationId() {
    return "ann_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

double nowMs() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace

QStringList RecordingView::offeredTabs() {
    // A tab appears here once its content exists; makeTabContent builds it.
    return {QStringLiteral("waveforms"), QStringLiteral("readout")};
}

RecordingView::RecordingView(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_settings(settings::DEFAULT_SETTINGS) {
    setObjectName(QStringLiteral("recordingView"));
    setFocusPolicy(Qt::StrongFocus);
    if (!m_services.loadConfig) {
        m_services.loadConfig = [this](const std::string& id, auto done) {
            auto it = m_memoryStore.find(id);
            done(it == m_memoryStore.end() ? std::nullopt : std::optional(it->second));
        };
    }
    if (!m_services.saveConfig) {
        m_services.saveConfig = [this](const std::string& id, const nlohmann::json& config) {
            m_memoryStore[id] = config;
        };
    }
    if (!m_services.ask) {
        m_services.ask = [this](const PageQuestion& question) {
            QMessageBox box(QMessageBox::Question, question.title, question.text,
                            QMessageBox::NoButton, this);
            auto* yes = box.addButton(question.confirmLabel, question.destructive
                                                                 ? QMessageBox::DestructiveRole
                                                                 : QMessageBox::AcceptRole);
            box.addButton(question.cancelLabel, QMessageBox::RejectRole);
            box.exec();
            return box.clickedButton() == yes;
        };
    }
    if (!m_services.editGroups) {
        m_services.editGroups = [this](const std::vector<vv::CustomGroup>& current) {
            GroupEditor::Input input;
            input.groups = current;
            input.analog = m_recording->analogChannels;
            input.computed = m_state.computedSignals;
            input.colorScheme = m_state.colorScheme;
            input.sourceNames = m_recording->metadata.mergeSourceNames;
            input.sourcePrefixes = m_recording->metadata.mergeSourcePrefixes;
            GroupEditor editor(std::move(input), this);
            std::optional<std::vector<vv::CustomGroup>> applied;
            connect(&editor, &GroupEditor::applied, &editor,
                    [&](const std::vector<vv::CustomGroup>& groups) { applied = groups; });
            editor.exec();
            return applied;
        };
    }
    if (!m_services.askFaultChannels) {
        m_services.askFaultChannels = [this](const std::vector<comtrade::AnalogChannel>& channels) {
            return FaultWindowDialog::ask(channels, this);
        };
    }
    m_persistence = new ViewPersistence(
        [this](bool flushing) {
            saveNow(flushing ? "Failed to flush display config:"
                             : "Failed to save display config:");
        },
        this);
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(RESIZE_SIGNAL_DELAY_MS);
    connect(m_resizeTimer, &QTimer::timeout, this, &RecordingView::layoutResized);
    // A zero timer, not a posted call: it runs after the events already
    // queued, with window-system input served in between.
    m_panelPushTimer = new QTimer(this);
    m_panelPushTimer->setSingleShot(true);
    m_panelPushTimer->setInterval(0);
    connect(m_panelPushTimer, &QTimer::timeout, this, [this] { pushPanel(); });
    m_choices.sidebarWidth = vv::COLLAPSED_MEASUREMENTS_SIDEBAR_WIDTH;

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_railSpace = new QWidget(this);
    m_railSpace->setFixedWidth(NavRail::NARROW);
    root->addWidget(m_railSpace);
    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    root->addWidget(main, 1);

    m_tabStrip = new TabStrip(main);
    mainLayout->addWidget(m_tabStrip);
    m_body = new QWidget(main);
    m_bodyLayout = new QHBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    mainLayout->addWidget(m_body, 1);
    m_status = new ViewerStatusBar(main);
    // Items are clipped rather than holding a narrow window wide.
    m_status->setMinimumWidth(1);
    mainLayout->addWidget(m_status);
    connect(m_status, &ViewerStatusBar::sampleRateCommitted, this, &RecordingView::setSampleRate);

    // Left panel: the channel panel, its resize handle, and the collapsed form.
    m_leftHost = new QWidget(m_body);
    m_leftHost->setObjectName(QStringLiteral("leftPanel"));
    auto* leftLayout = new QHBoxLayout(m_leftHost);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    m_collapsedStrip = new CollapsedPanelStrip(m_leftHost);
    connect(m_collapsedStrip, &QToolButton::clicked, this, [this] {
        m_leftExpandedOnTab = true;
        applyLeftPanelLayout();
    });
    leftLayout->addWidget(m_collapsedStrip);
    m_channelBoundary = new ErrorBoundary(
        QStringLiteral("Channel Controls"),
        [this](QWidget* parent) -> QWidget* {
            auto* panel = new ChannelPanel(parent);
            connect(panel, &ChannelPanel::analogToggled, this, &RecordingView::setAnalogVisible);
            connect(panel, &ChannelPanel::digitalToggled, this, &RecordingView::setDigitalVisible);
            connect(panel, &ChannelPanel::computedToggled, this,
                    [this](const QString& id, bool visible) {
                        mutate(Channels, [&](vv::ViewState& s) {
                            for (auto& signal : s.computedSignals) {
                                if (signal.id == id.toStdString())
                                    signal.visible = visible;
                            }
                        });
                    });
            connect(panel, &ChannelPanel::allAnalogShown, this, &RecordingView::showAllAnalog);
            connect(panel, &ChannelPanel::allDigitalShown, this, &RecordingView::showAllDigital);
            connect(panel, &ChannelPanel::changedDigitalShown, this,
                    &RecordingView::showChangedDigital);
            connect(panel, &ChannelPanel::soloRequested, this, &RecordingView::solo);
            connect(panel, &ChannelPanel::invertToggled, this, &RecordingView::toggleInverted);
            connect(panel, &ChannelPanel::renamed, this, &RecordingView::rename);
            connect(panel, &ChannelPanel::colorChosen, this, &RecordingView::setChannelColor);
            connect(panel, &ChannelPanel::yOverrideChosen, this, &RecordingView::setYOverride);
            connect(panel, &ChannelPanel::computedRemoved, this, [this](const QString& id) {
                mutate(Channels, [&](vv::ViewState& s) {
                    std::erase_if(s.computedSignals,
                                  [&](const auto& c) { return c.id == id.toStdString(); });
                });
            });
            connect(panel, &ChannelPanel::measurementsToggled, this,
                    &RecordingView::setMeasurementsCollapsed);
            connect(panel, &ChannelPanel::scalingChanged, this, &RecordingView::setScaling);
            return panel;
        },
        m_leftHost);
    connect(m_channelBoundary, &ErrorBoundary::remounted, this, [this] { pushPanel(); });
    leftLayout->addWidget(m_channelBoundary);
    m_collapseHandle = new QToolButton(m_leftHost);
    m_collapseHandle->setObjectName(QStringLiteral("collapseSidebar"));
    m_collapseHandle->setIcon(viewerIcon(QStringLiteral("chevron-left")));
    m_collapseHandle->setFixedWidth(24);
    m_collapseHandle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_collapseHandle->setAutoRaise(true);
    m_collapseHandle->setToolTip(QStringLiteral("Collapse sidebar"));
    m_collapseHandle->setAccessibleName(QStringLiteral("Collapse sidebar"));
    connect(m_collapseHandle, &QToolButton::clicked, this, [this] {
        m_leftExpandedOnTab = false;
        applyLeftPanelLayout();
    });
    leftLayout->addWidget(m_collapseHandle);
    m_resizeHandle = new QWidget(m_leftHost);
    m_resizeHandle->setObjectName(QStringLiteral("sidebarResizeHandle"));
    m_resizeHandle->setFixedWidth(4);
    m_resizeHandle->setCursor(Qt::SizeHorCursor);
    m_resizeHandle->setAttribute(Qt::WA_StyledBackground);
    m_resizeHandle->setStyleSheet(QStringLiteral("background: palette(mid);"));
    m_resizeHandle->installEventFilter(this);
    leftLayout->addWidget(m_resizeHandle);
    m_bodyLayout->addWidget(m_leftHost);

    // Content column: toolbar, tab stack, waveform strip.
    auto* content = new QWidget(m_body);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The toolbar scrolls sideways in narrow windows instead of holding the
    // window wide.
    auto* toolbarScroll = new QScrollArea(content);
    toolbarScroll->setObjectName(QStringLiteral("toolbarScroll"));
    toolbarScroll->setFrameShape(QFrame::NoFrame);
    toolbarScroll->setWidgetResizable(true);
    toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_toolbar = new WaveformsToolbar(toolbarScroll);
    m_navigator = new charts::TimeRangeNavigator(m_toolbar);
    m_navigator->setInteractive(true);
    m_toolbar->navigatorSlot()->addWidget(m_navigator);
    connect(m_navigator, &charts::TimeRangeNavigator::xRangeChanged, this,
            &RecordingView::setXRange);
    m_yScale = new charts::YScaleControl(m_toolbar);
    m_toolbar->yScaleSlot()->addWidget(m_yScale);
    connect(m_yScale, &charts::YScaleControl::modeChanged, this, [this](const QString& mode) {
        m_choices.yScaleMode = mode.toStdString();
        refresh(Choices);
    });
    connect(m_yScale, &charts::YScaleControl::clearOverridesRequested, this,
            [this] { mutate(Channels, [](vv::ViewState& s) { s.channelYOverrides.clear(); }); });
    connect(
        m_yScale, &charts::YScaleControl::setDefaultRequested, this, [this](const QString& mode) {
            if (m_services.updateSettings) {
                m_services.updateSettings("viewer", {{"defaultYScaleMode", mode.toStdString()}});
            }
        });
    toolbarScroll->setWidget(m_toolbar);
    toolbarScroll->setFixedHeight(m_toolbar->sizeHint().height() + 2);
    contentLayout->addWidget(toolbarScroll);
    m_tabStack = new QStackedWidget(content);
    contentLayout->addWidget(m_tabStack, 1);
    m_strip = new WaveformStrip(
        [this] { return m_tabStack->height() + int(m_strip->chartHeight()); },
        [this](QWidget* parent) -> QWidget* {
            auto* chart = makeChart(parent, true);
            m_stripChart = chart;
            connect(chart, &charts::WaveformChart::ready, m_strip, &WaveformStrip::chartReady);
            pushChart();
            // The strip holds the chart only once this returns.
            if (chart->isReady()) {
                QMetaObject::invokeMethod(m_strip, &WaveformStrip::chartReady,
                                          Qt::QueuedConnection);
            }
            return chart;
        },
        content);
    // The strip times its own signal (at once while dragging, 220 ms after a click).
    connect(m_strip, &WaveformStrip::heightChanged, this, &RecordingView::layoutResized);
    contentLayout->addWidget(m_strip);
    m_bodyLayout->addWidget(content, 1);

    m_drawerBackdrop = new QWidget(this);
    m_drawerBackdrop->setObjectName(QStringLiteral("drawerBackdrop"));
    m_drawerBackdrop->setAttribute(Qt::WA_StyledBackground);
    m_drawerBackdrop->setStyleSheet(QStringLiteral("background: rgba(15,23,42,0.35);"));
    m_drawerBackdrop->installEventFilter(this);
    m_drawerBackdrop->hide();

    m_rail = new NavRail(this);
    QSet<QString> offered;
    for (const QString& tab : offeredTabs())
        offered.insert(isProtectionTab(tab) ? QStringLiteral("protection") : tab);
    m_rail->setOffered(offered);
    m_tabStrip->setOffered(offered);
    connect(m_rail, &NavRail::itemChosen, this, &RecordingView::selectTab);
    connect(m_tabStrip, &TabStrip::itemChosen, this, &RecordingView::selectTab);

    // Toolbar commands.
    connect(m_toolbar, &WaveformsToolbar::dragModeChosen, this, &RecordingView::setDragMode);
    connect(m_toolbar, &WaveformsToolbar::resetZoomRequested, this, &RecordingView::resetZoom);
    connect(m_toolbar, &WaveformsToolbar::dualCursorToggled, this,
            [this] { setDualCursorMode(!m_state.dualCursorMode); });
    connect(m_toolbar, &WaveformsToolbar::hoverModeToggled, this, [this] {
        setHoverValueMode(m_choices.hoverValueMode == "instant" ? QStringLiteral("rms")
                                                                : QStringLiteral("instant"));
    });
    connect(m_toolbar, &WaveformsToolbar::heightsDecreased, this, [this] { changeHeights(-0.25); });
    connect(m_toolbar, &WaveformsToolbar::heightsIncreased, this, [this] { changeHeights(0.25); });
    connect(m_toolbar, &WaveformsToolbar::heightsReset, this, [this] { changeHeights(0); });
    connect(m_toolbar, &WaveformsToolbar::exportRequested, this, &RecordingView::openExportPopover);
    connect(m_toolbar, &WaveformsToolbar::faultWindowRequested, this,
            &RecordingView::markFaultWindow);
    connect(m_toolbar, &WaveformsToolbar::clearAnnotationsRequested, this,
            &RecordingView::clearAllAnnotations);
    connect(m_toolbar, &WaveformsToolbar::groupingChosen, this, &RecordingView::setGroupBy);
    connect(m_toolbar, &WaveformsToolbar::editGroupsRequested, this, &RecordingView::editGroups);
    connect(m_toolbar, &WaveformsToolbar::leftPanelToggled, this,
            [this] { setLeftPanelOpen(!m_leftOpen); });
    connect(m_toolbar, &WaveformsToolbar::bottomPanelToggled, this,
            [this] { setShowDigitalPanel(!m_choices.showDigitalPanel); });

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                    flush();
            });

    setSettings(settings::DEFAULT_SETTINGS);
    selectTab(QStringLiteral("waveforms"));
    refresh(Everything);
}

RecordingView::~RecordingView() {
    ++m_faultGeneration;
    ++m_openGeneration;
    flush();
}

// --- settings and lookups ----------------------------------------------------------

void RecordingView::setSettings(const nlohmann::json& settings) {
    auto faultDetection = [](const nlohmann::json& record) {
        const auto analysis = record.find("analysis");
        return analysis != record.end() && analysis->is_object()
                   ? analysis->value("faultDetection", nlohmann::json())
                   : nlohmann::json();
    };
    const bool thresholdsChanged = faultDetection(settings) != faultDetection(m_settings);
    m_settings = settings;
    // The page choices take their settings while no recording is shown; a
    // shown recording keeps the choices the user made on it.
    if (!m_recording) {
        m_choices.dragMode = setting<std::string>(settings, "viewer", "defaultDragMode", "zoom");
        m_choices.yScaleMode =
            setting<std::string>(settings, "viewer", "defaultYScaleMode", "proportional");
        m_choices.hoverValueMode =
            setting<std::string>(settings, "viewer", "defaultHoverValueMode", "instant");
        m_choices.showDigitalPanel =
            setting<bool>(settings, "viewer", "defaultDigitalVisibility", true);
        m_choices.sidebarWidth =
            std::max(vv::MIN_SIDEBAR_WIDTH,
                     setting<int>(settings, "appearance", "defaultSidebarWidth", 224));
        return;
    }
    if (thresholdsChanged)
        startFaultAnalysis(true);
    refresh(Choices);
}

vv::ViewStateDefaults RecordingView::stateDefaults() const {
    vv::ViewStateDefaults defaults;
    defaults.colorScheme = setting<std::string>(m_settings, "appearance", "colorConvention", "IEC");
    defaults.groupBy = setting<std::string>(m_settings, "viewer", "defaultChannelGrouping", "none");
    defaults.splitRatio = setting<double>(m_settings, "viewer", "defaultSplitRatio", 0.75);
    return defaults;
}

protection::FaultDetectionThresholds RecordingView::thresholds() const {
    return protection::thresholdsFromSettings(m_settings);
}

protection::FaultTiming RecordingView::effectiveFaultWindow() const {
    return vv::effectiveFaultWindow(m_state.globalFaultOverride, m_automatic);
}

ChannelPanel* RecordingView::channelPanel() const {
    return qobject_cast<ChannelPanel*>(m_channelBoundary->content());
}

ErrorBoundary* RecordingView::tabBoundary(const QString& tab) const {
    auto it = m_tabBoundaries.find(tab);
    return it == m_tabBoundaries.end() ? nullptr : it->second;
}

charts::WaveformChart* RecordingView::chart() const {
    auto* boundary = tabBoundary(QStringLiteral("waveforms"));
    return boundary && boundary->content()
               ? boundary->content()->findChild<charts::WaveformChart*>()
               : nullptr;
}

CursorReadout* RecordingView::cursorReadout() const {
    auto* boundary = tabBoundary(QStringLiteral("readout"));
    return boundary && boundary->content() ? boundary->content()->findChild<CursorReadout*>()
                                           : nullptr;
}

// --- opening and closing --------------------------------------------------------------

// Everything opening computes from the recording's samples, made on worker
// threads: the workspace id, the merged-header completion, the initial and
// restored view state (digital scan, computed-signal rebuild) and the peaks.
struct RecordingView::Prepared {
    std::shared_ptr<const comtrade::Recording> recording;
    std::optional<std::string> workspaceId;
    vv::ViewState state;
    std::vector<std::string> warnings;
    std::set<int> changingDigital;
    vv::RawPeakTable peaks;
    std::optional<vv::TabAvailability> availability;

    // The initial view state and what is derived from it. The tab
    // availability is set last: while it is missing, this is not complete.
    void prepareInitialState(const vv::ViewStateDefaults& defaults) {
        const auto& rec = *recording;
        state = vv::initialViewState(rec, defaults);
        changingDigital = state.visibleDigital;
        vv::syncProtectionRatios(state);
        peaks = vv::rawPeakTable(rec, state.computedSignals);
        availability = vv::tabAvailability(rec.analogChannels);
    }
};

void RecordingView::open(std::shared_ptr<const comtrade::Recording> recording,
                         std::shared_ptr<const comtrade::RecordingFileSet> files,
                         const QString& fileName, std::function<void(bool)> done) {
    if (m_recording)
        saveNow();
    const int generation = ++m_openGeneration;
    auto finishWith = [this, generation, fileName, done](QFuture<Prepared> future) {
        auto* watcher = new QFutureWatcher<Prepared>(this);
        connect(watcher, &QFutureWatcher<Prepared>::finished, this,
                [this, watcher, generation, fileName, done] {
                    watcher->deleteLater();
                    const bool current = generation == m_openGeneration;
                    if (current)
                        install(watcher->result(), fileName);
                    if (done)
                        done(current);
                });
        watcher->setFuture(future);
    };
    // Everything linear in the recording's size runs on workers: the files'
    // digest (the workspace id) on one thread while the initial state, the
    // peaks and the tab availability are computed on another. The stored
    // state, found by the id, is then applied over the initial one.
    const vv::ViewStateDefaults defaults = stateDefaults();
    auto identify =
        QtConcurrent::run(&charts::backgroundPool(), [recording, files, defaults]() -> Prepared {
            Prepared prepared;
            prepared.recording = recording;
            try {
                if (comtrade::isVelmorMergedHeader(recording->metadata.headerText) &&
                    !recording->metadata.isMerged.value_or(false)) {
                    auto completed = std::make_shared<comtrade::Recording>(*recording);
                    completed->metadata =
                        comtrade::backfillMergedMetadata(completed->metadata, true);
                    prepared.recording = std::move(completed);
                }
            } catch (const std::exception& error) {
                qWarning().noquote() << "Preparing the recording failed:" << error.what();
            }
            std::future<std::optional<std::string>> digest;
            if (files) {
                try {
                    digest = std::async(std::launch::async,
                                        [files] { return library::computeWorkspaceId(*files); });
                } catch (const std::system_error&) {
                    // No thread to be had: the digest is made below, here.
                }
            }
            try {
                prepared.prepareInitialState(defaults);
            } catch (const std::exception& error) {
                // Tried again, with the stored state, once that is known.
                qWarning().noquote() << "Preparing the recording failed:" << error.what();
            }
            // Without an id the recording still opens; its state is then not kept.
            try {
                if (digest.valid())
                    prepared.workspaceId = digest.get();
                else if (files)
                    prepared.workspaceId = library::computeWorkspaceId(*files);
            } catch (const std::exception& error) {
                qWarning().noquote() << "Identifying the recording failed:" << error.what();
            }
            return prepared;
        });
    auto* watcher = new QFutureWatcher<Prepared>(this);
    connect(
        watcher, &QFutureWatcher<Prepared>::finished, this,
        [this, watcher, generation, done, finishWith, defaults] {
            watcher->deleteLater();
            if (generation != m_openGeneration) {
                if (done)
                    done(false);
                return;
            }
            auto build = [this, generation, done, finishWith, defaults,
                          prepared = watcher->result()](std::optional<nlohmann::json> stored) {
                if (generation != m_openGeneration) {
                    if (done)
                        done(false);
                    return;
                }
                finishWith(QtConcurrent::run(
                    &charts::backgroundPool(),
                    [prepared, defaults, stored = std::move(stored)]() mutable {
                        try {
                            // Preparing failed part-way on the first try.
                            if (!prepared.availability)
                                prepared.prepareInitialState(defaults);
                            if (stored && vv::isAcceptedDisplayConfig(*stored)) {
                                auto restored = vv::restoreDisplayConfig(*stored, prepared.state,
                                                                         *prepared.recording);
                                vv::syncProtectionRatios(restored.state);
                                // Restored computed signals have peaks of their own.
                                for (const auto& signal : restored.state.computedSignals)
                                    prepared.peaks.computed[signal.id] = vv::rawPeaks(signal.data);
                                prepared.state = std::move(restored.state);
                                prepared.warnings = std::move(restored.warnings);
                            }
                        } catch (const std::exception& error) {
                            // A stored state that cannot be applied gives way
                            // to the initial one, still in place; the
                            // recording still opens.
                            prepared.warnings.push_back(
                                std::string("Could not restore the view state: ") + error.what());
                            prepared.peaks.computed.clear();
                            if (!prepared.availability)
                                prepared.prepareInitialState(defaults);
                        }
                        return prepared;
                    }));
            };
            const Prepared& identified = watcher->result();
            if (identified.workspaceId) {
                m_services.loadConfig(*identified.workspaceId, build);
            } else {
                build(std::nullopt);
            }
        });
    watcher->setFuture(identify);
}

void RecordingView::install(Prepared prepared, const QString& fileName) {
    // Changes made on the previous recording while this one was prepared
    // are saved under the previous recording's id before the state goes.
    m_persistence->flush();
    m_persistence->disarm();
    ++m_faultGeneration;
    restoreRememberedSidebarWidth();
    m_recording = std::move(prepared.recording);
    m_fileName = fileName;
    m_faultIdSettings = protection::DEFAULT_FAULT_ID_SETTINGS;
    m_automatic.reset();
    m_classification.reset();
    m_selectedAnnotation.reset();
    m_lastProtectionTab.reset();
    m_dragOrigins.clear();
    for (const auto& warning : prepared.warnings)
        qWarning().noquote() << q(warning);
    m_state = std::move(prepared.state);
    m_changingDigital = std::move(prepared.changingDigital);
    m_peaks = std::move(prepared.peaks);
    m_peaksSignalIds.clear();
    for (const auto& signal : m_state.computedSignals)
        m_peaksSignalIds.push_back(signal.id);
    m_workspaceId = std::move(prepared.workspaceId);
    m_availability = prepared.availability;
    m_hadCursor = false;
    if (m_services.noteOpened)
        m_services.noteOpened(m_recording->metadata, m_workspaceId);

    std::optional<QString> remembered =
        m_services.rememberedTab ? m_services.rememberedTab() : std::nullopt;
    const std::string rememberedText = remembered ? remembered->toStdString() : std::string();
    const std::string initial = vv::initialViewTab(
        std::nullopt, remembered ? std::optional<std::string_view>(rememberedText) : std::nullopt,
        setting<std::string>(m_settings, "viewer", "defaultTab", "waveforms"));
    // The channel panel's rows are the most widgets this page builds: they
    // are built in a turn of their own, so that building them and the chart
    // in one go never keeps input waiting.
    m_panelPushDeferred = true;
    refresh(Everything);
    // A restored cursor needs the readouts as much as a newly placed one.
    noteCursorsForSidebar(false);
    selectTab(offeredTabs().contains(q(initial)) ? q(initial) : QStringLiteral("waveforms"));
    m_panelPushDeferred = false;
    m_panelPushTimer->start();
    emit recordingChanged();

    // The state just installed is not a change: saving starts with the first
    // change after the page has drawn it.
    const int generation = m_openGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_openGeneration || !m_recording)
            return;
        m_savedSlow = vv::slowPersistSnapshot(m_state);
        m_savedFast = vv::fastPersistSnapshot(m_state);
        m_persistence->arm();
    });
    startFaultAnalysisAfterChart();
}

void RecordingView::startFaultAnalysisAfterChart() {
    // The traces come first: the fault analysis competes with the chart's
    // preparation for the same cores, so it starts once the shown chart is
    // ready, or after a while at the latest.
    auto* main = chart();
    if (!main || !main->isVisible() || main->isReady()) {
        startFaultAnalysis(true);
        return;
    }
    m_faultRunning = true;
    pushStatus();
    const int generation = m_openGeneration;
    // Whichever comes first starts the analysis; each opening has its own.
    struct Pending {
        QMetaObject::Connection connection;
        bool started = false;
    };
    auto pending = std::make_shared<Pending>();
    auto start = [this, generation, pending] {
        if (pending->started)
            return;
        pending->started = true;
        disconnect(pending->connection);
        if (generation == m_openGeneration && m_recording)
            startFaultAnalysis(true);
    };
    pending->connection = connect(main, &charts::WaveformChart::ready, this, start);
    QTimer::singleShot(FAULT_ANALYSIS_WAIT_MS, this, start);
}

void RecordingView::close() {
    if (!m_recording)
        return;
    saveNow();
    m_persistence->disarm();
    restoreRememberedSidebarWidth();
    ++m_faultGeneration;
    ++m_openGeneration;
    m_recording.reset();
    m_fileName.clear();
    m_workspaceId.reset();
    m_state = vv::ViewState{};
    m_automatic.reset();
    m_classification.reset();
    m_faultRunning = false;
    m_availability.reset();
    m_selectedAnnotation.reset();
    m_peaks = {};
    m_peaksSignalIds.clear();
    m_changingDigital.clear();
    refresh(Everything);
    emit recordingChanged();
}

void RecordingView::flush() {
    m_persistence->flush();
}

void RecordingView::saveNow(const char* context) {
    m_persistence->cancel();
    if (!m_recording || !m_workspaceId || !m_persistence->isArmed())
        return;
    m_savedSlow = vv::slowPersistSnapshot(m_state);
    m_savedFast = vv::fastPersistSnapshot(m_state);
    try {
        m_services.saveConfig(*m_workspaceId, nlohmann::json(vv::toDisplayConfig(m_state)));
    } catch (const std::exception& error) {
        qWarning().noquote() << context << error.what();
    }
}

void RecordingView::persistIfChanged(unsigned changes) {
    if (!m_persistence->isArmed())
        return;
    auto slow = vv::slowPersistSnapshot(m_state);
    if (slow != m_savedSlow) {
        m_savedSlow = std::move(slow);
        m_persistence->changed(ViewPersistence::Group::Slow);
    }
    // Cursor changes (the frequent ones, while dragging) touch only the slow
    // group: the larger fast snapshot is not rebuilt for them.
    if (changes == Cursor)
        return;
    auto fast = vv::fastPersistSnapshot(m_state);
    if (fast != m_savedFast) {
        m_savedFast = std::move(fast);
        m_persistence->changed(ViewPersistence::Group::Fast);
    }
}

// --- fault analysis ---------------------------------------------------------------------

void RecordingView::startFaultAnalysis(bool withTiming) {
    if (!m_recording)
        return;
    const int generation = ++m_faultGeneration;
    FaultAnalysisInput input;
    input.recording = m_recording;
    input.thresholds = thresholds();
    if (!withTiming && m_automatic)
        input.knownTiming = m_automatic;
    input.override = m_state.globalFaultOverride;
    input.faultId = m_faultIdSettings;
    input.faultLocation = m_state.faultLocationSettings;
    input.factors = m_factors;
    m_faultRunning = true;
    pushStatus();
    auto* watcher = new QFutureWatcher<FaultAnalysisResult>(this);
    connect(watcher, &QFutureWatcher<FaultAnalysisResult>::finished, this,
            [this, watcher, generation] {
                watcher->deleteLater();
                if (generation != m_faultGeneration || !m_recording)
                    return;
                const FaultAnalysisResult result = watcher->result();
                m_faultRunning = false;
                if (!result.error.isEmpty()) {
                    qWarning().noquote() << "Fault analysis failed:" << result.error;
                }
                m_automatic = result.timing;
                m_classification = result.timeline;
                if (auto cursor = vv::initialCursorTime(*m_recording, m_state.cursorTime,
                                                        m_automatic->inceptionMs)) {
                    setCursorTime(*cursor);
                }
                refresh(FaultWindow);
                emit faultAnalysisFinished();
            });
    watcher->setFuture(
        QtConcurrent::run(&charts::backgroundPool(), runFaultAnalysis, std::move(input)));
}

// --- state changes ------------------------------------------------------------------------

void RecordingView::mutate(unsigned changes, const std::function<void(vv::ViewState&)>& change) {
    if (!m_recording)
        return;
    const bool hadCursor = m_state.dualCursorMode ? (m_state.cursorA || m_state.cursorB)
                                                  : m_state.cursorTime.has_value();
    const auto overrideBefore = m_state.globalFaultOverride;
    const auto locationBefore = vv::faultLocationSettingsToJson(m_state.faultLocationSettings);
    change(m_state);
    if (changes & Scaling) {
        if (vv::syncProtectionRatios(m_state))
            changes |= FaultWindow;
    }
    refresh(changes);
    if (changes & Cursor)
        noteCursorsForSidebar(hadCursor);
    const bool windowInputsChanged =
        m_state.globalFaultOverride != overrideBefore ||
        vv::faultLocationSettingsToJson(m_state.faultLocationSettings) != locationBefore ||
        (changes & Scaling);
    if (windowInputsChanged && m_automatic)
        startFaultAnalysis(false);
    persistIfChanged(changes);
    emit stateChanged();
}

void RecordingView::refresh(unsigned changes) {
    if (changes & (Scaling | Channels)) {
        m_factors = m_recording ? vv::viewerScaleFactors(*m_recording, m_state)
                                : comtrade::ChannelScaleFactors{};
    }
    if (changes & (Cursor | Scaling | Channels))
        recomputeMeasurements();
    pushChart();
    pushPanel();
    pushStatus();
    pushToolbar();
    pushReadout();
}

void RecordingView::recomputeMeasurements() {
    m_measurements = {};
    m_atA.clear();
    m_atB.clear();
    m_digitalStates.clear();
    if (!m_recording)
        return;
    const double frequency = vv::viewerNominalFrequency(*m_recording);
    if (m_state.cursorTime) {
        std::vector<std::string> ids;
        for (const auto& signal : m_state.computedSignals)
            ids.push_back(signal.id);
        if (ids != m_peaksSignalIds) {
            // Kept signals keep their peaks; only new ones are scanned.
            std::map<std::string, vv::RawPeaks> computed;
            for (const auto& signal : m_state.computedSignals) {
                auto known = m_peaks.computed.find(signal.id);
                computed[signal.id] =
                    known != m_peaks.computed.end() ? known->second : vv::rawPeaks(signal.data);
            }
            m_peaks.computed = std::move(computed);
            m_peaksSignalIds = std::move(ids);
        }
        m_measurements = vv::measureAtMainCursor(*m_recording, m_state.computedSignals, m_factors,
                                                 *m_state.cursorTime, frequency, &m_peaks);
        m_digitalStates = vv::digitalStatesAt(*m_recording, *m_state.cursorTime, &m_peaks);
    }
    if (m_state.dualCursorMode) {
        if (m_state.cursorA) {
            m_atA = vv::measureAtPoint(*m_recording, m_state.computedSignals, m_factors,
                                       *m_state.cursorA, frequency, &m_peaks);
        }
        if (m_state.cursorB) {
            m_atB = vv::measureAtPoint(*m_recording, m_state.computedSignals, m_factors,
                                       *m_state.cursorB, frequency, &m_peaks);
        }
    }
}

void RecordingView::pushChart() {
    charts::WaveformChart::Inputs inputs;
    inputs.recording = m_recording;
    inputs.state = m_state;
    inputs.choices = m_choices;
    inputs.channelScaleFactors = m_factors;
    inputs.zoomResetCounter = m_zoomResetCounter;
    inputs.selectedAnnotationId = m_selectedAnnotation;
    inputs.lineWidth = setting<double>(m_settings, "viewer", "chartLineWidth", 1.5);
    inputs.gridLines = setting<bool>(m_settings, "viewer", "gridLines", true);
    inputs.fontSize = setting<int>(m_settings, "appearance", "chartFontSize", 11);
    inputs.dark = setting<std::string>(m_settings, "appearance", "theme", "light") == "dark";
    if (m_stripChart) {
        auto stripInputs = inputs;
        stripInputs.annotationToolsActive = false;
        m_stripChart->setInputs(std::move(stripInputs));
    }
    if (auto* main = chart())
        tabBoundary(QStringLiteral("waveforms"))->guard([&] {
            main->setInputs(std::move(inputs));
        });
}

void RecordingView::pushPanel() {
    if (m_panelPushDeferred)
        return;
    m_panelPushTimer->stop();
    auto* panel = channelPanel();
    if (!panel)
        return;
    m_channelBoundary->guard([&] {
        panel->setState(m_recording, m_state, m_factors, &m_changingDigital);
        PanelMeasurements measurements;
        measurements.cursorTime = m_state.cursorTime;
        measurements.cursorA = m_state.cursorA;
        measurements.cursorB = m_state.cursorB;
        measurements.dualCursorMode = m_state.dualCursorMode;
        measurements.main = m_measurements;
        measurements.atA = m_atA;
        measurements.atB = m_atB;
        panel->setMeasurements(measurements);
        panel->setMeasurementsCollapsed(m_measurementsCollapsed);
    });
}

void RecordingView::pushStatus() {
    StatusBarContent content;
    content.recording = m_recording.get();
    content.fileName = m_fileName.toStdString();
    content.cursorTime = m_state.cursorTime;
    content.cursorA = m_state.cursorA;
    content.cursorB = m_state.cursorB;
    content.dualCursorMode = m_state.dualCursorMode;
    content.timeReferenceMs = m_state.timeReferenceMs;
    content.faultAnalysisRunning = m_faultRunning;
    content.classification = m_classification;
    content.effectiveClearanceMs = effectiveFaultWindow().clearanceMs;
    m_status->setContent(content);
}

void RecordingView::pushToolbar() {
    ToolbarState state;
    state.hasRecording = m_recording != nullptr;
    state.dragMode = q(m_choices.dragMode);
    state.dualCursorMode = m_state.dualCursorMode;
    state.hoverValueMode = q(m_choices.hoverValueMode);
    state.annotationCount = int(m_state.annotations.size());
    state.groupBy = q(m_state.groupBy);
    state.leftPanelOpen = m_leftOpen;
    state.showDigitalPanel = m_choices.showDigitalPanel;
    m_toolbar->setState(state);
    m_yScale->setMode(q(m_choices.yScaleMode));
    m_yScale->setOverrideCount(int(m_state.channelYOverrides.size()));
    const auto [first, last] = m_recording ? vv::timeBounds(*m_recording) : std::pair{0.0, 0.0};
    const double reference = m_state.timeReferenceMs.value_or(0);
    m_navigator->setRanges(m_state.xRange, {first - reference, last - reference});
    m_navigator->setVisible(!isNarrow());
}

void RecordingView::pushReadout() {
    auto* readout = cursorReadout();
    if (!readout)
        return;
    CursorReadout::Data data;
    data.recording = m_recording;
    data.cursorTime = m_state.cursorTime;
    data.measurements = m_measurements;
    data.digitalStates = m_digitalStates;
    data.cursorA = m_state.cursorA;
    data.cursorB = m_state.cursorB;
    data.dualCursorMode = m_state.dualCursorMode;
    data.timeReferenceMs = m_state.timeReferenceMs;
    data.channelRenames = m_state.channelRenames;
    tabBoundary(QStringLiteral("readout"))->guard([&] { readout->setData(std::move(data)); });
}

void RecordingView::setCursorTime(std::optional<double> time) {
    if (time == m_state.cursorTime)
        return;
    mutate(Cursor, [&](vv::ViewState& s) { s.cursorTime = time; });
}

void RecordingView::setCursorA(std::optional<double> time) {
    if (time == m_state.cursorA)
        return;
    mutate(Cursor, [&](vv::ViewState& s) { s.cursorA = time; });
}

void RecordingView::setCursorB(std::optional<double> time) {
    if (time == m_state.cursorB)
        return;
    mutate(Cursor, [&](vv::ViewState& s) { s.cursorB = time; });
}

void RecordingView::setDualCursorMode(bool on) {
    if (on == m_state.dualCursorMode)
        return;
    mutate(Cursor, [&](vv::ViewState& s) {
        s.dualCursorMode = on;
        if (on) {
            s.cursorA.reset();
            s.cursorB.reset();
        }
    });
}

void RecordingView::setXRange(std::optional<std::pair<double, double>> range) {
    if (range == m_state.xRange)
        return;
    mutate(Layout, [&](vv::ViewState& s) { s.xRange = range; });
}

void RecordingView::setTimeReference(std::optional<double> referenceMs) {
    if (referenceMs == m_state.timeReferenceMs)
        return;
    mutate(Cursor, [&](vv::ViewState& s) {
        // The held zoom window is in displayed time: it shifts so the same
        // samples stay in view.
        s.xRange = vv::shiftRangeForReference(s.xRange, s.timeReferenceMs, referenceMs);
        s.timeReferenceMs = referenceMs;
    });
}

void RecordingView::setAnalogVisible(int index, bool visible) {
    mutate(Channels, [&](vv::ViewState& s) {
        if (visible)
            s.visibleAnalog.insert(index);
        else
            s.visibleAnalog.erase(index);
    });
}

void RecordingView::setDigitalVisible(int index, bool visible) {
    mutate(Channels, [&](vv::ViewState& s) {
        if (visible)
            s.visibleDigital.insert(index);
        else
            s.visibleDigital.erase(index);
    });
}

void RecordingView::showAllAnalog(bool show) {
    mutate(Channels, [&](vv::ViewState& s) {
        s.visibleAnalog.clear();
        if (show) {
            for (size_t i = 0; i < m_recording->analogChannels.size(); ++i)
                s.visibleAnalog.insert(int(i));
        }
        for (auto& signal : s.computedSignals)
            signal.visible = show;
    });
}

void RecordingView::showAllDigital(bool show) {
    mutate(Channels, [&](vv::ViewState& s) {
        s.visibleDigital.clear();
        if (show) {
            for (size_t i = 0; i < m_recording->digitalChannels.size(); ++i)
                s.visibleDigital.insert(int(i));
        }
    });
}

void RecordingView::showChangedDigital() {
    mutate(Channels, [&](vv::ViewState& s) { s.visibleDigital = m_changingDigital; });
}

void RecordingView::solo(int key) {
    const int analogCount = int(m_recording ? m_recording->analogChannels.size() : 0);
    mutate(Channels, [&](vv::ViewState& s) {
        s.visibleAnalog.clear();
        if (key < analogCount)
            s.visibleAnalog.insert(key);
        for (size_t j = 0; j < s.computedSignals.size(); ++j) {
            s.computedSignals[j].visible = analogCount + int(j) == key;
        }
    });
}

void RecordingView::toggleInverted(int index) {
    mutate(Scaling | Channels, [&](vv::ViewState& s) {
        if (!s.channelInverted.erase(index))
            s.channelInverted.insert(index);
    });
}

void RecordingView::rename(int key, const QString& name) {
    mutate(Channels, [&](vv::ViewState& s) {
        const std::string original = key < int(m_recording->analogChannels.size())
                                         ? m_recording->analogChannels[size_t(key)].name
                                         : std::string();
        if (name.trimmed().isEmpty() || name.toStdString() == original)
            s.channelRenames.erase(key);
        else
            s.channelRenames[key] = name.trimmed().toStdString();
    });
}

void RecordingView::setChannelColor(int key, const std::optional<QString>& color) {
    mutate(Channels, [&](vv::ViewState& s) {
        const int analogCount = int(m_recording->analogChannels.size());
        if (key >= analogCount) {
            // A computed signal carries its own colour.
            if (key - analogCount < int(s.computedSignals.size()) && color) {
                s.computedSignals[size_t(key - analogCount)].color = color->toStdString();
            }
            return;
        }
        if (color)
            s.channelColorOverrides[key] = color->toStdString();
        else
            s.channelColorOverrides.erase(key);
    });
}

void RecordingView::setYOverride(int key, const std::optional<vv::YOverride>& yOverride) {
    mutate(Channels, [&](vv::ViewState& s) {
        if (yOverride)
            s.channelYOverrides[key] = *yOverride;
        else
            s.channelYOverrides.erase(key);
    });
}

void RecordingView::setScaling(const comtrade::ScalingConfig& config) {
    mutate(Scaling, [&](vv::ViewState& s) { s.scalingConfig = config; });
}

void RecordingView::setGroupBy(const QString& groupBy) {
    const std::string next = groupBy.toStdString();
    if (!m_recording || next == m_state.groupBy) {
        pushToolbar();
        return;
    }
    bool dropGrouped = false;
    if (next == "none") {
        const size_t count = vv::groupedAnnotationCount(m_state.annotations);
        if (count > 0) {
            PageQuestion question{q(std::string(vv::REMOVE_GROUPED_TITLE)),
                                  q(vv::removeGroupedAnnotationsText(count)),
                                  q(std::string(vv::REMOVE_GROUPED_CONFIRM))};
            question.destructive = true;
            if (!m_services.ask(question)) {
                pushToolbar();
                return;
            }
            dropGrouped = true;
        }
    }
    if (dropGrouped)
        m_selectedAnnotation.reset();
    mutate(Channels | Annotations, [&](vv::ViewState& s) {
        s.groupBy = next;
        s.channelHeights.clear();
        if (dropGrouped)
            s.annotations = vv::withoutGroupedAnnotations(s.annotations);
    });
    if (next == "custom")
        editGroups();
}

void RecordingView::editGroups() {
    if (!m_recording)
        return;
    auto edited = m_services.editGroups(m_state.customGroups);
    if (!edited || !m_recording)
        return;
    mutate(Channels, [&](vv::ViewState& s) { s.customGroups = std::move(*edited); });
}

void RecordingView::setDragMode(const QString& mode) {
    m_choices.dragMode = mode.toStdString();
    refresh(Choices);
}

void RecordingView::setHoverValueMode(const QString& mode) {
    m_choices.hoverValueMode = mode.toStdString();
    refresh(Choices);
}

void RecordingView::setShowDigitalPanel(bool show) {
    m_choices.showDigitalPanel = show;
    refresh(Choices);
}

void RecordingView::resetZoom() {
    ++m_zoomResetCounter;
    if (m_state.xRange)
        setXRange(std::nullopt);
    else
        refresh(Layout);
}

void RecordingView::changeHeights(double step) {
    if (!m_recording)
        return;
    mutate(Layout, [&](vv::ViewState& s) {
        if (step == 0) {
            s.channelHeights.clear();
            return;
        }
        std::set<int> keys = s.visibleAnalog;
        const int analogCount = int(m_recording->analogChannels.size());
        for (size_t j = 0; j < s.computedSignals.size(); ++j)
            keys.insert(analogCount + int(j));
        for (int key : keys) {
            const double current = s.channelHeights.count(key) ? s.channelHeights[key] : 1.0;
            const double next = std::clamp(std::round((current + step) * 10) / 10, 0.25, 3.75);
            if (next == 1.0)
                s.channelHeights.erase(key);
            else
                s.channelHeights[key] = next;
        }
    });
}

void RecordingView::setSampleRate(double rate) {
    if (!m_recording || !(rate > 0))
        return;
    // The recording is shared and immutable: the edit is a copy, made off the
    // UI thread because it copies every sample. Samples and peaks stay valid.
    auto source = m_recording;
    auto* watcher = new QFutureWatcher<std::shared_ptr<const comtrade::Recording>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<const comtrade::Recording>>::finished, this,
            [this, watcher, source] {
                watcher->deleteLater();
                // A recording opened or edited meanwhile wins.
                if (m_recording != source)
                    return;
                m_recording = watcher->result();
                refresh(Everything);
                emit recordingChanged();
            });
    watcher->setFuture(QtConcurrent::run(
        &charts::backgroundPool(), [source, rate]() -> std::shared_ptr<const comtrade::Recording> {
            auto edited = std::make_shared<comtrade::Recording>(*source);
            edited->metadata = vv::withSampleRate(edited->metadata, rate, edited->samples.size());
            return edited;
        }));
}

// --- annotations and the fault window ---------------------------------------------------------

void RecordingView::selectAnnotation(std::optional<std::string> id) {
    m_selectedAnnotation = std::move(id);
    pushChart();
}

void RecordingView::setAnnotations(std::vector<vv::Annotation> annotations) {
    mutate(Annotations, [&](vv::ViewState& s) { s.annotations = std::move(annotations); });
}

void RecordingView::updateAnnotation(const vv::Annotation& updated) {
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == updated.id; });
    if (it == m_state.annotations.end())
        return;
    if (vv::isGlobalFaultMarker(*it) && !m_dragOrigins.count(updated.id)) {
        m_dragOrigins[updated.id] = vv::annotationTimeMs(*it);
    }
    mutate(Annotations, [&](vv::ViewState& s) {
        for (auto& a : s.annotations) {
            if (a.id == updated.id)
                a = updated;
        }
    });
}

void RecordingView::finishMarkerDrag(const std::string& id) {
    const auto origin = m_dragOrigins.find(id);
    if (origin == m_dragOrigins.end())
        return;
    const std::optional<double> oldTime = origin->second;
    m_dragOrigins.erase(origin);
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == id; });
    if (it == m_state.annotations.end())
        return;
    const auto newTime = vv::annotationTimeMs(*it);
    if (!newTime || newTime == oldTime)
        return;
    const std::string field = vv::globalMarkerField(*it);
    PageQuestion question{q(std::string(vv::APPLY_ALL_TITLE)),
                          q(vv::applyToAllText(field, *newTime, false)),
                          QStringLiteral("Apply to All")};
    if (m_services.ask(question)) {
        mutate(Annotations | FaultWindow, [&](vv::ViewState& s) {
            s.globalFaultOverride =
                vv::overrideAfterMarkerMove(s.globalFaultOverride, field, *newTime);
        });
        return;
    }
    mutate(Annotations, [&](vv::ViewState& s) {
        for (auto& a : s.annotations) {
            if (a.id != id)
                continue;
            std::optional<double> back = oldTime;
            if (s.globalFaultOverride) {
                const double t = field == "inception" ? s.globalFaultOverride->inceptionMs
                                                      : s.globalFaultOverride->clearanceMs;
                if (t >= 0)
                    back = t;
            }
            if (back)
                a.fields["timeMs"] = *back;
        }
    });
}

void RecordingView::moveAnnotation(const vv::Annotation& updated) {
    updateAnnotation(updated);
    finishMarkerDrag(updated.id);
}

void RecordingView::deleteSelectedAnnotation() {
    if (!m_recording || !m_selectedAnnotation)
        return;
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == *m_selectedAnnotation; });
    if (it == m_state.annotations.end())
        return;
    const vv::Annotation target = *it;
    bool revert = false;
    if (vv::isGlobalFaultMarker(target)) {
        PageQuestion question{q(std::string(vv::REVERT_TITLE)), q(std::string(vv::REVERT_TEXT)),
                              QStringLiteral("Revert to Auto"), QStringLiteral("Keep Override")};
        revert = m_services.ask(question);
    }
    m_selectedAnnotation.reset();
    mutate(Annotations | FaultWindow, [&](vv::ViewState& s) {
        std::erase_if(s.annotations, [&](const vv::Annotation& a) { return a.id == target.id; });
        if (revert) {
            s.globalFaultOverride = vv::overrideAfterMarkerRevert(
                s.globalFaultOverride, s.annotations, vv::globalMarkerField(target));
        }
    });
}

void RecordingView::clearAllAnnotations() {
    if (!m_recording || m_state.annotations.empty())
        return;
    PageQuestion question{QStringLiteral("Clear all annotations?"),
                          QStringLiteral("Every annotation of this recording will be removed."),
                          QStringLiteral("Clear all")};
    question.destructive = true;
    if (!m_services.ask(question))
        return;
    m_selectedAnnotation.reset();
    mutate(Annotations | FaultWindow, [](vv::ViewState& s) {
        s.annotations.clear();
        s.globalFaultOverride.reset();
    });
}

void RecordingView::markFaultWindow() {
    if (!m_recording)
        return;
    const auto choice = m_services.askFaultChannels(m_recording->analogChannels);
    if (!choice)
        return;
    const double last = vv::timeBounds(*m_recording).second;
    if (choice->global) {
        auto detection = vv::detectGlobalFaultWindow(m_state.annotations, m_automatic, last,
                                                     newAnnotationId, nowMs());
        mutate(Annotations | FaultWindow, [&](vv::ViewState& s) {
            s.annotations = std::move(detection.annotations);
            s.globalFaultOverride = detection.override;
        });
        return;
    }
    // Per-channel detection scans whole channels: it runs on a worker thread.
    auto recording = m_recording;
    const auto channels = choice->channels;
    const auto t = thresholds();
    const int generation = m_openGeneration;
    auto* watcher = new QFutureWatcher<std::vector<vv::Annotation>>(this);
    connect(watcher, &QFutureWatcher<std::vector<vv::Annotation>>::finished, this,
            [this, watcher, generation] {
                watcher->deleteLater();
                if (generation != m_openGeneration)
                    return;
                auto markers = watcher->result();
                mutate(Annotations, [&](vv::ViewState& s) {
                    s.annotations.insert(s.annotations.end(), markers.begin(), markers.end());
                });
            });
    watcher->setFuture(QtConcurrent::run(&charts::backgroundPool(), [recording, channels, t] {
        return vv::channelFaultMarkers(*recording, channels, vv::viewerNominalFrequency(*recording),
                                       t, newAnnotationId, nowMs());
    }));
}

ComtradeExportPopover* RecordingView::exportPopover() const {
    return m_exportPopover.data();
}

void RecordingView::openExportPopover() {
    if (!m_recording)
        return;
    if (m_exportPopover)
        m_exportPopover->close();
    m_exportPopover = new ComtradeExportPopover(
        m_state.xRange.has_value(), !m_state.annotations.empty(),
        [this](const vv::ComtradeExportChoice& choice) { exportComtrade(choice); }, this);
    m_exportPopover->showUnder(m_toolbar->button(QStringLiteral("Export COMTRADE file")));
}

void RecordingView::exportComtrade(const vv::ComtradeExportChoice& choice) {
    if (!m_recording)
        return;
    struct Written {
        vv::ComtradeExportFile file;
        QString error;
    };
    // Writing walks every exported sample: off the UI thread, from a copy of
    // the state so later changes do not reach the file being written.
    auto* watcher = new QFutureWatcher<Written>(this);
    connect(watcher, &QFutureWatcher<Written>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Written written = watcher->result();
        if (written.error.isEmpty() && !m_services.saveBytes)
            written.error = QStringLiteral("Saving files is not available here.");
        if (!written.error.isEmpty()) {
            qWarning().noquote() << "COMTRADE export failed:" << written.error;
            if (m_services.errorToast)
                m_services.errorToast(QStringLiteral("Export failed"), written.error);
            return;
        }
        m_services.saveBytes(
            q(written.file.name),
            QByteArray(written.file.bytes.data(), qsizetype(written.file.bytes.size())),
            q(written.file.filterName));
    });
    watcher->setFuture(QtConcurrent::run(
        &charts::backgroundPool(), [recording = m_recording, state = m_state, choice]() {
            Written written;
            try {
                written.file = vv::exportComtrade(*recording, state, choice);
            } catch (const std::bad_alloc&) {
                written.error = QStringLiteral("Not enough memory to write the export.");
            } catch (const std::exception& error) {
                written.error = QString::fromUtf8(error.what());
            }
            return written;
        }));
}

void RecordingView::handleEscape() {
    if (!m_recording)
        return;
    m_selectedAnnotation.reset();
    mutate(Cursor, [](vv::ViewState& s) {
        s.cursorTime.reset();
        s.cursorA.reset();
        s.cursorB.reset();
    });
}

void RecordingView::keyPressEvent(QKeyEvent* event) {
    if (m_recording && event->key() == Qt::Key_Escape) {
        handleEscape();
        return;
    }
    if (m_recording && event->key() == Qt::Key_Delete && m_selectedAnnotation) {
        deleteSelectedAnnotation();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- sidebar width that follows the readouts ---------------------------------------------------

void RecordingView::noteCursorsForSidebar(bool hadCursor) {
    const bool hasCursor = m_state.dualCursorMode ? (m_state.cursorA || m_state.cursorB)
                                                  : m_state.cursorTime.has_value();
    if (hasCursor && !m_measurementsCollapsed) {
        const int required = vv::readoutSidebarWidth(m_recording.get(), m_state.computedSignals,
                                                     m_state.dualCursorMode);
        if (m_choices.sidebarWidth < required) {
            if (!m_rememberedSidebarWidth)
                m_rememberedSidebarWidth = m_choices.sidebarWidth;
            m_choices.sidebarWidth = required;
            applyLeftPanelLayout();
        }
    } else if (!hasCursor && hadCursor && m_rememberedSidebarWidth) {
        restoreRememberedSidebarWidth();
        signalResizeLater();
    }
}

void RecordingView::setMeasurementsCollapsed(bool collapsed) {
    m_measurementsCollapsed = collapsed;
    m_rememberedSidebarWidth.reset();
    if (collapsed) {
        m_choices.sidebarWidth = vv::COLLAPSED_MEASUREMENTS_SIDEBAR_WIDTH;
    } else {
        m_choices.sidebarWidth =
            std::max(m_choices.sidebarWidth,
                     vv::readoutSidebarWidth(m_recording.get(), m_state.computedSignals,
                                             m_state.dualCursorMode));
    }
    applyLeftPanelLayout();
    pushPanel();
    signalResizeLater();
}

void RecordingView::setSidebarWidth(int width) {
    m_choices.sidebarWidth = std::max(vv::MIN_SIDEBAR_WIDTH, width);
    m_rememberedSidebarWidth.reset();
    applyLeftPanelLayout();
}

void RecordingView::setLeftPanelOpen(bool open) {
    m_leftOpen = open;
    m_leftExpandedOnTab = open;
    applyLeftPanelLayout();
    pushToolbar();
    signalResizeLater();
}

void RecordingView::signalResizeLater() {
    m_resizeTimer->start();
}

void RecordingView::restoreRememberedSidebarWidth() {
    if (!m_rememberedSidebarWidth)
        return;
    m_choices.sidebarWidth = *m_rememberedSidebarWidth;
    m_rememberedSidebarWidth.reset();
    applyLeftPanelLayout();
}

bool RecordingView::isNarrow() const {
    const QWidget* w = window();
    return (w ? w->width() : width()) < NARROW_WINDOW;
}

void RecordingView::applyLeftPanelLayout() {
    const auto hosting = vv::tabHosting(m_choices.activeTab);
    const bool hidden = hosting.leftPanel == "hidden";
    const bool waveforms = hosting.leftPanel == "sidebar";
    const bool narrow = isNarrow();
    m_drawerBackdrop->hide();
    if (m_leftHost->parentWidget() != m_body) {
        m_leftHost->setParent(m_body);
        m_bodyLayout->insertWidget(0, m_leftHost);
    }
    if (hidden) {
        m_leftHost->hide();
        return;
    }
    if (narrow) {
        // A drawer over the content with a dimmed backdrop.
        m_collapsedStrip->hide();
        m_collapseHandle->hide();
        m_resizeHandle->hide();
        m_channelBoundary->show();
        if (!m_leftOpen) {
            m_leftHost->hide();
            return;
        }
        m_bodyLayout->removeWidget(m_leftHost);
        m_leftHost->setParent(this);
        // Over the content only: the tab strip above and the status bar
        // below stay usable.
        const int top = m_tabStrip->isVisible() ? m_tabStrip->height() : 0;
        const int bottom = m_status->isVisible() ? height() - m_status->height() : height();
        const QRect area(0, top, width(), std::max(0, bottom - top));
        m_drawerBackdrop->setGeometry(area);
        m_drawerBackdrop->show();
        m_drawerBackdrop->raise();
        m_leftHost->setMinimumWidth(DRAWER_WIDTH);
        m_leftHost->setMaximumWidth(DRAWER_WIDTH);
        m_leftHost->setGeometry(area.x(), area.y(), DRAWER_WIDTH, area.height());
        m_leftHost->setAutoFillBackground(true);
        m_leftHost->show();
        m_leftHost->raise();
        return;
    }
    m_leftHost->setAutoFillBackground(false);
    if (waveforms) {
        m_collapsedStrip->hide();
        m_collapseHandle->hide();
        m_leftHost->setVisible(m_leftOpen);
        m_channelBoundary->show();
        m_resizeHandle->show();
        m_leftHost->setMinimumWidth(m_choices.sidebarWidth + 4);
        m_leftHost->setMaximumWidth(m_choices.sidebarWidth + 4);
        return;
    }
    m_leftHost->show();
    m_resizeHandle->hide();
    m_collapsedStrip->setVisible(!m_leftExpandedOnTab);
    m_channelBoundary->setVisible(m_leftExpandedOnTab);
    m_collapseHandle->setVisible(m_leftExpandedOnTab);
    const int width = m_leftExpandedOnTab ? m_choices.sidebarWidth + 24 : COLLAPSED_STRIP_WIDTH;
    m_leftHost->setMinimumWidth(width);
    m_leftHost->setMaximumWidth(width);
}

bool RecordingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_drawerBackdrop && event->type() == QEvent::MouseButtonPress) {
        setLeftPanelOpen(false);
        return true;
    }
    if (watched == m_resizeHandle) {
        // Read as a mouse event only once its type says it is one.
        const auto mouseX = [event] {
            return qRound(static_cast<QMouseEvent*>(event)->globalPosition().x());
        };
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                m_draggingHandle = true;
                m_dragStartX = mouseX();
                m_dragStartWidth = m_choices.sidebarWidth;
                return true;
            case QEvent::MouseMove:
                if (m_draggingHandle) {
                    const int width = std::max(
                        vv::MIN_SIDEBAR_WIDTH,
                        m_dragStartWidth + mouseX() - m_dragStartX);
                    m_leftHost->setMinimumWidth(width + 4);
                    m_leftHost->setMaximumWidth(width + 4);
                }
                return true;
            case QEvent::MouseButtonRelease:
                if (m_draggingHandle) {
                    m_draggingHandle = false;
                    setSidebarWidth(std::max(
                        vv::MIN_SIDEBAR_WIDTH,
                        m_dragStartWidth + mouseX() - m_dragStartX));
                    signalResizeLater();
                }
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = isNarrow();
    m_rail->setVisible(!narrow);
    m_railSpace->setVisible(!narrow);
    m_tabStrip->setVisible(narrow);
    m_rail->setGeometry(0, 0, m_rail->isExpanded() ? NavRail::WIDE : NavRail::NARROW, height());
    applyLeftPanelLayout();
}

void RecordingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_leftOpenDecided)
        return;
    // The channel panel starts open in a wide window and closed in a narrow
    // one, where it would cover the content as a drawer.
    m_leftOpenDecided = true;
    if (isNarrow())
        setLeftPanelOpen(false);
}

void RecordingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    flush();
    m_resizeTimer->stop();
    m_strip->cancelPendingSignal();
}

// --- tabs ---------------------------------------------------------------------------------------

void RecordingView::selectTab(const QString& requested) {
    QString tab = requested;
    if (tab == QLatin1String("protection")) {
        tab = m_lastProtectionTab ? q(*m_lastProtectionTab)
                                  : q(vv::defaultProtectionTab(m_availability));
    }
    const auto normalized = vv::normalizeViewTab(tab.toStdString());
    tab = normalized ? q(*normalized) : QStringLiteral("waveforms");
    if (!offeredTabs().contains(tab))
        tab = QStringLiteral("waveforms");
    const QString previous = activeTab();
    m_choices.activeTab = tab.toStdString();
    if (isProtectionTab(tab))
        m_lastProtectionTab = tab.toStdString();
    ErrorBoundary* boundary = tabBoundary(tab);
    if (!boundary) {
        const auto hosting = vv::tabHosting(tab.toStdString());
        boundary = new ErrorBoundary(
            q(std::string(hosting.boundaryLabel)),
            [this, tab](QWidget* parent) { return makeTabContent(tab, parent); }, m_tabStack);
        boundary->setObjectName(QStringLiteral("tab-") + tab);
        connect(boundary, &ErrorBoundary::remounted, this, [this] { refresh(Choices); });
        m_tabBoundaries[tab] = boundary;
        m_tabStack->addWidget(boundary);
    }
    m_tabStack->setCurrentWidget(boundary);
    if (previous != tab && tab != QLatin1String("waveforms"))
        m_leftExpandedOnTab = false;
    applyTabLayout();
    m_rail->setActive(tab);
    m_tabStrip->setActive(tab);
    if (m_recording && m_services.rememberTab)
        m_services.rememberTab(tab);
    refresh(Choices);
}

void RecordingView::applyTabLayout() {
    const QString tab = activeTab();
    const auto hosting = vv::tabHosting(tab.toStdString());
    m_toolbar->parentWidget()->parentWidget()->setVisible(tab == QLatin1String("waveforms"));
    m_strip->setVisible(hosting.showsStrip);
    m_status->setVisible(hosting.showsStatusBar);
    applyLeftPanelLayout();
}

QWidget* RecordingView::makeTabContent(const QString& tab, QWidget* parent) {
    const auto hosting = vv::tabHosting(tab.toStdString());
    QWidget* inner = nullptr;
    if (tab == QLatin1String("waveforms")) {
        inner = new QWidget(parent);
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(makeChart(inner, false));
    } else if (tab == QLatin1String("readout")) {
        inner = new QWidget(parent);
        auto* layout = new QVBoxLayout(inner);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* switchRow = new QHBoxLayout;
        auto* cursorButton = new QPushButton(QStringLiteral("Cursor Readout"), inner);
        auto* eventsButton = new QPushButton(QStringLiteral("Sequence of Events"), inner);
        cursorButton->setCheckable(true);
        cursorButton->setChecked(true);
        eventsButton->setCheckable(true);
        // The event list joins this switch when it is built.
        eventsButton->setEnabled(false);
        switchRow->addWidget(cursorButton);
        switchRow->addWidget(eventsButton);
        switchRow->addStretch(1);
        layout->addLayout(switchRow);
        auto* readout = new CursorReadout(inner);
        connect(readout, &CursorReadout::cursorTimeRequested, this,
                [this](double t) { setCursorTime(t); });
        connect(readout, &CursorReadout::cursorARequested, this,
                [this](double t) { setCursorA(t); });
        connect(readout, &CursorReadout::cursorBRequested, this,
                [this](double t) { setCursorB(t); });
        connect(readout, &CursorReadout::diagnostic, this,
                [](const QString& line) { qWarning().noquote() << line; });
        if (m_services.saveBytes)
            readout->setSaveFunction(m_services.saveBytes);
        layout->addWidget(readout, 1);
    } else {
        throw std::runtime_error("This tab is not available in this edition");
    }
    if (!hosting.scrolls)
        return inner;
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    inner->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(inner);
    return scroll;
}

charts::WaveformChart* RecordingView::makeChart(QWidget* parent, bool inStrip) {
    auto* chart = new charts::WaveformChart(parent);
    chart->setObjectName(inStrip ? QStringLiteral("stripChart") : QStringLiteral("waveformChart"));
    connectChart(chart);
    return chart;
}

void RecordingView::connectChart(charts::WaveformChart* chart) {
    using charts::WaveformChart;
    connect(chart, &WaveformChart::cursorTimeChanged, this, &RecordingView::setCursorTime);
    connect(chart, &WaveformChart::cursorAChanged, this, &RecordingView::setCursorA);
    connect(chart, &WaveformChart::cursorBChanged, this, &RecordingView::setCursorB);
    connect(chart, &WaveformChart::xRangeChanged, this, &RecordingView::setXRange);
    connect(chart, &WaveformChart::channelHeightsChanged, this,
            [this](const charts::HeightMap& changed) {
                mutate(Layout, [&](vv::ViewState& s) {
                    for (const auto& [key, value] : changed)
                        s.channelHeights[key] = value;
                });
            });
    connect(chart, &WaveformChart::splitRatioChanged, this, [this](double ratio) {
        if (ratio != m_state.splitRatio)
            mutate(Layout, [&](vv::ViewState& s) { s.splitRatio = ratio; });
    });
    connect(chart, &WaveformChart::channelYOverrideChanged, this, &RecordingView::setYOverride);
    connect(chart, &WaveformChart::timeReferenceChanged, this, &RecordingView::setTimeReference);
    connect(chart, &WaveformChart::annotationAdded, this, [this](const vv::Annotation& annotation) {
        mutate(Annotations, [&](vv::ViewState& s) { s.annotations.push_back(annotation); });
    });
    connect(chart, &WaveformChart::annotationUpdated, this, &RecordingView::updateAnnotation);
    connect(chart, &WaveformChart::analysisMarkerDragEnded, this, &RecordingView::finishMarkerDrag);
    connect(chart, &WaveformChart::annotationSelected, this, &RecordingView::selectAnnotation);
}

}  // namespace velmor::ui
