/*
 * Tests the host state that lives outside the commands: turning command-line arguments into
 * recording paths, the PendingPaths hand-over queue, zoom stepping through fixed levels, the
 * application identity and its config folder, and saving and restoring main-window geometry.
 * initTestCase turns on QStandardPaths test mode first, so the config-location test points at test
 * folders. Window tests use real QMainWindow objects, showing them and waiting for exposure where
 * real geometry or window state is needed, and keep their state files in QTemporaryDir folders.
 */
#include <QFileInfo>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "host/app_identity.h"
#include "host/pending_paths.h"
#include "host/recording_paths.h"
#include "host/window_state.h"
#include "host/zoom.h"

using namespace velmor::host;

class TestHostState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The first argument is the program and never counts. Double quotes are stripped from both
    // ends, even when there are several. Only names whose last extension is a recording kind, in
    // any case, are kept, so d.cfg.bak, notes.txt, a bare .cff and a folder component ending in
    // .cff all drop out. Arguments starting with '-' are dropped. Relative paths are joined to
    // base with a single slash, or kept as they are when base is empty. Duplicates and order are
    // kept.
    void pathsFromArgs_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("quotes stripped, extension case ignored")
            << QStringList{"/opt/velmor", "\"/rec/A.CFG\""} << "/srv/jobs"
            << QStringList{"/rec/A.CFG"};
        QTest::newRow("switches and other files dropped, relative joined")
            << QStringList{"/opt/velmor", "--flag", "rec.cff", "notes.txt"} << "/srv/jobs"
            << QStringList{"/srv/jobs/rec.cff"};
        QTest::newRow("leading-dot name has no extension")
            << QStringList{"/opt/velmor", ".cff"} << "/srv/jobs" << QStringList{};
        QTest::newRow("program path never counts")
            << QStringList{"/rec/prog.cff"} << "/srv/jobs" << QStringList{};
        QTest::newRow("duplicates kept, order kept, every kind")
            << QStringList{"velmor", "b.INF", "/a/x.dat", "b.INF", "c.Hdr", "d.cfg.bak", "e.cff"}
            << "/w/" << QStringList{"/w/b.INF", "/a/x.dat", "/w/b.INF", "/w/c.Hdr", "/w/e.cff"};
        QTest::newRow("several quotes at both ends")
            << QStringList{"velmor", "\"\"/r/a.cfg\"", "\"/r/\"b\".dat\""} << "/w"
            << QStringList{"/r/a.cfg", "/r/\"b\".dat"};
        QTest::newRow("no working directory keeps relative paths")
            << QStringList{"velmor", "rec.cff"} << "" << QStringList{"rec.cff"};
        QTest::newRow("empty and dash-only arguments dropped")
            << QStringList{"velmor", "", "-", "-x.cff", "\"\""} << "/w" << QStringList{};
        QTest::newRow("dot in a folder name is not an extension")
            << QStringList{"velmor", "/r.cff/readme"} << "/w" << QStringList{};
    }
    void pathsFromArgs() {
        QFETCH(QStringList, args);
        QFETCH(QString, base);
        QFETCH(QStringList, expected);
        QCOMPARE(paths_from_args(args, base), expected);
    }

    // Before the first take, offer queues its paths and returns false. take returns everything
    // queued, replaceQueue's contents first, and marks the queue ready. From then on offer returns
    // true and queues nothing.
    void pendingPathsHandOverAndDrain() {
        PendingPaths pending;
        pending.replaceQueue({"/a.cff"});
        QVERIFY(!pending.isReady());
        QVERIFY(!pending.offer({"/b.cfg", "/c.dat"}));
        QCOMPARE(pending.take(), (QStringList{"/a.cff", "/b.cfg", "/c.dat"}));
        QVERIFY(pending.isReady());
        QCOMPARE(pending.take(), QStringList{});
        // Once ready, paths are for the caller to emit and never queue again.
        QVERIFY(pending.offer({"/d.cff"}));
        QCOMPARE(pending.take(), QStringList{});
    }

    // A path offered while the first drain happens on another thread is
    // either drained or reported ready; none is lost or duplicated.
    void pendingPathsLoseNothingAcrossTheDrain() {
        // The test repeats 20 times to hit different timings. Spinning on go starts the offerer
        // about when the main thread calls take, so offers land before, during and after the
        // drain. taken followed by the paths the offerer had to emit must equal 0 to 1999 exactly
        // once and in order.
        for (int round = 0; round < 20; ++round) {
            PendingPaths pending;
            QStringList emitted;
            std::atomic<bool> go{false};
            std::thread offerer([&] {
                while (!go) {
                }
                for (int i = 0; i < 2000; ++i) {
                    const QStringList one{QString::number(i)};
                    if (pending.offer(one)) {
                        emitted += one;
                    }
                }
            });
            go = true;
            std::this_thread::yield();
            const QStringList taken = pending.take();
            offerer.join();
            QCOMPARE(taken + emitted, [] {
                QStringList all;
                for (int i = 0; i < 2000; ++i) {
                    all << QString::number(i);
                }
                return all;
            }());
        }
    }

    // Eight steps up from 1.0 go through the fixed levels to 3.0, and the last repeats 3.0. Step 0
    // returns to 1.0. Six steps down reach 0.5, again repeating at the bottom. The applier is
    // called on every step, even when the factor stays the same.
    void zoomSteps() {
        Zoom zoom;
        QList<double> applied;
        const Zoom::Applier apply = [&](double factor) {
            applied << factor;
            return true;
        };
        QCOMPARE(zoom.factor(), 1.0);
        for (int i = 0; i < 8; ++i) {
            (void)zoom.step_zoom(+1, apply);
        }
        QCOMPARE(applied, (QList<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.0}));
        QCOMPARE(zoom.factor(), 3.0);
        QCOMPARE(zoom.step_zoom(0, apply), std::optional<double>(1.0));
        applied.clear();
        for (int i = 0; i < 6; ++i) {
            (void)zoom.step_zoom(-1, apply);
        }
        QCOMPARE(applied, (QList<double>{0.9, 0.8, 0.75, 0.67, 0.5, 0.5}));
    }

    // The factor changes only when the applier returns true. A false return or an empty Applier
    // gives nullopt and leaves the previous factor, so the next step goes from 1.1 to 1.25.
    void zoomKeepsTheLastAppliedFactorAfterAFailure() {
        Zoom zoom;
        QCOMPARE(zoom.step_zoom(+1, [](double) { return true; }), std::optional<double>(1.1));
        QCOMPARE(zoom.step_zoom(+1, [](double) { return false; }), std::nullopt);
        QCOMPARE(zoom.factor(), 1.1);
        double next = 0;
        (void)zoom.step_zoom(+1, [&](double factor) {
            next = factor;
            return true;
        });
        QCOMPARE(next, 1.25);
        // No window, no zoom.
        QCOMPARE(zoom.step_zoom(+1, Zoom::Applier()), std::nullopt);
        QCOMPARE(zoom.factor(), 1.25);
    }

    // From a factor between levels, the result is the nearest level in the step's direction: 1.05
    // goes up to 1.1 and down to 1.0. 0.6700001 counts as the 0.67 level itself, so it goes down
    // to 0.5 and up to 0.75. Out-of-range factors clamp to the ends: 7.0 up gives 3.0 and 0.1 down
    // gives 0.5.
    void zoomBetweenLevels() {
        QCOMPARE(nextZoomFactor(1.05, +1), 1.1);
        QCOMPARE(nextZoomFactor(1.05, -1), 1.0);
        QCOMPARE(nextZoomFactor(0.6700001, -1), 0.5);
        QCOMPARE(nextZoomFactor(0.6700001, +1), 0.75);
        QCOMPARE(nextZoomFactor(7.0, +1), 3.0);
        QCOMPARE(nextZoomFactor(0.1, -1), 0.5);
    }

    void windowStateFileLivesInTheApplicationConfigFolder() {
        // The identity must be applied before defaultWindowStatePath is read. The state file must
        // then lie directly in AppConfigLocation.
        applyApplicationIdentity(*QCoreApplication::instance());
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.1"));
        const QString path = defaultWindowStatePath();
        QVERIFY2(path.endsWith(QStringLiteral("/org.velmor.zuvadir/.window-state.json")),
                 qPrintable(path));
        QCOMPARE(QFileInfo(path).path(),
                 QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    }

    void mainWindowDefaults() {
        QMainWindow window;
        configureMainWindow(window);
        QCOMPARE(window.objectName(), QStringLiteral("main"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Velmor"));
        QCOMPARE(window.size(), QSize(1440, 900));
        QCOMPARE(window.minimumSize(), QSize(1024, 680));
    }

    // With no file, restore returns false and configureMainWindow's size stays. Closing the window
    // makes the keeper save. A second keeper on a fresh window restores the exact geometry.
    void windowStateRoundTrip() {
        QTemporaryDir dir;
        const QString file = dir.filePath(".window-state.json");
        {
            QMainWindow window;
            configureMainWindow(window);
            WindowStateKeeper keeper(window, file);
            QVERIFY(!keeper.restore());  // no file yet: defaults stay
            QCOMPARE(window.size(), QSize(1440, 900));
            window.setGeometry(QRect(30, 40, 1100, 700));
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.close();  // closing saves
        }
        const std::optional<WindowState> saved = loadWindowState(file);
        QVERIFY(saved);
        QCOMPARE(saved->size, QSize(1100, 700));
        QCOMPARE(saved->position, QPoint(30, 40));
        QVERIFY(!saved->maximized);

        QMainWindow again;
        configureMainWindow(again);
        WindowStateKeeper keeper(again, file);
        QVERIFY(keeper.restore());
        QCOMPARE(again.geometry(), QRect(30, 40, 1100, 700));
    }

    // A maximised window is saved with the flag set and restored maximised. A full-screen window
    // is saved as not maximised and keeps the 1200x760 size set before entering full screen.
    void maximisedIsRestoredAndFullScreenNeverSaved() {
        QTemporaryDir dir;
        const QString file = dir.filePath(".window-state.json");
        QMainWindow window;
        configureMainWindow(window);
        window.setGeometry(QRect(10, 20, 1200, 760));
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(saveWindowState(file, captureWindowState(window)));
        QCOMPARE(loadWindowState(file)->maximized, true);

        QMainWindow restored;
        configureMainWindow(restored);
        applyWindowState(restored, *loadWindowState(file));
        QVERIFY(restored.windowState().testFlag(Qt::WindowMaximized));

        window.showNormal();
        window.setGeometry(QRect(10, 20, 1200, 760));
        window.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(saveWindowState(file, captureWindowState(window)));
        QFile text(file);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(!text.readAll().contains("ull"));
        const WindowState state = *loadWindowState(file);
        QCOMPARE(state.size, QSize(1200, 760));
        QVERIFY(!state.maximized);
    }

    void damagedOrOffScreenStateIsHarmless() {
        QTemporaryDir dir;
        const QString file = dir.filePath(".window-state.json");
        // Unparseable JSON, a non-object, a negative width and a non-number width each make
        // loadWindowState return nothing.
        for (const QByteArray& content :
             {QByteArray("{not json"), QByteArray("[1,2]"),
              QByteArray("{\"width\":-5,\"height\":9,\"x\":0,\"y\":0}"),
              QByteArray("{\"width\":\"wide\",\"height\":9,\"x\":0,\"y\":0}")}) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(content);
            out.close();
            QVERIFY2(!loadWindowState(file), content.constData());
        }
        // A window saved on a monitor that is gone keeps its size but not the
        // unreachable position; a size below the minimum is raised to it.
        QMainWindow window;
        configureMainWindow(window);
        // The 500x300 size is below the window's minimum set by configureMainWindow, so it is
        // raised to 1024x680. The window is not moved to 90000,90000.
        applyWindowState(window, WindowState{QSize(500, 300), QPoint(90000, 90000), false});
        QCOMPARE(window.size(), QSize(1024, 680));
        QVERIFY(window.pos() != QPoint(90000, 90000));
    }
};

// QTEST_MAIN creates a QApplication, which the QMainWindow tests need.
QTEST_MAIN(TestHostState)
#include "tst_host_state.moc"
