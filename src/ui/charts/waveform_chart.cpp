/*
 * Draws a recording's analog channels as rows of traces on a QCustomPlot, with its digital
 * channels as lanes under a split bar. A transparent overlay on top of the plot draws cursors,
 * annotations, label chips, merged gaps, the zoom box and the hover box, and it handles all
 * pointer input over the rows. setInputs compares the new inputs with the old ones and picks the
 * least work that covers the change: a new preparation plus a rebuild for a new recording, a
 * rebuild for a change of layout, refreshTraces for a change of time range or scale, or else only
 * a repaint. prepare() builds the min/max pyramids and digital change lists that fillRow and the
 * lanes read, and refreshTraces marks rows stale so that cullRows decimates only the rows in view.
 * User input never edits the state directly: it emits signals, and the page sends the new state
 * back through setInputs.
 */
#include "ui/charts/waveform_chart.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "core/analysis/phasor.h"
#include "core/comtrade/parallel_parts.h"
#include "core/viewer/chart_scale.h"
#include "core/viewer/chart_theme.h"
#include "core/viewer/chart_time.h"
#include "core/viewer/chart_units.h"
#include "core/viewer/decimation.h"
#include "ui/charts/annotation_overlay.h"
#include "ui/charts/background_pool.h"
#include "ui/charts/background_work.h"
#include "ui/charts/chart_colors.h"
#include "ui/charts/flat_paint.h"

namespace velmor::ui::charts {

namespace {

// Fixed height of the bar between the analog and digital areas. relayoutCanvas subtracts it from
// the total height before splitting, and so does SplitBar when it turns a drag into a ratio.
constexpr int SPLIT_BAR_HEIGHT = 6;
// Room under the digital lanes for the time scale that DigitalLanes draws: ticks 4 px long, labels
// at +16 px and the caption at +18 to +34 px below the last lane.
constexpr int TIME_SCALE_HEIGHT = 36;
// Height of the grab zone around each row divider. dividerAt accepts a pointer within half of it,
// 7 px above or below the divider line.
constexpr int DIVIDER_BAND = 14;
// A press that moves at most this Manhattan distance stays a click. A longer move turns a pending
// press into a pan or zoom, and it starts an annotation drag.
constexpr int CLICK_SLOP_PX = 5;
// The cursor handle is a filled box at the overlay's top, centred on the cursor line. paintCursors
// and tagAt use the same size, so what is drawn is also what can be grabbed.
constexpr int HANDLE_WIDTH = 13;
constexpr int HANDLE_HEIGHT = 14;
// Room in the right margin for each further y axis of a row (a second unit,
// or a member with its own Y range).
constexpr int RIGHT_AXIS_WIDTH = 44;
// The chart fades in this long after it is first shown, so a page that
// opens with it does not flash half-built rows.
constexpr int MOUNT_DELAY_MS = 300;
// Recordings up to this many samples × channels are prepared at once;
// larger ones on a worker thread.
constexpr size_t SYNC_PREPARE_LIMIT = 2'000'000;

// Tick labels with the " ms" suffix of the shared time axis, at round
// 1–2–5 steps like the time scale under the lanes.
class MsTicker : public QCPAxisTicker {
protected:
    // Uses the shared 1–2–5 step for this range size and tick count. If that helper returns zero
    // or a negative step, the base ticker's own choice is used instead.
    double getTickStep(const QCPRange& range) override {
        const double step = viewer::timeAxisStep(range.size(), tickCount());
        return step > 0 ? step : QCPAxisTicker::getTickStep(range);
    }
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        // The base class formats the number and the unit suffix is appended to it, so precision
        // and locale stay those of QCustomPlot.
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision) +
               QStringLiteral(" ms");
    }
};

// Tick labels of a row's y axis in the row's SI-prefixed unit ("100" on an
// axis in kV rather than "100000"); the unit itself is written once at the
// row's top left.
class UnitTicker : public QCPAxisTicker {
public:
    // Filled in by refreshTraces for the left axis and by syncRowAxes for each right-hand axis,
    // before the next replot asks for labels.
    viewer::AxisUnit unit;

protected:
    // Keeps the step it returns. The base ticker computes the step before it asks for the labels,
    // so each label of one pass is formatted with the step of that pass.
    double getTickStep(const QCPRange& range) override {
        step = QCPAxisTicker::getTickStep(range);
        return step;
    }
    QString getTickLabel(double tick, const QLocale&, QChar, int) override {
        return QString::fromStdString(viewer::axisTickLabel(tick, step, unit));
    }

private:
    // Used only until the first step is computed.
    double step = 1;
};

// The plot under the rows. While the chart waits to appear or for its
// traces (a page shown with a new recording), the layout settles in several
// steps: the page shown, its scroll bars, the channel list beside it. Each
// resize would reallocate and redraw the paint buffer at once; until the
// traces are there a resize only queues one replot, which the steps of one
// turn share. A chart showing traces replots at once, so that a window
// being resized never paints a buffer of the old size.
class ChartPlot : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;
    // When set and returning true, a resize only queues a replot. setUpWidgets sets it to "not
    // mounted or not ready", and the chart's destructor clears it.
    std::function<bool()> queueResizeReplots;

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (!queueResizeReplots || !queueResizeReplots()) {
            QCustomPlot::resizeEvent(event);
            return;
        }
        // The viewport must follow the new size even when no immediate replot happens, so that the
        // queued replot lays out for the new size and not the old one.
        setViewport(rect());
        // A queued replot is merged with any others queued in the same event-loop turn.
        replot(QCustomPlot::rpQueuedReplot);
    }
};

// Per-recording preparation: one min/max pyramid per analog channel, the
// change positions of every digital channel, and each analog trace decimated
// for the full view (the first paint then only hands points to the plot).
struct Prepared {
    // Kept so ready() can check that this preparation belongs to the recording now shown.
    std::shared_ptr<const comtrade::Recording> recording;
    // One pyramid per analog channel, in the recording's channel order, which is also the key
    // order that pyramidOf uses.
    std::vector<viewer::MinMaxPyramid> analog;
    // For each digital channel, the sample indices at which its state changes. DigitalLanes walks
    // these lists and updateTransitions merges them into snap targets.
    std::vector<std::vector<uint32_t>> digitalChanges;
    // The point count the full-view decimation was made for. fillRow reuses fullView only when its
    // own target for the whole range is this same number.
    size_t fullViewTarget = 0;
    // Per analog channel, the x and y points of its full-view decimation.
    std::vector<std::pair<std::vector<double>, std::vector<double>>> fullView;
    bool monotonicTimestamps = false;  // checked once, for the hover box's searches
};

// Small recordings are prepared on the calling thread and large ones on several threads. The
// result is shared and immutable once this returns.
std::shared_ptr<const Prepared> prepare(std::shared_ptr<const comtrade::Recording> recording,
                                        int rows) {
    auto p = std::make_shared<Prepared>();
    p->recording = recording;
    const auto& samples = recording->samples;
    // The same call that fillRow makes for the full window with the same row count, so a first
    // paint of the full view can hand over these points without decimating again.
    p->fullViewTarget = viewer::decimatedPointCount(samples.size(), rows, false);
    // Checked once here so that every hover lookup can choose a binary search without scanning the
    // timestamps again.
    p->monotonicTimestamps = analysis::timestampsNeverDecrease(samples.timestamps);
    const size_t analogCount = samples.analog.size();
    const size_t digitalCount = samples.digital.size();
    p->analog.resize(analogCount);
    p->fullView.resize(analogCount);
    p->digitalChanges.resize(digitalCount);
    // Channels are independent: a large recording's are prepared on all
    // cores. Each thread takes the next channel as it finishes one, since an
    // analog channel costs far more than a digital one.
    const size_t items = analogCount + digitalCount;
    // For example, 100,000 samples × 30 channels is 3,000,000, which is over the 2,000,000 limit,
    // so that recording is prepared in parallel.
    const bool large = samples.size() * items > SYNC_PREPARE_LIMIT;
    std::atomic<size_t> next{0};
    // Without a large recording the loop below runs on a single worker, so the whole preparation
    // stays on one thread.
    const size_t workers = large ? comtrade::partCount(items, 1) : 1;
    // The part bounds passed to the lambda are ignored. Work is handed out through the shared
    // counter, so a thread that finishes early takes more channels.
    comtrade::forEachPart(workers, 1, [&](size_t, size_t) {
        // Each fetch-and-increment of the atomic gives an index to exactly one thread. A thread
        // stops once its index reaches items.
        for (size_t i = next++; i < items; i = next++) {
            // Indices below analogCount are analog channels. The rest are digital channels,
            // shifted down by analogCount.
            if (i < analogCount) {
                const auto& values = samples.analog[i];
                p->analog[i] = viewer::MinMaxPyramid(values);
                auto& [xs, ys] = p->fullView[i];
                // Decimates the whole recording, from 0 to size(), using the pyramid that was just
                // built.
                viewer::decimateWindow(samples.timestamps, values, &p->analog[i], 0, samples.size(),
                                       p->fullViewTarget, xs, ys);
            } else {
                p->digitalChanges[i - analogCount] =
                    viewer::changePositions(samples.digital[i - analogCount]);
            }
        }
    });
    return p;
}

// Fixed-point text with exactly the given number of decimals.
QString fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// Main is the single cursor of normal mode; A and B are the two cursors of dual-cursor mode.
enum class CursorKind { Main, A, B };

// Calls back when the watched widget is resized.
class ResizeWatcher : public QObject {
public:
    // Calls the callback for every Resize event of each object it is installed on.
    ResizeWatcher(QObject* parent, std::function<void()> onResize)
        : QObject(parent), m_onResize(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            m_onResize();
        // Returns the base result, so the event still reaches the watched widget.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onResize;
};

struct CursorHit {
    CursorKind kind;
    double sampleMs;
};

}  // namespace

class ChartOverlay;
class DigitalLanes;
class SplitBar;

// State shared by the chart and its child widgets. The overlay, the lanes and the split bar each
// hold a pointer to it and read it while painting.
class WaveformChartPrivate {
public:
    explicit WaveformChartPrivate(WaveformChart* chart) : q(chart) {}

    WaveformChart* q;
    // The inputs from the last setInputs. hasInputs stays false until the first call, which is
    // then treated like a change of recording.
    WaveformChart::Inputs in;
    bool hasInputs = false;

    QScrollArea* analogScroll = nullptr;
    QWidget* canvas = nullptr;
    QCustomPlot* plot = nullptr;
    ChartOverlay* overlay = nullptr;
    SplitBar* splitBar = nullptr;
    QScrollArea* digitalScroll = nullptr;
    DigitalLanes* lanes = nullptr;
    // Single-shot timer of 150 ms that each resize restarts. rebuild runs once it finally fires.
    QTimer resizeDebounce;
    // An opaque cover over everything while the chart waits to appear.
    QWidget* mountCover = nullptr;
    // mounted turns true when the showEvent timer fires. mountScheduled makes sure that timer is
    // started only once.
    bool mounted = false;
    bool mountScheduled = false;
    QPointer<QMenu> cursorMenu;  // closed on scroll or resize

    std::shared_ptr<const Prepared> prepared;
    // Increased by each startPreparation. A background result is accepted only while its captured
    // generation still equals this value.
    int generation = 0;
    QString preparationError;  // why the traces could not be prepared
    // A computed signal's own copy of its samples and the pyramid built over that copy, keyed in
    // the map below by the signal's id.
    struct ComputedPyramid {
        std::vector<double> data;
        viewer::MinMaxPyramid pyramid;
    };
    std::map<std::string, ComputedPyramid> computedPyramids;
    // The last decimation of each trace: a repaint over the same samples
    // (new Y scale, factor or colours) reuses it.
    struct TraceCache {
        // data, first, last and target are the inputs the cached xs and ys were decimated for. All
        // four must match before the points are reused.
        const double* data = nullptr;
        size_t first = 0, last = 0, target = 0;
        std::vector<double> xs, ys;
    };
    // Keyed by channel key and cleared on a new preparation or when a computed signal's copy is
    // rebuilt.
    std::map<int, TraceCache> traceCache;

    std::vector<viewer::ChartRow> rows;
    // Only the rows' labels are compared, in rebuild, to decide whether dragged chip offsets still
    // apply.
    std::vector<viewer::ChartRow> previousRows;  // rows of the last build, for the chips' offsets
    viewer::RowLayout layout;
    std::vector<viewer::RowScale> scales;
    // One axis rect per row, in row order, created by rebuild. refreshTraces and syncRowAxes index
    // it by row.
    std::vector<QCPAxisRect*> axisRects;
    std::vector<QSharedPointer<UnitTicker>> yTickers;  // one per row
    // Per row, the unit of each of its axes (the first is the left axis).
    std::vector<std::vector<viewer::AxisUnit>> axisUnits;
    // Each further axis adds RIGHT_AXIS_WIDTH to every row's right margin, so all rows keep the
    // same plot width.
    int extraAxes = 0;  // the most right-hand axes of any row
    // Channel key to its graph, created in rebuild. drawnCounts records how many points fillRow
    // last handed each graph.
    std::map<int, QCPGraph*> graphs;
    std::map<int, int> drawnCounts;
    std::set<int> staleRows;                 // rows whose traces wait for being in view
    // Indices [first, last) of the sample window drawn by fillRow. It comes from the visible span
    // widened by viewer::windowWithMargin.
    std::pair<size_t, size_t> window{0, 0};  // sample indices drawn (visible span + margins)
    // Sample times at which any visible digital channel changes state. snap() pulls cursors onto
    // them.
    std::vector<double> transitions;
    // The page's visible digital channels, keeping only indices that exist in the recording.
    std::vector<int> visibleDigital;
    std::vector<viewer::MergedGap> gaps;
    // Displayed time range of the x axis. refreshTraces keeps it at least 1 ms wide.
    std::pair<double, double> span{0, 1};
    std::map<int, QPointF> chipOffsets;  // row index → offset
    // In dual-cursor mode, chooses which cursor the next click places. It flips after each click
    // and resets to A when the mode changes.
    bool nextIsA = true;
    std::set<std::string> confirmedMoves;  // analysis markers the user agreed to move
    // Asked before moving an analysis marker for the first time. Without a function, the move is
    // refused.
    std::function<bool()> confirmMove;
    // The channel an annotation tool last read (a drag or nudges read it again).
    mutable std::shared_ptr<const AnnotationChannelData> annotationChannelCache;
    int traceBuilds = 0;  // rebuilds and trace refreshes, for tests

