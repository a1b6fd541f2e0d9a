#pragma once

// The waveform chart: the recording's analog channels and visible computed
// signals as stacked rows on one shared time axis, and the digital channels
// as lanes in a panel below them.
//
// The chart owns no view state. The viewer page hands it everything through
// setInputs() and receives every change the user makes through the signals
// below; the page then feeds the new state back. Only transient things live
// here: hover box, label-chip offsets, the drag in progress.
//
// Drawing: the traces are drawn by the plotting component into its own cached
// buffer; cursors, the hover box, row labels and annotation markers are
// painted on a transparent overlay, so moving a cursor repaints only the
// overlay. Per-recording preparation (min/max pyramids) runs on a worker
// thread; meanwhile the chart shows a light placeholder.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/comtrade/recording.h"
#include "core/comtrade/scaling.h"
#include "core/viewer/chart_rows.h"
#include "core/viewer/view_state.h"

namespace velmor::ui::charts {

using OptionalTime = std::optional<double>;
using OptionalRange = std::optional<std::pair<double, double>>;
using HeightMap = std::map<int, double>;
using OptionalYOverride = std::optional<viewer::YOverride>;

// A click in the plotting area while an annotation tool is active.
struct ChartClick {
    double timeMs = 0;      // sample time
    int channelIndex = -1;  // key of the first channel of the row under the pointer, −1 when none
    int rowIndex = -1;
    double yFrac = 0;  // pointer's vertical fraction of the analog chart (0 at the top)
    double value = 0;  // displayed value under the pointer in that row's scale
};

class WaveformChartPrivate;
class AnnotationCardWidget;
struct AnnotationChannelData;

class WaveformChart : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::shared_ptr<const comtrade::Recording> recording;
        viewer::ViewState state;
        viewer::PageChoices choices;
        comtrade::ChannelScaleFactors channelScaleFactors;  // analog position → factor
        int zoomResetCounter = 0;
        bool dark = false;
        // False in the waveform strip of the other tabs: clicks then only
        // place cursors.
        bool annotationToolsActive = true;
        std::optional<std::string> activeAnnotationTool;
        std::optional<std::string> selectedAnnotationId;
        std::optional<double> pendingFirstClickMs;  // first click of a two-click tool
        double lineWidth = 1.5;                     // viewer.chartLineWidth
        bool gridLines = true;                      // viewer.gridLines
        int fontSize = 11;                          // appearance.chartFontSize
        bool reducedMotion = false;
    };

    explicit WaveformChart(QWidget* parent = nullptr);
    ~WaveformChart() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const;

    // Asked before the first move of a marker the analysis placed; true lets
    // it move (for the rest of this recording). By default a message box
    // with "Cancel" and "Confirm".
    void setMoveConfirmation(std::function<bool()> confirm);

    // --- What tests and the page may read back. ---
    // The rows currently drawn, laid out.
    const std::vector<viewer::ChartRow>& rows() const;
    // Points handed to the plotting component for a channel key (0 when the
    // key is not drawn).
    int drawnPointCount(int key) const;
    // The displayed-time span the time axis shows.
    std::pair<double, double> visibleSpan() const;
    // Sorted distinct sample times at which a visible digital channel changes.
    const std::vector<double>& transitions() const;
    // True once the per-recording preparation has finished.
    bool isReady() const;
    // A left click in the plotting area at a sample time (as a pointer click
    // at that time's x position over row `rowIndex`).
    void clickAtTime(double sampleTimeMs, int rowIndex = 0);
    // The y range a row is drawn with.
    std::pair<double, double> rowRange(int rowIndex) const;
    // The state badges of a digital channel's lane: {"1"} at the main
    // cursor, {"A: 0", "B: 1"} in A/B mode, none without a cursor.
    QStringList digitalBadgeTexts(int digitalChannel) const;
    // The unit written on a row's y axis, with its SI prefix ("kV").
    QString axisUnitText(int rowIndex) const;
    // The captions of every y axis of a row, left axis first: a unit per
    // axis ("kA", "kV"), a member with its own range named ("IA · A").
    QStringList axisCaptions(int rowIndex) const;
    // Whether a channel's trace goes beyond its axis in the view (drawn cut
    // at the row's edge and marked "(clipped)" on the row's chip).
    bool isClipped(int key) const;
    // Horizontal pixel of a displayed time inside the chart widget.
    double pixelForDisplayedTime(double displayedMs) const;
    // The hover box text at a point of the chart (empty outside the plot).
    QString hoverTextAt(QPoint position) const;
    // Whether the hover box is shown (the pointer rests over a row).
    bool isHoverShown() const;
    // The tooltip the overlay shows at a point (empty where it shows none).
    QString toolTipAt(QPoint position) const;
    // How many times the rows were built or their traces drawn again (an
    // overlay change such as an annotation edit draws neither).
    int traceBuildCount() const;
    // A drawn channel as the annotation tools read it (displayed values), or
    // null when the key is not drawn.
    std::shared_ptr<const AnnotationChannelData> annotationChannel(int key) const;
    // The annotation cards shown, and the widget they and the marks are on.
    std::vector<AnnotationCardWidget*> annotationCards() const;
    QWidget* annotationSurface() const;
    // The centre of an annotation's first mark on annotationSurface(), or
    // (−1, −1) when it is not drawn.
    QPointF annotationMarkPosition(const std::string& id) const;
    // False during the short delay after the chart is first shown, while it
    // shows only its background.
    bool isShownAfterMount() const;

signals:
    void cursorTimeChanged(velmor::ui::charts::OptionalTime time);
    void cursorAChanged(velmor::ui::charts::OptionalTime time);
    void cursorBChanged(velmor::ui::charts::OptionalTime time);
    void xRangeChanged(velmor::ui::charts::OptionalRange range);
    void channelHeightsChanged(velmor::ui::charts::HeightMap changed);
    void splitRatioChanged(double ratio);
    void channelYOverrideChanged(int key, velmor::ui::charts::OptionalYOverride yOverride);
    void timeReferenceChanged(velmor::ui::charts::OptionalTime referenceMs);
    // A click with an annotation tool active; the page builds the record.
    void annotationClick(const velmor::ui::charts::ChartClick& click);
    void annotationAdded(const velmor::viewer::Annotation& annotation);
    void annotationUpdated(const velmor::viewer::Annotation& annotation);
    void annotationSelected(std::optional<std::string> id);
    // The drag of an analysis-placed marker ended (the page may then re-run
    // analyses that depend on it).
    void analysisMarkerDragEnded(const std::string& id);
    // The per-recording preparation finished and the chart drew its traces.
    void ready();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class WaveformChartPrivate;
    std::unique_ptr<WaveformChartPrivate> d;
};

}  // namespace velmor::ui::charts
