/*
 * Paints a horizontal timeline in which each segment's bar, the fault band and the inception and
 * clearance lines are placed as fractions of the bar width, with one checkable round marker button
 * per segment beneath the bar. setStrip replaces the layout and rebuilds every marker, and
 * placeMarkers positions them from each segment's midFraction; it runs again on every resize. A
 * marker's hover callback sets m_hovered, which decides whose span text is painted under the
 * markers. Marker clicks and bar clicks only emit segmentChosen. The selection shown changes only
 * when the owner calls setStrip again with a new selected index.
 */
#include "ui/protection/fault_timeline_strip.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>

namespace velmor::ui {

namespace {

// Pixel layout. minimumSizeHint stacks the bar, a 4 px gap, the marker box, the label row and 4 px
// more: 8 + 20 + 4 + 18 + 16 + 4 = 70 px tall.
constexpr int MARGIN = 10;
constexpr int BAR_TOP = 8;
constexpr int BAR_HEIGHT = 20;
constexpr int MARKER_BOX = 18;
// Radius before enlargement. At 1.2× it becomes 6 px, and with the 2 px pen the ring still fits
// inside the 18 px marker box.
constexpr double MARKER_RADIUS = 5;
constexpr int LABEL_HEIGHT = 16;

QColor qc(const std::string& hex) {
    return QColor(QString::fromStdString(hex));
}

// One segment's round marker: a flat button that paints its circle,
// filled when selected and enlarged 1.2× when selected or hovered.
class SegmentMarker : public QAbstractButton {
public:
    // The hover callback is called with true on enter and false on leave, so the strip can label
    // this segment while the mouse is over it.
    SegmentMarker(QColor color, std::function<void(bool)> hover, QWidget* parent)
        : QAbstractButton(parent), m_color(color), m_hover(std::move(hover)) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(MARKER_BOX, MARKER_BOX);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Focus also enlarges the marker, so keyboard users can see which marker Space will act
        // on.
        const bool big = isChecked() || underMouse() || hasFocus();
        const double r = MARKER_RADIUS * (big ? 1.2 : 1.0);
        const QPointF c(width() / 2.0, height() / 2.0);
        p.setPen(QPen(m_color, 2));
        // A checked marker is a solid disc in the segment colour; an unchecked one is a white disc
        // inside a coloured ring.
        p.setBrush(isChecked() ? QBrush(m_color) : QBrush(Qt::white));
        p.drawEllipse(c, r, r);
    }
    void enterEvent(QEnterEvent* event) override {
        // The base handler runs first so the button's own hover state is updated before the strip
        // is told.
        QAbstractButton::enterEvent(event);
        m_hover(true);
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        m_hover(false);
    }

private:
    QColor m_color;
    std::function<void(bool)> m_hover;
};

}  // namespace

FaultTimelineStrip::FaultTimelineStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("faultTimelineStrip"));
    setAccessibleName(tr("Classification timeline"));
    // Stretches horizontally but keeps the fixed height given by the size hints.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize FaultTimelineStrip::sizeHint() const {
    // Preferred width is 600 px; the height is taken from minimumSizeHint so the two hints always
    // agree.
    return {600, minimumSizeHint().height()};
}

QSize FaultTimelineStrip::minimumSizeHint() const {
    return {160, BAR_TOP + BAR_HEIGHT + 4 + MARKER_BOX + LABEL_HEIGHT + 4};
}

QAbstractButton* FaultTimelineStrip::marker(int i) const {
    // Any index outside the markers, including -1 for no selection, gives null instead of indexing
    // the vector.
    return i >= 0 && i < markerCount() ? m_markers[static_cast<size_t>(i)] : nullptr;
}

void FaultTimelineStrip::setDark(bool dark) {
    m_dark = dark;
    QWidget::update();
}

// Takes the new layout and selection, then discards and recreates every marker, because the
// segments, colours and texts may all differ.
void FaultTimelineStrip::setStrip(velmor::viewer::StripLayout strip, int selected) {
    m_strip = std::move(strip);
    m_selected = selected;
    // Hover is cleared because the marker that reported it is being replaced.
    m_hovered = -1;
    // A marker may be the sender of the click that led here: it goes later.
    for (QAbstractButton* b : m_markers) {
        b->hide();
        // Detaching at once removes the old marker from the strip's children, while deleteLater
        // delays its destruction until control is back in the event loop.
        b->setParent(nullptr);
        b->deleteLater();
    }
    m_markers.clear();
    const int count = static_cast<int>(m_strip.segments.size());
    for (const auto& seg : m_strip.segments) {
        // seg.index identifies the segment in the hover callback, object name, checked state and
        // signal. placeMarkers and paintEvent address segments by position, so they match these
        // only when each segment's index equals its position.
        const int index = seg.index;
        auto* b = new SegmentMarker(
            qc(seg.color), [this, index](bool on) { setHovered(on ? index : -1); }, this);
        b->setObjectName(QStringLiteral("segmentMarker%1").arg(index));
        // Example: the third of five segments, with code "BC" and span "12.0–30.5 ms", reads
        // "Segment 3 of 5: BC, 12.0–30.5 ms".
        const QString text =
            tr("Segment %1 of %2: %3, %4")
                .arg(index + 1)
                .arg(count)
                .arg(QString::fromStdString(seg.code), QString::fromStdString(seg.spanText));
        b->setText(text);
        b->setAccessibleName(text);
        b->setToolTip(QString::fromStdString(seg.code + "  " + seg.spanText));
        b->setChecked(index == m_selected);
        connect(b, &QAbstractButton::clicked, this, [this, index] {
            // The click has already toggled the marker. Resetting it to whether it is the current
            // selection keeps the checked state tied to m_selected until the owner calls setStrip.
            if (auto* m = marker(index))
                m->setChecked(index == m_selected);  // the view decides
            emit segmentChosen(index);
        });
        b->show();
        m_markers.push_back(b);
    }
    placeMarkers();
    QWidget::update();
}