    // --- helpers ---
    const comtrade::Recording* recording() const { return in.recording.get(); }
    // False from a change of recording until the matching preparation lands. While it is false,
    // rows show a placeholder and no traces.
    bool ready() const { return prepared && prepared->recording == in.recording; }
    bool digitalShown() const { return in.choices.showDigitalPanel && !visibleDigital.empty(); }
    int chartWidth() const { return canvas ? canvas->width() : q->width(); }
    // 40 px when the chart is narrower than 640 px, otherwise 48 px.
    double leftMargin() const {
        const bool narrow = chartWidth() < 640;
        double left = narrow ? 40 : 48;
        if (digitalShown())
            left = std::max(left, narrow ? 28.0 : 36.0);
        return left;
    }
    // Decimals of a cursor tag at sample time t: enough to tell the samples
    // around t apart once they stand apart on screen.
    int cursorDecimals(double t) const {
        const auto* rec = recording();
        if (!rec || rec->samples.timestamps.size() < 2)
            return 1;
        const std::span<const double> times = rec->samples.timestamps;
        // The index is capped at size − 2 so that i + 1 exists. A time at or past the last sample
        // uses the last interval.
        const size_t i = std::min(viewer::nearestSampleIndex(times, t), times.size() - 2);
        const double period = std::abs(times[i + 1] - times[i]);
        const double w = span.second - span.first;
        // Pixels per millisecond of the current zoom, or 0 when the span is empty.
        return viewer::cursorTimeDecimals(period, w > 0 ? plotWidth() / w : 0);
    }
    // The state badges of digital channel ch: at the main cursor, or at
    // cursors A and B in A/B mode (those set); none without a cursor.
    struct DigitalBadge {
        char cursor = ' ';  // 'A', 'B' or ' ' for the main cursor
        QString text;       // "1", "0", or "—" in a merged-gap
        bool on = false;
    };
    // Returns one badge per cursor in use, in the order main, or A then B. The result is empty
    // when the channel index is out of range or no cursor is set.
    std::vector<DigitalBadge> digitalBadges(int ch) const {
        std::vector<std::pair<char, double>> at;
        if (in.state.dualCursorMode) {
            if (in.state.cursorA)
                at.push_back({'A', *in.state.cursorA});
            if (in.state.cursorB)
                at.push_back({'B', *in.state.cursorB});
        } else if (in.state.cursorTime) {
            at.push_back({' ', *in.state.cursorTime});
        }
        const auto* rec = recording();
        std::vector<DigitalBadge> badges;
        if (!rec || ch < 0 || ch >= static_cast<int>(rec->samples.digital.size()))
            return badges;
        const auto& states = rec->samples.digital[ch];
        const auto source =
            comtrade::getChannelSourceIndex(rec->digitalChannels[ch].name, rec->metadata);
        for (const auto& [cursor, t] : at) {
            DigitalBadge badge{cursor, QStringLiteral("\u2014"), false};
            // Inside a merged gap of the channel's source the badge keeps the dash. Otherwise it
            // shows the state of the nearest sample, and an index past the end of the states
            // counts as off.
            if (!source || !viewer::inMergedGap(gaps, *source, t)) {
                const size_t i = viewer::nearestSampleIndex(rec->samples.timestamps, t);
                badge.on = i < states.size() && states[i];
                badge.text = badge.on ? QStringLiteral("1") : QStringLiteral("0");
            }
            badges.push_back(badge);
        }
        return badges;
    }
    // A member's name on its row's chip, marked when its trace is clipped.
    QString chipName(int row, const viewer::RowChannel& c) const {
        QString name = QString::fromStdString(c.name);
        if (row < static_cast<int>(scales.size()) && scales[row].clipped.contains(c.key))
            name += QStringLiteral(" (clipped)");
        return name;
    }
    QString axisUnitText(int row) const {
        if (row < 0 || row >= static_cast<int>(yTickers.size()))
            return {};
        return QString::fromStdString(yTickers[row]->unit.unit);
    }
    // One caption per axis of the row's scale, in axis order, with the left axis first.
    QStringList axisCaptions(int row) const {
        QStringList captions;
        if (row >= 0 && row < static_cast<int>(scales.size()))
            for (int j = 0; j < static_cast<int>(scales[row].axes.size()); ++j)
                captions << axisCaption(row, j);
        return captions;
    }
    // For example, at 800 px wide with two extra axes anywhere in the chart: 16 + 2 × 44 = 104 px.
    double rightMargin() const {
        return (chartWidth() < 640 ? 8 : 16) + extraAxes * RIGHT_AXIS_WIDTH;
    }
    // The caption of axis j of a row: its unit, after the member's name on a
    // per-trace axis ("IA · A").
    QString axisCaption(int row, int j) const {
        // axisUnits and scales are both checked because a caption needs an entry in each. Out of
        // range gives an empty caption.
        if (row < 0 || row >= static_cast<int>(axisUnits.size()) || j < 0 ||
            j >= static_cast<int>(axisUnits[row].size()) ||
            row >= static_cast<int>(scales.size()) ||
            j >= static_cast<int>(scales[row].axes.size()))
            return {};
        const QString unit = QString::fromStdString(axisUnits[row][j].unit);
        const auto& name = scales[row].axes[j].channelName;
        if (name.empty())
            return unit;
        return QString::fromStdString(name) +
               (unit.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + unit);
    }
    // The colour of a per-trace axis (its member's), else none.
    std::optional<QColor> axisColor(int row, int j) const {
        if (row < 0 || row >= static_cast<int>(scales.size()) || j < 0 ||
            j >= static_cast<int>(scales[row].axes.size()))
            return std::nullopt;
        const auto& axis = scales[row].axes[j];
        if (axis.channelName.empty() || axis.keys.empty())
            return std::nullopt;
        for (const auto& c : rows[row].channels)
            if (c.key == axis.keys.front())
                return cssColor(c.color);
        return std::nullopt;
    }
    void syncRowAxes(int i);
    double plotLeft() const { return leftMargin(); }
    // Never below 1 px, so displayedAt and the scaling divisions never divide by zero.
    double plotWidth() const { return std::max(1.0, chartWidth() - leftMargin() - rightMargin()); }
    // For example, with a span of 0–100 ms, left 48 and width 700: displayed 25 maps to 48 + 0.25
    // × 700 = 223 px.
    double xFor(double displayed) const {
        const double w = span.second - span.first;
        return plotLeft() + (w > 0 ? (displayed - span.first) / w : 0) * plotWidth();
    }
    // The inverse of xFor. Positions outside the plot give times outside the span, and callers
    // clamp x first where that matters.
    double displayedAt(double x) const {
        return span.first + (x - plotLeft()) / plotWidth() * (span.second - span.first);
    }
    // Sample times are the recording's own. Displayed times are taken relative to the time
    // reference, when one is set, through the viewer helpers.
    double toDisplayed(double sampleMs) const {
        return viewer::toDisplayed(sampleMs, in.state.timeReferenceMs);
    }
    double toSample(double displayedMs) const {
        return viewer::toSample(displayedMs, in.state.timeReferenceMs);
    }
    // A row's top and height are percentages of layout.chartHeight. For example, top 10 and height
    // 20 over 500 px give y 50 and height 100.
    QRectF rowRect(int i) const {
        if (i < 0 || i >= static_cast<int>(rows.size()))
            return {};
        const double top = rows[i].top / 100 * layout.chartHeight;
        const double h = rows[i].height / 100 * layout.chartHeight;
        return QRectF(plotLeft(), top, plotWidth(), h);
    }
    // Returns the first row whose rectangle holds y. A y in a gap between rows, or outside all
    // rows, gives −1.
    int rowAt(double y) const {
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const QRectF r = rowRect(i);
            if (y >= r.top() && y <= r.bottom())
                return i;
        }
        return -1;
    }
    // SNAP_DISTANCE_PX converted to milliseconds at the current zoom. Zooming in therefore shrinks
    // the snap distance in time.
    double snapMs() const {
        return viewer::SNAP_DISTANCE_PX * (span.second - span.first) / plotWidth();
    }
    // Snapping applies only while digital lanes are shown. Otherwise the time is returned
    // unchanged.
    double snap(double sampleMs) const {
        if (!digitalShown())
            return sampleMs;
        return viewer::snapToTransition(sampleMs, transitions, snapMs());
    }
    // Both fullFirst and fullLast are 0 without a recording or samples.
    double fullFirst() const {
        const auto* r = recording();
        return r && !r->samples.timestamps.empty() ? r->samples.timestamps.front() : 0;
    }
    double fullLast() const {
        const auto* r = recording();
        return r && !r->samples.timestamps.empty() ? r->samples.timestamps.back() : 0;
    }
    std::span<const double> valuesOf(int key) const;
    double factorOf(int key) const;
    const viewer::MinMaxPyramid* pyramidOf(int key) const;
    std::optional<int> sourceOfRow(int rowIndex) const;

    void setUpWidgets();
    void startPreparation();
    void rebuild();
    void refreshTraces();
    void cullRows();
    void fillRow(int i);
    void placePlot();
    void relayoutCanvas();
    void updateTransitions();
    void placeClick(double sampleMs, int rowIndex, double yInCanvas);
    std::shared_ptr<const AnnotationChannelData> annotationChannel(int key) const;
    // Asks before the first move of a mark the analysis placed.
    bool mayMove(const viewer::Annotation& a);
    void nudgeAnnotation(const std::string& id, int samples);
    void sweepAt(double sampleMs);
    void emitZoom(double a, double b);
    void setReference(std::optional<double> ref);
    QString hoverText(QPointF pos) const;
    void updateMountCover();
    int channelForVerticalDrag(int rowIndex, double fromMs, double toMs, double low,
                               double high) const;
};

// ---------------------------------------------------------------------------
// The chart's layout as the annotation layer reads it.
class ChartAnnotationGeometry : public AnnotationGeometry {
public:
    // Lets AnnotationOverlay read the rows, times and values through this interface. It holds a
    // pointer and reads the current state on every call.
    explicit ChartAnnotationGeometry(const WaveformChartPrivate* d) : d(d) {}
    const std::vector<viewer::Annotation>& annotations() const override {
        return d->in.state.annotations;
    }
    std::optional<std::string> selectedAnnotation() const override {
        return d->in.selectedAnnotationId;
    }
    int rowCount() const override { return static_cast<int>(d->rows.size()); }
    // The row that holds the channel key, or −1 when the key is drawn in no row.
    int rowOfKey(int key) const override {
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i)
            for (const auto& c : d->rows[i].channels)
                if (c.key == key)
                    return i;
        return -1;
    }
    QRectF rowRect(int row) const override { return d->rowRect(row); }
    double xForSample(double sampleMs) const override { return d->xFor(d->toDisplayed(sampleMs)); }
    // For example, with a range of −10 to 10, a row top of 100 and a height of 200, the value 5
    // maps to 100 + (10 − 5) / 20 × 200 = 150. An empty range or a non-finite transformed value
    // gives nothing.
    std::optional<double> yForValue(int row, int key, double value) const override {
        if (row < 0 || row >= static_cast<int>(d->scales.size()))
            return std::nullopt;
        const auto& range = d->scales[row].range;
        const double v = d->scales[row].transformFor(key).apply(value);
        if (!(range.span() > 0) || !std::isfinite(v))
            return std::nullopt;
        const QRectF r = d->rowRect(row);
        return r.top() + (range.max - v) / range.span() * r.height();
    }
    double chartHeight() const override { return d->layout.chartHeight; }
    bool dark() const override { return d->in.dark; }
    // A pending first click counts only while the annotation tools are active.
    std::optional<double> pendingFirstClick() const override {
        return d->in.annotationToolsActive ? d->in.pendingFirstClickMs : std::nullopt;
    }

private:
    const WaveformChartPrivate* d;
};

