/*
 * Checks that ProgramStores, opened on a data folder, keeps settings, theme, recent files, view
 * state and library records across a restart, and that the program still runs on defaults when
 * that folder cannot be used. Each test builds the main window the way the program does through
 * Program, which owns the host objects, a FakeBridge and the stores, and parents an AppFrame to
 * its window. A scoped block ends one Program or ProgramStores so its stores close before a second
 * is made on the same folder, which then reads back what the first wrote. Opening, importing and
 * loading finish asynchronously, so the helpers wait on signals or poll.
 */
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "host/commands.h"
#include "host/host_events.h"
#include "host/pending_paths.h"
#include "store/library_store.h"
#include "store/settings_store.h"
#include "ui/app/app_frame.h"
#include "ui/app/app_header.h"
#include "ui/app/open_controller.h"
#include "ui/app/program_stores.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_library.h"
#include "ui/app/router.h"
#include "ui/app/settings_access.h"
#include "ui/app/text_store.h"
#include "ui/app/theme.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui/app/workspace_access.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;
using namespace velmor::ui::test;

namespace {

// The main window as the program assembles it over the stores of `dataDir`.
struct Program {
    host::PendingPaths pending;
    host::HostEvents events;
    // Built from `pending`, which is declared above it, so member order guarantees `pending`
    // exists first.
    host::Commands commands{pending};
    FakeBridge bridge;
    ProgramStores stores;
    // The window owns `frame` as its parent; members are destroyed in reverse order, so the frame
    // goes before the stores it was given.
    QMainWindow window;
    AppFrame* frame = nullptr;

    explicit Program(const QString& dataDir) : stores(dataDir) {
        applyTheme(themeFromText(stores.rememberedTheme()));
        // The frame gets the stores' text store and library, plus pointers to the settings and
        // workspace stores it reads and writes.
        frame = new AppFrame({commands, events, bridge, stores.text(), stores.library(),
                              &stores.settings(), &stores.workspaces()},
                             &window);
        window.setCentralWidget(frame);
    }
    // As the program does: the library takes what the viewer learnt.
    void useViewerNotes() {
        // Without this source the library parses the files itself; the data-driven test below
        // covers both paths.
        stores.databaseLibrary().setNoteSource(
            [this](const std::shared_ptr<const comtrade::RecordingFileSet>& files)
                -> std::optional<DatabaseRecordingLibrary::OpenedNote> {
                const auto& note = frame->viewerPage().openedNote();
                // `files` is compared as a shared_ptr, so only the very file set the viewer opened
                // matches, not an equal copy; a note without a workspace id is not offered either.
                if (!note || note->files != files || !note->workspaceId)
                    return std::nullopt;
                return DatabaseRecordingLibrary::OpenedNote{*note->workspaceId, note->metadata};
            });
    }
    bool start() {
        window.show();
        frame->start();
        // False if the frame has not reported started within five seconds.
        return QTest::qWaitFor([this] { return frame->isStarted(); }, 5000);
    }
    bool openPaths(const QStringList& paths) {
        // The spy exists before the paths are forwarded, so an idle signal emitted during
        // forwardPaths is still caught.
        QSignalSpy idle(&frame->viewerPage().controller(), &OpenController::idle);
        frame->forwardPaths(paths);
        return idle.wait(20000);
    }
    QStringList toastTitles() const {
        QStringList titles;
        for (const Toast& toast : frame->toasts().toasts())
            titles << toast.title;
        return titles;
    }
};

}  // namespace

class TestProgramStores : public QObject {
    Q_OBJECT
private slots:
    void settingsAndThemeSurviveARestart() {
        QTemporaryDir dir;
        {
            Program program(dir.path());
            QVERIFY(program.stores.settings().theme() == "light");
            program.stores.settings().updateGroup("appearance", {{"theme", "dark"}});
            program.stores.settings().updateGroup("viewer", {{"chartLineWidth", 2.5}});
            QCOMPARE(currentTheme(), Theme::Dark);  // the frame follows the change
        }
        // Resets the process-wide theme so that Dark after the restart can only come from the
        // remembered setting.
        applyTheme(Theme::Light);
        Program restarted(dir.path());
        // Applied before the frame exists, so nothing is drawn in the other scheme.
        QCOMPARE(restarted.stores.rememberedTheme(), QStringLiteral("dark"));
        QCOMPARE(currentTheme(), Theme::Dark);
        QVERIFY(restarted.stores.settings().value("viewer.chartLineWidth") == nlohmann::json(2.5));
        // Never written above: an unwritten key reads as its default.
        QVERIFY(restarted.stores.settings().value("viewer.gridLines") == nlohmann::json(true));
        restarted.stores.settings().resetAll();
        // Resetting all settings also re-applies the theme, not only the stored value.
        QCOMPARE(currentTheme(), Theme::Light);
    }

