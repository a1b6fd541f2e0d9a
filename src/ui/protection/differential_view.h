#pragma once

// DifferentialView: the viewer's "Differential Protection" tab. The header
// "Differential Analysis" switches between computing Idiff and Ibias from
// the winding currents ("Compute") and reading the relay's own recorded
// channels ("Existing"), and filters the phases; an amber banner warns of
// transformer inrush; the Idiff–Ibias plane shows the relay characteristic
// with its restraint and operate zones and thresholds, the operating points,
// the cursor sample, the pre-fault point and the trip markers; the summary
// line reads the currents at the cursor. The settings panel edits the
// recording's DifferentialSettings ("Channels", "Signal", "Transformer",
// "Characteristic Curve" with the relay library and the custom segment
// editor, "Trip Signal") and shows the "Classification" cards.
//
// The analysis (viewer::analyzeDifferential) runs on a worker whenever the
// recording, the display scale or the settings change; the newest request
// wins. Every value a person reads is a label or button whose accessible
// text is its visible text. Exports: PNG of the chart and CSV of the
// currents through the page's save dialog.

#include <QFrame>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/differential_view.h"
#include "ui/charts/background_work.h"
#include "ui/charts/xy_chart.h"
#include "ui/viewer/viewer_tab.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui {

class PlaybackTimeline;

class DifferentialView : public ViewerTab {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 340;

    explicit DifferentialView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    bool computing() const;
    const velmor::viewer::DifferentialAnalysis* analysis() const { return m_analysis.get(); }
    const std::string& mode() const { return m_mode; }
    void setMode(const std::string& mode);
    void setPhaseFilter(const std::string& phase);  // "All" or a phase
    bool settingsOpen() const;
    void setSettingsOpen(bool open);

    void exportChartPng();
    void exportTableCsv();

    // Parts, for tests.
    QLabel* busyLabel() const { return m_busy; }
    QLabel* errorLabel() const { return m_error; }
    QWidget* dimmedNotice() const { return m_dimmed; }
    QWidget* inrushBanner() const { return m_inrush; }
    QLabel* inrushTitle() const { return m_inrushTitle; }
    QLabel* inrushConfidence() const { return m_inrushConfidence; }
    QLabel* inrushLabel() const { return m_inrushSet; }
    QWidget* emptyState() const { return m_empty; }
    QWidget* content() const { return m_content; }
    charts::XYChart* chart() const { return m_chart; }
    QLabel* summaryLine() const { return m_summary; }
    QWidget* phaseFilter() const { return m_phaseButtons; }
    QPushButton* modeButton(const std::string& mode) const;
    QScrollArea* settingsPanel() const { return m_panel; }
    // The classification cards' labels: per phase the verdict ("A: Internal
    // Fault"), the confidence and the maxima.
    QWidget* classificationSection() const;
    QLabel* segmentError() const;
    PlaybackTimeline* playback() const { return m_playback; }
    // The playback time: operating points after it are not drawn. Absent
    // until moved: the recording's end.
    void setPlaybackTime(double timeMs);
    std::optional<double> playbackTime() const { return m_playTime; }

private:
    void requestAnalysis();
    void refresh();
    void fillChart();
    void fillPlayback();
    void buildPoints();
    void fillPhaseFilter();
    void buildPanel();
    void edit(const protection::DifferentialSettings& settings);
    void saveExport(const QByteArray& bytes, const char* extension, const QString& filter);

    std::shared_ptr<const comtrade::Recording> m_recording;
    comtrade::ChannelScaleFactors m_factors;
    bool m_primaryDisplay = true;
    std::optional<velmor::viewer::TabAvailability> m_availability;
    protection::DifferentialSettings m_settings;
    std::optional<protection::DifferentialSettings> m_stateSettings;  // last seen in the state
    velmor::viewer::DifferentialSetup m_setup;
    std::string m_mode = velmor::viewer::COMPUTE_MODE;
    std::vector<protection::PrecomputedPair> m_precomputed;
    std::optional<double> m_cursor;
    std::optional<double> m_playTime;
    std::string m_phase = "All";
    // The operating points of the shown phases, built once per analysis and
    // phase filter, with each point's time (ascending within a series), so
    // that a cursor or playback step only cuts them.
    const velmor::viewer::DifferentialAnalysis* m_pointsOf = nullptr;
    std::string m_pointsPhase;
    std::vector<charts::XYSeries> m_points;
    std::vector<std::vector<double>> m_pointTimes;
    std::pair<double, double> m_planeRanges{-1, -1};  // the axes' Ibias and Idiff ends
    bool m_dark = false;
    protection::SegmentEditor m_editor;

    std::optional<std::pair<velmor::viewer::DifferentialRequest, comtrade::ChannelScaleFactors>>
        m_requested;
    std::shared_ptr<const velmor::viewer::DifferentialAnalysis> m_analysis;
    QString m_failure;
    LatestWork m_work;
    std::map<std::string, bool> m_sectionOpen;

    QWidget* m_main;
    QPushButton* m_compute;
    QPushButton* m_existing;
    QWidget* m_phaseButtons;
    QHBoxLayout* m_phaseLayout;
    QToolButton* m_settingsToggle;
    QLabel* m_busy;
    QLabel* m_error;
    QFrame* m_dimmed;
    QFrame* m_inrush;
    QLabel* m_inrushTitle;
    QLabel* m_inrushConfidence;
    QLabel* m_inrushSet;
    QWidget* m_empty;
    QPushButton* m_emptySettings;
    QWidget* m_content;
    charts::XYChart* m_chart;
    PlaybackTimeline* m_playback;
    QLabel* m_colorBar;
    QLabel* m_summary;
    QScrollArea* m_panel;
};

}  // namespace velmor::ui
