#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/comtrade/file_set.h"
#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/comtrade_export.h"
#include "core/viewer/fault_window.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/readout.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"
#include "core/viewer/viewer_settings.h"
#include "ui/viewer/recording_opener.h"
#include "ui/viewer/viewer_tab.h"

class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace velmor::ui::charts {
class TimeRangeNavigator;
class WaveformChart;
class YScaleControl;
}  // namespace velmor::ui::charts

namespace velmor::ui {

class AnnotationController;
class CursorReadout;
class ChannelPanel;
class ComtradeExportPopover;
class ErrorBoundary;
class FaultAnalysisRunner;
class LeftPanelHost;
struct FaultAnalysisResult;
class NavRail;
class ProtectionSubTabs;
class TabStrip;
class ViewPersistence;
class ViewerStatusBar;
class WaveformStrip;
class WaveformsToolbar;

// A yes/no question the page asks before a change spreads or data goes.
struct PageQuestion {
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel = QStringLiteral("Cancel");
    bool destructive = false;
};

// The shown-recording state of the viewer page: navigation rail (or the tab
// strip in narrow windows), the channel panel on the left, the tab content,
// the waveform strip and the status bar.
//
// The view is a host: it owns the recording's view state and the page
// choices, applies every change as a pure edit that reports what it changed
// (velmor::viewer::ViewChanges), and hands the shown tab and the page's own
// panels the shared inputs. Opening (RecordingOpener), the fault analysis
// (FaultAnalysisRunner), persistence (ViewPersistence) and the left panel's
// layout (LeftPanelHost) are objects of their own. Tabs are ViewerTab
// classes: "waveforms" and "readout" are built in, the others come from
// Services::tabs. Every outside service is injected, so the view works
// without a database (view states are then kept in memory) and in tests.
class RecordingView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // The stored view state under a workspace id; `done` gets nothing when
        // there is none or reading failed. May answer later, on this thread.
        std::function<void(const std::string& id, std::function<void(StoredViewState)> done)>
            loadConfig;
        // Saves a view state; failures are the store's to log.
        std::function<void(const std::string& id, const nlohmann::json& config)> saveConfig;
        std::function<void(const QString& title, const QString& message)> errorToast;
        // A modal question; true when confirmed.
        std::function<bool(const PageQuestion&)> ask;
        std::function<void(const QString& tab)> rememberTab;
        std::function<std::optional<QString>()> rememberedTab;
        std::function<void(const comtrade::RecordingMetadata& metadata,
                           const std::optional<std::string>& workspaceId)>
            noteOpened;
        // A settings group change ("viewer", {"defaultYScaleMode": "fit"}).
        std::function<void(const std::string& group, const nlohmann::json& changes)> updateSettings;
        // "Fault Detection Channels": the user's choice, nothing when cancelled.
        std::function<std::optional<velmor::viewer::FaultDetectChoice>(
            const std::vector<comtrade::AnalogChannel>& channels)>
            askFaultChannels;
        // The custom-group editor: the edited list, nothing when cancelled.
        std::function<std::optional<std::vector<velmor::viewer::CustomGroup>>(
            const std::vector<velmor::viewer::CustomGroup>& current)>
            editGroups;
        // Offers bytes to save (readout exports).
        std::function<void(const QString& suggestedName, const QByteArray& bytes,
                           const QString& filterName)>
            saveBytes;
        std::function<void(const QString& title, const QString& message)> successToast;
        std::function<void(const QString& suggestedName, const QByteArray& bytes,
                           const QString& filterName, std::function<void(const QString&)> saved)>
            saveBytesThen;
        std::function<void(const QString& path)> openFile;
        std::function<void(const QString& what)> captureView;
        // Small texts kept across sessions (a tab's remembered choices).
        std::function<std::optional<std::string>(const std::string& key)> readValue;
        std::function<void(const std::string& key, const std::string& value)> writeValue;
        // Tabs beyond the built-in "waveforms" and "readout".
        std::vector<TabDefinition> tabs;
        // The text of a new note or event marker (title, placeholder, confirm
        // label, multi-line); nothing when cancelled.
        std::function<std::optional<QString>(const QString& title, const QString& placeholder,
                                             const QString& confirmLabel, bool multiline)>
            askText;
        // A file to read (title, filter such as "JSON file (*.json)"); nothing
        // when cancelled.
        std::function<std::optional<QString>(const QString& title, const QString& filter)>
            chooseOpenFile;
    };

    // Tabs offered (built in and given), in rail order.
    QStringList offeredTabs() const;

    explicit RecordingView(Services services = {}, QWidget* parent = nullptr);
    ~RecordingView() override;

    // The settings record; the defaults until set.
    void setSettings(const nlohmann::json& settings);

    // Shows `recording` (already parsed from `files`). The previous recording's
    // state is saved first. `done(true)` once the recording is shown.
    void open(std::shared_ptr<const comtrade::Recording> recording,
              std::shared_ptr<const comtrade::RecordingFileSet> files, const QString& fileName,
              std::function<void(bool)> done = {});
    // Saves, resets the state and drops the recording.
    void close();
    // Saves pending changes now (page left, window hidden or closing).
    void flush();

    // --- state -------------------------------------------------------------
    const std::shared_ptr<const comtrade::Recording>& recording() const { return m_recording; }
    const velmor::viewer::ViewState& state() const { return m_state; }
    const velmor::viewer::PageChoices& choices() const { return m_choices; }
    const std::optional<std::string>& workspaceId() const { return m_workspaceId; }
    const QString& fileName() const { return m_fileName; }
    const comtrade::ChannelScaleFactors& scaleFactors() const { return m_factors; }
    const std::optional<protection::FaultTiming>& automaticFaultTiming() const {
        return m_automatic;
    }
    protection::FaultTiming effectiveFaultWindow() const;
    const std::shared_ptr<const protection::ClassificationTimeline>& classification() const {
        return m_classification;
    }
    bool isFaultAnalysisRunning() const;
    const velmor::viewer::MainCursorMeasurements& measurements() const { return m_measurements; }
    const velmor::viewer::ViewerSettings& viewerSettings() const { return m_viewerSettings; }
    // The shown tab's widget, built on first selection (null when it failed).
    ViewerTab* tab(const QString& id) const;
    QString activeTab() const { return QString::fromStdString(m_choices.activeTab); }
    bool isLeftPanelOpen() const { return m_leftOpen; }
    LeftPanelHost* leftPanel() const { return m_left; }
    int sidebarWidth() const { return m_choices.sidebarWidth; }
    std::optional<std::string> selectedAnnotation() const { return m_selectedAnnotation; }

    // --- changes (the widgets call these; tests may too) --------------------
    void setCursorTime(std::optional<double> time);
    void setCursorA(std::optional<double> time);
    void setCursorB(std::optional<double> time);
    void setDualCursorMode(bool on);
    void setXRange(std::optional<std::pair<double, double>> range);
    void setTimeReference(std::optional<double> referenceMs);
    void setAnalogVisible(int index, bool visible);
    void setDigitalVisible(int index, bool visible);
    void showAllAnalog(bool show);
    void showAllDigital(bool show);
    void showChangedDigital();
    void solo(int key);
    void toggleInverted(int index);
    void rename(int key, const QString& name);
    void setChannelColor(int key, const std::optional<QString>& color);
    void setYOverride(int key, const std::optional<velmor::viewer::YOverride>& yOverride);
    void setScaling(const comtrade::ScalingConfig& config);
    void setGroupBy(const QString& groupBy);
    // Opens the custom-group editor; applied groups replace customGroups.
    void editGroups();
    void setDragMode(const QString& mode);
    void setHoverValueMode(const QString& mode);
    void setShowDigitalPanel(bool show);
    void resetZoom();
    void changeHeights(double step);  // 0 resets every height
    void setSampleRate(double rate);
    void selectAnnotation(std::optional<std::string> id);
    void setAnnotations(std::vector<velmor::viewer::Annotation> annotations);
    // An annotation changed while dragged: it follows at once.
    void updateAnnotation(const velmor::viewer::Annotation& updated);
    // The drag of a marker ended: a global fault marker that moved asks
    // whether the override follows; declined, it returns to the override's
    // time (or where it was).
    void finishMarkerDrag(const std::string& id);
    // updateAnnotation and finishMarkerDrag in one step.
    void moveAnnotation(const velmor::viewer::Annotation& updated);
    void deleteSelectedAnnotation();
    void clearAllAnnotations();
    void markFaultWindow();
    // The "Export COMTRADE" popover under the toolbar's download button.
    void openExportPopover();
    // Writes the chosen export on a worker and offers it to save.
    void exportComtrade(const velmor::viewer::ComtradeExportChoice& choice);
    void setLeftPanelOpen(bool open);
    void setSidebarWidth(int width);
    void setMeasurementsCollapsed(bool collapsed);
    // A view tab id or "protection".
    void selectTab(const QString& tab);
    // The tab the next opened recording starts on, before the remembered tab
    // and the setting (the page address's `tab`, `velmor --tab`). A view tab
    // id or "protection"; anything else is ignored.
    void requestInitialTab(const QString& tab);
    // Applies an edit of the view state (what tabs and panels ask for).
    void applyEdit(const velmor::viewer::ViewEdit& edit);
    // The key handling of the page (Escape, Delete).
    void handleEscape();

    // --- parts (for the page and tests) ---------------------------------------
    NavRail* navRail() const { return m_rail; }
    TabStrip* tabStrip() const { return m_tabStrip; }
    ChannelPanel* channelPanel() const;
    ErrorBoundary* channelBoundary() const { return m_channelBoundary; }
    ViewerStatusBar* statusBar() const { return m_status; }
    WaveformsToolbar* toolbar() const { return m_toolbar; }
    ProtectionSubTabs* protectionSubTabs() const { return m_subTabs; }
    WaveformStrip* waveformStrip() const { return m_strip; }
    charts::WaveformChart* chart() const;
    CursorReadout* cursorReadout() const;
    // The open "Export COMTRADE" popover, or null.
    ComtradeExportPopover* exportPopover() const;
    ErrorBoundary* tabBoundary(const QString& tab) const;
    // The annotation tools, list and files.
    AnnotationController* annotations() const { return m_annotations; }

