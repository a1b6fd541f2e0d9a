#include "ui/viewer/recording_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/analysis/phasor.h"
#include "core/viewer/annotations.h"
#include "core/viewer/chart_time.h"
#include "core/viewer/display_config.h"
#include "core/viewer/settings_json.h"
#include "core/viewer/viewer_texts.h"
#include "ui/charts/background_work.h"
#include "ui/charts/time_range_navigator.h"
#include "ui/charts/waveform_chart.h"
#include "ui/charts/y_scale_control.h"
#include "ui/viewer/annotation_controller.h"
#include "ui/viewer/channel_panel.h"
#include "ui/viewer/comtrade_export_popover.h"
#include "ui/viewer/cursor_readout.h"
#include "ui/viewer/error_boundary.h"
#include "ui/viewer/fault_analysis_runner.h"
#include "ui/viewer/fault_window_dialog.h"
#include "ui/viewer/group_editor.h"
#include "ui/viewer/heavy_tab_gate.h"
#include "ui/viewer/left_panel_host.h"
#include "ui/viewer/nav_rail.h"
#include "ui/viewer/protection_sub_tabs.h"
#include "ui/viewer/readout_tab.h"
#include "ui/viewer/status_bar.h"
#include "ui/viewer/view_persistence.h"
#include "ui/viewer/viewer_icons.h"
#include "ui/viewer/waveform_strip.h"
#include "ui/viewer/waveforms_tab.h"
#include "ui/viewer/waveforms_toolbar.h"

