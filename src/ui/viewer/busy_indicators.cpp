/*
 * Busy indicators that share one frame timer: FrameAnimated owns a 40 ms timer that is started on
 * show and stopped on hide, and each tick calls the subclass's advance() and then repaints.
 * LoadingWave steps a phase and draws three sine curves, each a third of a turn apart, above an
 * optional caption. Spinner steps an angle and draws a rotating arc over a faint ring.
 */
#include "ui/viewer/busy_indicators.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace velmor::ui {

namespace {
// 40 ms per frame gives 25 redraws a second.
constexpr int FRAME_MS = 40;
}

FrameAnimated::FrameAnimated(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(FRAME_MS);
    connect(m_timer, &QTimer::timeout, this, [this] {
        advance();
        update();
    });
}

// This is true only between a show and a hide, because only those two events start and stop the
// timer.
bool FrameAnimated::isAnimating() const {
    return m_timer->isActive();
}

void FrameAnimated::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer->start();
}

void FrameAnimated::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

LoadingWave::LoadingWave(const QString& caption, QWidget* parent)
    : FrameAnimated(parent), m_caption(caption) {
    setObjectName(QStringLiteral("loadingWave"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
}

void LoadingWave::advance() {
    // The phase wraps modulo 2π. At 0.12 rad per 40 ms frame, one cycle takes about 52 frames,
    // roughly 2.1 s.
    m_phase = std::fmod(m_phase + 0.12, 2 * std::numbers::pi);
}

void LoadingWave::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The caption's line height plus an 8 px gap is kept free below the wave.
    const int textHeight = m_caption.isEmpty() ? 0 : fontMetrics().height() + 8;
    const double waveWidth = std::min(160.0, width() * 0.6);
    // The amplitude is 20% of the height left for the wave, clamped to 3–14 px. For example, 200
    // px of height with no caption gives 40, which is clamped to 14.
    const double amplitude = std::min(14.0, std::max(3.0, (height() - textHeight) * 0.2));
    const double x0 = (width() - waveWidth) / 2;
    const double mid = (height() - textHeight) / 2.0;
    // Phase colours of the IEC convention, 120° apart.
    const QColor colours[3] = {QColor(0xD3, 0x2F, 0x2F), QColor(0x19, 0x76, 0xD2),
                               QColor(0x38, 0x8E, 0x3C)};
    for (int k = 0; k < 3; ++k) {
        QPainterPath path;
        // Each curve lags the one before it by 2π/3 on top of the shared animation phase.
        const double shift = m_phase - k * 2 * std::numbers::pi / 3;
        // Each curve uses 65 samples across waveWidth and spans 1.5 sine cycles from its left end
        // to its right.
        for (int i = 0; i <= 64; ++i) {
            const double x = x0 + waveWidth * i / 64;
            const double y =
                mid - amplitude * std::sin(2 * std::numbers::pi * 1.5 * i / 64 + shift);
            if (i == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        p.setPen(QPen(colours[k], 1.8));
        p.drawPath(path);
    }
    if (!m_caption.isEmpty()) {
        p.setPen(QColor(0x64, 0x74, 0x8b));
        // The caption box starts 8 px below the lowest point the wave can reach.
        p.drawText(QRectF(0, mid + amplitude + 8, width(), textHeight), Qt::AlignHCenter,
                   m_caption);
    }
}

Spinner::Spinner(QWidget* parent) : FrameAnimated(parent) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(sizeHint());
}

void Spinner::advance() {
    // At 12° per frame, one turn takes 30 frames, which is 1.2 s.
    m_angle = (m_angle + 12) % 360;
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px inset keeps the 3 px pen inside the widget's bounds.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(QColor(255, 255, 255, 70), 3));
    p.drawEllipse(box);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // drawArc takes angles in sixteenths of a degree. The negated start makes the 100° arc move
    // clockwise as m_angle grows.
    p.drawArc(box, -m_angle * 16, 100 * 16);
}

}  // namespace velmor::ui
