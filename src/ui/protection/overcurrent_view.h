#pragma once

// OvercurrentView: the viewer's "Overcurrent Protection" tab. The header
// switches between the time-current characteristic ("TCC", with "Phase" /
// "EF") and the RMS trend ("RMS Trend"); the playback bar moves the tab's
// evaluation instant over the recording with the markers F (inception),
// T (trip) and C (clearance); the footer gives per phase and for 3I₀ the
// current, the fastest stage, its multiple of pickup and its time, the trip
// text and, with a trip and an inception, the verdict of the trip time. The
// settings panel edits the recording's OvercurrentSettings ("Current
// Channels", "Phase Stages", "Earth Fault Stages", "Trip Detection") and the
// tab's own fault window ("Fault Window").
//
// The currents (one-cycle sliding RMS per phase and of 3I₀) are
// protection::computeOvercurrentCurrents, run on a worker whenever the
// recording, the channels or the scaling change (newest request wins); the
// stages are evaluated from them with protection::evaluateOvercurrentAt and
// the trip checked with protection::overcurrentTrip: the calls
// `velmor-cli analyze --protection` makes. Every value a person reads is a
// label whose accessible text is its visible text. Exports: PNG of the
// shown chart and CSV of the evaluation through the page's save dialog.

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/protection/overcurrent.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmor::ui {

namespace charts {
class LogLogChart;
class XYChart;
}  // namespace charts
class PlaybackTimeline;

class OvercurrentView : public ViewerTab {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 310;

    // What the worker computes for one recording, channel choice and
    // scaling: the currents and their RMS trend thinned for drawing.
    struct TrendLine {
        std::vector<double> x, y;
    };
    struct Currents {
        protection::OvercurrentCurrents currents;
        std::array<TrendLine, 4> trend;  // IA, IB, IC, 3I0
    };

    explicit OvercurrentView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // Waiting for the currents of the newest inputs.
    bool computing() const;
    bool hasCurrents() const { return m_currents != nullptr; }
    const std::optional<protection::OvercurrentEvaluation>& evaluation() const {
        return m_evaluation;
    }
    // The tab's evaluation instant (the viewer cursor; the playback bar moves it).
    std::optional<double> tabTime() const { return m_time; }
    void setTabTime(double timeMs);

    bool settingsOpen() const;
    void setSettingsOpen(bool open);
    // "tcc" or "trend"; the TCC's stage group.
    void showTrend(bool trend);
    void showEarthFault(bool earthFault);
    bool trendShown() const;
    bool earthFaultShown() const { return m_earthView; }

    void exportChartPng();
    void exportTableCsv();

    // Parts, for tests.
    QWidget* emptyState() const { return m_empty; }
    QLabel* busyLabel() const { return m_busy; }
    charts::LogLogChart* tccChart() const { return m_tcc; }
    charts::XYChart* trendChart() const { return m_trend; }
    PlaybackTimeline* playback() const { return m_playback; }
    // Footer rows: 0..2 the phases A, B, C, 3 for 3I₀. Part names: "label",
    // "current", "stage", "multiple", "time".
    QLabel* footerPart(int row, const QString& part) const;
    QLabel* tripLabel() const { return m_trip; }
    QWidget* validationRow() const { return m_validation; }
    QLabel* validationPart(const QString& part) const;  // "verdict", "times", "operator", "error"
    QWidget* settingsPanel() const;
    QPushButton* viewButton(const QString& text) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestCurrents();
    void evaluate();
    void refresh();
    void fillFooter();
    void fillTcc();
    void fillTrend();
    void fillTrendCursor();
    void fillPlayback();
    void buildPanel();
    // Rebuilds the panel once control returns to the event loop: the
    // control whose signal asked for it is never deleted inside its signal.
    void schedulePanel();
    void edit(const protection::OvercurrentSettings& settings);
    void editWindow(bool inception, std::optional<double> timeMs);
    std::optional<double> inception() const;
    std::optional<double> clearance() const;
    void saveExport(const QByteArray& bytes, const char* extension, const QString& filter);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    protection::OvercurrentSettings m_settings;
    comtrade::ScalingConfig m_scaling;
    protection::FaultTiming m_window;
    bool m_globalOverride = false;
    std::optional<double> m_localInception, m_localClearance;
    std::pair<double, double> m_bounds{0, 0};
    std::optional<double> m_cursor;
    std::optional<double> m_timeReference;
    double m_frequency = 50;
    std::string m_colorScheme = "IEC";
    bool m_dark = false;

    // The newest currents asked for and the ones shown.
    std::optional<
        std::pair<std::optional<protection::OvercurrentChannelOverride>, comtrade::ScalingConfig>>
        m_requested;
    std::shared_ptr<const Currents> m_currents;
    bool m_noChannels = false;
    QString m_failure;
    LatestWork m_work;

    std::optional<double> m_time;
    std::optional<protection::OvercurrentEvaluation> m_evaluation;
    protection::OvercurrentTrip m_tripResult;
    bool m_earthView = false;
    std::map<std::string, bool> m_sectionOpen;
    bool m_overrideShown = false;
    bool m_panelPending = false;

    QHBoxLayout* m_root;
    QWidget* m_main;
    QToolButton* m_settingsToggle;
    QPushButton* m_tccButton;
    QPushButton* m_trendButton;
    QPushButton* m_phaseButton;
    QPushButton* m_efButton;
    QWidget* m_empty;
    QLabel* m_busy;
    QLabel* m_error;
    QWidget* m_content;
    PlaybackTimeline* m_playback;
    QStackedWidget* m_charts;
    charts::LogLogChart* m_tcc;
    charts::XYChart* m_trend;
    QWidget* m_footer;
    std::vector<std::map<QString, QLabel*>> m_footerRows;
    QLabel* m_trip;
    QWidget* m_validation;
    std::map<QString, QLabel*> m_validationParts;
    QScrollArea* m_panel;
};

}  // namespace velmor::ui
