/*
 * Draws a small track with a bar for the visible part of a time range, plus a text label, and lets
 * the user drag the bar or its edges to request a new window. setRanges and setInteractive both
 * call refresh, which recomputes m_state with viewer::navigatorState, updates the tooltip and
 * repaints. Painting and hit tests read only m_state. A press records its position and window, and
 * each move computes the new window from the total offset since that press, not from the last
 * move. The result is emitted as xRangeChanged, while m_xRange itself changes only through
 * setRanges.
 */
#include "ui/charts/time_range_navigator.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace velmor::ui::charts {

namespace {
constexpr int TRACK_HEIGHT = 14;
constexpr int EDGE_ZONE = 10;
constexpr int LABEL_GAP = 6;
// The bar is drawn at least this wide so that it stays visible and grab-able.
constexpr double MIN_BAR_PX = 6;
}  // namespace

TimeRangeNavigator::TimeRangeNavigator(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void TimeRangeNavigator::setRanges(std::optional<std::pair<double, double>> xRange,
                                   std::pair<double, double> fullRange) {
    m_xRange = xRange;
    m_full = fullRange;
    refresh();
}

void TimeRangeNavigator::setInteractive(bool interactive) {
    m_interactive = interactive;
    refresh();
}

QString TimeRangeNavigator::labelText() const {
    return QString::fromStdString(viewer::navigatorLabel(m_state));
}

QSize TimeRangeNavigator::sizeHint() const {
    // Room for the label is measured on a worst-case sample text; the track is 112 px wide at
    // most.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("000.000 ms \u26a0"));
    return {112 + LABEL_GAP + labelWidth, std::max(TRACK_HEIGHT + 4, fontMetrics().height())};
}

QRect TimeRangeNavigator::trackRect() const {
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("000.000 ms \u26a0"));
    // The track is kept between 80 and 112 px, and whatever is left after the gap goes to the
    // label.
    const int w = std::clamp(width() - LABEL_GAP - labelWidth, 80, 112);
    // Centred vertically: a widget 24 px high puts the track's top at 5.
    return QRect(0, (height() - TRACK_HEIGHT) / 2, w, TRACK_HEIGHT);
}

QRectF TimeRangeNavigator::barRect() const {
    const QRect track = trackRect();
    // barLeft and barWidth are fractions of the track. Example: 0.25 and 0.5 on a 100 px track
    // give a bar from 25 to 75 px.
    const double width = m_state.barWidth * track.width();
    const double left = track.left() + m_state.barLeft * track.width();
    if (width >= MIN_BAR_PX)
        return QRectF(left, track.top(), width, track.height());
    // Widened about its centre, kept inside the track.
    const double centre = left + width / 2;
    const double shown =
        std::clamp(centre - MIN_BAR_PX / 2, double(track.left()), track.right() + 1 - MIN_BAR_PX);
    return QRectF(shown, track.top(), MIN_BAR_PX, track.height());
}

void TimeRangeNavigator::refresh() {
    m_state = viewer::navigatorState(m_xRange, m_full);
    setToolTip(QString::fromStdString(viewer::navigatorTooltip(m_state, m_interactive)));
    update();
}

void TimeRangeNavigator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRect track = trackRect();
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Mid).lighter(150));
    p.drawRoundedRect(track, 3, 3);
    p.setBrush(m_state.degenerate ? QColor("#f59e0b") : QColor("#3b82f6"));
    p.drawRoundedRect(barRect(), 3, 3);
    p.setPen(m_state.degenerate ? QColor("#b45309") : palette().color(QPalette::WindowText));
    p.drawText(QRect(track.right() + LABEL_GAP, 0, width() - track.right() - LABEL_GAP, height()),
               Qt::AlignVCenter | Qt::AlignLeft, labelText());
}

void TimeRangeNavigator::mousePressEvent(QMouseEvent* event) {
    // With no total span, or while not interactive, m_drag stays None, so later moves only set the
    // cursor.
    if (!m_interactive || event->button() != Qt::LeftButton || m_state.total <= 0)
        return;
    const QRectF bar = barRect();
    const double x = event->position().x();
    m_pressX = x;
    m_pressWindow = {m_state.start, m_state.end};
    switch (viewer::navigatorGripAt(x, bar.left(), bar.width(), EDGE_ZONE)) {
        case viewer::NavigatorGrip::LeftEdge:
            m_drag = Drag::Left;
            break;
        case viewer::NavigatorGrip::RightEdge:
            m_drag = Drag::Right;
            break;
        case viewer::NavigatorGrip::Body:
            m_drag = Drag::Bar;
            break;
        case viewer::NavigatorGrip::None:
            m_drag = Drag::None;
            break;
    }
}

void TimeRangeNavigator::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->position().x();
    // When not dragging, the cursor shows what a press at this point would grab.
    if (m_drag == Drag::None) {
        const QRectF bar = barRect();
        const auto grip = viewer::navigatorGripAt(x, bar.left(), bar.width(), EDGE_ZONE);
        const bool edge =
            grip == viewer::NavigatorGrip::LeftEdge || grip == viewer::NavigatorGrip::RightEdge;
        setCursor(!m_interactive                        ? Qt::ArrowCursor
                  : edge                                ? Qt::SizeHorCursor
                  : grip == viewer::NavigatorGrip::Body ? Qt::OpenHandCursor
                                                        : Qt::ArrowCursor);
        return;
    }
    const QRect track = trackRect();
    // Example: a total of 200 ms on a 100 px track is 2 ms per px, so a 15 px drag moves the
    // window by 30 ms. max(1, …) avoids dividing by a zero width.
    const double msPerPx = m_state.total / std::max(1, track.width());
    const double deltaMs = (x - m_pressX) * msPerPx;
    std::optional<std::pair<double, double>> next;
    if (m_drag == Drag::Bar) {
        next = viewer::navigatorPan(m_pressWindow, deltaMs, m_full);
    } else {
        const bool left = m_drag == Drag::Left;
        const double edge = (left ? m_pressWindow.first : m_pressWindow.second) + deltaMs;
        // The bar never gets narrower than its two edge zones, so it stays
        // resizable and the window never collapses by accident.
        next = viewer::navigatorResize(m_pressWindow, left, edge, m_full, 2 * EDGE_ZONE * msPerPx);
    }
    // Compared with the window last passed to setRanges, so a move that changes nothing emits
    // nothing.
    if (next != m_xRange)
        emit xRangeChanged(next);
}

void TimeRangeNavigator::mouseReleaseEvent(QMouseEvent*) {
    // Nothing is emitted here; the last move has already sent its window.
    m_drag = Drag::None;
}

void TimeRangeNavigator::mouseDoubleClickEvent(QMouseEvent* event) {
    // A left double click while interactive emits nullopt, the same "no x range" value that
    // setRanges accepts.
    if (m_interactive && event->button() == Qt::LeftButton)
        emit xRangeChanged(std::nullopt);
}

}  // namespace velmor::ui::charts
