#pragma once

// FaultLocationView: the viewer's "Fault Location" tab. The header names
// the fault and the measured loop in a pill; the result band shows the
// selected algorithm's median distance, its confidence, "Rf", the loop and
// sigma; one button per algorithm shows its median or why it cannot run;
// the chart plots distance against time in the fault window with the
// ± sigma band around the median, and the readout gives the values at the
// page's cursor. The settings panel edits the recording's
// FaultLocationSettings ("Line Parameters", "Fault Detection", "Measurement
// Loop", "Channel Mapping", "CT / VT", "Source Impedance").
//
// The location is protection::analyzeFaultLocation (the command line's
// code path), run on a worker whenever the recording, the settings, the
// fault window or the classification change; the newest request wins and
// the tab shows "Locating…" until it arrives. Every value a person reads is
// a label or button whose accessible text is its visible text. Exports: PNG
// of the chart and CSV of the series through the page's save dialog.

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/protection/fault_location.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velmor::ui {

namespace charts {
class XYChart;
}
class FaultLocationLegend;

class FaultLocationView : public ViewerTab {
    Q_OBJECT
public:
    static constexpr int PANEL_WIDTH = 300;
    static constexpr int OVERLAY_WIDTH = 280;

    explicit FaultLocationView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    // Waiting for the location of the newest inputs.
    bool locating() const;
    const protection::FaultLocationAnalysis* analysis() const { return m_analysis.get(); }
    bool settingsOpen() const;
    void setSettingsOpen(bool open);
    bool chartShown() const;
    void selectAlgorithm(const std::string& id);

    void exportChartPng();
    void exportSeriesCsv();

    // Parts, for tests.
    QWidget* emptyState() const { return m_empty; }
    QLabel* busyLabel() const { return m_busy; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* pill() const { return m_pill; }
    QLabel* llBadge() const { return m_llBadge; }
    QWidget* band() const { return m_band; }
    QLabel* medianLabel() const { return m_median; }
    QLabel* unitLabel() const { return m_unit; }
    QLabel* perUnitLabel() const { return m_perUnit; }
    QLabel* confidenceBadge() const { return m_confidence; }
    QLabel* rfChip() const { return m_rf; }
    QLabel* loopChip() const { return m_loopChip; }
    QLabel* sigmaChip() const { return m_sigma; }
    QLabel* patrolRange() const { return m_patrol; }
    QLabel* algorithmChip() const { return m_algorithmChip; }
    QPushButton* algorithmButton(const std::string& id) const;
    QLabel* banner() const { return m_banner; }
    charts::XYChart* chart() const { return m_chart; }
    QLabel* readout() const { return m_readout; }
    // The draggable legend box over the chart.
    QWidget* legendBox() const;
    QWidget* settingsPanel() const;
    QToolButton* settingsToggle() const { return m_settingsToggle; }
    QToolButton* chartToggle() const { return m_chartToggle; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestAnalysis();
    void refresh();
    void fillBand();
    void fillButtons();
    void fillChart();
    void fillCursor();
    void fillReadout();
    void buildPanel();
    void edit(const protection::FaultLocationSettings& settings);
    void applyPanelPlacement();
    void saveExport(const QByteArray& bytes, const char* what, const char* extension,
                    const QString& filter);

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    std::shared_ptr<const protection::ClassificationTimeline> m_timeline;
    protection::FaultLocationSettings m_settings;
    // The distance tab's line data (for the "differ" notice) and whether a
    // global fault override exists (typed times are then offered to all tabs).
    protection::DistanceProtectionSettings m_distanceLine;
    bool m_globalOverride = false;
    protection::FaultTiming m_window;
    std::pair<double, double> m_bounds{0, 0};
    std::optional<double> m_cursor;
    std::vector<std::string> m_channelNames;
    bool m_dark = false;

    // The newest location asked for and the one shown.
    std::optional<std::pair<protection::FaultLocationSettings, protection::FaultLocationAutoInputs>>
        m_requested;
    std::shared_ptr<const protection::FaultLocationAnalysis> m_analysis;
    QString m_failure;
    LatestWork m_work;
    std::map<std::string, bool> m_sectionOpen;
    bool m_panelOverlay = false;

    QHBoxLayout* m_root;
    QWidget* m_main;
    QLabel* m_pill;
    QLabel* m_llBadge;
    QToolButton* m_settingsToggle;
    QWidget* m_empty;
    QPushButton* m_emptySettings;
    QLabel* m_busy;
    QLabel* m_error;
    QWidget* m_content;
    QWidget* m_band;
    QLabel* m_median;
    QLabel* m_unit;
    QLabel* m_perUnit;
    QLabel* m_confidence;
    QLabel* m_rf;
    QLabel* m_loopChip;
    QLabel* m_sigma;
    QLabel* m_patrol;
    QLabel* m_algorithmChip;
    QWidget* m_buttons;
    QHBoxLayout* m_buttonsLayout;
    QToolButton* m_chartToggle;
    QLabel* m_banner;
    QWidget* m_chartBox;
    charts::XYChart* m_chart;
    FaultLocationLegend* m_legend;
    QLabel* m_readout;
    QScrollArea* m_panel;
};

}  // namespace velmor::ui
