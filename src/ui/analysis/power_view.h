#pragma once

// PowerAnalysisPanel: the viewer's "Power" tab. Active, reactive and
// apparent power, power factor and the voltage–current angle per phase and
// for the three phases together: as curves along the recording (the chosen
// scope and metrics, power on the left axis, PF on the right) and as a table
// at the tab's instant, with the change between cursors A and B in the
// footer. A settings panel places the cursors, chooses the voltage mode and
// edits the voltage–current pairing.
//
// The instant follows the main cursor (every change of it resets the
// instant); the tab's timeline moves it without moving the main cursor.
// Cursors A and B are the page's: the buttons arm one, a click on the chart
// places the armed one, the timeline's markers drag them. The working
// configuration is taken afresh from the saved `powerConfig` and the
// automatic pairing whenever another recording is shown; every later change
// is reported to the page as the new `powerConfig`.
//
// The curves are computed off the UI thread (`curvesReady` tells when new
// ones are on screen) and only when the recording, the pairing or the
// display factors change; the table reads one cycle per paired channel at
// the instant.

#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/power_view.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace velmor::ui::charts {
class XYChart;
}  // namespace velmor::ui::charts

namespace velmor::ui {

class PlaybackTimeline;

class PowerAnalysisPanel : public ViewerTab {
    Q_OBJECT
public:
    explicit PowerAnalysisPanel(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    double instant() const;
    void setInstant(double timeMs);
    const analysis::WorkingPowerConfig& working() const { return m_working; }
    const std::vector<analysis::VIPair>& pairs() const { return m_pairs; }
    const std::vector<analysis::PowerSnapshot>& curves() const { return m_curves; }
    bool curvesComputing() const { return m_curveWork.isRunning(); }
    std::optional<velmor::viewer::CursorSlot> armedCursor() const { return m_armed; }
    bool settingsOpen() const;
    void setSettingsOpen(bool open);

    void exportChartPng();
    void exportTableCsv();

    QLabel* badge() const { return m_badge; }
    QToolButton* metricButton(velmor::viewer::PowerMetric metric) const;
    // The scope buttons as shown ("3φ", then the phases).
    std::vector<QToolButton*> scopeButtons() const { return m_scopeButtons; }
    QToolButton* settingsButton() const { return m_gear; }
    PlaybackTimeline* timeline() const { return m_timeline; }
    charts::XYChart* chart() const { return m_chart; }
    QWidget* emptyState() const { return m_empty; }
    QTableWidget* table() const { return m_table; }
    QLabel* footerTimes() const { return m_footerTimes; }
    QLabel* deltaLabel() const { return m_deltaLabel; }
    QLabel* deltaPart(int i) const { return m_deltaParts.at(size_t(i)); }
    QPushButton* cursorButton(velmor::viewer::CursorSlot slot) const;
    QPushButton* modeButton(bool lineToLine) const { return lineToLine ? m_llMode : m_lnMode; }
    QLabel* pairCountLabel() const { return m_pairCount; }
    QWidget* pairingBox() const { return m_pairing; }
    QPushButton* addPairButton() const { return m_addPair; }
    QPushButton* pngButton() const { return m_png; }
    QPushButton* csvButton() const { return m_csv; }

signals:
    void curvesReady();

private:
    void applyWorking(analysis::WorkingPowerConfig working);
    void reportConfig();
    void requestCurves();
    void showCurves();
    void refreshHeader();
    void refreshTable();
    void refreshFooter();
    void refreshCursorControls();
    void refreshLines();
    void rebuildPairing();
    void buildPhaseToGround(QVBoxLayout* layout);
    void buildLineToLine(QVBoxLayout* layout);
    void onCursorButton(velmor::viewer::CursorSlot slot);
    void onChartClicked(double x);
    void setCursor(velmor::viewer::CursorSlot slot, std::optional<double> timeMs);
    analysis::PowerSnapshot snapshotAt(double timeMs) const;

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    comtrade::ChannelScaleFactors m_factors;
    std::map<int, std::string> m_renames;
    std::string m_colorScheme = "IEC";
    double m_frequency = 50;
    bool m_monotonic = false;
    bool m_dark = false;
    std::optional<double> m_cursor;
    std::optional<double> m_cursorA;
    std::optional<double> m_cursorB;
    std::optional<double> m_reference;
    std::pair<double, double> m_bounds{0, 0};

    // The tab's own state.
    analysis::WorkingPowerConfig m_working;
    std::vector<analysis::VIPair> m_pairs;
    analysis::VisibleMetrics m_visible;
    std::string m_scope = analysis::THREE_PHASE_SCOPE;
    std::optional<double> m_instant;
    std::optional<velmor::viewer::CursorSlot> m_armed;
    std::vector<analysis::PowerSnapshot> m_curves;
    analysis::PowerSnapshot m_snapshot;
    std::vector<std::string> m_shownScopes;
    LatestWork m_curveWork;

    QLabel* m_badge;
    std::array<QToolButton*, 4> m_metricButtons{};
    QWidget* m_scopeBox;
    std::vector<QToolButton*> m_scopeButtons;
    QPushButton* m_png;
    QPushButton* m_csv;
    QToolButton* m_gear;
    PlaybackTimeline* m_timeline;
    charts::XYChart* m_chart;
    QWidget* m_empty;
    QTableWidget* m_table;
    QLabel* m_footerTimes;
    QLabel* m_deltaLabel;
    std::array<QLabel*, 3> m_deltaParts{};
    QFrame* m_settings;
    QPushButton* m_buttonA;
    QPushButton* m_buttonB;
    QPushButton* m_lnMode;
    QPushButton* m_llMode;
    QLabel* m_pairCount;
    QVBoxLayout* m_pairingHost;
    QWidget* m_pairing = nullptr;
    QPushButton* m_addPair = nullptr;
};

}  // namespace velmor::ui
