/*
 * Tests the open and import flow from files on disk to the viewer. It covers the path loader,
 * which turns a file into a LoadedFileSet or an error, plus batch loading, the wording of import
 * toasts and the recent-files list. It also covers the ViewerPage, with its OpenController reached
 * through OpenRequests. A ScriptedLibrary stands in for the recording library and answers each
 * call on a later event-loop turn with a result the test picks. Harness wires it, a fake bridge,
 * an in-memory store and the toasts into one page. Flow tests issue a request, wait for the
 * controller's idle signal, then check the page, title, toasts, recent entries and library
 * counters.
 */
#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/app/import_message.h"
#include "ui/app/open_controller.h"
#include "ui/app/open_requests.h"
#include "ui/app/open_screen.h"
#include "ui/app/pick_recording.h"
#include "ui/app/save_file.h"
#include "host/commands.h"
#include "host/pending_paths.h"
#include "ui/app/recent_files.h"
#include "ui/app/recording_library.h"
#include "ui/app/recording_loader.h"
#include "ui/app/text_store.h"
#include "ui/app/toasts.h"
#include "ui/app/viewer_page.h"
#include "ui_test_support.h"

using namespace velmor::ui;
using namespace velmor::ui::test;

namespace {

// A library whose answers a test chooses.
class ScriptedLibrary : public RecordingLibrary {
public:
    // When set, importRecordings reports this message instead of success.
    std::optional<QString> importFailure;
    // Handed to the record callback as is; an empty optional means the recording was recorded.
    std::optional<QString> recordFailure;
    // Total recordings passed to importRecordings across all calls; recorded counts calls to
    // recordOpenedRecording.
    int imported = 0;
    int recorded = 0;

    void importRecordings(const QList<LoadedFileSet>& recordings, QObject* context,
                          ImportDone done, ImportProgress = {}) override {
        // Counted at call time, before the answer arrives.
        imported += int(recordings.size());
        // The answer is posted on the event loop with context as receiver, so callers see it
        // asynchronously. Qt drops it if context is destroyed first.
        QTimer::singleShot(0, context, [this, done, count = int(recordings.size())] {
            if (importFailure) {
                done(*importFailure);
            } else {
                // Success reports every recording as added, none as already present and no
                // failures.
                done(LibraryImportAnswer{count, 0, {}});
            }
        });
    }
    void recordOpenedRecording(const LoadedFileSet&, QObject* context, RecordDone done) override {
        ++recorded;
        // The record answer is deferred the same way.
        QTimer::singleShot(0, context, [this, done] { done(recordFailure); });
    }
};

// The viewer page with everything it stands on.
struct Harness {
    FakeBridge bridge;
    MemoryTextStore store;
    ScriptedLibrary library;
    OpenRequests requests;
    ToastService toasts;
    RecentFiles recent{store};
    QStringList navigations;
    // Declared last because C++ initializes members in declaration order, and the page is built
    // from references to all the members above. Moving it up would hand it unconstructed objects.
    ViewerPage page{{requests, bridge, toasts, recent, library,
                     [this](const QString& route) { navigations << route; }}};

    // The spy is created only when this is called. It catches idle only if the controller emits it
    // on a later event-loop turn than the request that started the work.
    bool waitIdle(int timeoutMs = 20000) {
        QSignalSpy idle(&page.controller(), &OpenController::idle);
        return idle.wait(timeoutMs);
    }
    // Titles of all toasts, in the order the service holds them.
    QStringList toastTitles() const {
        QStringList titles;
        for (const Toast& toast : toasts.toasts()) titles << toast.title;
        return titles;
    }
};

}  // namespace