// ---------------------------------------------------------------------------
// Overlay over the analog rows: borders, separators, merged gaps,
// annotations, the reference line, cursors, label chips, the zoom box and
// the hover box. Handles every pointer input of the analog area.
class ChartOverlay : public QWidget {
public:
    // geometry is declared before annotations, so it is built first. The AnnotationOverlay is
    // given a reference to an object that already exists.
    ChartOverlay(WaveformChartPrivate* d, QWidget* parent)
        : QWidget(parent), d(d), geometry(d), annotations(new AnnotationOverlay(this, geometry)) {
        // Mouse tracking delivers moves without a button held, which the hover box and pointer
        // shapes need.
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Pending is a left press in an empty part of the plot that has not yet moved past
    // CLICK_SLOP_PX. It becomes Pan or Zoom, or it ends as a click.
    enum class Drag { None, Pending, Zoom, Pan, Cursor, Divider, Chip, Annotation };

    std::optional<size_t> dragAnnotation;
    bool annotationMoved = false;
    // Channel data of the dragged stamp. It is read once per drag and reset on press and release.
    std::shared_ptr<const AnnotationChannelData> dragChannel;

    WaveformChartPrivate* d;
    ChartAnnotationGeometry geometry;
    AnnotationOverlay* annotations;
    Drag drag = Drag::None;
    QPointF pressPos;
    QPointF currentPos;
    std::optional<QPointF> hover;
    CursorKind dragCursor = CursorKind::Main;
    int dragRow = -1;
    // The span at the press. A pan is always computed from it, not from the span the page has fed
    // back since.
    std::pair<double, double> pressSpan;
    QPointF chipStart;
    // The cursor the last plain click moved and where it was before, so the
    // double-click that follows (a zoom reset) puts it back.
    struct ClickUndo {
        CursorKind kind = CursorKind::Main;
        std::optional<double> before;
        bool nextIsA = true;
        QElapsedTimer at;
    };
    // Set on a plain click and consumed by the next double-click, which undoes the cursor move
    // when it comes within the double-click interval.
    std::optional<ClickUndo> lastClick;
    // Starts as NaN, which compares unequal to any time, so the first snap of a drag always starts
    // a sweep.
    double lastSnap =
        std::numeric_limits<double>::quiet_NaN();  // transition the dragged cursor sits on
    // Rows and chart height as they were at a divider press, with the last heights emitted so that
    // repeated identical moves emit nothing.
    std::vector<viewer::ChartRow> pressRows;
    double pressChartHeight = 0;
    std::map<int, double> lastHeights;
    // chipRects and tags are rebuilt in every paint. Hit tests therefore use where things were
    // last drawn.
    std::vector<std::pair<QRectF, int>> chipRects;
    struct TagRects {
        CursorKind kind;
        QRectF handle;
        QRectF remove;
        double x;
    };
    std::vector<TagRects> tags;

    // The cursors that are set, in the mode in use: A then B in dual mode, otherwise the main
    // cursor.
    std::vector<std::pair<CursorKind, double>> cursors() const {
        std::vector<std::pair<CursorKind, double>> out;
        const auto& s = d->in.state;
        if (s.dualCursorMode) {
            if (s.cursorA)
                out.push_back({CursorKind::A, *s.cursorA});
            if (s.cursorB)
                out.push_back({CursorKind::B, *s.cursorB});
        } else if (s.cursorTime) {
            out.push_back({CursorKind::Main, *s.cursorTime});
        }
        return out;
    }

    // Only emits the change. The cursor moves once the page feeds the new state back.
    void emitCursor(CursorKind kind, std::optional<double> t) {
        switch (kind) {
            case CursorKind::Main:
                emit d->q->cursorTimeChanged(t);
                break;
            case CursorKind::A:
                emit d->q->cursorAChanged(t);
                break;
            case CursorKind::B:
                emit d->q->cursorBChanged(t);
                break;
        }
    }

    // The rectangle of the paint in progress. It lets rowExposed skip rows outside it.
    QRectF exposed;

    bool rowExposed(int i) const {
        const QRectF r = d->rowRect(i);
        // The row is widened by ROW_GAP at top and bottom, so a separator drawn in the gap is
        // repainted with its row.
        return r.adjusted(0, -viewer::ROW_GAP, 0, viewer::ROW_GAP).intersects(exposed);
    }

    void paintEvent(QPaintEvent* event) override {
        exposed = event->rect();
        QPainter p(this);
        const auto& theme = viewer::chartTheme(d->in.dark);
        p.setRenderHint(QPainter::Antialiasing, false);
        QFont font = p.font();
        font.setPixelSize(std::max(8, d->in.fontSize));
        p.setFont(font);

        // Annotation widgets are hidden in every state in which no rows are drawn.
        if (!d->recording() || d->rows.empty() || !d->ready())
            annotations->hideAll();
        if (!d->recording())
            return;
        if (d->rows.empty()) {
            // The "No channels selected" text shows only when the digital lanes are not shown
            // either.
            if (!d->digitalShown()) {
                p.setPen(cssColor(theme.axisText));
                p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No channels selected."));
            }
            return;
        }
        if (!d->ready()) {
            p.setPen(cssColor(theme.axisText));
            // The preparation error, when there is one, replaces the placeholder text.
            p.drawText(
                rect(), Qt::AlignCenter | Qt::TextWordWrap,
                d->preparationError.isEmpty()
                    ? QStringLiteral("Preparing waveforms\u2026")
                    : QStringLiteral("The waveforms could not be drawn: ") + d->preparationError);
            return;
        }

        // Row borders and separators in the middle of the gaps.
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i) {
            if (!rowExposed(i))
                continue;
            const QRectF r = d->rowRect(i);
            frame(p, r, cssColor(theme.rowBorder));
            // The unit of the row's y axis at its top left.
            const QString unit = d->axisCaption(i, 0);
            const QFontMetricsF captionMetrics(p.font());
            if (!unit.isEmpty()) {
                p.setPen(d->axisColor(i, 0).value_or(cssColor(theme.axisText)));
                p.drawText(QRectF(r.left() + 4, r.top() + 2, r.width() / 2, 16),
                           Qt::AlignLeft | Qt::AlignTop, unit);
            }
            // Those of further axes above them in the right margin.
            for (int j = 1; j < static_cast<int>(d->scales[i].axes.size()); ++j) {
                // The j-th further axis sits in the right margin at (j − 1) × RIGHT_AXIS_WIDTH
                // past the row, matching syncRowAxes's offsets. Long captions are elided to the
                // box.
                const QRectF box(r.right() + 2 + (j - 1) * RIGHT_AXIS_WIDTH, r.top() + 2,
                                 RIGHT_AXIS_WIDTH - 4, 16);
                p.setPen(d->axisColor(i, j).value_or(cssColor(theme.axisText)));
                p.drawText(
                    box, Qt::AlignLeft | Qt::AlignTop,
                    captionMetrics.elidedText(d->axisCaption(i, j), Qt::ElideRight, box.width()));
            }
            if (i > 0) {
                // A separator is drawn halfway into the gap above each row except the first.
                const double y = r.top() - viewer::ROW_GAP / 2;
                hLine(p, r.left(), r.right(), y, cssColor(theme.rowSeparator), 1.5);
            }
        }
        // Later layers paint on top: gaps, annotations, the reference line, cursors, chips, then
        // the zoom box and the hover box.
        paintMergedGaps(p, theme);
        paintAnnotations(p);
        paintReference(p);
        paintCursors(p, theme);
        paintChips(p, theme);
        if (drag == Drag::Zoom) {
            p.setPen(QPen(QColor(59, 130, 246), 1, Qt::DashLine));
            p.setBrush(QColor(59, 130, 246, 30));
            p.drawRect(QRectF(pressPos, currentPos).normalized());
        }
        // The hover box is hidden during any drag, including a pending press.
        if (hover && drag == Drag::None)
            paintHover(p, theme);
    }