namespace velmor::ui {

namespace vv = velmor::viewer;

namespace {

// Width in pixels of the top-level window below which the page counts as narrow: the rail gives
// way to the tab strip, the time navigator is hidden, and the channel panel starts closed.
constexpr int NARROW_WINDOW = 768;
// Interval of the single-shot m_resizeTimer; every call to signalResizeLater() restarts it, so a
// burst of width changes ends in one layoutResized call.
constexpr int RESIZE_SIGNAL_DELAY_MS = 220;
// The longest the fault analysis of a newly opened recording waits for the
// chart to show its traces first.
constexpr int FAULT_ANALYSIS_WAIT_MS = 2000;

// What a change touches that every reader of the measurements at the cursors
// depends on.
constexpr vv::ViewChanges MEASUREMENT_INPUTS = vv::CURSOR_CHANGE | vv::SCALING_CHANGE |
                                               vv::CHANNELS_CHANGE | vv::COMPUTED_CHANGE |
                                               vv::RECORDING_CHANGE;

// Short conversion helper used for every std::string that goes into a Qt widget or signal.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Ids for annotations made by fault-window detection: a fresh UUID without braces, after an "ann_"
// prefix, so each call gives an id that differs from existing ones.
std::string newAnnotationId() {
    return "ann_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

// Wall-clock milliseconds since the epoch, passed to the detection functions as the creation time
// of new markers.
double nowMs() {
    return double(QDateTime::currentMSecsSinceEpoch());
}

// In dual-cursor mode either cursor A or cursor B counts as a shown cursor and the main cursor is
// ignored; otherwise only the main cursor counts. mutate() and noteCursorsForSidebar() compare
// this before and after an edit to see cursors appear or go away.
bool hasCursor(const vv::ViewState& s) {
    return s.dualCursorMode ? (s.cursorA || s.cursorB) : s.cursorTime.has_value();
}

}  // namespace

// Collects the tab ids this page can show (waveforms and readout always, plus every tab the
// services define) and orders them by the rail groups. The single "protection" rail item expands
// into whichever of the four protection tabs exist, always in the fixed order directional,
// differential, distance, overcurrent. For example, service tabs {"distance", "directional"} come
// out as directional then distance. An id that no rail item names is left out.
QStringList RecordingView::offeredTabs() const {
    QSet<QString> ids{QStringLiteral("waveforms"), QStringLiteral("readout")};
    for (const auto& definition : m_services.tabs)
        ids.insert(definition.id);
    // In rail order.
    QStringList offered;
    for (const auto& group : vv::railGroups()) {
        for (const auto& item : group.items) {
            const QString id = q(std::string(item.id));
            if (id == QLatin1String("protection")) {
                for (const char* tab : {"directional", "differential", "distance", "overcurrent"})
                    if (ids.contains(QLatin1String(tab)))
                        offered << QLatin1String(tab);
            } else if (ids.contains(id)) {
                offered << id;
            }
        }
    }
    return offered;
}

// Takes the services by value and replaces each missing callback with an in-page default before
// any widget is built, so later code calls loadConfig, saveConfig, ask, editGroups and
// askFaultChannels without checking them first.
RecordingView::RecordingView(Services services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services)), m_settings(settings::DEFAULT_SETTINGS) {
    setObjectName(QStringLiteral("recordingView"));
    setFocusPolicy(Qt::StrongFocus);
    // The default store answers at once from m_memoryStore; an id that was never saved yields a
    // StoredViewState with no config.
    if (!m_services.loadConfig) {
        m_services.loadConfig = [this](const std::string& id, auto done) {
            auto it = m_memoryStore.find(id);
            StoredViewState stored;
            if (it != m_memoryStore.end())
                stored.config = it->second;
            done(std::move(stored));
        };
    }
    if (!m_services.saveConfig) {
        // The default save keeps the config only in this view's map, keyed by workspace id, so it
        // is gone when the view is destroyed.
        m_services.saveConfig = [this](const std::string& id, const nlohmann::json& config) {
            m_memoryStore[id] = config;
        };
    }
    if (!m_services.ask) {
        m_services.ask = [this](const PageQuestion& question) {
            // The default question is a modal message box; it returns true only when the confirm
            // button was the one clicked, so cancelling or closing the box counts as no.
            QMessageBox box(QMessageBox::Question, question.title, question.text,
                            QMessageBox::NoButton, this);
            // A destructive question gives its confirm button the destructive role, and other
            // questions give it the accept role.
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
            // The default group editor is a modal dialog filled from the current recording and
            // state; its answer stays empty unless the dialog emits applied before exec() returns,
            // so a cancelled editor leaves the groups unchanged.
            GroupEditor::Input input;
            input.groups = current;
            input.analog = m_recording->analogChannels;
            input.computed = m_state.computedSignals;
            input.colorScheme = m_state.colorScheme;
            input.sourceNames = m_recording->metadata.mergeSourceNames;
            input.sourcePrefixes = m_recording->metadata.mergeSourcePrefixes;
            GroupEditor editor(std::move(input), this);
            std::optional<std::vector<vv::CustomGroup>> applied;
            // The handler captures `applied` by reference; the editor is its context object, so
            // the connection ends when the editor is destroyed at the end of this lambda.
            connect(&editor, &GroupEditor::applied, &editor,
                    [&](const std::vector<vv::CustomGroup>& groups) { applied = groups; });
            editor.exec();
            return applied;
        };
    }
    if (!m_services.askFaultChannels) {
        m_services.askFaultChannels = [this](const std::vector<comtrade::AnalogChannel>& channels) {
            // The default fault-channel choice is FaultWindowDialog::ask, parented to this view.
            return FaultWindowDialog::ask(channels, this);
        };
    }

    // The store may answer after this view is gone: the answer is dropped then.
    QPointer<RecordingView> self(this);
    m_opener = new RecordingOpener(
        [self](const std::string& id, std::function<void(StoredViewState)> done) {
            if (self)
                self->m_services.loadConfig(id, std::move(done));
        },
        this);
    // The opener's prepared result is the only route into install(), so a recording is shown only
    // once its stored view state has been loaded.
    connect(m_opener, &RecordingOpener::prepared, this, &RecordingView::install);
    m_faultRunner = new FaultAnalysisRunner(this);
    // A finished analysis reaches faultAnalysisDone(), which ignores it when no recording is
    // shown.
    connect(m_faultRunner, &FaultAnalysisRunner::finished, this, &RecordingView::faultAnalysisDone);
    m_persistence = new ViewPersistence(
        [this](bool flushing) {
            // Both timed saves and flushes go through saveNow(); the flag only picks the message
            // logged if the store throws.
            saveNow(flushing ? "Failed to flush display config:"
                             : "Failed to save display config:");
        },
        this);
    // Single-shot timer that coalesces layout changes: each start() postpones layoutResized by
    // RESIZE_SIGNAL_DELAY_MS.
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(RESIZE_SIGNAL_DELAY_MS);
    connect(m_resizeTimer, &QTimer::timeout, this, &RecordingView::layoutResized);
    // A zero timer, not a posted call: it runs after the events already
    // queued, with window-system input served in between.
    m_panelPushTimer = new QTimer(this);
    // Started by install() once the first refresh is done, so the channel panel rows are built in
    // a later turn than the chart and the tab.
    m_panelPushTimer->setSingleShot(true);
    m_panelPushTimer->setInterval(0);
    connect(m_panelPushTimer, &QTimer::timeout, this, [this] { pushPanel(); });
    // Starting width of the sidebar; setSettings() replaces it with the configured default while
    // no recording is shown.
    m_choices.sidebarWidth = vv::COLLAPSED_MEASUREMENTS_SIDEBAR_WIDTH;

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // Placeholder that reserves the narrow rail width in the layout; the rail itself is a child
    // placed over it in resizeEvent(), so an expanded rail overlays the content without relaying
    // it.
    m_railSpace = new QWidget(this);
    m_railSpace->setFixedWidth(NavRail::NARROW);
    root->addWidget(m_railSpace);
    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    root->addWidget(main, 1);

    // Shown instead of the rail in narrow windows; resizeEvent() toggles the two.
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
    // A sample rate typed into the status bar goes to setSampleRate(), which ignores rates that
    // are not positive.
    connect(m_status, &ViewerStatusBar::sampleRateCommitted, this, &RecordingView::setSampleRate);

    // Left panel: the channel panel in its boundary, laid out by its host.
    m_channelBoundary = new ErrorBoundary(
        QStringLiteral("Channel Controls"),
        [this](QWidget* parent) -> QWidget* {
            auto* panel = new ChannelPanel(parent);
            connect(panel, &ChannelPanel::analogToggled, this, &RecordingView::setAnalogVisible);
            connect(panel, &ChannelPanel::digitalToggled, this, &RecordingView::setDigitalVisible);
            connect(panel, &ChannelPanel::computedToggled, this,
                    [this](const QString& id, bool visible) {
                        // Computed-signal visibility is a view-state edit like the analog and
                        // digital toggles, so it is persisted and refreshed through mutate().
                        mutate([&](vv::ViewState& s) {
                            return vv::setComputedVisible(s, id.toStdString(), visible);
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
                mutate([&](vv::ViewState& s) {
                    // Removing a computed signal also needs the analog channel count; with no
                    // recording 0 is passed, though mutate() returns before the edit runs in that
                    // case.
                    return vv::removeComputedSignal(
                        s, id.toStdString(),
                        m_recording ? m_recording->analogChannels.size() : 0);
                });
            });
            connect(panel, &ChannelPanel::measurementsToggled, this,
                    &RecordingView::setMeasurementsCollapsed);
            connect(panel, &ChannelPanel::scalingChanged, this, &RecordingView::setScaling);
            return panel;
        },
        m_body);
    // A rebuilt panel starts empty, so the current state and measurements are pushed into it at
    // once.
    connect(m_channelBoundary, &ErrorBoundary::remounted, this, [this] { pushPanel(); });
    m_left = new LeftPanelHost(m_channelBoundary, m_body, m_bodyLayout, this);
    // Expanding and collapsing over a tab only change m_leftExpandedOnTab; selectTab() clears it
    // again when another non-waveform tab is chosen.
    connect(m_left, &LeftPanelHost::expandRequested, this, [this] {
        m_leftExpandedOnTab = true;
        applyLeftPanelLayout();
    });
    connect(m_left, &LeftPanelHost::collapseRequested, this, [this] {
        m_leftExpandedOnTab = false;
        applyLeftPanelLayout();
    });
    // Dismissing the drawer closes the panel the same way the toolbar button does, so the
    // toolbar's open state stays in step.
    connect(m_left, &LeftPanelHost::drawerDismissed, this, [this] { setLeftPanelOpen(false); });
    connect(m_left, &LeftPanelHost::widthCommitted, this, [this](int width) {
        // A width dragged by the user replaces any remembered width, so the readouts do not later
        // shrink the panel back.
        setSidebarWidth(width);
        signalResizeLater();
    });

    // Content column: toolbar, tab stack, waveform strip.
    auto* content = new QWidget(m_body);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The toolbar scrolls sideways in narrow windows instead of holding the
    // window wide.
    auto* toolbarScroll = new QScrollArea(content);
    // Kept as m_toolbarRow so applyTabLayout() can hide the whole row outside the waveforms tab.
    toolbarScroll->setObjectName(QStringLiteral("toolbarScroll"));
    toolbarScroll->setFrameShape(QFrame::NoFrame);
    toolbarScroll->setWidgetResizable(true);
    toolbarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    toolbarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_toolbarRow = toolbarScroll;
    m_toolbar = new WaveformsToolbar(toolbarScroll);
    // The navigator lives inside the toolbar; its range edits go through setXRange() and so are
    // persisted like chart zooms.
    m_navigator = new charts::TimeRangeNavigator(m_toolbar);
    m_navigator->setInteractive(true);
    m_toolbar->navigatorSlot()->addWidget(m_navigator);
    connect(m_navigator, &charts::TimeRangeNavigator::xRangeChanged, this,
            &RecordingView::setXRange);
    m_yScale = new charts::YScaleControl(m_toolbar);
    m_toolbar->yScaleSlot()->addWidget(m_yScale);
    // The y-scale mode is a page choice, not view state: it is refreshed directly without
    // mutate(), so it does not trigger a save of the recording's view.
    connect(m_yScale, &charts::YScaleControl::modeChanged, this, [this](const QString& mode) {
        m_choices.yScaleMode = mode.toStdString();
        refresh(vv::CHOICES_CHANGE);
    });
    connect(m_yScale, &charts::YScaleControl::clearOverridesRequested, this,
            [this] { mutate([](vv::ViewState& s) { return vv::clearYOverrides(s); }); });
    // Making a mode the default writes it to the "viewer" settings; nothing happens when no
    // updateSettings service is given.
    connect(
        m_yScale, &charts::YScaleControl::setDefaultRequested, this, [this](const QString& mode) {
            if (m_services.updateSettings) {
                m_services.updateSettings("viewer", {{"defaultYScaleMode", mode.toStdString()}});
            }
        });
    toolbarScroll->setWidget(m_toolbar);
    // The row's height is fixed from the toolbar's own size hint, so the scroll area never grows
    // or shrinks vertically.
    toolbarScroll->setFixedHeight(m_toolbar->sizeHint().height() + 2);
    contentLayout->addWidget(toolbarScroll);
    m_subTabs = new ProtectionSubTabs(content);
    connect(m_subTabs, &ProtectionSubTabs::itemChosen, this, &RecordingView::selectTab);
    contentLayout->addWidget(m_subTabs);
    m_tabStack = new QStackedWidget(content);
    contentLayout->addWidget(m_tabStack, 1);
    m_strip = new WaveformStrip(
        [this] { return m_tabStack->height() + int(m_strip->chartHeight()); },
        [this](QWidget* parent) -> QWidget* {
            // The factory keeps the chart in m_stripChart and pushes the current inputs before the
            // strip has taken ownership of it.
            auto* chart = makeStripChart(parent);
            m_stripChart = chart;
            connect(chart, &charts::WaveformChart::ready, m_strip, &WaveformStrip::chartReady);
            pushStripChart();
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

    m_rail = new NavRail(this);
    // The rail and the tab strip see each protection tab as one "protection" item, while the
    // sub-tab bar gets the full list of ids.
    const QStringList tabs = offeredTabs();
    QSet<QString> offered;
    for (const QString& tab : tabs)
        offered.insert(isProtectionTab(tab) ? QStringLiteral("protection") : tab);
    m_rail->setOffered(offered);
    m_tabStrip->setOffered(offered);
    m_subTabs->setOffered(QSet<QString>(tabs.begin(), tabs.end()));
    connect(m_rail, &NavRail::itemChosen, this, &RecordingView::selectTab);
    connect(m_tabStrip, &TabStrip::itemChosen, this, &RecordingView::selectTab);

    // Toolbar commands.
    connect(m_toolbar, &WaveformsToolbar::dragModeChosen, this, &RecordingView::setDragMode);
    connect(m_toolbar, &WaveformsToolbar::resetZoomRequested, this, &RecordingView::resetZoom);
    connect(m_toolbar, &WaveformsToolbar::dualCursorToggled, this,
            [this] { setDualCursorMode(!m_state.dualCursorMode); });
    connect(m_toolbar, &WaveformsToolbar::hoverModeToggled, this, [this] {
        // Flips between "instant" and "rms"; any other stored value becomes "instant".
        setHoverValueMode(m_choices.hoverValueMode == "instant" ? QStringLiteral("rms")
                                                                : QStringLiteral("instant"));
    });
    // The height buttons send steps of -0.25 and +0.25, and the reset button sends a step of 0,
    // all passed unchanged to vv::changeHeights.
    connect(m_toolbar, &WaveformsToolbar::heightsDecreased, this, [this] { changeHeights(-0.25); });
    connect(m_toolbar, &WaveformsToolbar::heightsIncreased, this, [this] { changeHeights(0.25); });
    connect(m_toolbar, &WaveformsToolbar::heightsReset, this, [this] { changeHeights(0); });
    connect(m_toolbar, &WaveformsToolbar::exportRequested, this, &RecordingView::openExportPopover);
    connect(m_toolbar, &WaveformsToolbar::faultWindowRequested, this,
            &RecordingView::markFaultWindow);
    connect(m_toolbar, &WaveformsToolbar::clearAnnotationsRequested, this,
            &RecordingView::clearAllAnnotations);
    {
        // The annotation controller gets a text prompt and an import-file chooser only when the
        // page has the matching services; otherwise those callbacks stay empty.
        AnnotationController::Services annotationServices;
        if (m_services.askText) {
            annotationServices.prompt = [this](const vv::AnnotationPrompt& prompt) {
                return m_services.askText(q(std::string(prompt.title)),
                                          q(std::string(prompt.placeholder)),
                                          q(std::string(prompt.button)), prompt.multiLine);
            };
        }
        if (m_services.chooseOpenFile) {
            annotationServices.chooseImportFile = [this] {
                return m_services.chooseOpenFile(QStringLiteral("Import annotations"),
                                                 QStringLiteral("JSON file (*.json)"));
            };
        }
        annotationServices.saveBytes = m_services.saveBytes;
        annotationServices.errorToast = m_services.errorToast;
        annotationServices.successToast = m_services.successToast;
        // The controller is given this view itself and reaches the state through it.
        m_annotations = new AnnotationController(*this, std::move(annotationServices));
        // A tool change alters what the tabs show (the active tool and any pending first click),
        // so it is refreshed as an annotation change.
        connect(m_annotations, &AnnotationController::toolChanged, this,
                [this] { refresh(vv::ANNOTATIONS_CHANGE); });
        connect(m_toolbar, &WaveformsToolbar::annotateRequested, this, [this] {
            m_annotations->openToolMenu(m_toolbar->button(QStringLiteral("Add annotation")));
        });
        connect(m_toolbar, &WaveformsToolbar::annotationListToggled, this,
                [this] { m_annotations->setListOpen(!m_annotations->isListOpen()); });
    }
    connect(m_toolbar, &WaveformsToolbar::groupingChosen, this, &RecordingView::setGroupBy);
    connect(m_toolbar, &WaveformsToolbar::editGroupsRequested, this, &RecordingView::editGroups);
    connect(m_toolbar, &WaveformsToolbar::leftPanelToggled, this,
            [this] { setLeftPanelOpen(!m_leftOpen); });
    connect(m_toolbar, &WaveformsToolbar::bottomPanelToggled, this,
            [this] { setShowDigitalPanel(!m_choices.showDigitalPanel); });

    // When the application is hidden or suspended, pending saves are written at once instead of
    // waiting for their timer.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                    flush();
            });

    // With no recording shown, this copies the defaults from the settings into m_choices and
    // returns early.
    setSettings(settings::DEFAULT_SETTINGS);
    // Builds the waveforms boundary so the page has a tab to show before any recording opens.
    selectTab(QStringLiteral("waveforms"));
    refresh(vv::EVERYTHING_CHANGE);
}

RecordingView::~RecordingView() {
    // Background work is cancelled and the generation is bumped so queued callbacks see they are
    // out of date; flush() then writes any pending save before the members go.
    m_faultRunner->cancel();
    m_opener->cancel();
    ++m_openGeneration;
    flush();
}

// --- settings and lookups ----------------------------------------------------------

void RecordingView::setSettings(const nlohmann::json& settings) {
    const auto parsed = vv::parseViewerSettings(settings);
    // Both comparisons are made against the old parsed settings before those are overwritten.
    const bool thresholdsChanged = !(parsed.faultDetection == m_viewerSettings.faultDetection);
    const bool conventionChanged = parsed.colorConvention != m_viewerSettings.colorConvention;
    m_settings = settings;
    m_viewerSettings = parsed;
    // The page choices take their settings while no recording is shown; a
    // shown recording keeps the choices the user made on it.
    if (!m_recording) {
        m_choices.dragMode = parsed.defaultDragMode;
        m_choices.yScaleMode = parsed.defaultYScaleMode;
        m_choices.hoverValueMode = parsed.defaultHoverValueMode;
        m_choices.showDigitalPanel = parsed.defaultDigitalVisibility;
        m_choices.sidebarWidth = std::max(vv::MIN_SIDEBAR_WIDTH, parsed.defaultSidebarWidth);
        return;
    }
    // New thresholds make any detected timing invalid, so the analysis is rerun with timing
    // detection rather than reusing m_automatic.
    if (thresholdsChanged)
        startFaultAnalysis(true);
    refresh(vv::SETTINGS_CHANGE | vv::CHOICES_CHANGE);
    // A new phase colour convention reaches the shown recording at once (and
    // is kept in its view state); other settings changes leave its scheme.
    if (conventionChanged) {
        // Goes through mutate() so the new scheme is saved with the view; a state that already
        // uses it reports NO_CHANGE and nothing is refreshed or saved.
        mutate([scheme = parsed.colorConvention](vv::ViewState& state) {
            if (state.colorScheme == scheme)
                return vv::NO_CHANGE;
            state.colorScheme = scheme;
            return vv::CHANNELS_CHANGE;
        });
    }
}

vv::ViewStateDefaults RecordingView::stateDefaults() const {
    // Defaults for the state of a recording that has no saved view, taken from the current viewer
    // settings when open() is called.
    vv::ViewStateDefaults defaults;
    defaults.colorScheme = m_viewerSettings.colorConvention;
    defaults.groupBy = m_viewerSettings.defaultChannelGrouping;
    defaults.splitRatio = m_viewerSettings.defaultSplitRatio;
    return defaults;
}

protection::FaultTiming RecordingView::effectiveFaultWindow() const {
    // Combines the user's global override with the automatic timing; callers use the result for
    // both the status bar and the tabs.
    return vv::effectiveFaultWindow(m_state.globalFaultOverride, m_automatic);
}

bool RecordingView::isFaultAnalysisRunning() const {
    // The wait for the chart to be ready counts as running, so the status bar shows the analysis
    // from the moment a recording is installed.
    return m_faultPending || m_faultRunner->isRunning();
}

ChannelPanel* RecordingView::channelPanel() const {
    // Null while the boundary shows an error instead of the panel, or when its content is not a
    // ChannelPanel.
    return qobject_cast<ChannelPanel*>(m_channelBoundary->content());
}

ErrorBoundary* RecordingView::tabBoundary(const QString& tab) const {
    auto it = m_tabBoundaries.find(tab);
    return it == m_tabBoundaries.end() ? nullptr : it->second;
}

ViewerTab* RecordingView::tab(const QString& id) const {
    // The boundary's content is the tab itself, or a scroll area or heavy-tab gate wrapping it, so
    // descendants are searched as well; a gate that has not mounted yet yields null.
    auto* boundary = tabBoundary(id);
    if (!boundary || !boundary->content())
        return nullptr;
    if (auto* tab = qobject_cast<ViewerTab*>(boundary->content()))
        return tab;
    return boundary->content()->findChild<ViewerTab*>();
}

charts::WaveformChart* RecordingView::chart() const {
    // Null until the waveforms tab has been built and mounted.
    auto* waveforms = qobject_cast<WaveformsTab*>(tab(QStringLiteral("waveforms")));
    return waveforms ? waveforms->chart() : nullptr;
}

CursorReadout* RecordingView::cursorReadout() const {
    auto* readout = qobject_cast<ReadoutTab*>(tab(QStringLiteral("readout")));
    return readout ? readout->readout() : nullptr;
}

TabServices RecordingView::tabServices() const {
    // Passes on only the services that tabs use, so tabs never see the opener, store or dialog
    // services.
    TabServices services;
    services.saveBytes = m_services.saveBytes;
    services.errorToast = m_services.errorToast;
    services.successToast = m_services.successToast;
    services.saveBytesThen = m_services.saveBytesThen;
    services.openFile = m_services.openFile;
    services.captureView = m_services.captureView;
    services.updateSettings = m_services.updateSettings;
    services.readValue = m_services.readValue;
    services.writeValue = m_services.writeValue;
    // The ask callback is copied, and it adapts the tabs' four-string question to a PageQuestion;
    // with no ask service it answers no.
    auto ask = m_services.ask;
    services.ask = [ask](const QString& title, const QString& text, const QString& confirm,
                         const QString& cancel) {
        PageQuestion question{title, text, confirm, cancel};
        return ask && ask(question);
    };
    return services;
}

// --- opening and closing --------------------------------------------------------------

void RecordingView::open(std::shared_ptr<const comtrade::Recording> recording,
                         std::shared_ptr<const comtrade::RecordingFileSet> files,
                         const QString& fileName, std::function<void(bool)> done) {
    // The outgoing recording's view is written under its own id before anything changes.
    if (m_recording)
        saveNow();
    // Bumping the generation makes timers and background results of the outgoing recording drop
    // their work.
    ++m_openGeneration;
    // The name stays staged until install(), so the status bar keeps the old name while the new
    // recording is prepared.
    m_openingFileName = fileName;
    m_opener->open(std::move(recording), std::move(files), stateDefaults(), std::move(done));
}

void RecordingView::install(std::shared_ptr<PreparedRecording> prepared) {
    // Changes made on the previous recording while this one was prepared
    // are saved under the previous recording's id before the state goes.
    m_persistence->flush();
    // Saving stays off during the swap and until the timer at the end of install() re-arms it.
    m_persistence->disarm();
    // An analysis of the old recording may still be running; its result must not be applied to the
    // new one.
    m_faultRunner->cancel();
    m_faultPending = false;
    // A width that was widened for the old recording's readouts goes back to the user's width
    // before the new state arrives.
    restoreRememberedSidebarWidth();
    m_recording = std::move(prepared->recording);
    m_fileName = m_openingFileName;
    m_automatic.reset();
    m_classification.reset();
    m_selectedAnnotation.reset();
    m_lastProtectionTab.reset();
    m_dragOrigins.clear();
    for (const auto& warning : prepared->warnings)
        qWarning().noquote() << q(warning);
    m_state = std::move(prepared->state);
    m_changingDigital = std::move(prepared->changingDigital);
    m_peaks = std::move(prepared->peaks);
    // The peak cache is tagged with the computed signals present now, so recomputeMeasurements()
    // treats the prepared peaks as current and does not scan them again.
    m_peaksSignalIds.clear();
    for (const auto& signal : m_state.computedSignals)
        m_peaksSignalIds.push_back(signal.id);
    m_workspaceId = std::move(prepared->workspaceId);
    // While blocked, saveNow() and persistIfChanged() write nothing, so the unreadable stored view
    // is never overwritten.
    m_saveBlocked = prepared->storedStateUnreadable;
    if (m_saveBlocked && m_services.errorToast) {
        m_services.errorToast(
            QStringLiteral("Saved view not restored"),
            QStringLiteral("The saved view of this recording could not be read. It is kept as it "
                           "was, and changes made now are not saved."));
    }
    m_availability = prepared->availability;
    m_hadCursor = false;
    if (m_services.noteOpened)
        m_services.noteOpened(m_recording->metadata, m_workspaceId);

    std::optional<QString> remembered =
        m_services.rememberedTab ? m_services.rememberedTab() : std::nullopt;
    const std::string rememberedText = remembered ? remembered->toStdString() : std::string();
    // The request is consumed here, so it applies to this opening only.
    const std::optional<std::string> requested = std::exchange(m_requestedTab, std::nullopt);
    // "protection" is not passed as a requested tab; it is forced afterwards and later resolved by
    // selectTab() to the last or default protection sub-tab.
    std::string initial = vv::initialViewTab(
        requested && *requested != "protection" ? std::optional<std::string_view>(*requested)
                                                : std::nullopt,
        remembered ? std::optional<std::string_view>(rememberedText) : std::nullopt,
        m_viewerSettings.defaultTab);
    if (requested == "protection")
        initial = "protection";
    // Every tab starts over with the new recording.
    for (auto& [id, pending] : m_tabPending)
        pending = vv::EVERYTHING_CHANGE;
    // The channel panel's rows are the most widgets this page builds: they
    // are built in a turn of their own, so that building them and the chart
    // in one go never keeps input waiting.
    m_panelPushDeferred = true;
    refresh(vv::EVERYTHING_CHANGE);
    // A restored cursor needs the readouts as much as a newly placed one.
    noteCursorsForSidebar(false);
    const QString initialTab = q(initial);
    // A tab that is not offered here falls back to waveforms; "protection" passes because
    // selectTab() resolves it into a sub-tab.
    selectTab(offeredTabs().contains(initialTab) || initialTab == QLatin1String("protection")
                  ? initialTab
                  : QStringLiteral("waveforms"));
    m_panelPushDeferred = false;
    // Clearing the flag before the timer starts lets the queued push through.
    m_panelPushTimer->start();
    // Tells the annotation controller a new recording is shown; the recordingChanged signal
    // follows.
    m_annotations->recordingShown();
    emit recordingChanged();

    // The state just installed is not a change: saving starts with the first
    // change after the page has drawn it.
    const int generation = m_openGeneration;
    // The generation check drops this snapshot when another recording was opened or this one
    // closed in the meantime.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_openGeneration || !m_recording)
            return;
        // These snapshots become the baseline, so persistIfChanged() reports only differences from
        // the view as installed.
        m_savedSlow = vv::slowPersistSnapshot(m_state);
        m_savedFast = vv::fastPersistSnapshot(m_state);
        m_persistence->arm();
    });
    // Fault analysis starts last, after the tab and chart have been set up.
    startFaultAnalysisAfterChart();
}

void RecordingView::startFaultAnalysisAfterChart() {
    // The traces come first: the fault analysis competes with the chart's
    // preparation for the same cores, so it starts once the shown chart is
    // ready, or after a while at the latest.
    auto* main = chart();
    // With no chart, a hidden chart or one that is already ready, there is nothing to wait for and
    // the analysis starts at once.
    if (!main || !main->isVisible() || main->isReady()) {
        startFaultAnalysis(true);
        return;
    }
    // The pending flag makes isFaultAnalysisRunning() true, and pushStatus() shows that before the
    // analysis starts.
    m_faultPending = true;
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
        // The generation and recording checks stop a late start after another opening or a close.
        if (generation == m_openGeneration && m_recording)
            startFaultAnalysis(true);
    };
    pending->connection = connect(main, &charts::WaveformChart::ready, this, start);
    QTimer::singleShot(FAULT_ANALYSIS_WAIT_MS, this, start);
}