    void recentListAndViewStatePersist() {
        QTemporaryDir dir;
        {
            ProgramStores stores(dir.path());
            RecentFiles recent(stores.text());
            recent.add("/rec/a.cff", "a", QDateTime::currentDateTimeUtc());
            recent.add("/rec/b.cff", "b", QDateTime::currentDateTimeUtc());
            stores.workspaces().save("local:abc", {{"activeTab", "phasors"}});
        }
        ProgramStores stores(dir.path());
        RecentFiles recent(stores.text());
        QCOMPARE(recent.entries().size(), 2);
        // `b` was added last and comes first: the list is newest first.
        QCOMPARE(recent.entries().front().path, QStringLiteral("/rec/b.cff"));

        QObject context;
        std::optional<StoredViewState> saved, missing;
        // Loading is asynchronous; each callback runs later on `context`, hence the wait below.
        stores.workspaces().load("local:abc", &context, [&](auto config) { saved = config; });
        stores.workspaces().load("local:none", &context, [&](auto config) { missing = config; });
        QVERIFY(QTest::qWaitFor([&] { return saved && missing; }, 5000));
        QVERIFY(!saved->readFailed && saved->config == (nlohmann::json{{"activeTab", "phasors"}}));
        // An id never saved is not a read failure; it simply has no config.
        QVERIFY(!missing->readFailed && !missing->config);
    }

    void openingRecordsTheRecordingInTheLibrary_data() {
        QTest::addColumn<bool>("viewerNotes");
        QTest::newRow("from the viewer's parse") << true;
        QTest::newRow("parsed by the library") << false;
    }

    void openingRecordsTheRecordingInTheLibrary() {
        QFETCH(bool, viewerNotes);
        QTemporaryDir dir;
        QTemporaryDir files;
        // A cfg/dat pair whose name, station and path the checks after the restart expect.
        const QString path = writePair(files.path(), "feeder");
        {
            Program program(dir.path());
            if (viewerNotes)
                program.useViewerNotes();
            QVERIFY(program.start());
            QVERIFY(program.openPaths({path}));
            QVERIFY(program.frame->viewerPage().recording());
            // Compact while a recording is shown in the viewer; the settings route below makes it
            // full again.
            QVERIFY(program.frame->header().isCompact());
            QVERIFY(program.openPaths({path}));  // the same files again: one record
            program.frame->navigate("/settings");
            QVERIFY(!program.frame->header().isCompact());
            // The joined titles are printed only when the check fails.
            QVERIFY2(program.toastTitles().isEmpty(), qPrintable(program.toastTitles().join("; ")));
        }
        // The Program above is gone, so these stores read only what reached the data folder.
        ProgramStores stores(dir.path());
        const auto snapshot = stores.libraryStore().load();
        // Both openings of the same files left a single record.
        QCOMPARE(snapshot->recordings.size(), size_t(1));
        const auto& recording = snapshot->recordings.front();
        QVERIFY(recording.name == "feeder.cfg");
        QVERIFY(recording.stationName == "Bay 3");
        QVERIFY(recording.sourcePath == path.toStdString());
        QVERIFY(recording.lastOpenedAt);
        RecentFiles recent(stores.text());
        // The recent list likewise holds one entry for the two openings.
        QCOMPARE(recent.entries().size(), 1);
    }