    // A row is shaded only when all its members come from one source (sourceOfRow), using that
    // source's gaps. Shading and boundaries are limited to the row's width.
    void paintMergedGaps(QPainter& p, const viewer::ChartTheme& theme) {
        if (d->gaps.empty())
            return;
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i) {
            const auto source = d->sourceOfRow(i);
            if (!source)
                continue;
            const QRectF r = d->rowRect(i);
            for (const auto& gap : d->gaps) {
                if (gap.source != *source)
                    continue;
                for (const auto& [a, b] : gap.shaded) {
                    const double x1 = std::clamp(d->xFor(d->toDisplayed(a)), r.left(), r.right());
                    const double x2 = std::clamp(d->xFor(d->toDisplayed(b)), r.left(), r.right());
                    fillFlat(p, QRectF(x1, r.top(), x2 - x1, r.height()),
                             cssColor(theme.mergedGap));
                }
                for (const double t : gap.boundaries) {
                    const double x = d->xFor(d->toDisplayed(t));
                    if (x >= r.left() && x <= r.right())
                        vLine(p, x, r.top(), r.bottom(), cssColor(theme.mergedGapBoundary), 1, 1,
                              2);
                }
            }
        }
    }

    int rowOfKey(int key) const {
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i)
            for (const auto& c : d->rows[i].channels)
                if (c.key == key)
                    return i;
        return -1;
    }

    void paintAnnotations(QPainter& p) { annotations->paint(p); }

    // Displayed times are relative to the reference, so the reference line is at displayed 0. It
    // is drawn only when that point lies inside the plot.
    void paintReference(QPainter& p) {
        if (!d->in.state.timeReferenceMs)
            return;
        const double x = d->xFor(0);
        if (x < d->plotLeft() || x > d->plotLeft() + d->plotWidth())
            return;
        const QColor color(100, 116, 139);
        vLine(p, x, 0, height(), color, 1, 4, 2);
        p.setPen(color);
        p.drawText(QPointF(x + 3, 12), QStringLiteral("t\u2080"));
    }

    // tags is rebuilt here. A cursor outside the plot, with 1 px of tolerance, gets no tag and
    // cannot be grabbed.
    void paintCursors(QPainter& p, const viewer::ChartTheme& theme) {
        tags.clear();
        for (const auto& [kind, t] : cursors()) {
            const double x = d->xFor(d->toDisplayed(t));
            if (x < d->plotLeft() - 1 || x > d->plotLeft() + d->plotWidth() + 1)
                continue;
            const QColor color = kind == CursorKind::A ? cssColor(viewer::CURSOR_A_COLOR)
                                 : kind == CursorKind::B
                                     ? cssColor(viewer::CURSOR_B_COLOR)
                                     : QColor(d->in.dark ? "#f8fafc" : "#0f172a");
            vLine(p, x, 0, height(), color, 1.5);
            const QRectF handle(x - HANDLE_WIDTH / 2.0, 0, HANDLE_WIDTH, HANDLE_HEIGHT);
            p.fillRect(handle, color);
            QString text;
            if (kind == CursorKind::A)
                text = QStringLiteral("A");
            else if (kind == CursorKind::B)
                text = QStringLiteral("B");
            else
                text = tagText(t);
            const QFontMetrics fm(p.font());
            const double w = fm.horizontalAdvance(text) + 8;
            const double removeW = 14;
            QRectF tag(x + HANDLE_WIDTH / 2.0 + 2, 0, w + removeW, HANDLE_HEIGHT + 2);
            // A tag that would cross the right edge is moved to the left of the handle.
            if (tag.right() > width())
                tag.moveRight(x - HANDLE_WIDTH / 2.0 - 2);
            p.fillRect(tag, cssColor(theme.chipBackground));
            frame(p, tag, color);
            p.setPen(color);
            p.drawText(QRectF(tag.left() + 4, tag.top(), w - 4, tag.height()), Qt::AlignVCenter,
                       text);
            const QRectF remove(tag.right() - removeW, tag.top(), removeW, tag.height());
            p.drawText(remove, Qt::AlignCenter, QStringLiteral("\u00d7"));
            // The grab area is the handle plus the tag without its × box. The × box is kept apart
            // so that tagAt can test it first.
            tags.push_back({kind, handle.united(tag.adjusted(0, 0, -removeW, 0)), remove, x});
        }
    }

    // With a time reference set, the tag shows a Δ prefix before the displayed time.
    QString tagText(double t) const {
        const QString value =
            fixed(d->toDisplayed(t), d->cursorDecimals(t)) + QStringLiteral(" ms");
        return d->in.state.timeReferenceMs ? QStringLiteral("\u0394 ") + value : value;
    }

    void paintChips(QPainter& p, const viewer::ChartTheme& theme) {
        chipRects.clear();
        const QFontMetrics fm(p.font());
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i) {
            if (!rowExposed(i))
                continue;
            const auto& row = d->rows[i];
            const QRectF r = d->rowRect(i);
            // Width is 8 px of padding plus, for each member, 12 px for its dot, its name's width
            // and 6 px of spacing.
            double w = 8;
            for (const auto& c : row.channels)
                w += 12 + fm.horizontalAdvance(d->chipName(i, c)) + 6;
            // Placed 4 px inside the row's top right, then moved by the dragged offset and clamped
            // back inside the row.
            QRectF chip(r.right() - w - 4, r.top() + 4, w, fm.height() + 6);
            chip.translate(d->chipOffsets[i]);
            // The std::max keeps the clamp valid when the row is shorter or narrower than the
            // chip, pinning the chip to the top or left.
            chip.moveTop(
                std::clamp(chip.top(), r.top(), std::max(r.top(), r.bottom() - chip.height())));
            chip.moveLeft(
                std::clamp(chip.left(), r.left(), std::max(r.left(), r.right() - chip.width())));
            fillFlat(p, chip, cssColor(theme.chipBackground));
            frame(p, chip.adjusted(0, 0, 1, 1), cssColor(theme.chipBorder));
            double x = chip.left() + 6;
            p.setRenderHint(QPainter::Antialiasing, true);
            for (const auto& c : row.channels) {
                p.setPen(Qt::NoPen);
                p.setBrush(cssColor(c.color));
                p.drawEllipse(QPointF(x + 4, chip.center().y()), 4, 4);
                x += 12;
                const QString name = d->chipName(i, c);
                p.setPen(cssColor(theme.chipText));
                p.drawText(QRectF(x, chip.top(), fm.horizontalAdvance(name) + 2, chip.height()),
                           Qt::AlignVCenter, name);
                x += fm.horizontalAdvance(name) + 6;
            }
            p.setRenderHint(QPainter::Antialiasing, false);
            chipRects.push_back({chip, i});
        }
    }

    void paintHover(QPainter& p, const viewer::ChartTheme& theme) {
        const QString text = d->hoverText(*hover);
        if (text.isEmpty())
            return;
        const QStringList lines = text.split('\n');
        const QFontMetrics fm(p.font());
        double w = 0;
        for (const auto& line : lines)
            w = std::max<double>(w, fm.horizontalAdvance(line) + 16);
        const double h = lines.size() * fm.height() + 8;
        // Relative to the visible part of the scroll area.
        const double viewTop = d->analogScroll->verticalScrollBar()->value();
        // Within 80 px of the visible top, the box goes below the pointer instead of above it, so
        // it stays in view.
        const bool nearTop = hover->y() - viewTop < 80;
        QRectF box(hover->x() + 12, nearTop ? hover->y() + 16 : hover->y() - 16 - h, w, h);
        // A box that would cross the right edge is placed to the left of the pointer.
        if (box.right() > width())
            box.moveRight(hover->x() - 12);
        fillFlat(p, box, cssColor(theme.chipBackground));
        frame(p, box.adjusted(0, 0, 1, 1), cssColor(theme.chipBorder));
        const int row = d->rowAt(hover->y());
        double y = box.top() + 4;
        for (int i = 0; i < lines.size(); ++i) {
            double x = box.left() + 6;
            // Lines after the first list the row's members in the same order hoverText writes
            // them, so line i uses member i − 1's colour.
            if (i > 0 && row >= 0 && i - 1 < static_cast<int>(d->rows[row].channels.size())) {
                p.fillRect(QRectF(x, y + fm.height() / 2.0 - 3, 6, 6),
                           cssColor(d->rows[row].channels[i - 1].color));
                x += 10;
            }
            p.setPen(cssColor(theme.chipText));
            p.drawText(QPointF(x, y + fm.ascent()), lines[i]);
            y += fm.height();
        }
    }

    // Remove boxes are tested before grab areas. With removeOnly set, only remove boxes count. A
    // grab also matches within 4 px of the cursor line over the whole height.
    std::optional<TagRects> tagAt(QPointF pos, bool removeOnly) const {
        for (const auto& t : tags) {
            if (t.remove.contains(pos))
                return t;
            if (removeOnly)
                continue;
            if (t.handle.contains(pos) || std::abs(pos.x() - t.x) <= 4)
                return t;
        }
        return std::nullopt;
    }

    // Row i's divider is in the middle of the gap below it, or 3 px under the last row. It matches
    // only within the row's horizontal extent.
    int dividerAt(QPointF pos) const {
        for (int i = 0; i < static_cast<int>(d->rows.size()); ++i) {
            const QRectF r = d->rowRect(i);
            const double y = i + 1 < static_cast<int>(d->rows.size())
                                 ? r.bottom() + viewer::ROW_GAP / 2
                                 : r.bottom() + 3;
            if (std::abs(pos.y() - y) <= DIVIDER_BAND / 2.0 && pos.x() >= r.left() &&
                pos.x() <= r.right())
                return i;
        }
        return -1;
    }

    bool inPlot(QPointF pos) const {
        return pos.x() >= d->plotLeft() && pos.x() <= d->plotLeft() + d->plotWidth();
    }

    // A press is matched in this order: the right button for a cursor menu, a cursor's × box, a
    // cursor, an annotation, a chip, a divider, and otherwise a pending click or drag.
    void mousePressEvent(QMouseEvent* e) override {
        if (!d->ready() || d->rows.empty())
            return;
        const QPointF pos = e->position();
        if (e->button() == Qt::RightButton) {
            if (const auto tag = tagAt(pos, false))
                openCursorMenu(tag->kind, e->globalPosition().toPoint());
            return;
        }
        if (e->button() != Qt::LeftButton)
            return;
        pressPos = currentPos = pos;
        pressSpan = d->span;
        if (const auto tag = tagAt(pos, true)) {
            // Clicking × clears the cursor at once, and no drag starts.
            emitCursor(tag->kind, std::nullopt);
            return;
        }
        if (const auto tag = tagAt(pos, false)) {
            drag = Drag::Cursor;
            dragCursor = tag->kind;
            return;
        }
        if (const auto hit = annotations->hitAt(pos);
            hit && *hit < d->in.state.annotations.size()) {
            // Selected on release (a click toggles it) or when the drag starts.
            drag = Drag::Annotation;
            dragAnnotation = *hit;
            annotationMoved = false;
            dragChannel.reset();
            return;
        }
        // chipRects comes from the last paint, so only chips of exposed rows are hit.
        for (const auto& [r, index] : chipRects) {
            if (r.contains(pos)) {
                drag = Drag::Chip;
                dragRow = index;
                chipStart = d->chipOffsets[index];
                return;
            }
        }
        if (const int divider = dividerAt(pos); divider >= 0) {
            drag = Drag::Divider;
            dragRow = divider;
            // The rows are kept as they were at the press. Every move then recomputes from them.
            pressRows = d->rows;
            pressChartHeight = d->layout.chartHeight;
            lastHeights.clear();
            return;
        }
        drag = Drag::Pending;
    }

    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointF pos = e->position();
        currentPos = pos;
        switch (drag) {
            case Drag::None:
                // The hover box is shown only over a row inside the plot. It is repainted on every
                // move.
                hover = inPlot(pos) && d->rowAt(pos.y()) >= 0 ? std::optional(pos) : std::nullopt;
                if (dividerAt(pos) >= 0)
                    setCursor(Qt::SizeVerCursor);
                else if (tagAt(pos, false))
                    setCursor(Qt::SizeHorCursor);
                else if (d->in.annotationToolsActive && d->in.activeAnnotationTool)
                    setCursor(Qt::CrossCursor);
                else
                    unsetCursor();
                update();
                return;
            case Drag::Pending:
                if ((pos - pressPos).manhattanLength() <= CLICK_SLOP_PX)
                    return;
                // The choice between pan and zoom is made once, when the press passes the slop.
                // dragMode "pan" gives a pan and any other value a zoom.
                drag = d->in.choices.dragMode == "pan" ? Drag::Pan : Drag::Zoom;
                break;
            default:
                break;
        }
        if (drag == Drag::Cursor) {
            // The pointer is clamped to the plot, so a cursor dragged past an edge stops at the
            // span's edge.
            const double raw = d->toSample(
                d->displayedAt(std::clamp(pos.x(), d->plotLeft(), d->plotLeft() + d->plotWidth())));
            const double t = d->snap(raw);
            // A sweep starts only when the cursor snaps onto a transition other than the one it
            // already sits on.
            if (t != raw && t != lastSnap)
                d->sweepAt(t);
            lastSnap = t != raw ? t : std::numeric_limits<double>::quiet_NaN();
            emitCursor(dragCursor, t);
        } else if (drag == Drag::Pan) {
            const auto full =
                std::pair{d->toDisplayed(d->fullFirst()), d->toDisplayed(d->fullLast())};
            // Pans within the full recording, with its ends converted to displayed times, starting
            // from the span at the press.
            const auto next = viewer::panRange(pressSpan, pos.x() - pressPos.x(), d->plotWidth(),
                                               full.first, full.second);
            // Emits only when the range actually changes, for example not when pinned against an
            // end.
            if (next != d->span)
                emit d->q->xRangeChanged(next);
        } else if (drag == Drag::Divider) {
            // Always from the rows as they were at the press, so the result
            // does not depend on how quickly the page feeds new heights back.
            const auto changed = viewer::dragRowDivider(pressRows, dragRow, pos.y() - pressPos.y(),
                                                        pressChartHeight, d->layout.bottomMargin);
            const auto keys = viewer::heightsForKeys(pressRows, changed);
            if (keys != lastHeights) {
                lastHeights = keys;
                emit d->q->channelHeightsChanged(keys);
            }
        } else if (drag == Drag::Annotation) {
            moveAnnotation(pos);
        } else if (drag == Drag::Chip) {
            // A chip offset is kept locally and emits nothing. It stays until the rows' labels
            // change in rebuild.
            d->chipOffsets[dragRow] = chipStart + (pos - pressPos);
        }
        update();
    }

    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton)
            return;
        const QPointF pos = e->position();
        // The drag state is cleared before it is handled, so a modal dialog opened by a handler
        // finds no drag in progress.
        const Drag ended = drag;
        drag = Drag::None;
        if (ended == Drag::Pending) {
            if ((pos - pressPos).manhattanLength() <= CLICK_SLOP_PX && inPlot(pos)) {
                // A click with an annotation tool active records no undo, because it places no
                // cursor.
                lastClick.reset();
                if (!(d->in.annotationToolsActive && d->in.activeAnnotationTool)) {
                    const auto& s = d->in.state;
                    ClickUndo undo;
                    // Picks the same cursor that placeClick is about to move: the main cursor, or
                    // A or B according to nextIsA.
                    undo.kind = !s.dualCursorMode ? CursorKind::Main
                                : d->nextIsA      ? CursorKind::A
                                                  : CursorKind::B;
                    undo.before = undo.kind == CursorKind::A   ? s.cursorA
                                  : undo.kind == CursorKind::B ? s.cursorB
                                                               : s.cursorTime;
                    undo.nextIsA = d->nextIsA;
                    undo.at.start();
                    lastClick = undo;
                }
                // A click in a gap between rows passes row −1.
                d->placeClick(d->toSample(d->displayedAt(pos.x())), d->rowAt(pos.y()), pos.y());
            }
        } else if (ended == Drag::Zoom) {
            finishZoom(pos);
        } else if (ended == Drag::Annotation && dragAnnotation &&
                   *dragAnnotation < d->in.state.annotations.size()) {
            const auto& a = d->in.state.annotations[*dragAnnotation];
            // A click without movement toggles the annotation's selection.
            if (!annotationMoved) {
                const bool selected = d->in.selectedAnnotationId == a.id;
                emit d->q->annotationSelected(selected ? std::nullopt
                                                       : std::optional<std::string>(a.id));
            } else if (a.source) {
                emit d->q->analysisMarkerDragEnded(a.id);
            }
        }
        dragAnnotation.reset();
        dragChannel.reset();
        update();
    }

    // Moves the dragged annotation's time to the pointer (snapped). A marker
    // the analysis placed moves only after the user confirmed it once.
    void moveAnnotation(QPointF pos) {
        if (!dragAnnotation || *dragAnnotation >= d->in.state.annotations.size())
            return;
        // The first move must pass the slop. After that, every move counts.
        if ((pos - pressPos).manhattanLength() <= CLICK_SLOP_PX && !annotationMoved)
            return;
        viewer::Annotation a = d->in.state.annotations[*dragAnnotation];
        // Only marks at one time move with their dot: stamps, notes, event markers.
        if (!a.fields.contains("timeMs"))
            return;
        if (!annotationMoved && d->in.selectedAnnotationId != a.id)
            emit d->q->annotationSelected(a.id);
        // Drag is set to None while mayMove may show a dialog, so a move event reaching the
        // overlay meanwhile is handled as a hover and not as a nested drag.
        drag = Drag::None;
        if (!d->mayMove(a)) {
            // On refusal the annotation is forgotten, so the release that follows neither toggles
            // the selection nor reports a drag.
            dragAnnotation.reset();
            return;
        }
        drag = Drag::Annotation;
        const double x = std::clamp(pos.x(), d->plotLeft(), d->plotLeft() + d->plotWidth());
        const double t = d->snap(d->toSample(d->displayedAt(x)));
        // Stamps carry values read from their channel at the new time, so they need the channel's
        // data. Other marks only change their time.
        if (a.type == "rms-stamp" || a.type == "amplitude-stamp") {
            const auto channel = a.fields.find("channelIndex");
            if (channel == a.fields.end() || !channel->is_number())
                return;
            if (!dragChannel)
                dragChannel = d->annotationChannel(channel->get<int>());
            if (!dragChannel)
                return;
            a = viewer::moveAnnotationTo(a, t, dragChannel->clicked(),
                                         d->recording()->metadata.nominalFrequency);
        } else {
            a = viewer::moveAnnotationTo(a, t, {}, 0);
        }
        annotationMoved = true;
        emit d->q->annotationUpdated(a);
    }

    void finishZoom(QPointF pos) {
        const double dx = std::abs(pos.x() - pressPos.x());
        const double dy = std::abs(pos.y() - pressPos.y());
        const int row = d->rowAt(pressPos.y());
        // A drag within one row that is over 1.2 times as tall as it is wide is vertical. For
        // example, dx 10 and dy 40 (40 > 12) sets a Y range instead of zooming the time.
        if (row >= 0 && row == d->rowAt(pos.y()) && dy > 1.2 * dx) {
            // A vertical drag over a row sets one channel's range to the
            // dragged values: the row's channel, or in a grouped row the
            // member drawn inside the dragged box.
            const QRectF r = d->rowRect(row);
            const auto& range = d->scales[row].range;
            auto valueAt = [&](double y) {
                // The inverse of the row's value-to-y mapping, with the range's max at the row's
                // top.
                return range.max - (y - r.top()) / r.height() * range.span();
            };
            const double v1 = valueAt(pressPos.y()), v2 = valueAt(pos.y());
            if (!std::isfinite(v1) || !std::isfinite(v2) || v1 == v2)
                return;
            const int key = d->channelForVerticalDrag(
                row, d->toSample(d->displayedAt(std::min(pressPos.x(), pos.x()))),
                d->toSample(d->displayedAt(std::max(pressPos.x(), pos.x()))), std::min(v1, v2),
                std::max(v1, v2));
            emit d->q->channelYOverrideChanged(
                key, viewer::verticalZoomOverride(v1, v2, d->scales[row].transformFor(key)));
            return;
        }
        // The ends are ordered, so a right-to-left drag zooms the same way as a left-to-right one.
        const double a = d->displayedAt(std::min(pressPos.x(), pos.x()));
        const double b = d->displayedAt(std::max(pressPos.x(), pos.x()));
        d->emitZoom(a, b);
    }

    // A double-click resets the zoom. Its first click already placed a
    // cursor; that cursor goes back to where it was.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The double-click does nothing when the view is already at full range.
        if (e->button() != Qt::LeftButton || !inPlot(e->position()) || !d->in.state.xRange)
            return;
        // The first click of the double-click placed a cursor. Within the double-click interval,
        // that cursor and the A/B alternation are put back.
        if (lastClick && lastClick->at.elapsed() <= QApplication::doubleClickInterval()) {
            d->nextIsA = lastClick->nextIsA;
            emitCursor(lastClick->kind, lastClick->before);
        }
        lastClick.reset();
        emit d->q->xRangeChanged(std::nullopt);
    }

    void leaveEvent(QEvent*) override { forgetHover(); }

    // The view moved under a still pointer (zoom, pan, scroll, resize): the
    // box would name a time and value the pointer is no longer over. It
    // comes back with the next move.
    void forgetHover() {
        if (!hover)
            return;
        hover.reset();
        update();
    }

    // The menu of a cursor handle. It does not block: scrolling the chart
    // or resizing it closes it, since its cursor may no longer be where it
    // was opened.
    void openCursorMenu(CursorKind kind, QPoint global) {
        if (d->cursorMenu)
            d->cursorMenu->close();
        auto* menu = new QMenu(this);
        // The menu deletes itself on close, and the QPointer then reads null.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        d->cursorMenu = menu;
        const auto& s = d->in.state;
        const std::optional<double> t = kind == CursorKind::A   ? s.cursorA
                                        : kind == CursorKind::B ? s.cursorB
                                                                : s.cursorTime;
        QAction* set = menu->addAction(QStringLiteral("Set as time reference"));
        set->setEnabled(t.has_value());
        QAction* clear = menu->addAction(QStringLiteral("Clear time reference"));
        clear->setEnabled(s.timeReferenceMs.has_value());
        menu->addAction(removeText(kind, false));
        // The action uses the cursor's time as it was when the menu opened.
        QObject::connect(set, &QAction::triggered, this, [this, t] {
            if (t)
                d->setReference(*t);
        });
        QObject::connect(clear, &QAction::triggered, this,
                         [this] { d->setReference(std::nullopt); });
        // The last action is the remove action added just above.
        QObject::connect(menu->actions().back(), &QAction::triggered, this,
                         [this, kind] { emitCursor(kind, std::nullopt); });
        menu->popup(global);
    }

    static QString removeText(CursorKind kind, bool withShortcut) {
        switch (kind) {
            case CursorKind::A:
                return QStringLiteral("Remove cursor A");
            case CursorKind::B:
                return QStringLiteral("Remove cursor B");
            case CursorKind::Main:
                break;
        }
        // The main cursor's tooltip names the Esc key; its menu entry does not.
        return withShortcut ? QStringLiteral("Remove cursor (Esc)")
                            : QStringLiteral("Remove cursor");
    }

    // Tooltips of the cursors' remove buttons.
    bool event(QEvent* e) override {
        // Tooltips are answered here, and only over a × box. Any other tooltip event hides the
        // tooltip.
        if (e->type() == QEvent::ToolTip) {
            const auto* help = static_cast<QHelpEvent*>(e);
            if (const auto tag = tagAt(help->pos(), true); tag && tag->remove.contains(help->pos()))
                QToolTip::showText(help->globalPos(), removeText(tag->kind, true), this,
                                   tag->remove.toAlignedRect());
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }

    // The same text as the × tooltip, for a position given directly.
    QString removeTooltipAt(QPointF pos) const {
        const auto tag = tagAt(pos, true);
        return tag && tag->remove.contains(pos) ? removeText(tag->kind, true) : QString();
    }
};

// ---------------------------------------------------------------------------
// Digital lanes with their state badges and the time scale under them.
class DigitalLanes : public QWidget {
public:
    // Each 16 ms tick repaints the lanes. The timer stops itself once 500 ms have passed since the
    // sweep started.
    DigitalLanes(WaveformChartPrivate* d, QWidget* parent) : QWidget(parent), d(d) {
        sweepTimer.setInterval(16);
        QObject::connect(&sweepTimer, &QTimer::timeout, this, [this] {
            if (sweepClock.elapsed() >= 500)
                sweepTimer.stop();
            update();
        });
    }