class TestOpenFlow : public QObject {
    Q_OBJECT
private slots:
    void loaderMessages_data() {
        QTest::addColumn<QStringList>("files");  // created in the folder; "*.cfg+" = a valid pair
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("message");     // empty: opens
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QStringList>("kinds");   // kinds read on success

        QTest::newRow("pair with header and info")
            << QStringList{"rec.cfg+", "rec.hdr", "rec.inf"} << "rec.cfg" << "" << false
            << QStringList{"cfg", "dat", "hdr", "inf"};
        // Opening rec.cfg while rec.cff sits beside it reads only the combined file.
        QTest::newRow("combined file wins over a pair")
            << QStringList{"rec.cfg+", "rec.cff"} << "rec.cfg" << "" << false << QStringList{"cff"};
        QTest::newRow("missing .dat")
            << QStringList{"rec.cfg"} << "rec.cfg"
            << "The .dat file for rec was not found next to the .cfg file. Keep both files in the same folder."
            << false << QStringList{};
        // The message reuses the stem as written, here Rec.
        QTest::newRow("missing .cfg")
            << QStringList{"Rec.dat"} << "Rec.dat"
            << "The .cfg file for Rec was not found next to the .dat file. Keep both files in the same folder."
            << false << QStringList{};
        // Only a path that does not exist is flagged missing; every other error leaves the flag
        // false.
        QTest::newRow("missing file")
            << QStringList{} << "gone.cff"
            << "gone.cff was not found. It may have been moved, renamed or deleted." << true
            << QStringList{};
        QTest::newRow("header only")
            << QStringList{"rec.hdr"} << "rec.hdr"
            << "rec.hdr is not a COMTRADE recording (.cff, or .cfg with .dat)." << false
            << QStringList{};
        // A text file gets a general hint instead of the header row's message.
        QTest::newRow("not a recording")
            << QStringList{"notes.txt"} << "notes.txt"
            << "Velmor Zuvadir opens COMTRADE recordings (.cff, or .cfg with its .dat)." << false
            << QStringList{};
    }

    void loaderMessages() {
        QFETCH(QStringList, files);
        QFETCH(QString, open);
        QFETCH(QString, message);
        QFETCH(bool, missing);
        QFETCH(QStringList, kinds);
        QTemporaryDir dir;
        // Rows name files as follows. An entry ending in + writes a valid rec.cfg and rec.dat
        // pair, and one ending in .cff writes rec.cff. Any other name becomes a file holding just
        // "x", which is no valid recording.
        for (const QString& file : files) {
            if (file.endsWith('+')) {
                writePair(dir.path(), "rec");
            } else if (file.endsWith(".cff")) {
                writeCff(dir.path(), "rec");
            } else {
                writeFile(dir.filePath(file), "x");
            }
        }
        // Loads synchronously on the calling thread.
        const LoadResult result = loadRecordingFromPathNow(dir.filePath(open));
        if (message.isEmpty()) {
            QVERIFY(std::holds_alternative<LoadedFileSet>(result));
            const LoadedFileSet& set = std::get<LoadedFileSet>(result);
            // The set is named after the file stem and keeps the path exactly as opened.
            QCOMPARE(set.name, QStringLiteral("rec"));
            QCOMPARE(set.path, dir.filePath(open));
            const auto& f = *set.files;
            QStringList read;
            if (f.cff) read << "cff";
            if (f.cfg) read << "cfg";
            if (f.dat) read << "dat";
            if (f.hdr) read << "hdr";
            if (f.inf) read << "inf";
            // The list is built in the fixed order cff, cfg, dat, hdr, inf, so the kinds in each
            // row must follow it.
            QCOMPARE(read, kinds);
            if (f.cfg) QCOMPARE(QString::fromStdString(f.cfg->name), QStringLiteral("rec.cfg"));
        } else {
            QVERIFY(std::holds_alternative<RecordingOpenError>(result));
            QCOMPARE(std::get<RecordingOpenError>(result).message, message);
            QCOMPARE(std::get<RecordingOpenError>(result).missing, missing);
        }
    }

    // A header file that cannot be read (here: larger than the read limit)
    // does not stop the recording from opening.
    void unreadableHeaderIsSkipped() {
        QTemporaryDir dir;
        const QString cfg = writePair(dir.path(), "rec");
        QFile header(dir.filePath("rec.hdr"));
        QVERIFY(header.open(QIODevice::WriteOnly));
        // 262,144,001 bytes is one byte past 250 × 1024 × 1024. The resize extends the file
        // without writing data.
        QVERIFY(header.resize(262'144'001));  // sparse: no real disk use
        header.close();
        const LoadResult result = loadRecordingFromPathNow(cfg);
        QVERIFY(std::holds_alternative<LoadedFileSet>(result));
        const auto& files = *std::get<LoadedFileSet>(result).files;
        QVERIFY(files.cfg && files.dat);
        // The oversized header is left out of the set, while cfg and dat are still read.
        QVERIFY(!files.hdr);
    }