    void importingSeveralPathsFillsTheLibrary() {
        QTemporaryDir dir;
        QTemporaryDir files;
        const QString a = writeCff(files.path(), "a");
        const QString b = writeCff(files.path(), "b", 30);
        const QString broken = files.path() + "/broken.cff";
        // Content that is not a recording, so only two of the three paths can be imported.
        writeFile(broken, "not a recording");
        Program program(dir.path());
        QVERIFY(program.start());
        QSignalSpy labels(&program.frame->viewerPage().controller(), &OpenController::labelChanged);
        // Several paths are imported into the library instead of opened in the viewer.
        QVERIFY(program.openPaths({a, b, broken}));
        QCOMPARE(program.frame->router().currentRoute(), QStringLiteral("/recordings"));
        // Exactly one toast: the broken file adds no message of its own, and the count says 2.
        QCOMPARE(program.toastTitles(), QStringList{"Added 2 recordings to the library"});
        QCOMPARE(program.stores.libraryStore().load()->recordings.size(), size_t(2));
        // At least one label plus one progress update for each of the two imported recordings.
        QVERIFY(labels.size() >= 3);  // the label, then progress per recording
    }

    void anUnusableDataFolderLeavesTheProgramOnDefaults() {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath("file");
        // A plain file where the data folder should be, so the stores cannot open.
        writeFile(notAFolder, "x");
        QTemporaryDir files;
        const QString a = writeCff(files.path(), "a");
        const QString b = writeCff(files.path(), "b", 30);
        Program program(notAFolder);
        QVERIFY(program.stores.openError());
        QVERIFY(program.stores.settings().theme() == "light");
        program.stores.settings().updateGroup("appearance", {{"theme", "dark"}});
        // The change lives in memory for this run even though nothing can be saved.
        QVERIFY(program.stores.settings().theme() == "dark");  // holds for the run
        QVERIFY(program.start());
        QVERIFY(program.openPaths({a, b}));
        QCOMPARE(program.toastTitles(), QStringList{"The recordings were not added"});
        // A single path is opened in the viewer rather than imported, and it gets its own toast.
        QVERIFY(program.openPaths({a}));
        QVERIFY(program.frame->viewerPage().recording());  // open, though not in the library
        QVERIFY(program.toastTitles().contains(
            "The recording is open but was not added to the library"));
    }

    // A data folder the user may not write (a read-only share or medium): the
    // program starts, says in plain words that it keeps nothing, refuses an
    // import with a message and still opens recordings.
    void aReadOnlyDataFolderIsNamedAndTheProgramRuns() {
        // Permission bits do not stop root, so the read-only case could not occur.
        if (geteuid() == 0)
            QSKIP("permission bits do not stop the superuser from writing");
        QTemporaryDir dir;
        QTemporaryDir files;
        const QString a = writeCff(files.path(), "a");
        const QString b = writeCff(files.path(), "b", 30);
        {
            Program program(dir.path());
            QVERIFY(program.start());
            QVERIFY(program.openPaths({a}));
            QVERIFY(!program.stores.readOnlyWarning());
        }
        const QFileDevice::Permissions readOnly =
            QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        // Existing database files become read-only for everyone.
        for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files))
            QFile::setPermissions(file.filePath(), readOnly);
        // The owner keeps execute so the folder's entries can be reached, but loses write, so no
        // new file can be made in it.
        QFile::setPermissions(dir.path(), readOnly | QFileDevice::ExeOwner);
        // Runs on every exit, including an early return from a failed QVERIFY, giving the owner
        // write again so QTemporaryDir can remove the folder.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.path(), readOnly | QFileDevice::ExeOwner |
                                                  QFileDevice::WriteOwner);
        });

        // SQLite cannot set up its write-ahead log in the folder: the program
        // runs on defaults and says why in the user's terms.
        Program program(dir.path());
        QVERIFY(program.stores.openError());
        // The message names the folder as read-only; on failure it is printed.
        QVERIFY2(program.stores.openError()->contains(QStringLiteral("read-only")),
                 qPrintable(*program.stores.openError()));
        QVERIFY(program.start());
        QVERIFY(program.openPaths({a, b}));
        // Importing is refused with the same toast as an unusable folder.
        QCOMPARE(program.toastTitles(), QStringList{"The recordings were not added"});
        QVERIFY(program.openPaths({a}));
        QVERIFY(program.frame->viewerPage().recording());  // open, though not in the library
    }
};

QTEST_MAIN(TestProgramStores)
#include "tst_program_stores.moc"