QRectF FaultTimelineStrip::barRect() const {
    // The bar leaves 10 px on each side and is never narrower than 1 px, so the fraction
    // arithmetic never divides by zero.
    return QRectF(MARGIN, BAR_TOP, std::max(1, width() - 2 * MARGIN), BAR_HEIGHT);
}

void FaultTimelineStrip::placeMarkers() {
    const QRectF bar = barRect();
    const int y = int(bar.bottom()) + 4;
    // Stops at the shorter of the two vectors, so neither is indexed past its end.
    for (size_t i = 0; i < m_markers.size() && i < m_strip.segments.size(); ++i) {
        // Example: a 620 px wide strip gives a 600 px bar starting at x = 10. A midFraction of
        // 0.25 puts the centre at 160, so the marker's left edge is at 151.
        const double x = bar.left() + m_strip.segments[i].midFraction * bar.width();
        m_markers[i]->move(int(x) - MARKER_BOX / 2, y);
    }
}

void FaultTimelineStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMarkers();
}

// Passing -1 sends the span label back to the selected segment. The strip repaints so the label
// moves.
void FaultTimelineStrip::setHovered(int index) {
    m_hovered = index;
    for (QAbstractButton* b : m_markers)
        b->update();
    QWidget::update();
}

void FaultTimelineStrip::mousePressEvent(QMouseEvent* event) {
    const QRectF bar = barRect();
    // Only left presses inside the bar select a segment. All other presses, and presses that hit
    // no segment, go to the base class.
    if (event->button() == Qt::LeftButton && bar.contains(event->position())) {
        // f runs from 0 at the bar's left edge to 1 at its right, the same units as each segment's
        // bar fields.
        const double f = (event->position().x() - bar.left()) / bar.width();
        // The last bar drawn over the point wins, as it is the one on top.
        for (auto it = m_strip.segments.rbegin(); it != m_strip.segments.rend(); ++it) {
            if (f >= it->bar.left && f <= it->bar.left + it->bar.width) {
                emit segmentChosen(it->index);
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

void FaultTimelineStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    const QColor track = m_dark ? QColor(0x33, 0x3a, 0x40) : QColor(0xef, 0xf1, 0xf3);
    const QColor lines = m_dark ? QColor(0xc0, 0xc8, 0xcc) : QColor(0x4b, 0x55, 0x63);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(bar, 4, 4);
    auto span = [&](const velmor::viewer::StripBar& b) {
        return QRectF(bar.left() + b.left * bar.width(), bar.top(), b.width * bar.width(),
                      bar.height());
    };
    // The fault band extends 3 px above and below the track, so it stays visible around the inset
    // segment bars.
    if (m_strip.faultBand) {
        QColor band(0xef, 0x44, 0x44);
        band.setAlphaF(0.12);
        p.setBrush(band);
        p.drawRect(span(*m_strip.faultBand).adjusted(0, -3, 0, 3));
    }
    for (const auto& seg : m_strip.segments) {
        QColor c = qc(seg.color);
        // Unselected segments are drawn at 35% opacity, so the selected one stands out.
        c.setAlphaF(seg.index == m_selected ? 1.0 : 0.35);
        p.setBrush(c);
        p.drawRoundedRect(span(seg.bar).adjusted(0, 3, 0, -3), 2, 2);
    }
    QPen dashed(lines, 1, Qt::DashLine);
    p.setPen(dashed);
    // Either line may be absent, and each is drawn only when set.
    for (const auto& at : {m_strip.inceptionLine, m_strip.clearanceLine}) {
        if (!at)
            continue;
        const double x = bar.left() + *at * bar.width();
        p.drawLine(QPointF(x, bar.top() - 4), QPointF(x, bar.bottom() + 4));
    }
    // The span of the hovered (else the selected) segment under its marker.
    const int labelled = m_hovered >= 0 ? m_hovered : m_selected;
    if (labelled >= 0 && static_cast<size_t>(labelled) < m_strip.segments.size()) {
        const auto& seg = m_strip.segments[static_cast<size_t>(labelled)];
        const QString text = QString::fromStdString(seg.spanText);
        const QFontMetrics fm(font());
        const int w = fm.horizontalAdvance(text) + 8;
        const double cx = bar.left() + seg.midFraction * bar.width();
        // Example: a 52 px wide text plus 8 px padding gives w = 60. With cx at 15 the left edge
        // would be -15 and is clamped to 0. On a widget narrower than w, the upper bound is also
        // 0.
        const double left = std::clamp(cx - w / 2.0, 0.0, std::max(0.0, width() - double(w)));
        const QRectF r(left, bar.bottom() + 4 + MARKER_BOX, w, LABEL_HEIGHT);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, text);
    }
}

}  // namespace velmor::ui
