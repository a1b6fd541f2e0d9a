/*
 * Draws the legend row and its entry buttons. ChartLegend places a LegendButton for each entry in
 * a row whose stretch sits on one side, and each button paints its own swatch and text. Clicks and
 * double-clicks only emit the entry's index; a button's checked state changes only through
 * setVisibleEntries, because clicking does not toggle it. setEntries deletes the old buttons and
 * builds new ones using the stored text colour and alignment, so setTextColor and setAlignment may
 * be called before or after it.
 */
#include "ui/charts/chart_legend.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>

namespace velmor::ui::charts {

namespace {

constexpr int SWATCH_WIDTH = 22;
constexpr int SWATCH_GAP = 5;
constexpr int PADDING = 4;

// r is half the marker's size: every shape fits the 2r square centred on c.
void drawMarker(QPainter& p, MarkerShape shape, QPointF c, double r) {
    switch (shape) {
        case MarkerShape::None:
            return;
        case MarkerShape::Circle:
            p.drawEllipse(c, r, r);
            return;
        case MarkerShape::Square:
            p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
            return;
        case MarkerShape::Diamond: {
            const QPointF pts[] = {
                {c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}};
            p.drawPolygon(pts, 4);
            return;
        }
        case MarkerShape::Triangle: {
            const QPointF pts[] = {
                {c.x(), c.y() - r}, {c.x() + r, c.y() + r}, {c.x() - r, c.y() + r}};
            p.drawPolygon(pts, 3);
            return;
        }
        case MarkerShape::Cross:
            p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
            p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
            return;
        case MarkerShape::Plus:
            p.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
            p.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
            return;
    }
}

// One entry: swatch and name. Its checked state is what the chart says is
// shown; a click only reports, the chart decides.
class LegendButton : public QAbstractButton {
public:
    // Starts checked (shown) until the chart says otherwise through setVisibleEntries.
    LegendButton(const LegendEntry& entry, QWidget* parent)
        : QAbstractButton(parent), m_entry(entry) {
        setText(entry.name);
        setCheckable(true);
        setChecked(true);
        // Reachable with Tab but not focused by a mouse click.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Click to show or hide, double-click to show only this"));
    }
    std::function<void()> onDoubleClick;
    QColor textColor;

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // Width is the padding on both sides plus the swatch, the gap and the text; height is the
        // text height plus 4.
        return {PADDING * 2 + SWATCH_WIDTH + SWATCH_GAP + fm.horizontalAdvance(text()),
                fm.height() + 4};
    }

protected:
    // Left empty so a click does not flip the checked state; only setVisibleEntries sets it.
    void nextCheckState() override {}

    // Not passed to the base handler, so the second press of a double-click does not press the
    // button again; the first click has already emitted clicked.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Enter or Return isolates the entry; other keys, Space among them, go to the base button,
        // which clicks it.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onDoubleClick) {
            onDoubleClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A hidden entry is drawn at 40 % opacity, text included.
        p.setOpacity(isChecked() ? 1.0 : 0.4);
        const double cy = height() / 2.0;
        // The swatch is 22 × 10 px, centred vertically.
        const QRectF swatch(PADDING, cy - 5, SWATCH_WIDTH, 10);
        // A valid fill draws a filled rectangle outlined with the line's pen, as used for zones.
        if (m_entry.fill.isValid()) {
            p.setPen(penFor(m_entry.line));
            p.setBrush(m_entry.fill);
            p.drawRect(swatch);
        } else {
            LineStyle line = m_entry.line;
            // Capped at 3 px so a thick series line stays inside the 10 px swatch.
            line.width = std::min(line.width, 3.0);
            // The line is drawn unless the entry has a marker and zero line width, so a
            // marker-only series shows only its marker.
            if (m_entry.marker == MarkerShape::None || line.width > 0) {
                p.setPen(penFor(line));
                p.drawLine(QPointF(swatch.left(), cy), QPointF(swatch.right(), cy));
            }
            // Markers use the line colour for both outline and fill, with radius 3.5;
            // MarkerShape::None draws nothing.
            p.setPen(QPen(m_entry.line.color, 1.2));
            p.setBrush(m_entry.line.color);
            drawMarker(p, m_entry.marker, swatch.center(), 3.5);
        }
        p.setPen(textColor);
        const QRectF textRect(swatch.right() + SWATCH_GAP, 0, width(), height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
        // The focus frame is drawn at full opacity even on a hidden entry.
        if (hasFocus()) {
            p.setOpacity(1);
            p.setPen(QPen(textColor, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    LegendEntry m_entry;
};

}  // namespace

ChartLegend::ChartLegend(QWidget* parent) : QWidget(parent) {
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(4, 2, 4, 2);
    m_row->setSpacing(6);
    m_row->addStretch(1);
    setAccessibleName(QStringLiteral("Legend"));
}

void ChartLegend::setEntries(const std::vector<LegendEntry>& entries) {
    // Deleting a button also removes it from the row layout.
    for (auto* button : m_buttons)
        delete button;
    m_buttons.clear();
    // When right-aligned, insertion starts after the leading stretch, so the stretch stays first
    // and pushes the entries right.
    int at = m_alignRight ? 1 : 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* button = new LegendButton(entries[i], this);
        // Without a colour from setTextColor, the legend's own WindowText colour is used.
        button->textColor = m_text.isValid() ? m_text : palette().color(QPalette::WindowText);
        const int index = static_cast<int>(i);
        // The index is captured by value, so each signal reports the entry's position in the list
        // given to setEntries.
        connect(button, &QAbstractButton::clicked, this, [this, index] { emit clicked(index); });
        button->onDoubleClick = [this, index] { emit doubleClicked(index); };
        m_row->insertWidget(at++, button);
        m_buttons.push_back(button);
    }
    // With no entries the legend hides and takes no room in the layout.
    setVisible(!entries.empty());
}

void ChartLegend::setVisibleEntries(const std::vector<bool>& visible) {
    // Walks the shorter of the two lists; flags beyond the button count are ignored, and buttons
    // beyond the flags keep their state.
    for (size_t i = 0; i < m_buttons.size() && i < visible.size(); ++i) {
        m_buttons[i]->setChecked(visible[i]);
        m_buttons[i]->update();
    }
}

void ChartLegend::setTextColor(const QColor& color) {
    m_text = color;
    for (auto* button : m_buttons) {
        // The cast holds because m_buttons is filled only with LegendButtons by setEntries.
        static_cast<LegendButton*>(button)->textColor = color;
        button->update();
    }
}

void ChartLegend::setAlignment(Qt::Alignment alignment) {
    // The stretch sits before the entries for a right-aligned row, after
    // them otherwise.
    QLayoutItem* stretch = nullptr;
    // The row's only spacer is the stretch; it is taken out and deleted before being re-added on
    // the chosen side.
    for (int i = 0; i < m_row->count(); ++i) {
        if (m_row->itemAt(i)->spacerItem()) {
            stretch = m_row->takeAt(i);
            break;
        }
    }
    delete stretch;
    // Any alignment without Qt::AlignRight counts as left.
    m_alignRight = alignment & Qt::AlignRight;
    if (m_alignRight)
        m_row->insertStretch(0, 1);
    else
        m_row->addStretch(1);
}

int ChartLegend::count() const {
    return static_cast<int>(m_buttons.size());
}

QAbstractButton* ChartLegend::entryButton(int i) const {
    return i >= 0 && i < count() ? m_buttons[static_cast<size_t>(i)] : nullptr;
}

}  // namespace velmor::ui::charts
