/*
 * Implements a playback bar. It holds play and reset buttons, an optional auto-zoom toggle, a
 * slider with a marker strip above it, a time label, and a speed button that turns into an edit
 * field on double-click. Every change made here goes through requestTime, which syncs the slider
 * and label and emits timeRequested; setTime takes a time from outside without emitting. While
 * playing, a precise 16 ms timer advances time by the measured elapsed time. m_settingSlider
 * separates slider changes made by code from user drags.
 */
#include "ui/viewer/playback_timeline.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/viewer/playback.h"

namespace velmor::ui {

namespace {

constexpr int TRACK_INSET = 7;         // px left free at each end of the slider
constexpr int FRAME_INTERVAL_MS = 16;  // about one display frame

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// --- the marker strip --------------------------------------------------------

TimelineTrack::TimelineTrack(PlaybackTimeline* owner) : QWidget(owner), m_owner(owner) {
    setMinimumHeight(18);
    setMouseTracking(true);
}

// Maps a time linearly onto the usable width and clamps out-of-range times to the ends. With first
// 0, last 100 ms and width 214, usable is 200, so 25 ms lands at 7 + 50 = 57. A zero span puts
// every marker at the left inset, and usable is at least 1.
double TimelineTrack::xForTime(double timeMs) const {
    const double span = m_owner->lastMs() - m_owner->firstMs();
    const double usable = std::max(1, width() - 2 * TRACK_INSET);
    const double frac = span > 0 ? (timeMs - m_owner->firstMs()) / span : 0;
    return TRACK_INSET + std::clamp(frac, 0.0, 1.0) * usable;
}

// The inverse of xForTime, with positions outside the usable width clamped to first or last.
double TimelineTrack::timeForX(double x) const {
    const double usable = std::max(1, width() - 2 * TRACK_INSET);
    const double frac = std::clamp((x - TRACK_INSET) / usable, 0.0, 1.0);
    return m_owner->firstMs() + frac * (m_owner->lastMs() - m_owner->firstMs());
}

// Searches from the last marker, so the one painted on top wins where flags overlap. Only markers
// with an onMove callback can be grabbed, within 6 px.
int TimelineTrack::markerAt(double x) const {
    const auto& markers = m_owner->markers();
    for (int i = static_cast<int>(markers.size()) - 1; i >= 0; --i) {
        if (markers[i].onMove && std::fabs(xForTime(markers[i].timeMs) - x) <= 6)
            return i;
    }
    return -1;
}

// Each marker gets a 2 px line from under its 12 px flag to the bottom, plus a rounded flag
// centred on that line with its label in white 9 px bold.
void TimelineTrack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    for (const auto& m : m_owner->markers()) {
        const double x = xForTime(m.timeMs);
        const QColor c(m.color);
        p.setPen(QPen(c, 2));
        p.drawLine(QPointF(x, 11), QPointF(x, height()));
        const QRectF flag(x - 6, 0, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(flag, 2, 2);
        p.setPen(Qt::white);
        p.drawText(flag, Qt::AlignCenter, m.label);
    }
}

void TimelineTrack::mousePressEvent(QMouseEvent* e) {
    // m_dragging holds the grabbed marker's index or -1; presses off a marker go to the base
    // class.
    m_dragging = markerAt(e->position().x());
    if (m_dragging < 0)
        QWidget::mousePressEvent(e);
}

void TimelineTrack::mouseMoveEvent(QMouseEvent* e) {
    const double x = e->position().x();
    if (m_dragging >= 0) {
        const auto& markers = m_owner->markers();
        // The index is checked again because setMarkers can replace the list during a drag.
        if (m_dragging < static_cast<int>(markers.size()) && markers[m_dragging].onMove) {
            markers[m_dragging].onMove(timeForX(x));
        }
        return;
    }
    setCursor(markerAt(x) >= 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void TimelineTrack::mouseReleaseEvent(QMouseEvent* e) {
    m_dragging = -1;
    QWidget::mouseReleaseEvent(e);
}

// --- the timeline --------------------------------------------------------------

PlaybackTimeline::PlaybackTimeline(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    m_play = new QPushButton(this);
    m_play->setAccessibleName(tr("Play"));
    m_reset = new QPushButton(style()->standardIcon(QStyle::SP_MediaSkipBackward), QString(), this);
    m_reset->setToolTip(tr("Reset to start"));
    m_reset->setAccessibleName(tr("Reset to start"));
    m_autoZoom = new QToolButton(this);
    m_autoZoom->setCheckable(true);
    m_autoZoom->setText(tr("Auto-zoom"));
    m_autoZoom->hide();

    auto* trackBox = new QWidget(this);
    auto* trackLayout = new QVBoxLayout(trackBox);
    trackLayout->setContentsMargins(0, 0, 0, 0);
    trackLayout->setSpacing(0);
    // The track takes the timeline as owner, since it reads the range and markers from it. The
    // layout then reparents it into trackBox.
    m_track = new TimelineTrack(this);
    m_slider = new QSlider(Qt::Horizontal, trackBox);
    m_slider->setRange(0, 1000);
    trackLayout->addWidget(m_track);
    trackLayout->addWidget(m_slider);

    m_timeLabel = new QLabel(this);
    // Sized for the widest expected text so the label does not change width while playing.
    m_timeLabel->setMinimumWidth(m_timeLabel->fontMetrics().horizontalAdvance("-00000 / 00000 ms"));
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_speedButton = new QPushButton(this);
    m_speedButton->setToolTip(tr("Playback speed (click to change, double-click to type)"));
    m_speedButton->installEventFilter(this);
    m_speedEdit = new QLineEdit(this);
    m_speedEdit->setMaximumWidth(m_speedButton->fontMetrics().horizontalAdvance("00000") + 16);
    m_speedEdit->hide();
    m_speedEdit->installEventFilter(this);

    row->addWidget(m_play);
    row->addWidget(m_reset);
    row->addWidget(m_autoZoom);
    row->addWidget(trackBox, 1);
    row->addWidget(m_timeLabel);
    row->addWidget(m_speedButton);
    row->addWidget(m_speedEdit);

    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(FRAME_INTERVAL_MS);

    connect(m_play, &QPushButton::clicked, this, &PlaybackTimeline::togglePlay);
    connect(m_reset, &QPushButton::clicked, this, &PlaybackTimeline::resetToStart);
    connect(m_autoZoom, &QToolButton::clicked, this, [this](bool on) {
        setAutoZoom(on);
        emit autoZoomToggled(on);
    });
    connect(m_slider, &QSlider::valueChanged, this, &PlaybackTimeline::onSliderMoved);
    connect(m_speedButton, &QPushButton::clicked, this, &PlaybackTimeline::cycleSpeed);
    connect(m_speedEdit, &QLineEdit::returnPressed, this, &PlaybackTimeline::commitSpeedEdit);
    connect(m_timer, &QTimer::timeout, this, &PlaybackTimeline::onTick);

    updateTexts();
}

PlaybackTimeline::~PlaybackTimeline() = default;

// last is raised to first when smaller, so the span is never negative. The slider gets one
// position per sliderStep; if the step were 0.5 ms over 0..100 ms, that gives 200 positions. The
// guard matters because changing the range can move the value and fire valueChanged, which would
// pause and request a time.
void PlaybackTimeline::setRange(double firstMs, double lastMs) {
    m_first = firstMs;
    m_last = std::max(firstMs, lastMs);
    const double step = viewer::sliderStep(m_first, m_last);
    const int steps = static_cast<int>(std::llround((m_last - m_first) / step));
    m_settingSlider = true;
    m_slider->setRange(0, std::max(0, steps));
    m_settingSlider = false;
    updateSlider();
    updateTexts();
    m_track->update();
}

void PlaybackTimeline::setTime(double timeMs) {
    // Takes the time without emitting timeRequested, so the owner can push its time back without a
    // loop.
    m_time = timeMs;
    updateSlider();
    updateTexts();
}

void PlaybackTimeline::setMarkers(std::vector<Marker> markers) {
    m_markers = std::move(markers);
    m_track->update();
}

void PlaybackTimeline::setTimeReference(std::optional<double> referenceMs) {
    m_reference = referenceMs;
    updateTexts();
}

void PlaybackTimeline::setAutoZoom(std::optional<bool> on) {
    // nullopt hides the toggle and leaves its checked state alone.
    m_autoZoom->setVisible(on.has_value());
    if (!on)
        return;
    m_autoZoom->setChecked(*on);
    m_autoZoom->setToolTip(*on ? tr("Auto-zoom: ON (view follows trajectory)")
                               : tr("Auto-zoom: OFF (zoom is locked)"));
}

void PlaybackTimeline::play() {
    if (m_playing)
        return;
    // The start may differ from the current time; it is requested, and so announced, before
    // playback begins.
    const double start = viewer::playbackStartTime(m_time, m_first, m_last);
    if (start != m_time)
        requestTime(start);
    m_playing = true;
    // Restarting the clock makes the first tick measure from now, not from the last pause.
    m_clock.start();
    m_timer->start();
    updateTexts();
    emit playingChanged(true);
}

void PlaybackTimeline::pause() {
    if (!m_playing)
        return;
    m_playing = false;
    m_timer->stop();
    updateTexts();
    emit playingChanged(false);
}

void PlaybackTimeline::togglePlay() {
    m_playing ? pause() : play();
}

void PlaybackTimeline::resetToStart() {
    // Pausing first stops the timer from moving time past the reset.
    pause();
    requestTime(m_first);
}

void PlaybackTimeline::cycleSpeed() {
    m_speed = viewer::nextPlaybackSpeed(m_speed);
    updateTexts();
}

void PlaybackTimeline::openSpeedEditor() {
    m_speedEdit->setText(QString::number(m_speed));
    m_speedButton->hide();
    m_speedEdit->show();
    m_speedEdit->setFocus();
    m_speedEdit->selectAll();
}

void PlaybackTimeline::commitSpeedEdit() {
    // Returns when the editor is already hidden, so the focus-out that follows a Return or Escape
    // does not commit again. Unparsable text keeps the old speed.
    if (!m_speedEdit->isVisible())
        return;
    if (auto s = viewer::parseCustomSpeed(m_speedEdit->text().toStdString()))
        m_speed = *s;
    closeSpeedEdit();
}

void PlaybackTimeline::closeSpeedEdit() {
    m_speedEdit->hide();
    m_speedButton->show();
    updateTexts();
}

void PlaybackTimeline::advanceFrame(double frameIntervalMs) {
    const auto next = viewer::advancePlayback(m_time, m_last, frameIntervalMs, m_speed);
    requestTime(next.timeMs);
    // The final time is requested before pausing, so the end is shown.
    if (next.finished)
        pause();
}

void PlaybackTimeline::onTick() {
    // The real elapsed time is used instead of the nominal interval, so late ticks do not slow
    // playback; the clock restarts at each read.
    const double elapsed = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
    m_clock.restart();
    advanceFrame(elapsed);
}

void PlaybackTimeline::onSliderMoved(int value) {
    if (m_settingSlider)
        return;
    // A user drag pauses playback. The value maps to first + value × step, capped at last because
    // rounding in setRange can put the top position past it.
    pause();
    const double step = viewer::sliderStep(m_first, m_last);
    requestTime(std::min(m_last, m_first + value * step));
}

bool PlaybackTimeline::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_speedButton && event->type() == QEvent::MouseButtonDblClick) {
        openSpeedEditor();
        return true;
    }
    if (watched == m_speedEdit) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closeSpeedEdit();
            return true;
        }
        // Losing focus commits the typed speed; the event is not consumed.
        if (event->type() == QEvent::FocusOut)
            commitSpeedEdit();
    }
    return QWidget::eventFilter(watched, event);
}

void PlaybackTimeline::updateTexts() {
    m_play->setIcon(
        style()->standardIcon(m_playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    m_play->setToolTip(m_playing ? tr("Pause") : tr("Play"));
    m_play->setAccessibleName(m_playing ? tr("Pause") : tr("Play"));
    m_timeLabel->setText(qs(viewer::playbackTimeText(m_time, m_last, m_reference)));
    m_speedButton->setText(qs(viewer::speedLabel(m_speed)));
}

void PlaybackTimeline::updateSlider() {
    const double step = viewer::sliderStep(m_first, m_last);
    // Rounding and clamping keep the handle inside the slider's range when the time lies outside
    // first..last.
    const int value = static_cast<int>(std::llround((m_time - m_first) / step));
    // Guarded so this code-driven change does not run onSliderMoved and pause playback.
    m_settingSlider = true;
    m_slider->setValue(std::clamp(value, m_slider->minimum(), m_slider->maximum()));
    m_settingSlider = false;
}

void PlaybackTimeline::requestTime(double t) {
    m_time = t;
    updateSlider();
    updateTexts();
    emit timeRequested(t);
}

}  // namespace velmor::ui
