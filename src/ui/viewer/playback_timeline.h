#pragma once

// The playback timeline: play/pause, "Reset to start", an optional auto-zoom
// toggle, a slider from the first to the last time with draggable markers,
// the time text and a speed button (click cycles, double-click edits).
//
// It owns only playing, speed and the custom-speed editor; the playback time
// belongs to the caller, who hears every change through `timeRequested` and
// hands the time back with `setTime`. While playing, a timer at display rate
// advances the time by 0.02 × min(frame interval, 100) × speed ms.

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace velmor::ui {

class PlaybackTimeline;

// The strip above the slider on which the markers are drawn and dragged.
// Its usable width leaves 7 px at each end, matching the slider's handle.
class TimelineTrack : public QWidget {
public:
    explicit TimelineTrack(PlaybackTimeline* owner);
    // x of a time, and the time at an x, within the usable width.
    double xForTime(double timeMs) const;
    double timeForX(double x) const;
    QSize sizeHint() const override { return {120, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int markerAt(double x) const;

    PlaybackTimeline* m_owner;
    int m_dragging = -1;
};

class PlaybackTimeline : public QWidget {
    Q_OBJECT
public:
    struct Marker {
        double timeMs = 0;
        QString label;
        QString color;
        // Present: the marker can be dragged, and reports its new time here.
        std::function<void(double)> onMove;
    };

    explicit PlaybackTimeline(QWidget* parent = nullptr);
    ~PlaybackTimeline() override;

    void setRange(double firstMs, double lastMs);
    void setTime(double timeMs);
    void setMarkers(std::vector<Marker> markers);
    void setTimeReference(std::optional<double> referenceMs);
    // Shows the auto-zoom toggle (absent: hidden).
    void setAutoZoom(std::optional<bool> on);

    double time() const { return m_time; }
    double firstMs() const { return m_first; }
    double lastMs() const { return m_last; }
    double speed() const { return m_speed; }
    bool isPlaying() const { return m_playing; }
    const std::vector<Marker>& markers() const { return m_markers; }

    void play();
    void pause();
    void togglePlay();
    void resetToStart();
    void cycleSpeed();
    void openSpeedEditor();
    // Advances one frame of `frameIntervalMs` (the timer calls this).
    void advanceFrame(double frameIntervalMs);

    QPushButton* playButton() const { return m_play; }
    QPushButton* resetButton() const { return m_reset; }
    QToolButton* autoZoomButton() const { return m_autoZoom; }
    QPushButton* speedButton() const { return m_speedButton; }
    QLineEdit* speedEditor() const { return m_speedEdit; }
    QSlider* slider() const { return m_slider; }
    QLabel* timeLabel() const { return m_timeLabel; }
    TimelineTrack* track() const { return m_track; }

signals:
    void timeRequested(double timeMs);
    void autoZoomToggled(bool on);
    void playingChanged(bool playing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSliderMoved(int value);
    void onTick();
    void commitSpeedEdit();
    void closeSpeedEdit();
    void updateTexts();
    void updateSlider();
    void requestTime(double t);

    double m_first = 0;
    double m_last = 0;
    double m_time = 0;
    double m_speed = 1;
    bool m_playing = false;
    std::optional<double> m_reference;
    std::vector<Marker> m_markers;
    QPushButton* m_play;
    QPushButton* m_reset;
    QToolButton* m_autoZoom;
    QSlider* m_slider;
    TimelineTrack* m_track;
    QLabel* m_timeLabel;
    QPushButton* m_speedButton;
    QLineEdit* m_speedEdit;
    QTimer* m_timer;
    QElapsedTimer m_clock;
    bool m_settingSlider = false;
};

}  // namespace velmor::ui