    void batchDropsDuplicatesAndCollectsFailures() {
        QTemporaryDir dir;
        writePair(dir.path(), "A");
        writeCff(dir.path(), "b");
        // A.cfg and a.DAT name the same recording despite case and yield one entry. notes.txt is
        // dropped without being counted as a failure. Only the missing gone.cfg fails.
        const LoadedBatch batch = loadRecordingsFromPathsNow(
            {dir.filePath("A.cfg"), dir.filePath("a.DAT"), dir.filePath("notes.txt"),
             dir.filePath("b.cff"), dir.filePath("gone.cfg")});
        QCOMPARE(batch.recordings.size(), 2);
        // Recordings keep the order of their first path.
        QCOMPARE(batch.recordings[0].name, QStringLiteral("A"));
        QCOMPARE(batch.recordings[1].name, QStringLiteral("b"));
        QCOMPARE(batch.failed.size(), 1);
        QCOMPARE(batch.failed[0].name, QStringLiteral("gone.cfg"));
        QVERIFY(batch.failed[0].message.contains("was not found"));
    }

    void importMessages_data() {
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("existing");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("variant");
        // Variants are compared as ints so they fit a data column.
        const int success = int(ToastVariant::Success), info = int(ToastVariant::Info),
                  error = int(ToastVariant::Error);
        QTest::newRow("one added") << 1 << 0 << 0 << "Added 1 recording to the library" << "" << success;
        QTest::newRow("added and existing")
            << 3 << 2 << 0 << "Added 3 recordings to the library"
            << "2 recordings were already in the library." << success;
        // Any failure next to a success turns the toast to info.
        QTest::newRow("added with a failure")
            << 2 << 1 << 1 << "Added 2 recordings to the library"
            << "1 recording was already in the library. f1.cfg was not added: bad 1" << info;
        // Failure descriptions list up to three names and count the rest: five failures give three
        // names and "2 more". Only the first failure's message follows.
        QTest::newRow("five failures")
            << 0 << 0 << 5 << "The recordings were not added"
            << "5 files were not added (f1.cfg, f2.cfg, f3.cfg and 2 more). bad 1" << error;
        QTest::newRow("one failure") << 0 << 0 << 1 << "The recording was not added"
                                     << "f1.cfg was not added: bad 1" << error;
        // With nothing added, failures make the toast an error even if some recordings were
        // already present.
        QTest::newRow("failures and existing")
            << 0 << 1 << 2 << "Nothing new was added to the library"
            << "1 recording was already in the library. 2 files were not added (f1.cfg, f2.cfg). bad 1"
            << error;
        // Duplicates alone give info, not success.
        QTest::newRow("only existing") << 0 << 4 << 0 << "Already in the library"
                                       << "4 recordings were already in the library." << info;
    }

    void importMessages() {
        QFETCH(int, added);
        QFETCH(int, existing);
        QFETCH(int, failures);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(int, variant);
        // The outcome holds the counts and failures named f1.cfg, f2.cfg and so on, with messages
        // bad 1, bad 2 and so on.
        ImportOutcome outcome{added, existing, {}};
        for (int i = 1; i <= failures; ++i) {
            outcome.failed << LoadFailure{QStringLiteral("f%1.cfg").arg(i), QStringLiteral("bad %1").arg(i)};
        }
        const std::optional<Toast> toast = importMessage(outcome);
        QVERIFY(toast);
        QCOMPARE(toast->title, title);
        QCOMPARE(toast->description.value_or(QString()), description);
        QCOMPARE(int(toast->variant), variant);
        // An empty outcome gives no toast at all.
        QVERIFY(!importMessage({}));
    }