    WaveformChartPrivate* d;
    QTimer sweepTimer;
    QElapsedTimer sweepClock;
    double sweepTime = 0;
    // Lanes that change state at the sweep's sample, with whether each rises.
    std::vector<std::pair<int, bool>> sweepLanes;  // lane, rising

    int lanesHeight() const {
        // For example, 3 lanes of 24 px give 3 × 24 + 8 = 80 px: 4 px of padding above the first
        // lane, as painted, and 4 px more below.
        return static_cast<int>(viewer::DIGITAL_LANE_HEIGHT * d->visibleDigital.size() + 8);
    }

    // Starts only for a time that is exactly a sample time after the first sample, such as a
    // snapped transition. A lane sweeps only when its state there differs from the sample before.
    void startSweep(double sampleMs) {
        if (d->in.reducedMotion || !d->recording())
            return;
        sweepLanes.clear();
        const auto& ts = d->recording()->samples.timestamps;
        const auto it = std::lower_bound(ts.begin(), ts.end(), sampleMs);
        if (it == ts.end() || it == ts.begin() || *it != sampleMs)
            return;
        const size_t i = static_cast<size_t>(it - ts.begin());
        for (int lane = 0; lane < static_cast<int>(d->visibleDigital.size()); ++lane) {
            const auto& states = d->recording()->samples.digital[d->visibleDigital[lane]];
            if (i < states.size() && states[i] != states[i - 1])
                sweepLanes.push_back({lane, states[i] > states[i - 1]});
        }
        if (sweepLanes.empty())
            return;
        sweepTime = sampleMs;
        sweepClock.start();
        sweepTimer.start();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const auto* rec = d->recording();
        if (!rec || !d->ready())
            return;
        const QRect exposed = event->rect();
        const auto& theme = viewer::chartTheme(d->in.dark);
        QFont font = p.font();
        font.setPixelSize(std::max(8, d->in.fontSize - 1));
        p.setFont(font);
        const double lh = viewer::DIGITAL_LANE_HEIGHT;
        const double left = d->plotLeft(), right = left + d->plotWidth();
        const auto& ts = rec->samples.timestamps;
        // The window's ends in sample time, for searching the timestamps.
        const double a = d->toSample(d->span.first), b = d->toSample(d->span.second);
        const QColor high = cssColor(viewer::DIGITAL_HIGH_COLOR);
        QColor low = high;
        low.setAlphaF(0.25);

        for (int lane = 0; lane < static_cast<int>(d->visibleDigital.size()); ++lane) {
            const int ch = d->visibleDigital[lane];
            const auto& states = rec->samples.digital[ch];
            const auto& changes = d->prepared->digitalChanges[ch];
            const double top = 4 + lane * lh;
            // Lanes outside the exposed area are skipped entirely.
            if (top > exposed.bottom() || top + lh < exposed.top())
                continue;
            if (lane % 2 == 0)
                p.fillRect(QRectF(0, top, width(), lh), cssColor(theme.laneBackground));
            hLine(p, 0, width(), top + lh - 0.5, cssColor(theme.rowBorder));
            if (states.empty() || ts.empty())
                continue;

            // Runs of equal state inside the window: walk the change
            // positions; runs narrower than a pixel are drawn as one mixed
            // column, so the cost is bounded by the plot width.
            const auto after = std::upper_bound(ts.begin(), ts.end(), a);
            // start is the last sample at or before the window start, so the run that enters the
            // window is drawn from its left edge.
            const size_t start =
                after == ts.begin() ? 0 : static_cast<size_t>(after - ts.begin()) - 1;
            // The first change strictly after start. Changes at or before it belong to runs
            // already left of the window.
            auto next =
                std::upper_bound(changes.begin(), changes.end(), static_cast<uint32_t>(start));
            size_t runStart = start;
            p.setRenderHint(QPainter::Antialiasing, true);
            while (true) {
                // A run ends at the next change, or at the last sample when no change follows.
                const size_t runEnd = next == changes.end() ? ts.size() - 1 : *next;
                const double x1 = std::max(left, d->xFor(d->toDisplayed(ts[runStart])));
                const double x2 = std::min(right, d->xFor(d->toDisplayed(ts[runEnd])));
                // For example, with 1 ms per pixel, changes at 10.2 and 10.4 ms fall inside the
                // pixel at 10 ms. That pixel gets one mixed column, and drawing resumes from the
                // run after them.
                if (next != changes.end() && x2 - x1 < 1 && x1 < right) {
                    // The sample time one pixel to the right of the run's start.
                    const double tNext = d->toSample(d->displayedAt(x1 + 1));
                    const auto jump = std::partition_point(
                        next, changes.end(), [&](uint32_t c) { return ts[c] < tNext; });
                    if (jump - next > 1) {
                        QColor mixed = high;
                        mixed.setAlphaF(0.6);
                        p.fillRect(QRectF(x1, top + lh * 0.25, 1, lh * 0.5), mixed);
                        next = jump;
                        // Drawing resumes at the last change inside that pixel.
                        runStart = *(jump - 1);
                        continue;
                    }
                }
                // Runs that are fully clipped or narrower than nothing draw nothing. High states
                // are bars with a highlight line on top, and low states are thin lines.
                if (x2 > x1) {
                    if (states[runStart]) {
                        const QRectF bar(x1, top + lh * 0.25, x2 - x1, lh * 0.5);
                        QPainterPath path;
                        path.addRoundedRect(bar, 2, 2);
                        p.fillPath(path, high);
                        p.fillRect(QRectF(x1, bar.top(), x2 - x1, 2),
                                   cssColor(viewer::DIGITAL_HIGHLIGHT_COLOR));
                    } else {
                        const double h = std::max(2.0, lh * 0.08);
                        p.fillRect(QRectF(x1, top + (lh - h) / 2, x2 - x1, h), low);
                    }
                }
                // Stops once the next change lies past the window's end.
                if (next == changes.end() || ts[*next] > b)
                    break;
                runStart = *next;
                ++next;
            }
            p.setRenderHint(QPainter::Antialiasing, false);

            // Merged-gap shading of this channel's source.
            const auto source =
                comtrade::getChannelSourceIndex(rec->digitalChannels[ch].name, rec->metadata);
            if (source) {
                for (const auto& gap : d->gaps) {
                    if (gap.source != *source)
                        continue;
                    for (const auto& [ga, gb] : gap.shaded) {
                        const double x1 = std::clamp(d->xFor(d->toDisplayed(ga)), left, right);
                        const double x2 = std::clamp(d->xFor(d->toDisplayed(gb)), left, right);
                        p.fillRect(QRectF(x1, top, x2 - x1, lh), cssColor(theme.mergedGap));
                    }
                }
            }

            // The sweep after a snap onto this lane's transition.
            for (const auto& [sweepLane, rising] : sweepLanes) {
                if (sweepLane != lane || !sweepTimer.isActive())
                    continue;
                // Over 500 ms the sweep grows to 60 px from the transition, towards later times
                // for a rising edge and earlier ones for a falling edge, while its alpha fades
                // from 180 to 0.
                const double progress = std::min(1.0, sweepClock.elapsed() / 500.0);
                const double x = d->xFor(d->toDisplayed(sweepTime));
                const double reach = 60 * progress;
                const double edge = rising ? x + reach : x - reach;
                QLinearGradient g(QPointF(x, 0), QPointF(edge, 0));
                g.setColorAt(0, QColor(255, 255, 255, 0));
                g.setColorAt(1, QColor(255, 255, 255, static_cast<int>(180 * (1 - progress))));
                p.fillRect(QRectF(std::min(x, edge), top, std::abs(edge - x), lh), g);
            }

            // Name at the lane's left inside the plot, on a chip so a state
            // bar under it never hides it; the badge in the margin.
            {
                const QString name = QString::fromStdString(rec->digitalChannels[ch].name);
                const QFontMetricsF fm(p.font());
                // The name chip is capped at half the plot width, and the name is elided to fit
                // it.
                const double w = std::min(fm.horizontalAdvance(name) + 6, d->plotWidth() / 2);
                const double h = std::min(lh, fm.height() + 2);
                QColor chip = cssColor(theme.chipBackground);
                chip.setAlphaF(0.85);
                p.fillRect(QRectF(left + 2, top + (lh - h) / 2, w, h), chip);
                p.setPen(cssColor(theme.chipText));
                p.drawText(QRectF(left + 4, top, w - 2, lh), Qt::AlignVCenter,
                           fm.elidedText(name, Qt::ElideRight, w - 4));
            }
            // The state at each cursor shown (none without a cursor); in A/B
            // mode one badge per cursor, framed in its colour.
            const auto badges = d->digitalBadges(ch);
            // Badges are laid out right to left in the left margin, ending 4 px before the plot.
            // They are 15 px wide when two share a lane, otherwise 18 px.
            double badgeRight = left - 4;
            for (auto it = badges.rbegin(); it != badges.rend(); ++it) {
                const double w = badges.size() > 1 ? 15 : 18;
                const QRectF badgeRect(badgeRight - w, top + lh / 2 - 8, w, 16);
                badgeRight -= w + 2;
                p.fillRect(badgeRect, it->on ? high : QColor(226, 232, 240));
                if (it->cursor != ' ')
                    frame(p, badgeRect,
                          cssColor(it->cursor == 'A' ? viewer::CURSOR_A_COLOR
                                                     : viewer::CURSOR_B_COLOR));
                p.setPen(it->on ? Qt::white : QColor(71, 85, 105));
                p.drawText(badgeRect, Qt::AlignCenter, it->text);
            }
        }

        // Cursor lines continue through the lanes.
        const double lanesBottom = lanesHeight();
        auto cursorLine = [&](std::optional<double> t, QColor color) {
            if (!t)
                return;
            const double x = d->xFor(d->toDisplayed(*t));
            if (x < left || x > right)
                return;
            vLine(p, x, 0, lanesBottom, color, 1.5);
        };
        if (d->in.state.dualCursorMode) {
            cursorLine(d->in.state.cursorA, cssColor(viewer::CURSOR_A_COLOR));
            cursorLine(d->in.state.cursorB, cssColor(viewer::CURSOR_B_COLOR));
        } else {
            cursorLine(d->in.state.cursorTime, QColor(d->in.dark ? "#f8fafc" : "#0f172a"));
        }

        // Time scale under the lanes.
        p.setPen(cssColor(theme.axisText));
        const auto ticks = viewer::timeAxisTicks(d->span.first, d->span.second, d->plotWidth());
        for (size_t i = 0; i < ticks.values.size(); ++i) {
            const double x = d->xFor(ticks.values[i]);
            p.drawLine(QPointF(x, lanesBottom), QPointF(x, lanesBottom + 4));
            const QString label = QString::fromStdString(ticks.labels[i]);
            const double w = p.fontMetrics().horizontalAdvance(label);
            // Labels are clamped so they never cross the widget's edges.
            p.drawText(QPointF(std::clamp(x - w / 2, 0.0, width() - w), lanesBottom + 16), label);
        }
        p.drawText(QRectF(left, lanesBottom + 18, d->plotWidth(), 16), Qt::AlignHCenter,
                   QStringLiteral("Time (ms)"));
    }
};

// The bar between the analog rows and the digital panel.
class SplitBar : public QWidget {
public:
    SplitBar(WaveformChartPrivate* d, QWidget* parent) : QWidget(parent), d(d) {
        setFixedHeight(SPLIT_BAR_HEIGHT);
        setCursor(Qt::SizeVerCursor);
    }
    WaveformChartPrivate* d;
    double pressY = 0;
    int pressHeight = 0;

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), cssColor(viewer::chartTheme(d->in.dark).rowBorder));
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Global coordinates are used because the bar itself moves as the split changes under the
        // pointer.
        pressY = e->globalPosition().y();
        pressHeight = d->analogScroll->height();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        // For example, a height of 606 leaves 600. With 300 at the press and a move of +60, the
        // ratio is 360 / 600 = 0.6 before clamping.
        const double total = std::max(1, d->q->height() - SPLIT_BAR_HEIGHT);
        const double ratio =
            viewer::clampSplitRatio((pressHeight + e->globalPosition().y() - pressY) / total);
        // Changes smaller than 1e-4 are not emitted.
        if (std::abs(ratio - d->in.state.splitRatio) > 1e-4)
            emit d->q->splitRatioChanged(ratio);
    }
};

// ---------------------------------------------------------------------------

std::span<const double> WaveformChartPrivate::valuesOf(int key) const {
    // Keys below the analog count are the recording's channels. Further keys index the computed
    // signals in order. Any other key gives an empty span.
    const auto* r = recording();
    const int analogCount = static_cast<int>(r->analogChannels.size());
    if (key < analogCount)
        return r->samples.analog[key];
    const int j = key - analogCount;
    if (j < static_cast<int>(in.state.computedSignals.size())) {
        // The chart's own copy: it stays put while the page's inputs are copied.
        const auto it = computedPyramids.find(in.state.computedSignals[j].id);
        if (it != computedPyramids.end())
            return it->second.data;
        return in.state.computedSignals[j].data;
    }
    return {};
}

// Analog channels without an entry use factor 1. A key matching no channel gives 1.
double WaveformChartPrivate::factorOf(int key) const {
    const int analogCount = static_cast<int>(recording()->analogChannels.size());
    if (key < analogCount) {
        const auto it = in.channelScaleFactors.find(key);
        return it != in.channelScaleFactors.end() ? it->second : 1.0;
    }
    const int j = key - analogCount;
    if (j < static_cast<int>(in.state.computedSignals.size()))
        return comtrade::getComputedSignalScaleFactor(in.state.computedSignals[j],
                                                      &in.channelScaleFactors);
    return 1;
}

// An analog pyramid exists only while ready(). A computed signal's pyramid exists once
// refreshTraces has built it, and otherwise callers decimate without one.
const viewer::MinMaxPyramid* WaveformChartPrivate::pyramidOf(int key) const {
    const int analogCount = static_cast<int>(recording()->analogChannels.size());
    if (key < analogCount)
        return ready() && key < static_cast<int>(prepared->analog.size()) ? &prepared->analog[key]
                                                                          : nullptr;
    const int j = key - analogCount;
    if (j >= static_cast<int>(in.state.computedSignals.size()))
        return nullptr;
    const auto it = computedPyramids.find(in.state.computedSignals[j].id);
    return it != computedPyramids.end() ? &it->second.pyramid : nullptr;
}

