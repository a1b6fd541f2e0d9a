/*
 * Hosts a collapsible, resizable chart area under a fixed bar. The toggle button feeds setOpen,
 * and the grip feeds the beginDrag/dragTo/endDrag sequence. Every path ends in applyHeight, which
 * records m_height, either animates the area's fixed height or sets it at once, and schedules
 * heightChanged. The height rules come from the page_rules functions, which receive the current
 * tab-area height on each call. The chart is created lazily by the mount timer once the height
 * first leaves zero, under a loading placeholder that chartReady or the 3 s limit removes. Drag
 * calls must come in order: dragTo and endDrag do nothing without a preceding beginDrag.
 */
#include "ui/viewer/waveform_strip.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/viewer/page_rules.h"
#include "ui/viewer/busy_indicators.h"
#include "ui/viewer/viewer_icons.h"

namespace velmor::ui {

namespace {

// The drag grip: the rest of the bar, marked by a short handle in its middle.
class StripGrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Draws only a 36×4 px rounded handle centred in the grip, so the bar's background shows
    // around it. For a grip 200 px wide and 32 px tall, the rectangle starts at (82, 14).
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Mid));
        p.drawRoundedRect(QRectF(width() / 2.0 - 18, height() / 2.0 - 2, 36, 4), 2, 2);
    }
};

}  // namespace

// Every child is created up front but the chart stays null. The toggle and grip get this as parent
// first and are moved into the bar below; the placeholder is parented to m_area so the stacked
// layout can hold it.
WaveformStrip::WaveformStrip(std::function<int()> tabAreaHeight,
                             std::function<QWidget*(QWidget*)> makeChart, QWidget* parent)
    : QWidget(parent),
      m_tabAreaHeight(std::move(tabAreaHeight)),
      m_makeChart(std::move(makeChart)),
      m_toggle(new QToolButton(this)),
      m_grip(new StripGrip(this)),
      m_area(new QWidget(this)),
      m_areaStack(new QStackedLayout(m_area)),
      m_placeholder(new LoadingWave(QString(), m_area)),
      m_mountTimer(new QTimer(this)),
      m_placeholderLimit(new QTimer(this)),
      m_feedback(new QTimer(this)),
      m_animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("waveformStrip"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("stripBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#stripBar { border-top: 1px solid palette(mid); }"));
    bar->setFixedHeight(BAR_HEIGHT);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(6, 0, 6, 0);
    m_toggle->setParent(bar);
    m_toggle->setIcon(viewerIcon(QStringLiteral("waveforms")));
    m_toggle->setText(QStringLiteral("Waveforms"));
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setAutoRaise(true);
    barLayout->addWidget(m_toggle);
    m_grip->setParent(bar);
    m_grip->setObjectName(QStringLiteral("stripGrip"));
    m_grip->setCursor(Qt::SizeVerCursor);
    m_grip->setToolTip(QStringLiteral("Drag to resize"));
    // The strip watches the grip's mouse events itself, so dragging is handled in eventFilter
    // rather than in StripGrip.
    m_grip->installEventFilter(this);
    // Stretch 1 lets the grip fill the bar beside the button, so the whole remaining bar is
    // draggable.
    barLayout->addWidget(m_grip, 1);
    layout->addWidget(bar);

    // The placeholder lies over the chart, not beside it.
    m_areaStack->setStackingMode(QStackedLayout::StackAll);
    m_areaStack->setContentsMargins(0, 0, 0, 0);
    m_placeholder->setObjectName(QStringLiteral("stripPlaceholder"));
    m_areaStack->addWidget(m_placeholder);
    // The area starts collapsed: m_height is 0, so isOpen() is false and no chart is built yet.
    m_area->setFixedHeight(0);
    layout->addWidget(m_area);

    m_mountTimer->setSingleShot(true);
    m_mountTimer->setInterval(500);
    connect(m_mountTimer, &QTimer::timeout, this, &WaveformStrip::mountChart);
    // If the chart never calls chartReady, this limit calls it after 3 s, so the placeholder
    // cannot stay forever.
    m_placeholderLimit->setSingleShot(true);
    m_placeholderLimit->setInterval(3000);
    connect(m_placeholderLimit, &QTimer::timeout, this, &WaveformStrip::chartReady);
    // The animated path signals 220 ms after a change, 20 ms after the 200 ms animation ends, so
    // listeners see the final size.
    m_feedback->setSingleShot(true);
    m_feedback->setInterval(220);
    connect(m_feedback, &QTimer::timeout, this, &WaveformStrip::heightChanged);
    m_animation->setDuration(200);
    // Frames only move the area's fixed height. m_height already holds the target, so
    // chartHeight() reports the end value during the animation.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_area->setFixedHeight(qRound(value.toDouble())); });
    connect(m_toggle, &QToolButton::clicked, this, &WaveformStrip::toggle);
    updateButton();
}

