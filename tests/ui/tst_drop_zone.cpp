/*
 * Tests the recording drop zone through a fake bridge. Files go into addFiles, and each test
 * checks the zone's state, the texts it shows, the setsChosen signal and any chooser it asks the
 * bridge to open. Most tests use in-memory file descriptions only. The last one writes real
 * recordings into a temporary folder and follows them through a ViewerPage to an opened recording
 * or to a library import.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/app/open_controller.h"
#include "ui/app/open_requests.h"
#include "ui/app/open_screen.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_drop_zone.h"
#include "ui/app/recording_library.h"
#include "ui/app/text_store.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui_test_support.h"

using namespace velmor::ui;
using namespace velmor::ui::test;

namespace {

// Builds a chosen file under a made-up folder, with the given name as its display name. The size
// defaults to 1024 bytes, so only the rows that test sizes need to state one.
ChosenFile file(const QString& name, quint64 size = 1024) { return {"/nowhere/" + name, name, size}; }

// Expected stop message when a drop holds no usable set; two rows of stopMessages share it.
const char* const NO_VALID =
    "No valid COMTRADE files found. Please upload .cfg + .dat files or .cff files.";

}  // namespace

class TestDropZone : public QObject {
    Q_OBJECT
private slots:
    void idleAndLoadingTexts() {
        FakeBridge bridge;
        RecordingDropZone zone(bridge);
        // A new zone starts idle and shows the two browse prompts.
        QCOMPARE(zone.state(), RecordingDropZone::State::Idle);
        QVERIFY(zone.shownTexts().contains("Drop COMTRADE files here or click to browse"));
        QVERIFY(zone.shownTexts().contains(
            "Supports .cfg + .dat (with optional .hdr, .inf) or a single .cff file"));
        zone.setLoading(true);
        QCOMPARE(zone.state(), RecordingDropZone::State::Loading);
        QCOMPARE(zone.shownTexts(), QStringList{"Parsing COMTRADE file..."});
        // A loading text given by the caller replaces the default one.
        zone.setLoading(true, QStringLiteral("Opening rec\u2026"));
        QCOMPARE(zone.shownTexts(), QStringList{"Opening rec\u2026"});
        zone.setLoading(false);
        // Once files have been taken, the default loading text switches to its plural form.
        zone.addFiles({file("a.cfg"), file("a.dat"), file("b.cff")});
        zone.setLoading(true);
        QCOMPARE(zone.shownTexts(), QStringList{"Parsing COMTRADE files..."});
    }

    void completeSetsAreHandedOver() {
        FakeBridge bridge;
        RecordingDropZone zone(bridge);
        QSignalSpy chosen(&zone, &RecordingDropZone::setsChosen);
        // IA.CFG, ia.dat and ia.hdr pair up regardless of case into one set named after the .cfg
        // stem. x.cff and x.cfg form a second set that uses the .cff, so x.cfg leaves nothing
        // waiting. notes.txt joins no set.
        zone.addFiles({file("IA.CFG", 2048), file("ia.dat", 1536), file("ia.hdr", 0), file("x.cff"),
                       file("x.cfg"), file("notes.txt")});
        // Both sets arrive in a single emission, as one QList<ChosenSet> argument.
        QCOMPARE(chosen.size(), 1);
        const auto sets = chosen.front().front().value<QList<ChosenSet>>();
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets[0].displayName(), QStringLiteral("IA"));
        QVERIFY(sets[0].cfg && sets[0].dat && sets[0].hdr && !sets[0].cff);
        QVERIFY(sets[1].cff && !sets[1].cfg);  // the combined file wins
        QCOMPARE(zone.state(), RecordingDropZone::State::FilesTaken);
        // The count covers all six files, notes.txt included. Sizes are bytes / 1024 with one
        // decimal (2048 → 2.0, 1536 → 1.5, 0 → 0.0). Three files are listed and the other three
        // are summed as "+ 3 more".
        QCOMPARE(zone.shownTexts(), (QStringList{"6 files selected", "IA.CFG (2.0 KB)", "ia.dat (1.5 KB)",
                                                 "ia.hdr (0.0 KB)", "+ 3 more", "Clear"}));
    }

    void waitingForCompanions() {
        FakeBridge bridge;
        RecordingDropZone zone(bridge);
        QSignalSpy chosen(&zone, &RecordingDropZone::setsChosen);
        // A lone .cfg is held back instead of being emitted, and the zone asks for its .dat.
        zone.addFiles({file("a.cfg")});
        QCOMPARE(zone.state(), RecordingDropZone::State::Waiting);
        QCOMPARE(zone.shownTexts(), (QStringList{"Companion file needed", "a.cfg needs its .dat file",
                                                 "Click or drop the missing file to continue", "Cancel"}));
        zone.addFiles({file("b.dat")});
        // With two incomplete sets, each gets its own line and the prompt turns plural.
        QCOMPARE(zone.shownTexts().mid(1, 3),
                 (QStringList{"a.cfg needs its .dat file", "b.dat needs its .cfg file",
                              "Click or drop the missing files to continue"}));

        // A click opens the companion chooser; both kinds are needed.
        bridge.openAnswers.push_back(QStringList{});
        // While sets wait, a click goes to the bridge's open dialog instead of the browse action.
        // The empty answer acts as a cancel and changes nothing.
        zone.activate();
        QCOMPARE(bridge.openCalls.size(), 1);
        // The filter joins the kinds still missing: a needs dat and b needs cfg.
        QCOMPARE(bridge.openCalls[0].filters.front().extensions, (QStringList{"cfg", "dat"}));
        QVERIFY(bridge.openCalls[0].multiple);

        // A.DAT completes a.cfg despite the case difference. Only that set is emitted, named after
        // the .cfg stem "a".
        zone.addFiles({file("A.DAT")});
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.front().front().value<QList<ChosenSet>>().front().displayName(), QStringLiteral("a"));
        QCOMPARE(zone.state(), RecordingDropZone::State::Waiting);  // b still waits
        zone.activate();
        // With only b.dat left, the filter narrows to cfg.
        QCOMPARE(bridge.openCalls[1].filters.front().extensions, QStringList{"cfg"});

        // clear drops the waiting set and returns the zone to idle.
        zone.clear();
        QCOMPARE(zone.state(), RecordingDropZone::State::Idle);
    }

    void stopMessages_data() {
        QTest::addColumn<QList<ChosenFile>>("files");
        QTest::addColumn<QString>("message");
        // A header with no .cfg or .cff forms no recording.
        QTest::newRow("only a header") << QList<ChosenFile>{file("a.hdr")} << NO_VALID;
        QTest::newRow("no recording files") << QList<ChosenFile>{file("a.txt")} << NO_VALID;
        // A data file of zero bytes stops the drop before any set is handed over.
        QTest::newRow("empty data file")
            << QList<ChosenFile>{file("a.cfg"), file("a.dat", 0)}
            << "\"a.dat\" appears to be empty (0 KB). If it's stored in OneDrive, iCloud Drive, or "
               "Dropbox, it may not be downloaded locally. Right-click the file, choose \"Always keep "
               "on this device\", wait for syncing to finish, then try again.";
        // 300 × 1024 × 1024 bytes is reported as 300 MB, above the 250 MB limit named in the
        // message.
        QTest::newRow("too large")
            << QList<ChosenFile>{file("big.cff", 300ull * 1024 * 1024)}
            << "File \"big.cff\" is too large (300 MB). Maximum file size is 250 MB.";
    }

    void stopMessages() {
        QFETCH(QList<ChosenFile>, files);
        QFETCH(QString, message);
        FakeBridge bridge;
        RecordingDropZone zone(bridge);
        QSignalSpy chosen(&zone, &RecordingDropZone::setsChosen);
        zone.addFiles(files);
        // Every row ends idle, with the message shown and no set emitted.
        QCOMPARE(zone.stopMessage(), message);
        QVERIFY(zone.shownTexts().contains(message));
        QCOMPARE(chosen.size(), 0);
        QCOMPARE(zone.state(), RecordingDropZone::State::Idle);
        zone.addFiles({file("ok.cff")});  // a new attempt clears it
        QVERIFY(zone.stopMessage().isEmpty());
    }

    void clickWithoutWaitingSetsBrowses() {
        FakeBridge bridge;
        RecordingDropZone zone(bridge);
        int browsed = 0;
        zone.setBrowseAction([&] { ++browsed; });
        // With nothing waiting, a click runs the browse action and opens no dialog through the
        // bridge.
        zone.activate();
        QCOMPARE(browsed, 1);
        QVERIFY(bridge.openCalls.isEmpty());
        zone.setLoading(true);
        // While loading, clicks are ignored.
        zone.activate();
        QCOMPARE(browsed, 1);
    }

    // Dropped files reach the viewer: one recording opens (without a path,
    // so it is not a recent entry); several are imported into the library.
    void droppedFilesOpenOrImport() {
        QTemporaryDir dir;
        FakeBridge bridge;
        MemoryTextStore store;
        MemoryRecordingLibrary library;
        OpenRequests requests;
        ToastService toasts;
        RecentFiles recent(store);
        QStringList navigations;
        // The page gets references to every service, plus a navigation callback that records
        // routes so the test can check where an import leads.
        ViewerPage page({requests, bridge, toasts, recent, library,
                         [&](const QString& route) { navigations << route; }});
        RecordingDropZone& zone = page.openScreen().dropZone();

        writePair(dir.path(), "one");
        // The spy is made before the first drop and reused for the second, so each wait needs a
        // fresh idle emission.
        QSignalSpy idle(&page.controller(), &OpenController::idle);
        zone.addFiles(chosenFilesFromPaths({dir.filePath("one.cfg"), dir.filePath("one.dat")}));
        QVERIFY(idle.wait(20000));
        QVERIFY(page.recording());
        QCOMPARE(bridge.title, QStringLiteral("one - Velmor"));
        // A dropped set carries no path, so no recent entry is written.
        QVERIFY(!page.shownSet()->path);
        QVERIFY(recent.entries().isEmpty());
        // Once the recording opens, the zone is back to idle.
        QCOMPARE(zone.state(), RecordingDropZone::State::Idle);

        // Two separate .cff files form two sets, which go to the library import instead of the
        // viewer.
        zone.addFiles(chosenFilesFromPaths({writeCff(dir.path(), "two"), writeCff(dir.path(), "three")}));
        QVERIFY(idle.wait(20000));
        QCOMPARE(toasts.toasts().back().title, QStringLiteral("Added 2 recordings to the library"));
        // A finished import navigates to the recordings route once.
        QCOMPARE(navigations, QStringList{"/recordings"});
    }
};

QTEST_MAIN(TestDropZone)
#include "tst_drop_zone.moc"