void RecordingView::close() {
    // Closing with no recording shown does nothing, including no save.
    if (!m_recording)
        return;
    // The save comes before disarm(), because saveNow() writes nothing once persistence is
    // disarmed.
    saveNow();
    m_persistence->disarm();
    restoreRememberedSidebarWidth();
    m_faultRunner->cancel();
    m_opener->cancel();
    m_faultPending = false;
    // Stale timers and background results see the new generation and stop.
    ++m_openGeneration;
    m_recording.reset();
    m_fileName.clear();
    m_workspaceId.reset();
    m_saveBlocked = false;
    // The state, timing, classification and peak data all go back to empty values, so the
    // following refresh shows an empty page.
    m_state = vv::ViewState{};
    m_automatic.reset();
    m_classification.reset();
    m_availability.reset();
    m_selectedAnnotation.reset();
    m_peaks = {};
    m_peaksSignalIds.clear();
    m_changingDigital.clear();
    // Every built tab is marked for a full update, matching the reset state.
    for (auto& [id, pending] : m_tabPending)
        pending = vv::EVERYTHING_CHANGE;
    refresh(vv::EVERYTHING_CHANGE);
    emit recordingChanged();
}

void RecordingView::flush() {
    // Writes any change that is waiting for its persistence timer.
    m_persistence->flush();
}