signals:
    // The recording shown changed (opened, closed, or its rate edited).
    void recordingChanged();
    // The automatic fault timing and classification are known (or failed).
    void faultAnalysisFinished();
    void stateChanged();
    // The layout changed size (a window resize is signalled to the charts).
    void layoutResized();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    using Changes = velmor::viewer::ViewChanges;

    // Applies `edit` and everything that follows from what it changed:
    // display factors, measurements, views, the fault analysis, saving.
    void mutate(const velmor::viewer::ViewEdit& edit);
    void refresh(Changes changes);
    void recomputeMeasurements();
    TabContext tabContext() const;
    void pushTabs(Changes changes);
    void pushStripChart();
    void pushPanel();
    void pushStatus();
    void pushToolbar();
    void noteCursorsForSidebar(bool hadCursor);
    void restoreRememberedSidebarWidth();
    void persistIfChanged(Changes changes);
    // Saves the whole state now; `context` prefixes a failure in the log.
    void saveNow(const char* context = "Failed to save display config:");
    void install(std::shared_ptr<PreparedRecording> prepared);
    void startFaultAnalysis(bool withTiming);
    void startFaultAnalysisAfterChart();
    void faultAnalysisDone(const FaultAnalysisResult& result);
    void applyTabLayout();
    void applyLeftPanelLayout();
    bool isNarrow() const;
    void signalResizeLater();
    ViewerTab* makeTab(const QString& tab, QWidget* parent);
    charts::WaveformChart* makeStripChart(QWidget* parent);
    void connectChart(charts::WaveformChart* chart);
    velmor::viewer::ViewStateDefaults stateDefaults() const;
    TabServices tabServices() const;

    Services m_services;
    nlohmann::json m_settings;
    velmor::viewer::ViewerSettings m_viewerSettings;
    std::shared_ptr<const comtrade::Recording> m_recording;
    QString m_fileName;
    QString m_openingFileName;  // of the recording the opener is preparing
    std::optional<std::string> m_workspaceId;
    // The stored view state could not be read: nothing is saved over it.
    bool m_saveBlocked = false;
    velmor::viewer::ViewState m_state;
    velmor::viewer::PageChoices m_choices;
    comtrade::ChannelScaleFactors m_factors;
    std::optional<velmor::viewer::TabAvailability> m_availability;
    std::optional<protection::FaultTiming> m_automatic;
    std::shared_ptr<const protection::ClassificationTimeline> m_classification;
    bool m_faultPending = false;  // waiting for the chart before the analysis starts
    int m_openGeneration = 0;
    RecordingOpener* m_opener;
    FaultAnalysisRunner* m_faultRunner;
    velmor::viewer::MainCursorMeasurements m_measurements;
    // Whole-channel peaks do not move with the cursor: built on a worker when
    // the recording opens and kept by computed-signal id, so a cursor move
    // reads only one cycle and a changed signal list scans only new signals.
    velmor::viewer::RawPeakTable m_peaks;
    std::vector<std::string> m_peaksSignalIds;
    // Digital channels with any non-zero sample, found once per recording.
    std::set<int> m_changingDigital;
    velmor::viewer::PointMeasurements m_atA;
    velmor::viewer::PointMeasurements m_atB;
    std::vector<velmor::viewer::DigitalState> m_digitalStates;
    int m_zoomResetCounter = 0;
    std::optional<std::string> m_selectedAnnotation;
    std::optional<std::string> m_lastProtectionTab;
    std::optional<std::string> m_requestedTab;
    std::map<std::string, std::optional<double>>
        m_dragOrigins;  // global marker id → time before the drag
    nlohmann::ordered_json m_savedSlow;
    nlohmann::ordered_json m_savedFast;
    ViewPersistence* m_persistence;
    AnnotationController* m_annotations = nullptr;
    std::map<std::string, nlohmann::json> m_memoryStore;  // used without a store

    // Tabs: built when first shown; hidden ones gather what changed.
    std::map<QString, ErrorBoundary*> m_tabBoundaries;
    std::map<QString, Changes> m_tabPending;

    // Layout.
    NavRail* m_rail;
    TabStrip* m_tabStrip;
    QWidget* m_railSpace;
    QWidget* m_body;
    QHBoxLayout* m_bodyLayout;
    ErrorBoundary* m_channelBoundary;
    LeftPanelHost* m_left;
    QWidget* m_toolbarRow;
    WaveformsToolbar* m_toolbar;
    charts::TimeRangeNavigator* m_navigator;
    charts::YScaleControl* m_yScale;
    ProtectionSubTabs* m_subTabs;
    QStackedWidget* m_tabStack;
    WaveformStrip* m_strip;
    ViewerStatusBar* m_status;
    QPointer<charts::WaveformChart> m_stripChart;
    QPointer<ComtradeExportPopover> m_exportPopover;
    QTimer* m_resizeTimer;
    // Hands the channel panel its state in a turn of its own after a
    // recording is installed (see install()).
    QTimer* m_panelPushTimer;
    bool m_panelPushDeferred = false;
    bool m_leftOpen = true;
    bool m_leftOpenDecided = false;    // from the window width when first shown
    bool m_leftExpandedOnTab = false;  // the collapsible form, on tabs other than waveforms
    bool m_measurementsCollapsed = false;
    std::optional<int> m_rememberedSidebarWidth;
    bool m_hadCursor = false;
};

}  // namespace velmor::ui
