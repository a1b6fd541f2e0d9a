#pragma once

// HarmonicsView: the viewer's "Harmonics" tab. For one selected channel it
// shows the harmonic spectrum at the tab's instant (bars coloured by phase
// and IEEE 519 compliance, with the first individual limit) or the harmonic
// trend over the recording, beside four metric tiles; below, the "Harmonic
// Detail" table of that channel and the "Channel Overview" of every analog
// channel. Magnitudes carry the channels' display factors.
//
// The instant follows the main cursor (every change of the main cursor
// resets it) and the tab's timeline moves it without moving the main
// cursor; a click on the trend moves the main cursor. The results at an
// instant read one cycle per channel; on a time axis that is not monotonic
// they are computed off the UI thread. The trend is computed off the UI
// thread, and only while the trend is shown; `trendReady` and
// `resultsReady` tell when new figures are on screen.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/viewer/harmonics_view.h"
#include "ui/charts/background_work.h"
#include "ui/viewer/viewer_tab.h"

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace velmor::ui::charts {
class BarChart;
class XYChart;
}  // namespace velmor::ui::charts

namespace velmor::ui {

class PlaybackTimeline;

class HarmonicsView : public ViewerTab {
    Q_OBJECT
public:
    explicit HarmonicsView(TabServices services, QWidget* parent = nullptr);

    void update(const TabContext& context, velmor::viewer::ViewChanges changes) override;

    double instant() const;
    void setInstant(double timeMs);
    int selectedChannel() const { return m_selected; }
    void selectChannel(int channelIndex);
    bool trendShown() const { return m_trendMode; }
    void showTrend(bool on);
    bool trendComputing() const { return m_trendWork.isRunning(); }
    const std::vector<velmor::viewer::HarmonicChannelResult>& results() const { return m_results; }
    const std::vector<analysis::HarmonicTrendPoint>& trend() const { return m_trend; }

    void exportChartPng();
    void exportTrendCsv();
    void exportDetailCsv();
    void exportOverviewCsv();

    QComboBox* channelBox() const { return m_channel; }
    QToolButton* spectrumButton() const { return m_spectrumButton; }
    QToolButton* trendButton() const { return m_trendButton; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* emptyLabel() const { return m_empty; }
    charts::BarChart* spectrumChart() const { return m_spectrum; }
    charts::XYChart* trendChart() const { return m_trendChart; }
    QTableWidget* detailTable() const { return m_detail; }
    QTableWidget* overviewTable() const { return m_overview; }
    // The value label of tile i ("THD", "K-Factor", "Crest", "Fund.").
    QLabel* tileValue(int i) const { return m_tileValues.at(i); }
    PlaybackTimeline* timeline() const { return m_timeline; }

signals:
    void resultsReady();
    void trendReady();

private:
    void recompute();
    void applyResults(std::vector<velmor::viewer::HarmonicChannelResult> results);
    void showSelected();
    void fillDetail(const velmor::viewer::HarmonicChannelResult* result);
    void fillOverview();
    void fillTiles(const velmor::viewer::HarmonicChannelResult* result);
    void fillSpectrum(const velmor::viewer::HarmonicChannelResult* result);
    void requestTrend();
    void showTrendPoints();
    void updateInstantLine();
    void updateTimeline();
    void fillChannelBox();
    const velmor::viewer::HarmonicChannelResult* selectedResult() const;
    double toDisplaySeconds(double ms) const;

    // Inputs kept from the last update.
    std::shared_ptr<const comtrade::Recording> m_recording;
    comtrade::ChannelScaleFactors m_factors;
    std::map<int, std::string> m_renames;
    std::string m_colorScheme = "IEC";
    std::string m_voltageClass = "below_69kv";
    int m_maxOrder = analysis::DEFAULT_MAX_HARMONIC_ORDER;
    double m_frequency = 50;
    bool m_monotonic = false;
    bool m_dark = false;
    std::optional<double> m_cursor;
    std::optional<double> m_reference;
    bool m_dual = false;  // A/B cursor mode
    std::optional<double> m_cursorA, m_cursorB;
    std::pair<double, double> m_bounds{0, 0};

    // The tab's own state.
    bool m_modeChosen = false;
    bool m_trendMode = false;
    int m_selected = -1;
    std::optional<double> m_instant;
    std::vector<velmor::viewer::HarmonicChannelResult> m_results;
    std::vector<analysis::HarmonicTrendPoint> m_trend;
    int m_trendChannel = -1;  // channel of m_trend (−1: none computed)
    bool m_trendStale = true;
    LatestWork m_resultWork;
    LatestWork m_trendWork;

    QWidget* m_body;
    QLabel* m_empty;
    QComboBox* m_channel;
    QToolButton* m_spectrumButton;
    QToolButton* m_trendButton;
    QLabel* m_time;
    PlaybackTimeline* m_timeline;
    QStackedWidget* m_charts;
    charts::BarChart* m_spectrum;
    charts::XYChart* m_trendChart;
    QPushButton* m_chartPng;
    QPushButton* m_trendCsv;
    std::vector<QLabel*> m_tileValues;
    std::vector<QWidget*> m_tiles;
    QTableWidget* m_detail;
    QTableWidget* m_overview;
    QPushButton* m_detailCsv;
    QPushButton* m_overviewCsv;
};

}  // namespace velmor::ui