void RecordingView::saveNow(const char* context) {
    // Cancels any queued timed save first: this call writes the whole state itself, or writing is
    // not allowed at all.
    m_persistence->cancel();
    // Nothing is written without a recording and workspace id, while disarmed (during an opening
    // or after close), or when the stored view could not be read.
    if (!m_recording || !m_workspaceId || !m_persistence->isArmed() || m_saveBlocked)
        return;
    // The baselines are refreshed before writing, so a change made later is compared against what
    // was just saved.
    m_savedSlow = vv::slowPersistSnapshot(m_state);
    m_savedFast = vv::fastPersistSnapshot(m_state);
    try {
        m_services.saveConfig(*m_workspaceId, nlohmann::json(vv::toDisplayConfig(m_state)));
    } catch (const std::exception& error) {
        qWarning().noquote() << context << error.what();
    }
}

void RecordingView::persistIfChanged(Changes changes) {
    // Compares fresh snapshots with the last saved ones and tells ViewPersistence which group
    // changed; it then times the writes that end in saveNow().
    if (!m_persistence->isArmed() || m_saveBlocked)
        return;
    auto slow = vv::slowPersistSnapshot(m_state);
    if (slow != m_savedSlow) {
        m_savedSlow = std::move(slow);
        m_persistence->changed(ViewPersistence::Group::Slow);
    }
    // Cursor changes (the frequent ones, while dragging) touch only the slow
    // group: the larger fast snapshot is not rebuilt for them.
    if (changes == vv::CURSOR_CHANGE)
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
    FaultAnalysisInput input;
    input.recording = m_recording;
    input.thresholds = m_viewerSettings.faultDetection;
    // withTiming false reuses the timing already found, so only the parts that depend on the
    // edited inputs are redone; with true, or with no timing yet, the timing is detected again.
    if (!withTiming && m_automatic)
        input.knownTiming = m_automatic;
    input.override = m_state.globalFaultOverride;
    input.faultId = m_state.faultIdSettings;
    input.faultLocation = m_state.faultLocationSettings;
    // The analysis uses the scale factors that refresh() last computed.
    input.factors = m_factors;
    // The wait for the chart is over once an analysis is started, by either path.
    m_faultPending = false;
    m_faultRunner->start(std::move(input));
    pushStatus();
}

void RecordingView::faultAnalysisDone(const FaultAnalysisResult& result) {
    // A result that arrives after close() is dropped.
    if (!m_recording)
        return;
    // A failed analysis is logged, and its timing and timeline are still applied below.
    if (!result.error.isEmpty())
        qWarning().noquote() << "Fault analysis failed:" << result.error;
    m_automatic = result.timing;
    m_classification = result.timeline;
    // A cursor is placed only when vv::initialCursorTime returns one for the current cursor and
    // the detected inception; it goes through setCursorTime(), so it is measured and saved like a
    // user's cursor.
    if (auto cursor =
            vv::initialCursorTime(*m_recording, m_state.cursorTime, m_automatic->inceptionMs)) {
        setCursorTime(*cursor);
    }
    // A new automatic timing changes the effective fault window that tabs and the status bar show.
    refresh(vv::FAULT_WINDOW_CHANGE);
    m_annotations->faultTimingKnown();
    emit faultAnalysisFinished();
}

// --- state changes ------------------------------------------------------------------------

void RecordingView::requestInitialTab(const QString& tab) {
    const std::string id = tab.toStdString();
    // Only "protection" or an id vv::isViewTab accepts is kept; anything else is ignored, and the
    // kept request waits for the next install().
    if (id == "protection" || vv::isViewTab(id))
        m_requestedTab = id;
}

void RecordingView::applyEdit(const vv::ViewEdit& edit) {
    // Entry point for edits that tabs request; they take the same route as the page's own edits.
    mutate(edit);
}

