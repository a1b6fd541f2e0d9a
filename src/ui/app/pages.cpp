/*
 * Draws a spinner: a 50 ms timer advances a 270-degree arc by 30 degrees, and painting draws it
 * centred in a 32-pixel square.
 */
#include "ui/app/pages.h"

#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>


namespace velmor::ui {

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingView"));
    m_timer = startTimer(50);
}

void LoadingView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer) return;
    m_angle = (m_angle + 30) % 360;
    // The angle keeps advancing while hidden, but repaints are requested only when visible.
    if (isVisible()) update();
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = 32;
    const QRect box(width() / 2 - size / 2, height() / 2 - size / 2, size, size);
    QPen pen(palette().color(QPalette::Highlight), 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt arc angles are in sixteenths of a degree. Negating the start makes the arc turn clockwise
    // as m_angle grows.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

}  // namespace velmor::ui