// Gives the single source shared by all of the row's members. A computed member, a member with no
// source, or mixed sources give none.
std::optional<int> WaveformChartPrivate::sourceOfRow(int rowIndex) const {
    const auto* r = recording();
    std::optional<int> source;
    const int analogCount = static_cast<int>(r->analogChannels.size());
    for (const auto& c : rows[rowIndex].channels) {
        if (c.key >= analogCount)
            return std::nullopt;
        const auto s = comtrade::getChannelSourceIndex(r->analogChannels[c.key].name, r->metadata);
        if (!s || (source && *source != *s))
            return std::nullopt;
        source = s;
    }
    return source;
}

void WaveformChartPrivate::setUpWidgets() {
    auto* layoutBox = new QVBoxLayout(q);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->setSpacing(0);

    analogScroll = new QScrollArea(q);
    analogScroll->setFrameShape(QFrame::NoFrame);
    analogScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas keeps the size the code gives it. Its width follows the viewport and its height
    // follows the rows' layout.
    analogScroll->setWidgetResizable(false);
    canvas = new QWidget;
    // The plot covers only the visible part of the scroll area (its buffer
    // stays the size of the view however many rows there are); scrolling
    // shifts its layout. The transparent canvas above it scrolls the overlay.
    auto* chartPlot = new ChartPlot(analogScroll->viewport());
    // Replots on resize are queued until the chart is mounted and has its traces.
    chartPlot->queueResizeReplots = [this] { return !mounted || !ready(); };
    plot = chartPlot;
    // QCustomPlot's own interactions are off. The overlay handles all input and emits signals.
    plot->setInteractions(QCP::Interactions());
    plot->setNoAntialiasingOnDrag(true);
    plot->setPlottingHint(QCP::phFastPolylines, true);
    plot->setPlottingHint(QCP::phCacheLabels, true);
    // A replot marks the plot for the next paint instead of painting the
    // whole window at once: the several replots of one turn (a layout that
    // settles, a rebuild) then share one paint.
    plot->setPlottingHint(QCP::phImmediateRefresh, false);
    // One paint buffer: the component's own overlay layer is unused (the
    // chart paints its overlay itself), and a second full-size buffer would
    // double the clearing and compositing work of every repaint.
    if (QCPLayer* own = plot->layer(QStringLiteral("overlay")))
        own->setMode(QCPLayer::lmLogical);
    // Mouse events pass through the plot to the widgets above it.
    plot->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay = new ChartOverlay(this, canvas);
    overlay->setObjectName(QStringLiteral("chartOverlay"));
    QObject::connect(overlay->annotations, &AnnotationOverlay::selectRequested, q,
                     [this](std::optional<std::string> id) { emit q->annotationSelected(id); });
    QObject::connect(overlay->annotations, &AnnotationOverlay::annotationEdited, q,
                     [this](const viewer::Annotation& a) { emit q->annotationUpdated(a); });
    QObject::connect(overlay->annotations, &AnnotationOverlay::nudgeRequested, q,
                     [this](const std::string& id, int samples) { nudgeAnnotation(id, samples); });
    analogScroll->setWidget(canvas);
    canvas->setAutoFillBackground(false);  // setWidget() turns it on; the plot shows through
    // The plot is lowered under the canvas, so the canvas and its overlay stay on top.
    plot->lower();
    layoutBox->addWidget(analogScroll, 1);

    splitBar = new SplitBar(this, q);
    layoutBox->addWidget(splitBar);
    digitalScroll = new QScrollArea(q);
    digitalScroll->setFrameShape(QFrame::NoFrame);
    digitalScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    digitalScroll->setWidgetResizable(false);
    lanes = new DigitalLanes(this, nullptr);
    digitalScroll->setWidget(lanes);
    layoutBox->addWidget(digitalScroll);

    // A scroll closes any cursor menu and drops the hover box. It then moves the layout slice,
    // fills rows that came into view and queues a replot.
    QObject::connect(analogScroll->verticalScrollBar(), &QScrollBar::valueChanged, q, [this] {
        if (cursorMenu)
            cursorMenu->close();
        overlay->forgetHover();
        placePlot();
        cullRows();
        plot->replot(QCustomPlot::rpQueuedReplot);
    });

    // The plot follows the view at once; rows and decimation follow once
    // resizing settles.
    analogScroll->viewport()->installEventFilter(new ResizeWatcher(q, [this] {
        // Only the canvas width follows the viewport here. Its height is set by rebuild.
        canvas->resize(std::max(1, analogScroll->viewport()->width()), canvas->height());
        overlay->setGeometry(canvas->rect());
        overlay->forgetHover();
        placePlot();
        plot->replot(QCustomPlot::rpQueuedReplot);
    }));

    // Until the chart appears, an opaque sibling on top hides it: the rows
    // underneath are laid out and drawn already, so appearing is only the
    // cover going away (no relayout, no offscreen composition).
    mountCover = new QWidget(q);
    mountCover->setObjectName(QStringLiteral("chartMountCover"));
    mountCover->setAutoFillBackground(true);
    mountCover->setGeometry(q->rect());
    updateMountCover();
    mountCover->raise();

    resizeDebounce.setSingleShot(true);
    resizeDebounce.setInterval(150);
    // A rebuild is deferred until resizing pauses for 150 ms.
    QObject::connect(&resizeDebounce, &QTimer::timeout, q, [this] { rebuild(); });
}

void WaveformChartPrivate::updateMountCover() {
    if (!mountCover)
        return;
    QPalette palette = mountCover->palette();
    // The cover takes the plot's background colour for the current theme.
    palette.setColor(QPalette::Window, in.dark ? QColor("#0f172a") : QColor(Qt::white));
    mountCover->setPalette(palette);
}

// Drops everything tied to the previous recording. The new generation makes any background run
// still in flight discard its result.
void WaveformChartPrivate::startPreparation() {
    ++generation;
    prepared.reset();
    preparationError.clear();
    computedPyramids.clear();
    traceCache.clear();
    chipOffsets.clear();
    if (!in.recording)
        return;
    const auto& rec = *in.recording;
    const size_t work =
        rec.samples.size() * (rec.samples.analog.size() + rec.samples.digital.size());
    // The row count at preparation time sets the full-view decimation target. It is at least 1.
    const int rows =
        std::max<int>(1, static_cast<int>(viewer::buildChartRows(rec, in.state).size()));
    // Small recordings are prepared at once, so the rebuild that follows in setInputs already
    // finds the chart ready.
    if (work <= SYNC_PREPARE_LIMIT) {
        prepared = prepare(in.recording, rows);
        return;
    }
    // Preparation of a huge recording may run out of memory: the chart then
    // says so instead of waiting for ever (or ending the program).
    const int wanted = generation;
    runInBackground(
        q, [recording = in.recording, rows] { return prepare(recording, rows); },
        [this, wanted](std::shared_ptr<const Prepared> result) {
            // A result is ignored when another preparation has started since, or when the
            // recording changed.
            if (wanted != generation || !result || result->recording != in.recording)
                return;
            // On success the rows are rebuilt with traces and ready is emitted. On failure the
            // overlay shows the message instead of the placeholder.
            prepared = std::move(result);
            rebuild();
            emit q->ready();
        },
        [this, wanted](const QString& message) {
            if (wanted != generation)
                return;
            preparationError = message;
            overlay->update();
        });
}

void WaveformChartPrivate::updateTransitions() {
    // visibleDigital is filled even before preparation, since lanesHeight and digitalShown read
    // it. Transitions need the change lists and so wait until ready.
    visibleDigital.clear();
    transitions.clear();
    const auto* r = recording();
    if (!r)
        return;
    for (const int ch : in.state.visibleDigital)
        if (ch >= 0 && ch < static_cast<int>(r->samples.digital.size()))
            visibleDigital.push_back(ch);
    if (!ready())
        return;
    std::vector<const std::vector<uint32_t>*> lists;
    for (const int ch : visibleDigital)
        lists.push_back(&prepared->digitalChanges[ch]);
    transitions = viewer::mergeTransitions(r->samples.timestamps, lists);
}

void WaveformChartPrivate::relayoutCanvas() {
    const bool digital = digitalShown();
    const int total = q->height();
    int analogHeight = total;
    if (digital) {
        // For example, a height of 606 with a ratio of 0.5 gives the analog area round(600 × 0.5)
        // = 300 and the digital area 300.
        analogHeight = static_cast<int>(
            std::round((total - SPLIT_BAR_HEIGHT) * viewer::clampSplitRatio(in.state.splitRatio)));
        const int lanesH = lanes->lanesHeight() + TIME_SCALE_HEIGHT;
        analogScroll->setFixedHeight(std::max(0, analogHeight));
        digitalScroll->setFixedHeight(std::max(0, total - SPLIT_BAR_HEIGHT - analogHeight));
        lanes->resize(digitalScroll->viewport()->width(), lanesH);
    } else {
        // Without the digital panel the analog area's fixed height is lifted, so the layout gives
        // it the whole height.
        analogScroll->setMinimumHeight(0);
        analogScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    splitBar->setVisible(digital);
    digitalScroll->setVisible(digital);
}

// Recreates all of the plot's rows, axes and graphs from the inputs. Transitions and the canvas
// layout come first, because digitalShown and the margins depend on them.
void WaveformChartPrivate::rebuild() {
    ++traceBuilds;
    rows.clear();
    scales.clear();
    graphs.clear();
    drawnCounts.clear();
    axisRects.clear();
    yTickers.clear();
    plot->clearPlottables();
    plot->clearItems();
    plot->plotLayout()->clear();
    gaps.clear();
    if (!recording()) {
        plot->replot();
        overlay->update();
        return;
    }
    const auto* rec = recording();
    updateTransitions();
    relayoutCanvas();
    gaps = viewer::mergedGaps(rec->metadata, fullFirst(), fullLast());

    auto next = viewer::buildChartRows(*rec, in.state);
    // Label chips keep their dragged offsets while the rows stay the same.
    auto labelsOf = [](const std::vector<viewer::ChartRow>& list) {
        std::vector<std::string> labels;
        for (const auto& row : list)
            labels.push_back(row.label);
        return labels;
    };
    // Dragged chip offsets are kept only while the rows' labels stay exactly the same.
    if (labelsOf(next) != labelsOf(previousRows))
        chipOffsets.clear();
    rows = std::move(next);
    previousRows = rows;
    const bool grouped = in.state.groupBy != "none";
    layout = viewer::layoutRows(rows, grouped, digitalShown(), q->height());
    const int width = std::max(1, analogScroll->viewport()->width());
    // The canvas is as tall as the rows' layout, rounded up. The scroll area scrolls whatever
    // exceeds the view.
    canvas->resize(width, static_cast<int>(std::ceil(layout.chartHeight)));
    overlay->setGeometry(canvas->rect());
    // Before preparation there are no axis rects or graphs. The overlay shows the placeholder over
    // empty rows.
    if (!ready()) {
        // The placeholder shows until the preparation arrives; the plot's rows
        // are built then.
        plot->replot(QCustomPlot::rpQueuedReplot);
        overlay->update();
        lanes->update();
        return;
    }

    // Layout inside the plot: one axis rect per row, the 34 px gaps as row
    // spacing, and an empty element taking what the rows leave at the bottom.
    const auto& theme = viewer::chartTheme(in.dark);
    plot->setBackground(in.dark ? QColor("#0f172a") : QColor(Qt::white));
    auto* grid = plot->plotLayout();
    grid->setRowSpacing(static_cast<int>(viewer::ROW_GAP));
    grid->setAutoMargins(QCP::msNone);
    placePlot();
    QFont tickFont = q->font();
    tickFont.setPixelSize(std::max(6, in.fontSize - 2));
    // Rows take fixed left and right margins for their axes. Top and bottom are left to
    // placePlot's layout margins.
    const QMargins margins(static_cast<int>(leftMargin()), 0, static_cast<int>(rightMargin()), 0);
    const double unit = grouped ? viewer::GROUPED_UNIT_ROW_HEIGHT : viewer::UNIT_ROW_HEIGHT;
    double used = 0;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        auto* rect = new QCPAxisRect(plot, true);
        rect->setAutoMargins(QCP::msNone);
        rect->setMargins(margins);
        rect->setMinimumSize(0, 0);
        rect->setMinimumMargins(QMargins());
        if (i % 2 == 0)
            rect->setBackground(cssColor(theme.rowBand));
        grid->addElement(i, 0, rect);
        // Rows share height in proportion to multiplier × unit height. The floor of 1e-6 keeps a
        // zero multiplier from giving a zero stretch.
        grid->setRowStretchFactor(i, std::max(1e-6, rows[i].multiplier * unit));
        // Adds up the row heights and the gaps between rows, for the leftover filler below.
        used += rows[i].multiplier * unit + (i ? viewer::ROW_GAP : 0);
        for (auto* axis : rect->axes()) {
            axis->setTickLabelFont(tickFont);
            axis->setTickLabelColor(cssColor(theme.axisText));
            axis->setBasePen(Qt::NoPen);
            axis->setTickPen(QPen(cssColor(theme.axisText)));
            axis->setSubTickPen(Qt::NoPen);
            axis->grid()->setPen(in.gridLines ? QPen(cssColor(theme.grid), 1) : Qt::NoPen);
            axis->grid()->setZeroLinePen(QPen(cssColor(theme.zeroLine), 1));
        }
        auto* x = rect->axis(QCPAxis::atBottom);
        x->setTicker(QSharedPointer<QCPAxisTicker>(new MsTicker));
        const bool lastRow = i + 1 == static_cast<int>(rows.size());
        // Only the last row shows time labels, and only without the digital panel, which draws its
        // own time scale.
        x->setTickLabels(!digitalShown() && lastRow);
        if (!digitalShown() && lastRow) {
            x->setLabel(QStringLiteral("Time (ms)"));
            x->setLabelFont(tickFont);
            x->setLabelColor(cssColor(theme.axisText));
        }
        auto yTicker = QSharedPointer<UnitTicker>::create();
        // Rows shorter than 60 px per unit get 2 y ticks, others 4.
        yTicker->setTickCount(rows[i].multiplier * unit < 60 ? 2 : 4);
        rect->axis(QCPAxis::atLeft)->setTicker(yTicker);
        yTickers.push_back(yTicker);
        axisRects.push_back(rect);
        for (const auto& channel : rows[i].channels) {
            auto* graph = plot->addGraph(x, rect->axis(QCPAxis::atLeft));
            graph->setPen(QPen(cssColor(channel.color), in.lineWidth));
            graph->setAdaptiveSampling(false);
            graphs[channel.key] = graph;
        }
    }
    // For example, with 600 px of plot area, 500 used and a gap of 34, a filler row takes the
    // remaining 66 px, so the rows keep their heights instead of stretching.
    const double leftover = layout.plotAreaHeight - used - viewer::ROW_GAP;
    if (!rows.empty() && leftover > 1) {
        auto* filler = new QCPLayoutElement(plot);
        filler->setMinimumSize(0, 0);
        grid->addElement(static_cast<int>(rows.size()), 0, filler);
        grid->setRowStretchFactor(static_cast<int>(rows.size()), leftover);
    }
    refreshTraces();
    lanes->update();
}

