#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/protection/fault_classification.h"
#include "core/protection/fault_timing.h"
#include "core/viewer/page_rules.h"
#include "core/viewer/readout.h"
#include "core/viewer/view_change.h"
#include "core/viewer/view_state.h"
#include "core/viewer/viewer_settings.h"

namespace velmor::ui {

// What the viewer page computes once and hands every tab. It is valid only
// during ViewerTab::update(); a tab copies what it keeps.
struct TabContext {
    std::shared_ptr<const comtrade::Recording> recording;  // null while none is shown
    QString fileName;
    const velmor::viewer::ViewState* state = nullptr;
    const velmor::viewer::PageChoices* choices = nullptr;
    const velmor::viewer::ViewerSettings* settings = nullptr;
    // Display factor per analog position (inversion included): every value a
    // tab shows is raw sample × this factor.
    const comtrade::ChannelScaleFactors* factors = nullptr;
    double nominalFrequency = 50;          // the recording's, or 50 when absent or 0
    std::pair<double, double> timeBounds;  // first and last sample time
    protection::FaultTiming faultWindow;   // effective: the override, else automatic; −1 = none
    std::optional<protection::FaultTiming> automaticTiming;
    std::shared_ptr<const protection::ClassificationTimeline> classification;
    bool faultAnalysisRunning = false;
    std::optional<velmor::viewer::TabAvailability> availability;
    const velmor::viewer::MainCursorMeasurements* measurements = nullptr;  // at the main cursor
    const velmor::viewer::PointMeasurements* atA = nullptr;                // at cursor A (A/B mode)
    const velmor::viewer::PointMeasurements* atB = nullptr;                // at cursor B (A/B mode)
    const std::vector<velmor::viewer::DigitalState>* digitalStates = nullptr;  // at the main cursor
    // The waveform chart's page-level inputs.
    int zoomResetCounter = 0;
    std::optional<std::string> selectedAnnotation;
    std::optional<std::string> activeAnnotationTool;
    std::optional<double> pendingFirstClickMs;  // first click of a two-click tool

    const velmor::viewer::ViewState& viewState() const { return *state; }
    bool dark() const { return settings && settings->dark(); }
};

// The page's services a tab may use. Any may be empty in tests.
struct TabServices {
    // Offers bytes to save through the save dialog (exports).
    std::function<void(const QString& suggestedName, const QByteArray& bytes,
                       const QString& filterName)>
        saveBytes;
    // As saveBytes; `saved` receives the written file's path (it is not
    // called when the dialog is cancelled or the write fails).
    std::function<void(const QString& suggestedName, const QByteArray& bytes,
                       const QString& filterName, std::function<void(const QString& path)> saved)>
        saveBytesThen;
    // Opens a file in the system's own viewer.
    std::function<void(const QString& path)> openFile;
    // Captures a view into the report: "waveforms", "phasors" or a
    // chart-snapshot source ("harmonics", "distance", ...).
    std::function<void(const QString& what)> captureView;
    std::function<void(const QString& title, const QString& message)> errorToast;
    std::function<void(const QString& title, const QString& message)> successToast;
    // A modal yes/no question; true when confirmed.
    std::function<bool(const QString& title, const QString& text, const QString& confirmLabel,
                       const QString& cancelLabel)>
        ask;
    // A settings group change ("analysis", {"harmonicsDefaultView": "trend"}).
    std::function<void(const std::string& group, const nlohmann::json& changes)> updateSettings;
    // A small text kept across sessions (e.g. "velmor_phasor_log_scale").
    std::function<std::optional<std::string>(const std::string& key)> readValue;
    std::function<void(const std::string& key, const std::string& value)> writeValue;
};

// One tab of the viewer page. The page builds a tab when it is first shown
// (inside an error boundary), calls update() with the inputs and what
// changed since the last call, and applies the edits the tab asks for. Only
// the shown tab is updated; a hidden tab gathers its changes and receives
// them when it is shown again. A tab computes nothing heavy in update():
// long work goes to a worker through runInBackground().
class ViewerTab : public QWidget {
    Q_OBJECT
public:
    explicit ViewerTab(TabServices services, QWidget* parent = nullptr)
        : QWidget(parent), m_services(std::move(services)) {}

    // `changes` holds velmor::viewer::ViewChange bits; EVERYTHING_CHANGE on
    // the first call and after another recording was opened.
    virtual void update(const TabContext& context, velmor::viewer::ViewChanges changes) = 0;

signals:
    // A change of the recording's view state (cursor, computed signals,
    // protection settings, ...). The page applies it, saves it and updates
    // the views with what it changed.
    void editRequested(const velmor::viewer::ViewEdit& edit);

protected:
    const TabServices& services() const { return m_services; }

private:
    TabServices m_services;
};

// A tab the page can offer: its view tab id and how to build it.
struct TabDefinition {
    QString id;
    std::function<ViewerTab*(const TabServices& services, QWidget* parent)> create;
};

}  // namespace velmor::ui