// The single path for view-state edits; with no recording or an empty edit it does nothing.
void RecordingView::mutate(const vv::ViewEdit& edit) {
    if (!m_recording || !edit)
        return;
    // The cursor flag and the override are captured before the edit so their changes can be
    // detected afterwards.
    const bool hadCursor = hasCursor(m_state);
    const auto overrideBefore = m_state.globalFaultOverride;
    Changes changes = edit(m_state);
    // An edit that reports no change returns here, so nothing is refreshed, saved or signalled.
    if (changes == vv::NO_CHANGE)
        return;
    // A scaling edit may alter the protection ratios that follow it; if they change, protection
    // users are told too.
    if (changes & vv::SCALING_CHANGE && vv::syncProtectionRatios(m_state))
        changes |= vv::PROTECTION_CHANGE;
    // Any edit that changes the override also changes the fault window, even when it did not
    // report that flag itself.
    if (m_state.globalFaultOverride != overrideBefore)
        changes |= vv::FAULT_WINDOW_CHANGE;
    // The classification reads the override, the scaling and the line data
    // of the fault-location settings; an edit of those reports them in its
    // changes, so a cursor move never compares settings records.
    const bool windowInputsChanged =
        changes & (vv::FAULT_WINDOW_CHANGE | vv::SCALING_CHANGE | vv::PROTECTION_CHANGE);
    refresh(changes);
    // Cursor edits may widen the sidebar for readouts, or restore its width when the last cursor
    // goes away.
    if (changes & vv::CURSOR_CHANGE)
        noteCursorsForSidebar(hadCursor);
    // With a timing already known, only the dependent analysis is redone with that timing kept.
    if (windowInputsChanged && m_automatic)
        startFaultAnalysis(false);
    else if (windowInputsChanged && m_faultRunner->isRunning())
        startFaultAnalysis(true);  // the first analysis is still going: it restarts with the edit
    // Persistence runs after the refresh, so snapshots include the protection ratios synced above.
    persistIfChanged(changes);
    // Emitted for every edit that changed something, after the widgets have been updated.
    emit stateChanged();
}

void RecordingView::refresh(Changes changes) {
    // Scale factors are rebuilt first, because the measurements and every push below read them;
    // without a recording they are empty.
    if (changes & (vv::SCALING_CHANGE | vv::CHANNELS_CHANGE | vv::RECORDING_CHANGE)) {
        m_factors = m_recording ? vv::viewerScaleFactors(*m_recording, m_state)
                                : comtrade::ChannelScaleFactors{};
    }
    // The measurements are recomputed only when a change touches their inputs, and before the
    // pushes, so each widget reads fresh values.
    if (changes & MEASUREMENT_INPUTS)
        recomputeMeasurements();
    pushTabs(changes);
    pushStripChart();
    pushPanel();
    pushStatus();
    pushToolbar();
    // The annotation controller is refreshed only for annotation or recording changes, and only
    // once it exists.
    if (m_annotations && (changes & (vv::ANNOTATIONS_CHANGE | vv::RECORDING_CHANGE)))
        m_annotations->refresh();
}

void RecordingView::recomputeMeasurements() {
    // Every result is cleared first, so a missing recording or missing cursor leaves empty
    // measurements rather than stale ones.
    m_measurements = {};
    m_atA.clear();
    m_atB.clear();
    m_digitalStates.clear();
    if (!m_recording)
        return;
    const double frequency = vv::viewerNominalFrequency(*m_recording);
    // The main-cursor measurements and digital states exist only while a main cursor is set.
    if (m_state.cursorTime) {
        std::vector<std::string> ids;
        for (const auto& signal : m_state.computedSignals)
            ids.push_back(signal.id);
        // The peak cache is rebuilt only when the list of computed signal ids changed. For
        // example, a cache for [x, y] with signals now [y, z] keeps y's peaks, scans z and drops
        // x.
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
        // m_peaks is passed so the measurement can use the cached peaks.
        m_measurements = vv::measureAtMainCursor(*m_recording, m_state.computedSignals, m_factors,
                                                 *m_state.cursorTime, frequency, &m_peaks);
        m_digitalStates = vv::digitalStatesAt(*m_recording, *m_state.cursorTime, &m_peaks);
    }
    // The A and B measurements are made only in dual-cursor mode, and each only when its cursor is
    // set.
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

TabContext RecordingView::tabContext() const {
    // Builds the snapshot each tab update receives; most fields point into this view's members, so
    // they show the values current when the update runs.
    TabContext context;
    context.recording = m_recording;
    context.fileName = m_fileName;
    context.state = &m_state;
    context.choices = &m_choices;
    context.settings = &m_viewerSettings;
    context.factors = &m_factors;
    // Frequency and time bounds are filled only while a recording is shown.
    if (m_recording) {
        context.nominalFrequency = vv::viewerNominalFrequency(*m_recording);
        context.timeBounds = vv::timeBounds(*m_recording);
    }
    context.faultWindow = effectiveFaultWindow();
    context.automaticTiming = m_automatic;
    context.classification = m_classification;
    context.faultAnalysisRunning = isFaultAnalysisRunning();
    context.availability = m_availability;
    context.measurements = &m_measurements;
    context.atA = &m_atA;
    context.atB = &m_atB;
    context.digitalStates = &m_digitalStates;
    context.zoomResetCounter = m_zoomResetCounter;
    context.selectedAnnotation = m_selectedAnnotation;
    // The annotation tool fields stay at their defaults until the controller exists.
    if (m_annotations) {
        context.activeAnnotationTool = m_annotations->activeTool();
        context.pendingFirstClickMs = m_annotations->pendingFirstClickMs();
    }
    return context;
}

void RecordingView::pushTabs(Changes changes) {
    // Hidden tabs gather what changed; the shown one hears it now.
    for (auto& [id, pending] : m_tabPending)
        pending |= changes;
    const QString shown = activeTab();
    auto it = m_tabPending.find(shown);
    // When the shown tab has nothing due, it is not updated; pushTabs(NO_CHANGE) uses this to
    // deliver only what was collected.
    if (it == m_tabPending.end() || it->second == vv::NO_CHANGE)
        return;
    ViewerTab* current = tab(shown);
    ErrorBoundary* boundary = tabBoundary(shown);
    // A tab that is not mounted yet, such as one behind a heavy-tab gate or a failed boundary,
    // keeps its pending flags.
    if (!current || !boundary)
        return;
    // The flags are cleared before the update runs, so changes made during the update are
    // collected as new ones.
    const Changes due = std::exchange(it->second, vv::NO_CHANGE);
    const TabContext context = tabContext();
    // The update runs inside the boundary's guard.
    boundary->guard([&] { current->update(context, due); });
}

void RecordingView::pushStripChart() {
    // Nothing happens until the strip has built its chart.
    if (!m_stripChart)
        return;
    m_stripChart->setInputs(waveformChartInputs(tabContext(), true));
}

void RecordingView::pushPanel() {
    // Returns at once during install(); the zero timer delivers the push later.
    if (m_panelPushDeferred)
        return;
    // A direct push makes the queued one redundant, so the timer is stopped.
    m_panelPushTimer->stop();
    auto* panel = channelPanel();
    if (!panel)
        return;
    // Both the panel's state and the cursor measurements are set inside the boundary's guard.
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
        // The collapsed flag is the page's own, so a rebuilt panel gets it back as well.
        panel->setMeasurementsCollapsed(m_measurementsCollapsed);
    });
}

void RecordingView::pushStatus() {
    // The status bar gets the file name, cursors, time reference, analysis state and effective
    // fault window, all read from the current members.
    StatusBarContent content;
    content.recording = m_recording.get();
    content.fileName = m_fileName.toStdString();
    content.cursorTime = m_state.cursorTime;
    content.cursorA = m_state.cursorA;
    content.cursorB = m_state.cursorB;
    content.dualCursorMode = m_state.dualCursorMode;
    content.timeReferenceMs = m_state.timeReferenceMs;
    content.faultAnalysisRunning = isFaultAnalysisRunning();
    content.classification = m_classification;
    // Inception and clearance come from the override when there is one, otherwise from the
    // automatic timing.
    content.effectiveClearanceMs = effectiveFaultWindow().clearanceMs;
    content.effectiveInceptionMs = effectiveFaultWindow().inceptionMs;
    m_status->setContent(content);
}

void RecordingView::pushToolbar() {
    // The sub-tab bar receives the availability, which is refreshed along with the toolbar.
    m_subTabs->setAvailability(m_availability);
    ToolbarState state;
    state.hasRecording = m_recording != nullptr;
    state.dragMode = q(m_choices.dragMode);
    state.dualCursorMode = m_state.dualCursorMode;
    state.hoverValueMode = q(m_choices.hoverValueMode);
    state.annotationCount = int(m_state.annotations.size());
    // The annotation flags read false until the annotation controller exists.
    state.annotationToolActive = m_annotations && m_annotations->activeTool().has_value();
    state.annotationListOpen = m_annotations && m_annotations->isListOpen();
    state.groupBy = q(m_state.groupBy);
    state.leftPanelOpen = m_leftOpen;
    state.showDigitalPanel = m_choices.showDigitalPanel;
    m_toolbar->setState(state);
    m_yScale->setMode(q(m_choices.yScaleMode));
    m_yScale->setOverrideCount(int(m_state.channelYOverrides.size()));
    // The navigator works in reference-relative time: with bounds 0 to 500 ms and a reference of
    // 100 ms it gets -100 to 400; with no recording it gets 0 to 0.
    const auto [first, last] = m_recording ? vv::timeBounds(*m_recording) : std::pair{0.0, 0.0};
    const double reference = m_state.timeReferenceMs.value_or(0);
    m_navigator->setRanges(m_state.xRange, {first - reference, last - reference});
    // The navigator is hidden in narrow windows.
    m_navigator->setVisible(!isNarrow());
}