// Recomputes the span, the Y scales and the axes, then marks every row stale. cullRows decimates
// and hands over only the rows in view.
void WaveformChartPrivate::refreshTraces() {
    ++traceBuilds;
    drawnCounts.clear();
    staleRows.clear();
    const auto* rec = recording();
    if (!rec)
        return;
    const auto before = span;
    span =
        viewer::displayedSpan(in.state.xRange, fullFirst(), fullLast(), in.state.timeReferenceMs);
    // An empty or inverted span is widened to 1 ms, so the divisions by its width stay defined.
    if (!(span.second > span.first))
        span.second = span.first + 1;
    if (span != before)
        overlay->forgetHover();
    if (!ready() || rows.empty()) {
        plot->replot();
        overlay->update();
        lanes->update();
        return;
    }
    // Computed signals get their pyramids on first use (one pass each).
    for (const auto& signal : in.state.computedSignals) {
        // A computed signal's copy and pyramid are rebuilt when its data changed, or when the copy
        // is still empty.
        auto& entry = computedPyramids[signal.id];
        if (entry.data != signal.data || entry.data.empty()) {
            entry.data = signal.data;
            entry.pyramid = viewer::MinMaxPyramid(entry.data);
            // The copy may reuse its storage: decimations keyed by its address
            // are no longer valid.
            traceCache.clear();
        }
    }

    const std::span<const double> times = rec->samples.timestamps;
    // The window is taken in sample time: displayed ends plus the reference.
    const double ref = in.state.timeReferenceMs.value_or(0);
    const auto [winA, winB] = std::pair{span.first + ref, span.second + ref};
    const auto [marginA, marginB] = viewer::windowWithMargin(winA, winB);
    // The Y scale uses only the visible samples. Drawing uses the window widened by a margin, so
    // traces run past the view's edges.
    const auto [vis0, vis1] = viewer::indexRange(times, winA, winB);
    const auto [first, last] = viewer::indexRange(times, marginA, marginB);

    std::map<int, viewer::Extent> windowExtents, wholeExtents;
    for (const auto& row : rows) {
        for (const auto& c : row.channels) {
            const auto values = valuesOf(c.key);
            const auto* pyramid = pyramidOf(c.key);
            const double k = factorOf(c.key);
            const viewer::Extent whole = pyramid ? pyramid->total() : viewer::Extent{};
            // Whole-recording extents feed the proportional ranges, and window extents feed the
            // per-window scaling. Both are multiplied by the channel's factor.
            wholeExtents[c.key] = viewer::scaledExtent(whole, k);
            windowExtents[c.key] = viewer::scaledExtent(
                pyramid ? pyramid->extent(values, vis0, vis1) : viewer::Extent{}, k);
        }
    }
    const auto proportional = viewer::proportionalRanges(rows, wholeExtents);
    const bool grouped = in.state.groupBy != "none";
    const int rowCount = static_cast<int>(rows.size());
    scales.resize(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        scales[i] =
            viewer::computeRowScale(rows[i], grouped, in.choices.yScaleMode,
                                    in.state.channelYOverrides, windowExtents, proportional);
        const auto range = scales[i].range;
        axisRects[i]->axis(QCPAxis::atBottom)->setRange(span.first, span.second);
        axisRects[i]->axis(QCPAxis::atLeft)->setRange(range.min, range.max);
        // Every row is marked stale. cullRows fills the ones in view now and the rest when they
        // scroll in.
        staleRows.insert(i);
    }
    axisUnits.assign(rowCount, {});
    int extra = 0;
    for (int i = 0; i < rowCount; ++i) {
        for (const auto& axis : scales[i].axes)
            axisUnits[i].push_back(viewer::axisUnitFor(
                std::max(std::abs(axis.range.min), std::abs(axis.range.max)), axis.unit));
        // A row with no axes still gets one empty unit, so front() below is valid.
        if (axisUnits[i].empty())
            axisUnits[i].push_back({});
        yTickers[i]->unit = axisUnits[i].front();
        extra = std::max(extra, static_cast<int>(scales[i].axes.size()) - 1);
    }
    // Margins are reset only when the largest number of further axes changes.
    if (extra != extraAxes) {
        // Further axes widen the right margin of every row alike, so the
        // time axis stays shared.
        extraAxes = extra;
        const QMargins margins(static_cast<int>(leftMargin()), 0, static_cast<int>(rightMargin()),
                               0);
        for (auto* rect : axisRects)
            rect->setMargins(margins);
    }
    for (int i = 0; i < rowCount; ++i)
        syncRowAxes(i);
    window = {first, last};
    cullRows();
    plot->replot(QCustomPlot::rpQueuedReplot);
    overlay->update();
    lanes->update();
}

// The right-hand axes of row i: one per axis of the row after the first,
// stacked outwards, each in its own unit (and its member's colour when it is
// a per-trace axis); spare axes hidden.
void WaveformChartPrivate::syncRowAxes(int i) {
    auto* rect = axisRects[i];
    const auto& axes = scales[i].axes;
    const int wanted = std::max(0, static_cast<int>(axes.size()) - 1);
    const auto& theme = viewer::chartTheme(in.dark);
    QFont tickFont = q->font();
    tickFont.setPixelSize(std::max(6, in.fontSize - 2));
    // The rect always keeps at least one right axis. Axes beyond the count wanted are hidden and
    // not removed.
    while (rect->axisCount(QCPAxis::atRight) < std::max(1, wanted))
        rect->addAxis(QCPAxis::atRight);
    while (rect->axisCount(QCPAxis::atRight) > std::max(1, wanted))
        rect->removeAxis(rect->axis(QCPAxis::atRight, rect->axisCount(QCPAxis::atRight) - 1));
    for (int j = 0; j < rect->axisCount(QCPAxis::atRight); ++j) {
        auto* axis = rect->axis(QCPAxis::atRight, j);
        if (j >= wanted) {
            axis->setVisible(false);
            continue;
        }
        const auto& source = axes[j + 1];
        const QColor color = axisColor(i, j + 1).value_or(cssColor(theme.axisText));
        axis->setVisible(true);
        // The j-th further axis sits j × 44 px outward, matching where the overlay writes its
        // caption.
        axis->setOffset(j * RIGHT_AXIS_WIDTH);
        axis->setTickLabelFont(tickFont);
        axis->setTickLabelColor(color);
        axis->setBasePen(QPen(color));
        axis->setTickPen(QPen(color));
        axis->setSubTickPen(Qt::NoPen);
        axis->grid()->setVisible(false);
        auto ticker = QSharedPointer<UnitTicker>::create();
        ticker->unit = axisUnits[i][j + 1];
        // Further axes use the same tick count as the row's left axis.
        ticker->setTickCount(yTickers[i]->tickCount());
        axis->setTicker(ticker);
        axis->setRange(source.range.min, source.range.max);
    }
}

// Hands row i's traces to the plot: decimated (or the kept decimation),
// scaled and transformed into the row's range (never clamped).
void WaveformChartPrivate::fillRow(int i) {
    const std::span<const double> times = recording()->samples.timestamps;
    const double ref = in.state.timeReferenceMs.value_or(0);
    const auto [first, last] = window;
    const int rowCount = static_cast<int>(rows.size());
    QVector<QCPGraphData> points;
    for (const auto& c : rows[i].channels) {
        const auto values = valuesOf(c.key);
        const size_t n = last > first ? last - first : 0;
        // The target depends on the window's sample count and the number of rows.
        const size_t target = viewer::decimatedPointCount(n, rowCount, false);
        auto& cache = traceCache[c.key];
        // A cached decimation is reused when the data pointer, window and target all match, for
        // example after a change of Y scale or factor only.
        if (cache.data != values.data() || cache.first != first || cache.last != last ||
            cache.target != target) {
            // The full view prepared in advance applies only to recording channels, over the whole
            // recording, at the same target.
            const bool preparedFullView = c.key < static_cast<int>(prepared->fullView.size()) &&
                                          first == 0 && last == times.size() &&
                                          target == prepared->fullViewTarget;
            if (preparedFullView) {
                cache.xs = prepared->fullView[c.key].first;
                cache.ys = prepared->fullView[c.key].second;
            } else {
                viewer::decimateWindow(times, values, pyramidOf(c.key), first, last, target,
                                       cache.xs, cache.ys);
            }
            cache.data = values.data();
            cache.first = first;
            cache.last = last;
            cache.target = target;
        }
        const auto& xs = cache.xs;
        const auto& ys = cache.ys;
        const double k = factorOf(c.key);
        const auto transform = scales[i].transformFor(c.key);
        points.resize(static_cast<int>(xs.size()));
        for (size_t p = 0; p < xs.size(); ++p) {
            double v = ys[p];
            // Never clamped: values beyond the row are cut at its edge by the
            // plot, so a clipped trace never shows flat tops it does not have.
            if (std::isfinite(v))
                v = transform.apply(v * k);
            // x is shifted into displayed time.
            points[static_cast<int>(p)] = QCPGraphData(xs[p] - ref, v);
        }
        auto* graph = graphs[c.key];
        // The points are already in time order, so the data container does not sort them.
        graph->data()->set(points, true);
        // A trace with more points than pixels is an envelope: it is drawn
        // with a 1 px aliased pen, which the raster engine strokes on its
        // fast path; sparser traces keep the configured width, smoothed.
        const bool dense = static_cast<double>(xs.size()) > plotWidth();
        QPen pen = graph->pen();
        pen.setWidthF(dense ? std::min(1.0, in.lineWidth) : in.lineWidth);
        graph->setPen(pen);
        graph->setAntialiased(!dense);
        // Few samples in view: each is marked, so the line between them does
        // not pass for recorded data.
        const bool marked = viewer::marksSamples(n, plotWidth() * 1.1);
        graph->setScatterStyle(marked ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                      : QCPScatterStyle(QCPScatterStyle::ssNone));
        drawnCounts[c.key] = static_cast<int>(xs.size());
    }
}

// The layout margins make the plot's rows line up with the scrolled canvas. For example, a 400 px
// view over 1000 px of rows, with bottomMargin 20 and scroll 200, gives a bottom margin of 400 −
// 1000 + 20 + 200 = −380.
void WaveformChartPrivate::placePlot() {
    // The rows' layout spans the whole canvas; the plot shows the slice of it
    // under the viewport, so its layout margins may be negative.
    plot->setGeometry(analogScroll->viewport()->rect());
    const int scroll = analogScroll->verticalScrollBar()->value();
    const int viewH = plot->height();
    const int chartH = canvas->height();
    plot->plotLayout()->setMargins(
        QMargins(0, static_cast<int>(viewer::CHART_TOP_MARGIN) - scroll, 0,
                 viewH - chartH + static_cast<int>(layout.bottomMargin) + scroll));
}

void WaveformChartPrivate::cullRows() {
    // Only rows inside the scrolled viewport draw their traces; scrolling
    // shows the others again.
    const int top = analogScroll->verticalScrollBar()->value();
    const int bottom = top + analogScroll->viewport()->height();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const QRectF r = rowRect(i);
        // A row counts as visible when it overlaps the viewport's scrolled range.
        const bool visible = r.bottom() >= top && r.top() <= bottom;
        // Rows out of view are decimated when they scroll into it.
        if (visible && staleRows.erase(i) && ready() && i < static_cast<int>(scales.size()))
            fillRow(i);
        for (const auto& c : rows[i].channels)
            if (auto it = graphs.find(c.key); it != graphs.end())
                it->second->setVisible(visible);
    }
}

void WaveformChartPrivate::sweepAt(double sampleMs) {
    lanes->startSweep(sampleMs);
}

void WaveformChartPrivate::emitZoom(double a, double b) {
    // decideZoom decides from the two ends and the current range whether the range changes and to
    // what.
    const auto decision = viewer::decideZoom(a, b, in.state.xRange);
    if (decision.changed)
        emit q->xRangeChanged(decision.xRange);
}

void WaveformChartPrivate::setReference(std::optional<double> ref) {
    // The page shifts a held xRange with the reference (shiftRangeForReference),
    // wherever the reference change comes from.
    emit q->timeReferenceChanged(ref);
}

void WaveformChartPrivate::placeClick(double sampleMs, int rowIndex, double yInCanvas) {
    // With an annotation tool active, a click goes to the tool with its time, row, the row's first
    // member, its height fraction and the value under it, and no cursor moves.
    if (in.annotationToolsActive && in.activeAnnotationTool) {
        ChartClick click;
        click.timeMs = sampleMs;
        click.rowIndex = rowIndex;
        click.channelIndex = rowIndex >= 0 && !rows[rowIndex].channels.empty()
                                 ? rows[rowIndex].channels.front().key
                                 : -1;
        click.yFrac = layout.chartHeight > 0 ? yInCanvas / layout.chartHeight : 0;
        if (rowIndex >= 0 && rowIndex < static_cast<int>(scales.size())) {
            const QRectF r = rowRect(rowIndex);
            const auto& range = scales[rowIndex].range;
            // The inverse of the row's value-to-y mapping. It stays unset for a click outside any
            // row.
            click.value = range.max - (yInCanvas - r.top()) / r.height() * range.span();
        }
        emit q->annotationClick(click);
        return;
    }
    // A snap onto a transition also starts the lanes' sweep there.
    const double snapped = snap(sampleMs);
    if (snapped != sampleMs)
        sweepAt(snapped);
    if (in.state.dualCursorMode) {
        if (nextIsA)
            emit q->cursorAChanged(snapped);
        else
            emit q->cursorBChanged(snapped);
        // Dual-cursor clicks alternate, A first, then B, then A again.
        nextIsA = !nextIsA;
    } else {
        emit q->cursorTimeChanged(snapped);
    }
}