bool WaveformStrip::placeholderShown() const {
    return !m_placeholder->isHidden();
}

void WaveformStrip::updateButton() {
    m_toggle->setAccessibleName(isOpen() ? QStringLiteral("Hide waveforms")
                                         : QStringLiteral("Show waveforms"));
    m_toggle->setToolTip(m_toggle->accessibleName());
}

void WaveformStrip::toggle() {
    setOpen(!isOpen());
}

// Returns early when nothing changes. A repeated close would otherwise overwrite m_lastHeight with
// 0.
void WaveformStrip::setOpen(bool open) {
    if (open == isOpen())
        return;
    if (open) {
        // m_lastHeight is empty until the first close or a remembered release, so stripShowHeight
        // picks the first-open height in that case.
        applyHeight(velmor::viewer::stripShowHeight(m_lastHeight, m_tabAreaHeight()), true);
    } else {
        m_lastHeight = m_height;
        applyHeight(0, true);
    }
}

void WaveformStrip::applyHeight(double height, bool animate) {
    const double previous = m_height;
    m_height = height;
    m_animation->stop();
    if (animate) {
        // Starts from the area's current pixel height rather than the previous m_height, so an
        // interrupted animation continues from where it stopped.
        m_animation->setStartValue(double(m_area->height()));
        m_animation->setEndValue(height);
        m_animation->start();
        // Restarting the single-shot timer on each animated change turns a burst of changes into
        // one signal.
        m_feedback->start();
    } else {
        // The immediate path cancels any pending delayed signal and emits now, so a drag step
        // right after an animated change leaves no late extra signal.
        m_feedback->stop();
        m_area->setFixedHeight(qRound(height));
        emit heightChanged();
    }
    // Only a closed-to-open change schedules the mount, and only with no chart and no pending
    // mount. Opening, closing and reopening within 500 ms keeps the first timer running.
    if (previous <= 0 && height > 0 && !m_chart && !m_mountTimer->isActive())
        m_mountTimer->start();
    updateButton();
}

// A factory that returns null leaves the strip chartless, and a later reopen starts the mount
// timer again.
void WaveformStrip::mountChart() {
    if (m_chart || !m_makeChart)
        return;
    m_chart = m_makeChart(m_area);
    if (!m_chart)
        return;
    m_areaStack->addWidget(m_chart);
    // A newly created sibling is stacked above earlier ones, so the placeholder is raised back
    // over the chart.
    m_placeholder->raise();
    // The 3 s limit starts only if chartReady has not already hidden the placeholder.
    if (!m_placeholder->isHidden())
        m_placeholderLimit->start();
}

// Stopping the limit first keeps the chart's call and the timer's call from both acting. Called
// before any chart exists, this only stops the timer and the placeholder stays.
void WaveformStrip::chartReady() {
    m_placeholderLimit->stop();
    if (m_chart) {
        m_placeholder->hide();
        m_areaStack->setCurrentWidget(m_chart);
    }
}

void WaveformStrip::cancelPendingSignal() {
    m_feedback->stop();
}

// The press-time height is the base for dragTo's offsets and the reference endDrag passes to the
// release rule.
void WaveformStrip::beginDrag() {
    m_dragging = true;
    m_heightBeforeDrag = m_height;
}

void WaveformStrip::dragTo(double height) {
    if (!m_dragging)
        return;
    // Drag steps are not animated and emit heightChanged at once. stripDragHeight bounds the raw
    // pixel height by the tab area.
    applyHeight(velmor::viewer::stripDragHeight(height, m_tabAreaHeight()), false);
}

void WaveformStrip::endDrag() {
    if (!m_dragging)
        return;
    m_dragging = false;
    // The release rule may collapse or snap the height. When it yields no height to remember,
    // m_lastHeight keeps its value.
    const auto release =
        velmor::viewer::stripReleaseHeight(m_height, m_heightBeforeDrag, m_tabAreaHeight());
    if (release.rememberedHeight)
        m_lastHeight = release.rememberedHeight;
    applyHeight(release.height, true);
}

bool WaveformStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_grip)
        return QWidget::eventFilter(watched, event);
    // Read as a mouse event only once its type says it is one.
    const auto mouseY = [event] {
        return static_cast<QMouseEvent*>(event)->globalPosition().y();
    };
    switch (event->type()) {
        // Press, move and release on the grip are all consumed, so they reach no other handler.
        case QEvent::MouseButtonPress:
            // Screen coordinates keep the offset independent of where the grip sits in its parent
            // during the drag.
            m_dragStartY = qRound(mouseY());
            beginDrag();
            return true;
        case QEvent::MouseMove:
            if (m_dragging)
                dragTo(m_heightBeforeDrag + (m_dragStartY - mouseY()));
            return true;
        case QEvent::MouseButtonRelease:
            endDrag();
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

}  // namespace velmor::ui