void RecordingView::setCursorTime(std::optional<double> time) {
    // These setters each wrap one vv edit in mutate(), so they share its no-recording check,
    // refresh, save and fault-analysis handling.
    mutate([&](vv::ViewState& s) { return vv::setCursorTime(s, time); });
}

void RecordingView::setCursorA(std::optional<double> time) {
    mutate([&](vv::ViewState& s) { return vv::setCursorA(s, time); });
}

void RecordingView::setCursorB(std::optional<double> time) {
    mutate([&](vv::ViewState& s) { return vv::setCursorB(s, time); });
}

void RecordingView::setDualCursorMode(bool on) {
    mutate([&](vv::ViewState& s) { return vv::setDualCursorMode(s, on); });
}

void RecordingView::setXRange(std::optional<std::pair<double, double>> range) {
    mutate([&](vv::ViewState& s) { return vv::setXRange(s, range); });
}

void RecordingView::setTimeReference(std::optional<double> referenceMs) {
    mutate([&](vv::ViewState& s) { return vv::setTimeReference(s, referenceMs); });
}

void RecordingView::setAnalogVisible(int index, bool visible) {
    mutate([&](vv::ViewState& s) { return vv::setAnalogVisible(s, index, visible); });
}

void RecordingView::setDigitalVisible(int index, bool visible) {
    mutate([&](vv::ViewState& s) { return vv::setDigitalVisible(s, index, visible); });
}

void RecordingView::showAllAnalog(bool show) {
    // These need the channel count from the recording, so they check for it before building the
    // edit.
    if (!m_recording)
        return;
    const size_t count = m_recording->analogChannels.size();
    mutate([&](vv::ViewState& s) { return vv::showAllAnalog(s, count, show); });
}

void RecordingView::showAllDigital(bool show) {
    if (!m_recording)
        return;
    const size_t count = m_recording->digitalChannels.size();
    mutate([&](vv::ViewState& s) { return vv::showAllDigital(s, count, show); });
}

void RecordingView::showChangedDigital() {
    // Shows the digital channels listed in m_changingDigital, which install() took from the
    // prepared recording.
    mutate([&](vv::ViewState& s) { return vv::setVisibleDigital(s, m_changingDigital); });
}

void RecordingView::solo(int key) {
    if (!m_recording)
        return;
    const size_t count = m_recording->analogChannels.size();
    mutate([&](vv::ViewState& s) { return vv::solo(s, count, key); });
}

void RecordingView::toggleInverted(int index) {
    mutate([&](vv::ViewState& s) { return vv::toggleInverted(s, index); });
}

void RecordingView::rename(int key, const QString& name) {
    if (!m_recording)
        return;
    mutate([&](vv::ViewState& s) {
        // Renaming needs the recording to look the channel up by its key.
        return vv::renameChannel(s, *m_recording, key, name.toStdString());
    });
}

void RecordingView::setChannelColor(int key, const std::optional<QString>& color) {
    if (!m_recording)
        return;
    const size_t count = m_recording->analogChannels.size();
    // A null optional colour becomes nullopt and is passed on as such.
    const auto text = color ? std::optional<std::string>(color->toStdString()) : std::nullopt;
    mutate([&](vv::ViewState& s) { return vv::setChannelColor(s, count, key, text); });
}

void RecordingView::setYOverride(int key, const std::optional<vv::YOverride>& yOverride) {
    mutate([&](vv::ViewState& s) { return vv::setYOverride(s, key, yOverride); });
}

void RecordingView::setScaling(const comtrade::ScalingConfig& config) {
    mutate([&](vv::ViewState& s) { return vv::setScaling(s, config); });
}

void RecordingView::setGroupBy(const QString& groupBy) {
    // Grouping is view state, but may first ask about removing annotations.
    const std::string next = groupBy.toStdString();
    // With no change or no recording, only the toolbar is pushed again so its control returns to
    // the current grouping.
    if (!m_recording || next == m_state.groupBy) {
        pushToolbar();
        return;
    }
    bool dropGrouped = false;
    // Switching to no grouping would orphan annotations tied to groups, so the user is asked
    // first; declining keeps the grouping and resets the toolbar.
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
    // The selection is cleared because the selected annotation may be one of those removed.
    if (dropGrouped)
        m_selectedAnnotation.reset();
    mutate([&](vv::ViewState& s) { return vv::setGroupBy(s, next, dropGrouped); });
    // Choosing custom grouping opens the group editor right after the switch.
    if (next == "custom")
        editGroups();
}

void RecordingView::editGroups() {
    if (!m_recording)
        return;
    // The editor may be modal; the recording is checked again afterwards, since it may have been
    // closed while the editor was open.
    auto edited = m_services.editGroups(m_state.customGroups);
    if (!edited || !m_recording)
        return;
    mutate([&](vv::ViewState& s) { return vv::setCustomGroups(s, std::move(*edited)); });
}

void RecordingView::setDragMode(const QString& mode) {
    // Drag mode, hover mode and the digital panel are page choices: they are refreshed directly
    // and not saved with the recording's view.
    m_choices.dragMode = mode.toStdString();
    refresh(vv::CHOICES_CHANGE);
}

void RecordingView::setHoverValueMode(const QString& mode) {
    m_choices.hoverValueMode = mode.toStdString();
    refresh(vv::CHOICES_CHANGE);
}

void RecordingView::setShowDigitalPanel(bool show) {
    m_choices.showDigitalPanel = show;
    refresh(vv::CHOICES_CHANGE);
}

void RecordingView::resetZoom() {
    // The counter rises on every reset, so tabs notice the request even when no range was set.
    ++m_zoomResetCounter;
    // A set range is cleared through mutate(); otherwise a layout refresh still delivers the new
    // counter.
    if (m_state.xRange)
        setXRange(std::nullopt);
    else
        refresh(vv::LAYOUT_CHANGE);
}

void RecordingView::changeHeights(double step) {
    if (!m_recording)
        return;
    const size_t count = m_recording->analogChannels.size();
    // The step is applied to all analog channels through vv::changeHeights.
    mutate([&](vv::ViewState& s) { return vv::changeHeights(s, count, step); });
}

void RecordingView::setSampleRate(double rate) {
    // The check rejects zero, negative numbers and NaN.
    if (!m_recording || !(rate > 0))
        return;
    // The recording is shared and immutable: the edit is a copy, made off the
    // UI thread because it copies every sample. Samples and peaks stay valid.
    auto source = m_recording;
    runInBackground(
        this,
        [source, rate]() -> std::shared_ptr<const comtrade::Recording> {
            auto edited = std::make_shared<comtrade::Recording>(*source);
            // Only the metadata is rewritten, from the new rate and the sample count.
            edited->metadata = vv::withSampleRate(edited->metadata, rate, edited->samples.size());
            return edited;
        },
        [this, source](std::shared_ptr<const comtrade::Recording> edited) {
            // A recording opened or edited meanwhile wins.
            if (m_recording != source)
                return;
            m_recording = std::move(edited);
            refresh(vv::RECORDING_CHANGE | vv::CHANNELS_CHANGE);
            emit recordingChanged();
        },
        [this](const QString& message) {
            if (m_services.errorToast)
                m_services.errorToast(QStringLiteral("Could not change the sample rate"), message);
        });
}

// --- annotations and the fault window ---------------------------------------------------------

void RecordingView::selectAnnotation(std::optional<std::string> id) {
    // Selection is not view state: it is refreshed without mutate(), so it is not saved.
    m_selectedAnnotation = std::move(id);
    refresh(vv::ANNOTATIONS_CHANGE);
}

void RecordingView::setAnnotations(std::vector<vv::Annotation> annotations) {
    // Replaces the whole annotation list in one edit.
    mutate([&](vv::ViewState& s) { return vv::setAnnotations(s, std::move(annotations)); });
}

void RecordingView::updateAnnotation(const vv::Annotation& updated) {
    // An update for an id that is not in the state is ignored.
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == updated.id; });
    if (it == m_state.annotations.end())
        return;
    // On the first update of a global fault marker, its time before the drag is recorded; later
    // updates in the same drag leave that origin unchanged.
    if (vv::isGlobalFaultMarker(*it) && !m_dragOrigins.count(updated.id)) {
        m_dragOrigins[updated.id] = vv::annotationTimeMs(*it);
    }
    mutate([&](vv::ViewState& s) { return vv::replaceAnnotation(s, updated); });
}