    void recentListKeepsTenAndSurvivesBadStoredValues() {
        MemoryTextStore store;
        // The stored list holds four items: two valid entries, one whose path is a number, and one
        // bare string. Only the two valid ones load, and the entry without openedAt still counts.
        store.setValue(RECENT_FILES_KEY,
                       R"([{"path":"/r/x.cfg","name":"x","openedAt":"2024-01-01T00:00:00Z"},)"
                       R"({"path":5,"name":"bad"},"junk",{"path":"/r/y.cff","name":"y"}])");
        RecentFiles recent(store);
        QCOMPARE(recent.entries().size(), 2);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Ten new entries, newest first, push x and y past the limit of ten.
        for (int i = 0; i < 10; ++i) recent.add(QStringLiteral("/r/%1.cff").arg(i), QString::number(i), now);
        QCOMPARE(recent.entries().size(), 10);
        QCOMPARE(recent.entries().front().path, QStringLiteral("/r/9.cff"));
        QCOMPARE(recent.entries().back().path, QStringLiteral("/r/0.cff"));  // x and y dropped
        recent.add("/R/0.CFF", "again", now);  // same entry ignoring case: moves to the front
        QCOMPARE(recent.entries().size(), 10);
        QCOMPARE(recent.entries().front().name, QStringLiteral("again"));

        // A second RecentFiles over the same store sees the saved order, so each add is written
        // back to the store.
        RecentFiles reread(store);
        QCOMPARE(reread.entries().size(), 10);
        QCOMPARE(reread.entries().front().name, QStringLiteral("again"));

        MemoryTextStore broken;
        // Text that is not JSON yields an empty list instead of an error.
        broken.setValue(RECENT_FILES_KEY, "{not json");
        QVERIFY(RecentFiles(broken).entries().isEmpty());
    }

    void relativeTimes() {
        // Every time is measured against a fixed now, so results do not depend on the clock.
        const QDateTime now = QDateTime::fromString("2024-06-10T12:00:00Z", Qt::ISODate);
        QCOMPARE(relativeOpenedTime(now.addSecs(-5), now), QStringLiteral("5 seconds ago"));
        QCOMPARE(relativeOpenedTime(now.addSecs(-60), now), QStringLiteral("1 minute ago"));
        // 7200 seconds is two hours.
        QCOMPARE(relativeOpenedTime(now.addSecs(-7200), now), QStringLiteral("2 hours ago"));
        // One day back reads as yesterday, not as 1 day ago.
        QCOMPARE(relativeOpenedTime(now.addDays(-1), now), QStringLiteral("yesterday"));
        QCOMPARE(relativeOpenedTime(now.addDays(-3), now), QStringLiteral("3 days ago"));
    }

    void openingPathShowsRecordingAndTitle() {
        QTemporaryDir dir;
        Harness h;
        const QString cfg = writePair(dir.path(), "feeder");
        // A single path opens the recording, sets the title, adds one recent entry and one library
        // record, and shows no toast.
        h.requests.requestOpen(OpenRequest::forPaths({cfg}));
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.recording());
        QCOMPARE(h.page.recording()->analogChannels.size(), size_t(2));
        QVERIFY(h.page.summaryText().contains("feeder.cfg"));
        QVERIFY(h.page.summaryText().contains("Bay 3"));
        QVERIFY(h.page.summaryText().contains("2 analog and 1 digital channels"));
        QCOMPARE(h.bridge.title, QStringLiteral("feeder - Velmor"));
        QCOMPARE(h.recent.entries().size(), 1);
        QCOMPARE(h.library.recorded, 1);
        QVERIFY(h.toasts.toasts().isEmpty());

