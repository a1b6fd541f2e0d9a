/*
 * Qt Test cases for PlaybackTimeline that drive it through the child widgets it exposes (speed
 * button and editor, slider, marker track, play, reset and auto-zoom buttons) and watch its
 * timeRequested and autoZoomToggled signals. Each test builds its own timeline, and the tests that
 * check visibility or send mouse events show it first. Playback is stepped by hand with
 * advanceFrame in one test and left to the internal timer in another.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "ui/viewer/playback_timeline.h"

using velmor::ui::PlaybackTimeline;

class TestPlaybackTimeline : public QObject {
    Q_OBJECT
private slots:
    void speedButtonCyclesAndAcceptsCustomSpeeds();
    void framesAdvanceStopAtTheEndAndRestart();
    void sliderMovesStopPlayback();
    void timerDrivesPlayback();
    void markersCanBeDragged();
    void autoZoomToggle();
};

void TestPlaybackTimeline::speedButtonCyclesAndAcceptsCustomSpeeds() {
    PlaybackTimeline t;
    t.show();
    QCOMPARE(t.speedButton()->text(), QStringLiteral("1x"));
    // Each click steps through the preset speeds and wraps from 0.5x back to 1x.
    for (const char* expected : {"2x", "4x", "8x", "0.5x", "1x"}) {
        QTest::mouseClick(t.speedButton(), Qt::LeftButton);
        QCOMPARE(t.speedButton()->text(), QString::fromLatin1(expected));
    }

    // A double-click swaps the button for an inline editor, and Return commits the typed value as
    // a custom speed.
    QTest::mouseDClick(t.speedButton(), Qt::LeftButton);
    QVERIFY(t.speedEditor()->isVisible());
    t.speedEditor()->setText(QStringLiteral("3"));
    QTest::keyClick(t.speedEditor(), Qt::Key_Return);
    QVERIFY(!t.speedEditor()->isVisible());
    QCOMPARE(t.speed(), 3.0);
    QCOMPARE(t.speedButton()->text(), QStringLiteral("3x"));
    // From the custom speed 3, the next click lands on 0.5x.
    QTest::mouseClick(t.speedButton(), Qt::LeftButton);
    QCOMPARE(t.speed(), 0.5);

    // Out of range: ignored; Escape: cancelled.
    t.openSpeedEditor();
    // 250 is rejected on Return, so the speed stays 0.5.
    t.speedEditor()->setText(QStringLiteral("250"));
    QTest::keyClick(t.speedEditor(), Qt::Key_Return);
    QCOMPARE(t.speed(), 0.5);
    t.openSpeedEditor();
    t.speedEditor()->setText(QStringLiteral("7"));
    QTest::keyClick(t.speedEditor(), Qt::Key_Escape);
    QCOMPARE(t.speed(), 0.5);
    QVERIFY(t.speedButton()->isVisible());
}

void TestPlaybackTimeline::framesAdvanceStopAtTheEndAndRestart() {
    PlaybackTimeline t;
    t.setRange(-20, 100);
    t.setTimeReference(-20);
    t.setTime(99.9);
    // The label is relative to the reference and the span is 100 - (-20) = 120 ms, so 99.9 reads
    // as 119.9, shown as "120 / 120 ms".
    QCOMPARE(t.timeLabel()->text(), QStringLiteral("120 / 120 ms"));
    QSignalSpy times(&t, &PlaybackTimeline::timeRequested);
    t.play();
    QVERIFY(t.isPlaying());
    // A 16-unit frame from 99.9 would pass the end, so the time is clamped to 100 and playback
    // stops.
    t.advanceFrame(16);
    QCOMPARE(times.last().at(0).toDouble(), 100.0);
    QVERIFY(!t.isPlaying());
    QCOMPARE(t.playButton()->toolTip(), QStringLiteral("Play"));

    // Playing from the end starts again at the first time.
    times.clear();
    t.play();
    QCOMPARE(times.first().at(0).toDouble(), -20.0);
    QCOMPARE(t.playButton()->toolTip(), QStringLiteral("Pause"));
    t.advanceFrame(10);
    // The expected time moves 0.02 per frame unit, so 10 units take it from -20 to -19.8.
    QCOMPARE(times.last().at(0).toDouble(), -20 + 0.02 * 10);

    QTest::mouseClick(t.resetButton(), Qt::LeftButton);
    QVERIFY(!t.isPlaying());
    QCOMPARE(times.last().at(0).toDouble(), -20.0);
}

void TestPlaybackTimeline::sliderMovesStopPlayback() {
    PlaybackTimeline t;
    t.setRange(0, 500);
    QCOMPARE(t.slider()->maximum(), 1000);  // steps of span / 1000
    t.play();
    QSignalSpy times(&t, &PlaybackTimeline::timeRequested);
    // 300 of 1000 steps over a 500 ms span gives 150 ms, and moving the slider also pauses
    // playback.
    t.slider()->setValue(300);
    QVERIFY(!t.isPlaying());
    QCOMPARE(times.last().at(0).toDouble(), 150.0);
    // The caller's own time updates do not echo back.
    times.clear();
    t.setTime(42);
    QCOMPARE(times.count(), 0);
    // 42 ms over a 500 ms span maps to 42 / 500 * 1000 = 84 slider steps.
    QCOMPARE(t.slider()->value(), 84);
}

void TestPlaybackTimeline::timerDrivesPlayback() {
    PlaybackTimeline t;
    t.setRange(0, 1000);
    t.setTime(0);
    QSignalSpy times(&t, &PlaybackTimeline::timeRequested);
    t.play();
    // Waits for at least three timer-driven time requests.
    QTRY_VERIFY(times.count() >= 3);
    QVERIFY(t.time() > 0);
    t.pause();
    const int count = times.count();
    // No request arrives in 60 ms after pausing, so the timer has stopped.
    QTest::qWait(60);
    QCOMPARE(times.count(), count);
}

void TestPlaybackTimeline::markersCanBeDragged() {
    PlaybackTimeline t;
    t.resize(600, 60);
    t.show();
    // Pixel positions from xForTime are only meaningful once the track has its shown size.
    QVERIFY(QTest::qWaitForWindowExposed(&t));
    t.setRange(0, 100);
    double moved = -1;
    t.setMarkers(
        {{20, QStringLiteral("A"), QStringLiteral("#3b82f6"), [&](double v) { moved = v; }},
         {80, QStringLiteral("B"), QStringLiteral("#f97316"), {}}});
    auto* track = t.track();
    const QPoint a(qRound(track->xForTime(20)), track->height() / 2);
    const QPoint to(qRound(track->xForTime(50)), track->height() / 2);
    QTest::mousePress(track, Qt::LeftButton, {}, a);
    // A hand-built move that reports the left button as held, so the track treats it as a drag
    // toward time 50.
    QMouseEvent move(QEvent::MouseMove, to, track->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(track, &move);
    QTest::mouseRelease(track, Qt::LeftButton, {}, to);
    // A 1 ms tolerance absorbs the rounding of times to whole pixels.
    QVERIFY(std::abs(moved - 50) < 1);

    // A marker without a move callback stays put.
    moved = -1;
    const QPoint b(qRound(track->xForTime(80)), track->height() / 2);
    QTest::mousePress(track, Qt::LeftButton, {}, b);
    QApplication::sendEvent(track, &move);
    QTest::mouseRelease(track, Qt::LeftButton, {}, to);
    QCOMPARE(moved, -1.0);
    // The usable width leaves 7 px at each end.
    QCOMPARE(track->xForTime(0), 7.0);
    QCOMPARE(track->xForTime(100), track->width() - 7.0);
}

void TestPlaybackTimeline::autoZoomToggle() {
    PlaybackTimeline t;
    t.show();
    // The auto-zoom button stays hidden until auto-zoom is turned on.
    QVERIFY(!t.autoZoomButton()->isVisible());
    t.setAutoZoom(true);
    QVERIFY(t.autoZoomButton()->isVisible());
    QCOMPARE(t.autoZoomButton()->toolTip(),
             QStringLiteral("Auto-zoom: ON (view follows trajectory)"));
    QSignalSpy toggled(&t, &PlaybackTimeline::autoZoomToggled);
    QTest::mouseClick(t.autoZoomButton(), Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);
    QCOMPARE(toggled.first().at(0).toBool(), false);
    QCOMPARE(t.autoZoomButton()->toolTip(), QStringLiteral("Auto-zoom: OFF (zoom is locked)"));
}

QTEST_MAIN(TestPlaybackTimeline)
#include "tst_playback_timeline.moc"