void RecordingView::finishMarkerDrag(const std::string& id) {
    // Without a recorded origin the drag was not of a global fault marker, and nothing is asked.
    const auto origin = m_dragOrigins.find(id);
    if (origin == m_dragOrigins.end())
        return;
    const std::optional<double> oldTime = origin->second;
    // The origin is removed before asking, so the next drag records a fresh one.
    m_dragOrigins.erase(origin);
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == id; });
    if (it == m_state.annotations.end())
        return;
    const auto newTime = vv::annotationTimeMs(*it);
    // A marker that lost its time or did not move causes no question.
    if (!newTime || newTime == oldTime)
        return;
    const std::string field = vv::globalMarkerField(*it);
    PageQuestion question{q(std::string(vv::APPLY_ALL_TITLE)),
                          q(vv::applyToAllText(field, *newTime, false)),
                          QStringLiteral("Apply to All")};
    // Applying to all moves that field of the global override to the new time.
    if (m_services.ask(question)) {
        mutate([&](vv::ViewState& s) {
            return vv::setGlobalFaultOverride(
                s, vv::overrideAfterMarkerMove(s.globalFaultOverride, field, *newTime));
        });
        return;
    }
    // Declining puts the marker back: to the override's value for its field when that value is 0
    // or more, otherwise to the time recorded when the drag began. For example, an inception
    // marker dragged from 40 to 55 with an override inception of 40 returns to 40.
    mutate([&](vv::ViewState& s) {
        vv::ViewChanges changes = vv::NO_CHANGE;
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
            if (back) {
                a.fields["timeMs"] = *back;
                changes |= vv::ANNOTATIONS_CHANGE;
            }
        }
        return changes;
    });
}

void RecordingView::moveAnnotation(const vv::Annotation& updated) {
    // A single-step move is treated as a drag that ended at once.
    updateAnnotation(updated);
    finishMarkerDrag(updated.id);
}

void RecordingView::deleteSelectedAnnotation() {
    // Without a selected annotation there is nothing to delete.
    if (!m_recording || !m_selectedAnnotation)
        return;
    auto it = std::find_if(m_state.annotations.begin(), m_state.annotations.end(),
                           [&](const vv::Annotation& a) { return a.id == *m_selectedAnnotation; });
    if (it == m_state.annotations.end())
        return;
    // A copy is taken because removing the annotation invalidates the iterator.
    const vv::Annotation target = *it;
    bool revert = false;
    // Deleting a global fault marker asks whether that field of the override should go back to the
    // automatic value.
    if (vv::isGlobalFaultMarker(target)) {
        PageQuestion question{q(std::string(vv::REVERT_TITLE)), q(std::string(vv::REVERT_TEXT)),
                              QStringLiteral("Revert to Auto"), QStringLiteral("Keep Override")};
        revert = m_services.ask(question);
    }
    // The selection is cleared before the edit, so the refresh no longer shows the deleted
    // annotation as selected.
    m_selectedAnnotation.reset();
    mutate([&](vv::ViewState& s) {
        vv::ViewChanges changes = vv::removeAnnotation(s, target.id);
        if (revert) {
            // The revert reads the annotations left after the removal.
            changes |= vv::setGlobalFaultOverride(
                s, vv::overrideAfterMarkerRevert(s.globalFaultOverride, s.annotations,
                                                 vv::globalMarkerField(target)));
        }
        return changes;
    });
}

void RecordingView::clearAllAnnotations() {
    // With no annotations there is nothing to clear, and no question is asked.
    if (!m_recording || m_state.annotations.empty())
        return;
    PageQuestion question{QStringLiteral("Clear all annotations?"),
                          QStringLiteral("Every annotation of this recording will be removed."),
                          QStringLiteral("Clear all")};
    question.destructive = true;
    if (!m_services.ask(question))
        return;
    m_selectedAnnotation.reset();
    mutate([](vv::ViewState& s) {
        // The global override is cleared along with the annotations.
        return vv::setAnnotations(s, {}) | vv::setGlobalFaultOverride(s, std::nullopt);
    });
}

void RecordingView::markFaultWindow() {
    if (!m_recording)
        return;
    // The user picks either a global window or a set of channels; cancelling returns nothing.
    const auto choice = m_services.askFaultChannels(m_recording->analogChannels);
    if (!choice)
        return;
    // The end time of the recording bounds the detected window.
    const double last = vv::timeBounds(*m_recording).second;
    if (choice->global) {
        // Global detection works from the existing annotations and the automatic timing, and runs
        // synchronously.
        auto detection = vv::detectGlobalFaultWindow(m_state.annotations, m_automatic, last,
                                                     newAnnotationId, nowMs());
        mutate([&](vv::ViewState& s) {
            return vv::setAnnotations(s, std::move(detection.annotations)) |
                   vv::setGlobalFaultOverride(s, detection.override);
        });
        return;
    }
    // Per-channel detection scans whole channels: it runs on a worker thread.
    auto recording = m_recording;
    // The recording, channels and thresholds are copied into the worker, so later edits do not
    // reach it.
    const auto channels = choice->channels;
    const auto t = m_viewerSettings.faultDetection;
    const int generation = m_openGeneration;
    runInBackground(
        this,
        [recording, channels, t] {
            return vv::channelFaultMarkers(*recording, channels,
                                           vv::viewerNominalFrequency(*recording), t,
                                           newAnnotationId, nowMs());
        },
        [this, generation](std::vector<vv::Annotation> markers) {
            // Markers that arrive after another opening or a close are dropped.
            if (generation != m_openGeneration)
                return;
            mutate([&](vv::ViewState& s) { return vv::addAnnotations(s, markers); });
        },
        [this](const QString& message) {
            if (m_services.errorToast)
                m_services.errorToast(QStringLiteral("Fault detection failed"), message);
        });
}

ComtradeExportPopover* RecordingView::exportPopover() const {
    // Null when no popover is open or it has been deleted.
    return m_exportPopover.data();
}

void RecordingView::openExportPopover() {
    if (!m_recording)
        return;
    // Only one popover is open at a time.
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
    // Used both when saving is unavailable and when the background export fails: the error is
    // logged and shown in a toast when that service exists.
    auto fail = [this](const QString& message) {
        qWarning().noquote() << "COMTRADE export failed:" << message;
        if (m_services.errorToast)
            m_services.errorToast(QStringLiteral("Export failed"), message);
    };
    // Writing walks every exported sample: off the UI thread, from a copy of
    // the state so later changes do not reach the file being written.
    runInBackground(
        this,
        [recording = m_recording, state = m_state, choice] {
            return vv::exportComtrade(*recording, state, choice);
        },
        [this, fail](vv::ComtradeExportFile file) {
            if (!m_services.saveBytes) {
                fail(QStringLiteral("Saving files is not available here."));
                return;
            }
            // The file name, the bytes and the filter name come from the export result.
            m_services.saveBytes(q(file.name),
                                 QByteArray(file.bytes.data(), qsizetype(file.bytes.size())),
                                 q(file.filterName));
        },
        fail);
}

void RecordingView::handleEscape() {
    // Escape drops the annotation selection, cancels the active tool and clears the cursors.
    if (!m_recording)
        return;
    m_selectedAnnotation.reset();
    m_annotations->cancelTool();
    // ANNOTATIONS_CHANGE is added so the edit is never NO_CHANGE, which lets the cleared selection
    // and tool reach the tabs even when no cursor was set.
    mutate([](vv::ViewState& s) { return vv::clearCursors(s) | vv::ANNOTATIONS_CHANGE; });
}

void RecordingView::keyPressEvent(QKeyEvent* event) {
    // Escape and Delete are handled only while a recording is shown; Delete also needs a selected
    // annotation, and other keys go to QWidget.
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
    // Widens the sidebar to fit the readouts while a cursor is shown and the measurements are
    // expanded.
    const bool cursorShown = hasCursor(m_state);
    if (cursorShown && !m_measurementsCollapsed) {
        const int required = vv::readoutSidebarWidth(m_recording.get(), m_state.computedSignals,
                                                     m_state.dualCursorMode);
        if (m_choices.sidebarWidth < required) {
            // The user's width is remembered only once. For example, at 240 with 320 required, 240
            // is kept and the width becomes 320; when the cursors are later cleared, it returns to
            // 240.
            if (!m_rememberedSidebarWidth)
                m_rememberedSidebarWidth = m_choices.sidebarWidth;
            m_choices.sidebarWidth = required;
            applyLeftPanelLayout();
        }
    } else if (!cursorShown && hadCursor && m_rememberedSidebarWidth) {
        restoreRememberedSidebarWidth();
        signalResizeLater();
    }
}