        // Closing clears the recording and leaves the bare application title.
        h.requests.requestOpen(OpenRequest::close());
        QVERIFY(h.waitIdle());
        QVERIFY(!h.page.recording());
        QCOMPARE(h.bridge.title, QStringLiteral("Velmor"));
    }

    void missingRecentEntryIsMarkedUntilItOpens() {
        QTemporaryDir dir;
        Harness h;
        const QString path = dir.filePath("later.cff");
        // A recent entry that does not exist gives a toast, a lowercased entry in missingPaths,
        // and the same message on the open screen.
        h.page.controller().openRecent(path);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.toastTitles(), QStringList{"Recording not found"});
        QCOMPARE(h.toasts.toasts().front().description.value_or(QString()),
                 QStringLiteral("later.cff was not found. It may have been moved, renamed or deleted."));
        QVERIFY(h.page.controller().missingPaths().contains(path.toLower()));
        QCOMPARE(h.page.openScreen().lastError(),
                 QStringLiteral("later.cff was not found. It may have been moved, renamed or deleted."));

        // Once the file exists, opening it again clears the mark.
        writeCff(dir.path(), "later");
        h.page.controller().openRecent(path);
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.controller().missingPaths().isEmpty());
        QVERIFY(h.page.recording());
    }

    // The open screen's alert holds the last attempt's error only until the
    // next attempt; an error met while a recording is shown is the toast's
    // alone, and closing the recording brings back a clean screen.
    void openScreenAlertLastsUntilTheNextAttempt() {
        QTemporaryDir dir;
        Harness h;
        QLabel* alert = h.page.openScreen().errorAlert();
        // A hidden alert counts as empty. Otherwise its accessible name is read, which may carry
        // text before the message, hence endsWith below.
        const auto alertText = [alert]() -> QString {
            if (alert->isHidden()) return {};
            return QAccessible::queryAccessibleInterface(alert)->text(QAccessible::Name);
        };
        const QString missing = dir.filePath("gone.cff");
        const QString notFound =
            QStringLiteral("gone.cff was not found. It may have been moved, renamed or deleted.");

        h.page.controller().openRecent(missing);
        QVERIFY(h.waitIdle());
        QVERIFY(alertText().endsWith(notFound));

        // A dropped recording is a new attempt: shown, then closed.
        const LoadResult loaded = loadRecordingFromPathNow(writeCff(dir.path(), "good"));
        QVERIFY(std::holds_alternative<LoadedFileSet>(loaded));
        // Opening a dropped set counts as a new attempt and clears the screen's last error.
        h.page.controller().openDropped(std::get<LoadedFileSet>(loaded));
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.recording());
        QVERIFY(h.page.openScreen().lastError().isEmpty());
        h.requests.requestOpen(OpenRequest::close());
        QVERIFY(h.waitIdle());
        QVERIFY(!h.page.recording());
        QCOMPARE(alertText(), QString());

        // A failure over a shown recording ends in a toast only.
        h.page.controller().openDropped(std::get<LoadedFileSet>(loaded));
        QVERIFY(h.waitIdle());
        // A failure while a recording is shown leaves it open and goes to a toast, not to the open
        // screen.
        h.page.controller().openRecent(missing);
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.recording());
        QCOMPARE(h.toastTitles().last(), QStringLiteral("Recording not found"));
        QVERIFY(h.page.openScreen().lastError().isEmpty());
        h.requests.requestOpen(OpenRequest::close());
        QVERIFY(h.waitIdle());
        QCOMPARE(alertText(), QString());
    }

    void failuresEndInToasts() {
        QTemporaryDir dir;
        Harness h;
        writeFile(dir.filePath("bad.cfg"), "garbage\n");
        writeFile(dir.filePath("bad.dat"), "1,0,1\n");
        writeFile(dir.filePath("lonely.cfg"), configText(2));
        // Both requests are queued before any waiting. They run in order, and each ends in its own
        // toast.
        h.requests.requestOpen(OpenRequest::forPaths({dir.filePath("bad.cfg")}));
        h.requests.requestOpen(OpenRequest::forPaths({dir.filePath("lonely.cfg")}));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.toastTitles(),
                 (QStringList{"Could not open the recording", "Could not open the recording"}));
        // Garbage in the .cfg fails in parsing, while lonely.cfg fails for lack of a .dat.
        QVERIFY(h.toasts.toasts()[0].description->startsWith("CFG parse error: "));
        QVERIFY(h.toasts.toasts()[1].description->startsWith("The .dat file for lonely"));
        QVERIFY(!h.page.recording());
        QVERIFY(h.recent.entries().isEmpty());
        // Failed opens write no recent entry and no library record.
        QCOMPARE(h.library.recorded, 0);
    }

    void libraryFailureKeepsRecordingOpen() {
        QTemporaryDir dir;
        Harness h;
        // The library's failure does not close the recording; it ends in a toast that says so.
        h.library.recordFailure = QStringLiteral("The disk is full.");
        h.requests.requestOpen(OpenRequest::forPaths({writeCff(dir.path(), "r")}));
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.recording());
        QCOMPARE(h.toastTitles(), QStringList{"The recording is open but was not added to the library"});
    }

    void severalPathsAreImported() {
        QTemporaryDir dir;
        Harness h;
        writePair(dir.path(), "A");
        // Two paths naming one recording still count as a single open, not an import.
        h.requests.requestOpen(OpenRequest::forPaths(
            {dir.filePath("A.cfg"), dir.filePath("a.dat")}));  // one recording: opened
        QVERIFY(h.waitIdle());
        QVERIFY(h.page.recording());
        QCOMPARE(h.library.imported, 0);

        h.requests.requestOpen(OpenRequest::forPaths(
            {writeCff(dir.path(), "x"), writeCff(dir.path(), "y"), dir.filePath("z.cff")}));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.library.imported, 2);
        QCOMPARE(h.toastTitles(), QStringList{"Added 2 recordings to the library"});
        QCOMPARE(h.toasts.toasts().front().description.value_or(QString()),
                 QStringLiteral("z.cff was not added: z.cff was not found. It may have been moved, "
                                "renamed or deleted."));
        QCOMPARE(h.navigations, QStringList{"/recordings"});

        h.library.importFailure = QStringLiteral("The library could not be opened.");
        // The same recording twice is enough to reach the import path, which now fails as
        // scripted.
        h.page.controller().importDropped({*h.requests.currentRecording(), *h.requests.currentRecording()});
        QVERIFY(h.waitIdle());
        QCOMPARE(h.toastTitles().last(), QStringLiteral("The recordings were not added"));
    }

    void secondDialogRequestIsDropped() {
        QTemporaryDir dir;
        Harness h;
        // One answer is queued, so only one dialog can return a file.
        h.bridge.openAnswers.push_back(QStringList{writeCff(dir.path(), "chosen")});
        h.page.controller().openDialog();
        // The second call comes while the first is busy and is dropped, not queued.
        h.page.controller().openDialog();
        QVERIFY(h.waitIdle());
        QCOMPARE(h.bridge.openCalls.size(), 1);
        QCOMPARE(h.bridge.openCalls.front().title, QStringLiteral("Open recording"));
        QCOMPARE(h.bridge.openCalls.front().multiple, false);
        QVERIFY(h.page.recording());

        // Once that request is done, the next one shows the dialog again;
        // cancelling is silent.
        h.page.controller().openDialog();
        QVERIFY(h.waitIdle());
        QCOMPARE(h.bridge.openCalls.size(), 2);
        QVERIFY(h.toasts.toasts().isEmpty());
    }

    void requestsBeforeRegistrationWaitInOrder() {
        OpenRequests requests;
        QStringList seen;
        // A close sent while no handler exists is held but does not count as pending; the paths
        // request does count.
        requests.requestOpen(OpenRequest::close());
        QVERIFY(!requests.hasPendingOpenRequests());
        requests.requestOpen(OpenRequest::forPaths({"/a.cff"}));
        QVERIFY(requests.hasPendingOpenRequests());
        // Registering delivers the held requests at once, in arrival order, and returns a function
        // that removes the handler.
        auto unregister = requests.registerOpenHandler([&](const OpenRequest& request) {
            seen << (request.kind == OpenRequest::Kind::Close ? "close" : request.paths.front());
        });
        QCOMPARE(seen, (QStringList{"close", "/a.cff"}));
        QVERIFY(!requests.hasPendingOpenRequests());
        unregister();
        // After unregistering, new requests are held again.
        requests.requestOpen(OpenRequest::dialog());
        QCOMPARE(seen.size(), 2);
        QVERIFY(requests.hasPendingOpenRequests());
    }

    void importPickerLoadsEveryChosenRecording() {
        QTemporaryDir dir;
        FakeBridge bridge;
        QObject context;
        std::optional<std::optional<LoadedBatch>> answer;
        // With no answer queued, the picker answers at once with an empty optional, meaning
        // cancelled.
        pickRecordingsForImport(bridge, &context, [&](std::optional<LoadedBatch> batch) { answer = batch; });
        QVERIFY(answer && !*answer);  // cancelled
        bridge.openAnswers.push_back(QStringList{writeCff(dir.path(), "p"), writeCff(dir.path(), "q")});
        answer.reset();
        pickRecordingsForImport(bridge, &context, [&](std::optional<LoadedBatch> batch) { answer = batch; });
        // Loading the chosen files runs asynchronously, so the test waits for the callback.
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }));
        QCOMPARE((*answer)->recordings.size(), 2);
        QCOMPARE(bridge.openCalls.back().title, QStringLiteral("Import recordings"));
        QVERIFY(bridge.openCalls.back().multiple);
    }

    void saveGoesThroughTheDialogAndTheHostWrite() {
        QTemporaryDir dir;
        FakeBridge bridge;
        velmor::host::PendingPaths pending;
        velmor::host::Commands commands(pending);
        QObject context;
        std::optional<SaveOutcome> outcome;
        // Runs one save and waits for its callback. It returns false if none came within
        // qWaitFor's default timeout.
        const auto save = [&](const QByteArray& bytes) {
            outcome.reset();
            saveBlob(bridge, commands, bytes, "export.csv", {SaveFilters::csv()}, &context,
                     [&](SaveOutcome result) { outcome = result; });
            return QTest::qWaitFor([&] { return outcome.has_value(); });
        };
        // With no queued answer the save is cancelled, yet the dialog still received the suggested
        // name.
        QVERIFY(save("a,b\n"));  // cancelled: nothing written
        QVERIFY(outcome->cancelled());
        QCOMPARE(bridge.saveCalls.back().defaultPath, QStringLiteral("export.csv"));

        // A non-ASCII file name checks that the path survives the trip to the host write.
        const QString target = dir.filePath("out é.csv");
        bridge.saveAnswers.push_back(target);
        QVERIFY(save("a,b\n"));
        QVERIFY(outcome->saved);
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("a,b\n"));

        // Writing into a folder that does not exist fails, and the error carries the host's OS
        // error text.
        bridge.saveAnswers.push_back(dir.filePath("no-such-folder/x.csv"));
        QVERIFY(save("x"));
        QVERIFY(!outcome->saved);
        QVERIFY(outcome->error.contains("(os error "));

        outcome.reset();
        bridge.saveAnswers.push_back(dir.filePath("data.bin"));
        // saveDataUrl writes the decoded payload of the data URL through the same dialog and host
        // write.
        saveDataUrl(bridge, commands, "data:application/octet-stream;base64,AAEC", "data.bin", {},
                    &context, [&](SaveOutcome result) { outcome = result; });
        QVERIFY(QTest::qWaitFor([&] { return outcome.has_value(); }));
        QFile data(dir.filePath("data.bin"));
        QVERIFY(data.open(QIODevice::ReadOnly));
        QCOMPARE(data.readAll(), QByteArray("\x00\x01\x02", 3));
    }

    // Reading and parsing a large recording happen off the UI thread: timers
    // keep firing while the open request runs.
    void uiKeepsRunningWhileALargeFileOpens() {
        QTemporaryDir dir;
        Harness h;
        // The helper's last argument sets the sample count, checked on the loaded recording below.
        const QString cfg = writePair(dir.path(), "large", 1'500'000);  // about 40 MB of text
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(5);
        // Ticks count only while the controller is busy, so they measure event-loop turns during
        // the open.
        connect(&ticker, &QTimer::timeout, [&] {
            if (h.page.controller().isBusy()) ++ticks;
        });
        ticker.start();
        h.requests.requestOpen(OpenRequest::forPaths({cfg}));
        // A long timeout leaves room for the large file.
        QVERIFY(h.waitIdle(120000));
        QVERIFY(h.page.recording());
        QCOMPARE(h.page.recording()->samples.size(), size_t(1'500'000));
        // At least three 5 ms ticks during the open show that the UI thread kept running.
        QVERIFY2(ticks >= 3, qPrintable(QStringLiteral("only %1 timer ticks while opening").arg(ticks)));
    }
};

QTEST_MAIN(TestOpenFlow)
#include "tst_open_flow.moc"