// Builds a channel's times and scaled samples for the annotation tools, keeping the last one
// built. The result is null without a recording or when the key is drawn in no row.
std::shared_ptr<const AnnotationChannelData> WaveformChartPrivate::annotationChannel(
    int key) const {
    if (!recording())
        return nullptr;
    const viewer::RowChannel* found = nullptr;
    for (const auto& row : rows)
        for (const auto& c : row.channels)
            if (c.key == key)
                found = &c;
    if (!found)
        return nullptr;
    const auto values = valuesOf(key);
    const double k = factorOf(key);
    // The cached channel is reused when its identity and data still match. With a factor other
    // than 1, only the size and the first and last scaled values are compared, and not the whole
    // copy.
    if (const auto& cached = annotationChannelCache;
        cached && cached->key == key && cached->name == found->name &&
        cached->unit == found->unit && cached->color == found->color &&
        cached->times.data() == recording()->samples.timestamps.data() &&
        (k == 1 ? cached->samples.data() == values.data()
                : cached->scaled.size() == values.size() && !values.empty() &&
                      cached->scaled.front() == values.front() * k &&
                      cached->scaled.back() == values.back() * k))
        return cached;
    auto data = std::make_shared<AnnotationChannelData>();
    data->key = key;
    data->name = found->name;
    data->unit = found->unit;
    data->color = found->color;
    data->times = recording()->samples.timestamps;
    if (k == 1) {
        data->samples = values;
    } else {
        // With a factor other than 1, a scaled copy is made and samples refers to it. With factor
        // 1, samples takes the channel's values.
        data->scaled.resize(values.size());
        std::transform(values.begin(), values.end(), data->scaled.begin(),
                       [k](double v) { return v * k; });
        data->samples = data->scaled;
    }
    annotationChannelCache = data;
    return data;
}

// Only markers with source "computed" need a confirmation, and only once per id. The set is
// cleared when the recording changes.
bool WaveformChartPrivate::mayMove(const viewer::Annotation& a) {
    if (a.source != std::optional<std::string>("computed") || confirmedMoves.count(a.id))
        return true;
    if (!(confirmMove ? confirmMove() : false))
        return false;
    confirmedMoves.insert(a.id);
    return true;
}

void WaveformChartPrivate::nudgeAnnotation(const std::string& id, int samples) {
    const auto& list = in.state.annotations;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const viewer::Annotation& a) { return a.id == id; });
    if (it == list.end() || !recording() || !mayMove(*it))
        return;
    const viewer::Annotation& a = *it;
    std::shared_ptr<const AnnotationChannelData> channel;
    if (auto c = a.fields.find("channelIndex"); c != a.fields.end() && c->is_number())
        channel = annotationChannel(c->get<int>());
    // A mark that names no drawn channel steps through the recording's timestamps themselves.
    if (!channel) {
        // Marks on no channel (or one not drawn) step by the recording's interval.
        auto whole = std::make_shared<AnnotationChannelData>();
        whole->times = recording()->samples.timestamps;
        whole->samples = whole->times;
        channel = whole;
    }
    const viewer::Annotation moved = viewer::nudgeAnnotation(
        a, samples, channel->clicked(), recording()->metadata.nominalFrequency);
    // A nudge that changes nothing, for example one already at an end, emits nothing.
    if (moved == a)
        return;
    // A marker that carries a source also reports the end of its move, just as a drag does on
    // release.
    const bool analysis = a.source.has_value();
    emit q->annotationUpdated(moved);
    if (analysis)
        emit q->analysisMarkerDragEnded(id);
}

// The key of the first channel of the row with a drawn value inside the
// box [fromMs, toMs] × [low, high] (values in the row's scale, not-finite
// samples skipped); the row's first channel when none is.
int WaveformChartPrivate::channelForVerticalDrag(int rowIndex, double fromMs, double toMs,
                                                 double low, double high) const {
    const auto& channels = rows[rowIndex].channels;
    // A single-member row needs no search.
    if (channels.size() == 1)
        return channels.front().key;
    const std::span<const double> times = recording()->samples.timestamps;
    auto [first, last] = viewer::indexRange(times, fromMs, toMs);
    // A box narrower than one sample uses the sample nearest its middle.
    if (first >= last && !times.empty()) {
        // Narrower than a sample: the sample nearest to the box.
        first = viewer::nearestSampleIndex(times, (fromMs + toMs) / 2);
        last = first + 1;
    }
    for (const auto& c : channels) {
        const auto values = valuesOf(c.key);
        const double k = factorOf(c.key);
        const auto transform = scales[rowIndex].transformFor(c.key);
        for (size_t i = first; i < last && i < values.size(); ++i) {
            // Values are compared in the row's scale: scaled by the factor, then transformed, as
            // they were drawn.
            const double v = transform.apply(values[i] * k);
            if (std::isfinite(v) && v >= low && v <= high)
                return c.key;
        }
    }
    return channels.front().key;
}

// The hover box's text: the displayed time and mode, then one line per row member in row order. It
// is empty outside the plot, outside a row, or before ready.
QString WaveformChartPrivate::hoverText(QPointF pos) const {
    const int row = rowAt(pos.y());
    if (!ready() || row < 0 || pos.x() < plotLeft() || pos.x() > plotLeft() + plotWidth())
        return {};
    const double displayed = displayedAt(pos.x());
    const double t = toSample(displayed);
    const auto* rec = recording();
    const std::span<const double> times = rec->samples.timestamps;
    const bool rmsMode = in.choices.hoverValueMode == "rms";
    QStringList lines{
        fixed(displayed, 3) + QStringLiteral(" ms \u00b7 ") +
        (rmsMode ? QStringLiteral("RMS (one cycle)") : QStringLiteral("Instantaneous"))};
    // Without a nominal frequency, one cycle is taken at 50 Hz.
    const double f = rec->metadata.nominalFrequency > 0 ? rec->metadata.nominalFrequency : 50;
    const size_t i = viewer::nearestSampleIndex(times, t);
    const analysis::SampleLocator locator(times, prepared->monotonicTimestamps);
    for (const auto& c : rows[row].channels) {
        const auto values = valuesOf(c.key);
        const double k = factorOf(c.key);
        double v = std::numeric_limits<double>::quiet_NaN();
        const size_t n = std::min(values.size(), times.size());
        if (rmsMode) {
            // The RMS at the time's nearest sample, found once by binary search
            // rather than by a scan of each channel up to the pointer.
            v = n == 0 ? 0.0
                       : analysis::calculateRMSAtSample(values, times,
                                                        locator.nearestAmongFirst(n, t), f) *
                             std::abs(k);
        } else if (i < values.size())
            v = values[i] * k;
        lines << QString::fromStdString(c.name) + QStringLiteral(": ") +
                     QString::fromStdString(viewer::formatValueWithUnit(v, c.unit));
    }
    return lines.join('\n');
}

// ---------------------------------------------------------------------------

WaveformChart::WaveformChart(QWidget* parent)
    : QWidget(parent), d(std::make_unique<WaveformChartPrivate>(this)) {
    d->setUpWidgets();
    // The default confirmation is a modal question box. Only the Confirm button counts as yes.
    d->confirmMove = [this] {
        QMessageBox box(
            QMessageBox::Question, QStringLiteral("Move marker?"),
            QStringLiteral(
                "This marker was placed by the analysis engine. Are you sure you want to move it?"),
            QMessageBox::NoButton, this);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* confirm = box.addButton(QStringLiteral("Confirm"), QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == confirm;
    };
    setMinimumHeight(120);
}

// The plot widget is deleted after this destructor's body, and a resize during that could still
// call the lambda holding this pointer. Clearing the lambda makes such a resize replot directly.
WaveformChart::~WaveformChart() {
    // The plot, a child widget, outlives the private part it asks.
    if (auto* chartPlot = dynamic_cast<ChartPlot*>(d->plot))
        chartPlot->queueResizeReplots = nullptr;
}

void WaveformChart::setMoveConfirmation(std::function<bool()> confirm) {
    d->confirmMove = std::move(confirm);
}

void WaveformChart::setInputs(Inputs inputs) {
    // The old inputs are kept to compare each group of fields with the new ones.
    const Inputs old = std::move(d->in);
    const bool first = !d->hasInputs;
    d->in = std::move(inputs);
    d->hasInputs = true;
    const auto& s = d->in.state;
    const auto& o = old.state;

    if (first || d->in.dark != old.dark)
        d->updateMountCover();
    // A change of the reset counter asks the page to clear a held range, but only when a range is
    // held.
    if (!first && d->in.zoomResetCounter != old.zoomResetCounter && s.xRange)
        emit xRangeChanged(std::nullopt);
    if (first || s.dualCursorMode != o.dualCursorMode)
        d->nextIsA = true;

    // A new recording restarts the preparation and rebuilds, and nothing else needs comparing.
    // After a synchronous preparation, ready is emitted here.
    if (first || d->in.recording != old.recording) {
        d->confirmedMoves.clear();
        d->startPreparation();
        d->rebuild();
        if (d->ready())
            emit ready();
        return;
    }
    // Compares the computed signals field by field, data included, in order.
    auto sameSignals = [&] {
        if (s.computedSignals.size() != o.computedSignals.size())
            return false;
        for (size_t j = 0; j < s.computedSignals.size(); ++j) {
            const auto &a = s.computedSignals[j], &b = o.computedSignals[j];
            if (a.id != b.id || a.visible != b.visible || a.color != b.color || a.name != b.name ||
                a.unit != b.unit || a.data != b.data)
                return false;
        }
        return true;
    };
    // These changes alter the rows, their layout or their look, and so need a full rebuild.
    const bool structural =
        s.visibleAnalog != o.visibleAnalog || s.visibleDigital != o.visibleDigital ||
        s.channelHeights != o.channelHeights || s.groupBy != o.groupBy ||
        s.customGroups != o.customGroups || s.channelRenames != o.channelRenames ||
        s.channelColorOverrides != o.channelColorOverrides || s.colorScheme != o.colorScheme ||
        s.splitRatio != o.splitRatio || !sameSignals() ||
        d->in.choices.showDigitalPanel != old.choices.showDigitalPanel || d->in.dark != old.dark ||
        d->in.lineWidth != old.lineWidth || d->in.gridLines != old.gridLines ||
        d->in.fontSize != old.fontSize;
    // These change only the time window or the Y scaling, which refreshTraces handles on the
    // existing rows.
    const bool traces = s.xRange != o.xRange || s.timeReferenceMs != o.timeReferenceMs ||
                        s.channelYOverrides != o.channelYOverrides ||
                        d->in.channelScaleFactors != old.channelScaleFactors ||
                        d->in.choices.yScaleMode != old.choices.yScaleMode;
    if (structural) {
        d->rebuild();
    } else if (traces) {
        d->refreshTraces();
    } else {
        // Anything else, such as cursors or annotations, needs only a repaint.
        d->overlay->update();
        d->lanes->update();
    }
}

const WaveformChart::Inputs& WaveformChart::inputs() const {
    return d->in;
}
const std::vector<viewer::ChartRow>& WaveformChart::rows() const {
    return d->rows;
}

// 0 for channels not drawn, including rows that have not yet scrolled into view.
int WaveformChart::drawnPointCount(int key) const {
    const auto it = d->drawnCounts.find(key);
    return it != d->drawnCounts.end() ? it->second : 0;
}

std::pair<double, double> WaveformChart::visibleSpan() const {
    return d->span;
}
const std::vector<double>& WaveformChart::transitions() const {
    return d->transitions;
}
bool WaveformChart::isReady() const {
    return d->ready();
}

void WaveformChart::clickAtTime(double sampleTimeMs, int rowIndex) {
    const QRectF r = d->rowRect(rowIndex);
    // Clicks in the row's vertical middle, or at y 0 for a row that does not exist.
    d->placeClick(sampleTimeMs, rowIndex, r.isNull() ? 0 : r.center().y());
}

std::pair<double, double> WaveformChart::rowRange(int rowIndex) const {
    // Out of range, or before the first refresh, the range is {0, 1}.
    if (rowIndex < 0 || rowIndex >= static_cast<int>(d->scales.size()))
        return {0, 1};
    return {d->scales[rowIndex].range.min, d->scales[rowIndex].range.max};
}

QStringList WaveformChart::digitalBadgeTexts(int digitalChannel) const {
    QStringList texts;
    for (const auto& badge : d->digitalBadges(digitalChannel))
        texts << (badge.cursor == ' '
                      ? badge.text
                      : QString(QChar(badge.cursor)) + QStringLiteral(": ") + badge.text);
    return texts;
}

QStringList WaveformChart::axisCaptions(int rowIndex) const {
    return d->axisCaptions(rowIndex);
}

bool WaveformChart::isClipped(int key) const {
    for (const auto& scale : d->scales)
        if (scale.clipped.contains(key))
            return true;
    return false;
}

QString WaveformChart::axisUnitText(int rowIndex) const {
    return d->axisUnitText(rowIndex);
}

double WaveformChart::pixelForDisplayedTime(double displayedMs) const {
    return d->xFor(displayedMs);
}

bool WaveformChart::isHoverShown() const {
    return d->overlay->hover.has_value();
}

QString WaveformChart::hoverTextAt(QPoint position) const {
    return d->hoverText(position);
}

QString WaveformChart::toolTipAt(QPoint position) const {
    return d->overlay->removeTooltipAt(position);
}

std::shared_ptr<const AnnotationChannelData> WaveformChart::annotationChannel(int key) const {
    return d->annotationChannel(key);
}

int WaveformChart::traceBuildCount() const {
    return d->traceBuilds;
}

std::vector<AnnotationCardWidget*> WaveformChart::annotationCards() const {
    return d->overlay->annotations->cards();
}

QWidget* WaveformChart::annotationSurface() const {
    return d->overlay;
}

QPointF WaveformChart::annotationMarkPosition(const std::string& id) const {
    // Repaints at once, so the marks' rectangles reflect the current state. An id that is not
    // found, or has no mark, gives (−1, −1).
    d->overlay->repaint();
    const auto& list = d->in.state.annotations;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            if (const auto r = d->overlay->annotations->markRect(i))
                return r->center();
    return {-1, -1};
}

bool WaveformChart::isShownAfterMount() const {
    return d->mounted;
}

void WaveformChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize closes any open cursor menu, since its cursor may have moved.
    if (d->cursorMenu)
        d->cursorMenu->close();
    if (d->mountCover)
        d->mountCover->setGeometry(rect());
    // Relayout right away for the size, then rebuild once resizing settles.
    d->relayoutCanvas();
    d->resizeDebounce.start();
}

void WaveformChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The cover is removed MOUNT_DELAY_MS after the first show only. Later shows just rebuild.
    if (!d->mountScheduled) {
        d->mountScheduled = true;
        QTimer::singleShot(MOUNT_DELAY_MS, this, [this] {
            d->mounted = true;
            delete d->mountCover;
            d->mountCover = nullptr;
        });
    }
    d->rebuild();
}

void WaveformChart::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

}  // namespace velmor::ui::charts