void RecordingView::setMeasurementsCollapsed(bool collapsed) {
    // Collapsing or expanding forgets any remembered width, so the width chosen here is kept.
    m_measurementsCollapsed = collapsed;
    m_rememberedSidebarWidth.reset();
    if (collapsed) {
        m_choices.sidebarWidth = vv::COLLAPSED_MEASUREMENTS_SIDEBAR_WIDTH;
    } else {
        // Expanding never narrows the panel: it takes the larger of the current width and the
        // width the readouts need.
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
    // The user's width is clamped to the minimum and replaces any remembered width.
    m_choices.sidebarWidth = std::max(vv::MIN_SIDEBAR_WIDTH, width);
    m_rememberedSidebarWidth.reset();
    applyLeftPanelLayout();
}

void RecordingView::setLeftPanelOpen(bool open) {
    m_leftOpen = open;
    // Opening or closing also sets the expanded-over-tab flag.
    m_leftExpandedOnTab = open;
    applyLeftPanelLayout();
    pushToolbar();
    signalResizeLater();
}

void RecordingView::signalResizeLater() {
    m_resizeTimer->start();
}

void RecordingView::restoreRememberedSidebarWidth() {
    // Nothing happens when no width was remembered.
    if (!m_rememberedSidebarWidth)
        return;
    m_choices.sidebarWidth = *m_rememberedSidebarWidth;
    m_rememberedSidebarWidth.reset();
    applyLeftPanelLayout();
}

bool RecordingView::isNarrow() const {
    // Uses the top-level window's width and falls back to the view's own width when there is none.
    const QWidget* w = window();
    return (w ? w->width() : width()) < NARROW_WINDOW;
}

void RecordingView::applyLeftPanelLayout() {
    LeftPanelLayout layout;
    // The hosting mode comes from the active tab, and the host applies it.
    layout.mode = std::string(vv::tabHosting(m_choices.activeTab).leftPanel);
    layout.narrow = isNarrow();
    layout.open = m_leftOpen;
    layout.expandedOnTab = m_leftExpandedOnTab;
    layout.sidebarWidth = m_choices.sidebarWidth;
    // The drawer covers the content only: the tab strip above and the status
    // bar below stay usable.
    const int top = m_tabStrip->isVisible() ? m_tabStrip->height() : 0;
    // Example: a view 800 high with a 30 high tab strip and a 24 high status bar gets a drawer
    // area from y 30 with height 746.
    const int bottom = m_status->isVisible() ? height() - m_status->height() : height();
    layout.drawerArea = QRect(0, top, width(), std::max(0, bottom - top));
    m_left->apply(layout);
}

void RecordingView::resizeEvent(QResizeEvent* event) {
    // The rail and the tab strip swap at the narrow width, and the left panel is laid out again
    // for the new size.
    QWidget::resizeEvent(event);
    const bool narrow = isNarrow();
    m_rail->setVisible(!narrow);
    m_railSpace->setVisible(!narrow);
    m_tabStrip->setVisible(narrow);
    // The rail is not in a layout, so it is placed here at full height, wide or narrow depending
    // on whether it is expanded.
    m_rail->setGeometry(0, 0, m_rail->isExpanded() ? NavRail::WIDE : NavRail::NARROW, height());
    applyLeftPanelLayout();
}

void RecordingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The decision is made only once, on the first show.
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
    // Pending saves are written, and resize signals that are still queued are dropped while the
    // view is hidden.
    flush();
    m_resizeTimer->stop();
    m_strip->cancelPendingSignal();
}

// --- tabs ---------------------------------------------------------------------------------------

void RecordingView::selectTab(const QString& requested) {
    QString tab = requested;
    // "protection" resolves to the last protection sub-tab used, or to the default one for the
    // current availability.
    if (tab == QLatin1String("protection")) {
        tab = m_lastProtectionTab ? q(*m_lastProtectionTab)
                                  : q(vv::defaultProtectionTab(m_availability));
    }
    const auto normalized = vv::normalizeViewTab(tab.toStdString());
    // Unknown names and tabs that are not offered both fall back to waveforms.
    tab = normalized ? q(*normalized) : QStringLiteral("waveforms");
    if (!offeredTabs().contains(tab))
        tab = QStringLiteral("waveforms");
    const QString previous = activeTab();
    m_choices.activeTab = tab.toStdString();
    if (isProtectionTab(tab))
        m_lastProtectionTab = tab.toStdString();
    ErrorBoundary* boundary = tabBoundary(tab);
    // Each tab's boundary is built the first time the tab is chosen and then kept in the stack.
    if (!boundary) {
        const auto hosting = vv::tabHosting(tab.toStdString());
        // Only tabs that vv::needsHeavyTabGate names for a long recording are gated; with no
        // recording nothing is gated.
        const bool gated =
            m_recording && vv::needsHeavyTabGate(tab.toStdString(), m_recording->samples.size());
        boundary = new ErrorBoundary(
            q(std::string(hosting.boundaryLabel)),
            [this, tab, scrolls = hosting.scrolls, gated](QWidget* parent) -> QWidget* {
                // Tabs that scroll are wrapped in a frameless, resizable scroll area with 16 pixel
                // margins; the boundary gets the wrapper.
                auto build = [this, tab, scrolls](QWidget* parent) -> QWidget* {
                    ViewerTab* content = makeTab(tab, parent);
                    // Edits from any tab go through applyEdit() into mutate().
                    connect(content, &ViewerTab::editRequested, this, &RecordingView::applyEdit);
                    if (!scrolls)
                        return content;
                    auto* scroll = new QScrollArea(parent);
                    scroll->setFrameShape(QFrame::NoFrame);
                    scroll->setWidgetResizable(true);
                    content->setContentsMargins(16, 16, 16, 16);
                    content->setParent(scroll);
                    scroll->setWidget(content);
                    return scroll;
                };
                if (!gated)
                    return build(parent);
                // On long recordings the placeholder is painted before the
                // tab is built and computes.
                auto* gate = new HeavyTabGate(
                    build,
                    [this, tab](const QString& message) {
                        // Errors in building a gated tab are shown by its boundary.
                        if (auto* boundary = tabBoundary(tab))
                            boundary->fail(message);
                    },
                    parent);
                // Once the gated tab mounts, it is given every change and updated at once if it is
                // shown.
                connect(gate, &HeavyTabGate::mounted, this, [this, tab] {
                    m_tabPending[tab] = vv::EVERYTHING_CHANGE;
                    pushTabs(vv::NO_CHANGE);
                });
                return gate;
            },
            m_tabStack);
        boundary->setObjectName(QStringLiteral("tab-") + tab);
        // A rebuilt tab starts from everything.
        connect(boundary, &ErrorBoundary::remounted, this, [this, tab] {
            m_tabPending[tab] = vv::EVERYTHING_CHANGE;
            pushTabs(vv::NO_CHANGE);
        });
        m_tabBoundaries[tab] = boundary;
        // A new tab starts with everything due, which the refresh below delivers.
        m_tabPending[tab] = vv::EVERYTHING_CHANGE;
        m_tabStack->addWidget(boundary);
    }
    m_tabStack->setCurrentWidget(boundary);
    // Moving to another tab that is not waveforms drops the expanded-over-tab state.
    if (previous != tab && tab != QLatin1String("waveforms"))
        m_leftExpandedOnTab = false;
    applyTabLayout();
    m_rail->setActive(tab);
    m_tabStrip->setActive(tab);
    // The tab is remembered only while a recording is shown.
    if (m_recording && m_services.rememberTab)
        m_services.rememberTab(tab);
    // The refresh delivers the new tab's pending changes through pushTabs().
    refresh(vv::CHOICES_CHANGE);
}

void RecordingView::applyTabLayout() {
    const QString tab = activeTab();
    const auto hosting = vv::tabHosting(tab.toStdString());
    // The toolbar row shows only on the waveforms tab and the sub-tab bar only on protection tabs;
    // the strip and status bar follow the tab's hosting.
    m_toolbarRow->setVisible(tab == QLatin1String("waveforms"));
    m_subTabs->setVisible(isProtectionTab(tab));
    m_subTabs->setActive(tab);
    m_strip->setVisible(hosting.showsStrip);
    m_status->setVisible(hosting.showsStatusBar);
    applyLeftPanelLayout();
}

ViewerTab* RecordingView::makeTab(const QString& tab, QWidget* parent) {
    const TabServices services = tabServices();
    if (tab == QLatin1String("waveforms")) {
        // The waveforms tab's chart is wired into the same setters as the strip chart.
        auto* waveforms = new WaveformsTab(services, parent);
        connectChart(waveforms->chart());
        return waveforms;
    }
    if (tab == QLatin1String("readout"))
        return new ReadoutTab(services, parent);
    // The first service definition with a matching id whose create returns a tab is used; a null
    // result falls through to the next definition.
    for (const auto& definition : m_services.tabs) {
        if (definition.id == tab && definition.create) {
            if (ViewerTab* created = definition.create(services, parent))
                return created;
        }
    }
    // An id that neither the built-in tabs nor the services create throws, and the exception
    // leaves this function.
    throw std::runtime_error("This tab is not available in this edition");
}

charts::WaveformChart* RecordingView::makeStripChart(QWidget* parent) {
    auto* chart = new charts::WaveformChart(parent);
    // The object name lets this chart be found apart from the waveforms tab's chart.
    chart->setObjectName(QStringLiteral("stripChart"));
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
                mutate([&](vv::ViewState& s) { return vv::setChannelHeights(s, changed); });
            });
    connect(chart, &WaveformChart::splitRatioChanged, this, [this](double ratio) {
        mutate([&](vv::ViewState& s) { return vv::setSplitRatio(s, ratio); });
    });
    connect(chart, &WaveformChart::channelYOverrideChanged, this, &RecordingView::setYOverride);
    connect(chart, &WaveformChart::timeReferenceChanged, this, &RecordingView::setTimeReference);
    connect(chart, &WaveformChart::annotationAdded, this, [this](const vv::Annotation& annotation) {
        mutate([&](vv::ViewState& s) { return vv::addAnnotations(s, {annotation}); });
    });
    connect(chart, &WaveformChart::annotationUpdated, this, &RecordingView::updateAnnotation);
    // The end of a marker drag goes to finishMarkerDrag(), which compares the new time with the
    // origin recorded in updateAnnotation().
    connect(chart, &WaveformChart::analysisMarkerDragEnded, this, &RecordingView::finishMarkerDrag);
    connect(chart, &WaveformChart::annotationSelected, this, &RecordingView::selectAnnotation);
    connect(chart, &WaveformChart::annotationClick, this,
            [this, chart](const charts::ChartClick& click) {
                // The click is passed on together with the chart it came from.
                m_annotations->handleClick(chart, click);
            });
}

}  // namespace velmor::ui
