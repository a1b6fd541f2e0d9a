/*
 * Tests the single-instance channel end to end. Before each test a primary SingleInstance listens
 * on a socket in a temporary folder and is wired by connectSecondLaunch to a PendingPaths queue, a
 * HostEvents object and a minimized window. A helper process then plays the second launch and the
 * tests watch what reaches each of them. Paths handed over before anyone has called take() on the
 * queue stay queued; after that, they arrive as HostEvents::openPaths. Every hand-over brings the
 * window back from minimized, and the helper's exit code tells whether it found a primary.
 */
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMainWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "host/host_events.h"
#include "host/pending_paths.h"
#include "host/second_launch.h"
#include "host/single_instance.h"

using namespace velmor::host;

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function. m_dir lives as long as the test object, so every test
    // reuses the same socket path and depends on cleanup having released it.
    void init() {
        QVERIFY(m_dir.isValid());
        m_name = m_dir.filePath("instance.sock");
        m_instance = std::make_unique<SingleInstance>(m_name);
        m_pending = std::make_unique<PendingPaths>();
        m_events = std::make_unique<HostEvents>();
        m_window = std::make_unique<QMainWindow>();
        // Starting minimized is what lets the later isMinimized checks prove that a hand-over
        // raised the window.
        m_window->showMinimized();
        // No one is listening on m_name at this point, so this start must come out Primary.
        QCOMPARE(m_instance->start({"velmor"}, "/"), SingleInstance::Role::Primary);
        connectSecondLaunch(*m_instance, *m_pending, *m_events, m_window.get());
    }
    void cleanup() {
        // Dropping m_instance frees the socket path for the next init; m_pending and m_events are
        // simply replaced there.
        m_window.reset();
        m_instance.reset();
    }

    void socketIsPrivateToTheUser() {
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(m_name).constData(), &info) == 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        // 077 masks the group and other permission bits, and any of them set would let another
        // user connect.
        QCOMPARE(info.st_mode & 077, 0u);
    }

    void defaultNameIsPerUserInThePrivateRuntimeFolder() {
        const QString name = SingleInstance::defaultServerName();
        // The name carries the numeric user id, so two users on one machine never share a socket.
        QVERIFY(name.contains("org.velmor.zuvadir-" + QString::number(::getuid())));
        QVERIFY(QFileInfo(name).isAbsolute());
        struct stat folder {};
        QVERIFY(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &folder) == 0);
        // The folder holding the socket must also be closed to group and others, not just the
        // socket itself.
        QCOMPARE(folder.st_mode & 077, 0u);
    }

    void secondLaunchBeforeReadyIsQueued() {
        QSignalSpy openPaths(m_events.get(), &HostEvents::openPaths);
        // By the expected queue, options and notes.txt are dropped, rec.cff becomes absolute
        // against the helper's working folder, and the quotes around /r/B.CFG are stripped.
        QCOMPARE(launch({"--flag", "rec.cff", "notes.txt", "\"/r/B.CFG\""}), 0);
        // The hand-over arrives asynchronously over the socket, so QTRY polls while the event loop
        // runs.
        QTRY_VERIFY(!m_window->isMinimized());
        QVERIFY(m_window->isVisible());
        // Nothing has taken the pending paths yet in this test, so the paths are queued and no
        // signal is sent.
        QCOMPARE(openPaths.count(), 0);
        QCOMPARE(m_pending->take(), (QStringList{m_dir.filePath("rec.cff"), "/r/B.CFG"}));
    }

    void secondLaunchAfterReadyEmitsOpenPaths() {
        // This first take() is the only difference from the previous test, and it is what makes
        // the next hand-over go out as openPaths instead of being queued.
        QCOMPARE(m_pending->take(), QStringList{});
        QSignalSpy openPaths(m_events.get(), &HostEvents::openPaths);
        QCOMPARE(launch({"rec.cff"}), 0);
        QTRY_COMPARE(openPaths.count(), 1);
        QCOMPARE(openPaths.at(0).at(0).toStringList(), QStringList{m_dir.filePath("rec.cff")});
        QTRY_VERIFY(!m_window->isMinimized());
    }

    void secondLaunchWithoutPathsOnlyRaisesTheWindow() {
        QCOMPARE(m_pending->take(), QStringList{});
        QSignalSpy openPaths(m_events.get(), &HostEvents::openPaths);
        QSignalSpy handOvers(m_instance.get(), &SingleInstance::secondInstance);
        // A launch with no arguments still counts as a hand-over and raises the window, but it
        // sends no paths.
        QCOMPARE(launch({}), 0);
        QTRY_COMPARE(handOvers.count(), 1);
        QVERIFY(!m_window->isMinimized());
        QVERIFY(m_window->isVisible());
        QCOMPARE(openPaths.count(), 0);
    }

    void firstLaunchBecomesTheRunningInstance() {
        m_instance.reset();  // nobody listens now
        // 10 is the exit code the test expects from the helper when nothing is listening.
        QCOMPARE(launch({"rec.cff"}), 10);
    }

    void staleSocketFromACrashIsReplaced() {
        m_instance.reset();
        // An ordinary file left at the socket path must not stop the next start from becoming
        // Primary.
        QFile leftover(m_name);  // what a crashed instance leaves behind
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();
        SingleInstance again(m_name);
        QCOMPARE(again.start({"velmor"}, "/"), SingleInstance::Role::Primary);
    }

    void garbageFromAPeerIsIgnored() {
        QSignalSpy handOvers(m_instance.get(), &SingleInstance::secondInstance);
        QLocalSocket socket;
        socket.connectToServer(m_name);
        QVERIFY(socket.waitForConnected(1000));
        // The primary must reject this message and close the connection without emitting
        // secondInstance.
        socket.write(QByteArray("\0\0\0\x05hello", 9));
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(handOvers.count(), 0);
        // The channel still works afterwards.
        QCOMPARE(launch({}), 0);
        QTRY_COMPARE(handOvers.count(), 1);
    }

private:
    // Runs a second launch from the test folder while this process keeps
    // serving its event loop; returns the launch's exit code.
    int launch(const QStringList& args) {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        // The helper takes the socket name first, then the launch's own arguments.
        process.start(QStringLiteral(SECOND_LAUNCH_HELPER), QStringList{m_name} + args);
        if (!process.waitForStarted(5000)) {
            return -1;
        }
        // The result is -1 if the helper never started, -2 after 15 s without it ending (it is
        // then killed), and -3 if it crashed.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 15000)) {
            process.kill();
            process.waitForFinished();
            return -2;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3;
    }

    QTemporaryDir m_dir;
    QString m_name;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<PendingPaths> m_pending;
    std::unique_ptr<HostEvents> m_events;
    std::unique_ptr<QMainWindow> m_window;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
