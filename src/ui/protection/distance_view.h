#pragma once

// DistanceView: the viewer's "Distance Protection" tab. The header holds
// the loop pills AB, BC, CA | AG, BG, CG (the faulted loop's pill is
// marked), the "L-L" badge and the settings toggle. The equal-aspect R–X
// plane shows the zones (mho circles or polygons), "Z_load", "Z₁ line",
// "Dir. boundary", the loci of the active loops and a red "x" at the
// cursor on each; the readout bar gives R, X, |Z| and angle per active loop
// with the "Z<n>" badge of the zone entered at the cursor, the faulted loop
// and what each zone does with it over the fault. The settings panel edits
// the recording's DistanceProtectionSettings ("Channels", "Line Impedance",
// "Characteristic", "Zones", "Load Encroachment", "CT / VT", "FAULT
// WINDOW") and offers the line parameters to the Fault Location tab.
//
// The analysis is protection::analyzeDistanceProtection (the command line's
// code path), run on a worker whenever the recording, the settings or the
// fault window change; a zone or window edit reuses the loci. Every value a
// person reads is a label whose accessible text is its visible text.
// Exports: PNG of the plane and CSV of the loci through the save dialog.

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/protection/distance.h"
#include "core/protection/fault_location.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmor::ui {

namespace charts {
class PlaneChart;
}
class PlaybackTimeline;

class DistanceView : public ViewerTab {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 300;
    static constexpr int OVERLAY_WIDTH = 280;

    explicit DistanceView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // The analysis the tab shows, once computed.
    struct Result {
        std::shared_ptr<const protection::DistanceAnalysis> analysis;
        protection::LociMap shown;  // subsampled for drawing
        std::vector<std::string> verdicts;
    };

    bool computing() const;
    const protection::DistanceAnalysis* analysis() const {
        return m_result ? m_result->analysis.get() : nullptr;
    }
    const std::vector<protection::LoopId>& activeLoops() const { return m_active; }
    void toggleLoop(const protection::LoopId& loop);
    bool settingsOpen() const;
    void setSettingsOpen(bool open);

    void exportChartPng();
    void exportLociCsv();

    // Parts, for tests.
    QWidget* emptyState() const { return m_empty; }
    QLabel* busyLabel() const { return m_busy; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* llBadge() const { return m_llBadge; }
    QToolButton* loopPill(const protection::LoopId& loop) const;
    QLabel* banner() const { return m_banner; }
    charts::PlaneChart* chart() const { return m_chart; }
    QLabel* faultedLoopLabel() const { return m_faulted; }
    QLabel* readoutMessage() const { return m_message; }
    QLabel* reading(const protection::LoopId& loop) const;
    QLabel* zoneBadge() const { return m_badge; }
    PlaybackTimeline* playback() const { return m_playback; }
    // Only locus points at or before this time are drawn.
    double playbackTime() const { return m_playTime; }
    std::vector<QLabel*> zoneVerdicts() const;
    QWidget* settingsPanel() const;
    QToolButton* settingsToggle() const { return m_settingsToggle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestAnalysis();
    void refresh();
    void fillPills();
    void fillChart(bool resetView);
    void playbackTo(double timeMs);
    void fillReadout();
    void buildPanel();
    void edit(const protection::DistanceProtectionSettings& settings);
    void commitFaultTime(bool inception, std::optional<double> value);
    void applyPanelPlacement();
    void saveExport(const QByteArray& bytes, const char* extension, const QString& filter);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::shared_ptr<const protection::ClassificationTimeline> m_timeline;
    protection::DistanceProtectionSettings m_settings;
    protection::FaultLocationSettings m_lineSettings;
    comtrade::ScalingConfig m_scaling;
    bool m_globalOverride = false;
    protection::FaultTiming m_window;
    std::pair<double, double> m_bounds{0, 0};
    std::optional<double> m_cursor;
    bool m_dark = false;

    std::vector<protection::LoopId> m_active{"AG"};
    bool m_loopsTouched = false;

    // The newest analysis asked for and the one shown.
    std::optional<
        std::pair<protection::DistanceProtectionSettings, protection::DistanceFaultInputs>>
        m_requested;
    std::shared_ptr<const Result> m_result;
    QString m_failure;
    LatestWork m_work;
    std::map<std::string, bool> m_sectionOpen;
    bool m_panelOverlay = false;
    bool m_viewPending = true;
    // Playback: the time up to which the loci are drawn, and the view the
    // auto-zoom shows while it follows the trajectory.
    double m_playTime = 0;
    bool m_autoZoom = true;
    std::optional<protection::ViewBox> m_zoomShown;

    QHBoxLayout* m_root;
    QWidget* m_main;
    QWidget* m_pills;
    QLabel* m_llBadge;
    QToolButton* m_settingsToggle;
    QWidget* m_empty;
    QPushButton* m_emptySettings;
    QLabel* m_busy;
    QLabel* m_error;
    QWidget* m_content;
    QLabel* m_banner;
    charts::PlaneChart* m_chart;
    PlaybackTimeline* m_playback;
    QLabel* m_faulted;
    QWidget* m_readings;
    QHBoxLayout* m_readingsLayout;
    QLabel* m_message;
    QLabel* m_badge;
    QWidget* m_verdicts;
    QVBoxLayout* m_verdictsLayout;
    QScrollArea* m_panel;
};

}  // namespace velmor::ui
