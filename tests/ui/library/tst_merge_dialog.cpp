// The merge dialog reached from the home page: the two ends of one simulated
// line fault merged from the selection to "View in Viewer", and the pairs it
// refuses (different nominal frequencies, no overlap), all read through the
// accessibility tree.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "core/comtrade/writer.h"
#include "core/sim/simulator.h"
#include "host/commands.h"
#include "host/pending_paths.h"
#include "store/database.h"
#include "store/library_store.h"
#include "ui/app/open_requests.h"
#include "ui/app/settings_access.h"
#include "ui/app/toasts.h"
#include "ui/library/home_page.h"
#include "ui/library/library_service.h"
#include "ui/library/merge_dialog.h"
#include "screenshot_support.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;

namespace {

// Both ends of a BC fault, the remote recorder starting 23.7 ms later.
sim::TwoEndedSimulation bothEnds() {
    sim::Scenario s;
    s.stationName = "NORTH";
    s.fault.type = sim::FaultType::BC;
    s.fault.distanceKm = 40;
    s.fault.inceptionMs = 100;
    s.durationMs = 300;
    s.sampleRateHz = 4000;
    sim::RemoteRecorderSpec remote;
    remote.stationName = "SOUTH";
    remote.startOffsetMs = 23.7;
    return sim::simulateBothEnds(s, remote);
}

LoadedFileSet asSet(const comtrade::Recording& r, const QString& name) {
    comtrade::RecordingFileSet files;
    files.cff = comtrade::NamedBytes{name.toStdString(), comtrade::serializeComtradeAsCFF(r)};
    return {std::make_shared<const comtrade::RecordingFileSet>(std::move(files)), name,
            std::nullopt};
}

// What a screen reader reads for a named widget of the dialog.
QString read(QWidget* root, const char* name) {
    auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w)
        return QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// Builds a home page over a fresh database in a temporary directory, records every open request in
// opened and every route change in routes, and accepts every confirmation. Members are destroyed
// in reverse order, so dir outlives the store and service that use the file inside it.
struct Harness {
    Harness() {
        file = std::filesystem::path(dir.path().toStdString()) / "velmor.db";
        // The database is created at the path before LibraryStore opens the same path.
        store::openDatabase(file);
        library = std::make_unique<store::LibraryStore>(file);
        service = std::make_unique<LibraryService>(*library, QString());
        // The returned callable removes the handler. It is kept so the destructor can call it.
        unregister = requests.registerOpenHandler([this](const OpenRequest& r) { opened << r; });
        // The confirm callback always returns true, so any confirmation the page asks for goes
        // ahead without a prompt.
        page = std::make_unique<HomePage>(
            HomeServices{*service, toasts, requests, bridge, commands, &settings,
                         [this](const QString& route) { routes << route; },
                         [](const ConfirmRequest&) { return true; }});
        page->resize(1280, 800);
        page->show();
    }
    ~Harness() {
        // The page is destroyed while the open handler is still registered. Only then is the
        // handler removed.
        page.reset();
        unregister();
    }
    // Waits for the service to be Ready, then for either the result or the error callback, then
    // for the snapshot to list exactly as many recordings as sets were given. An import error sets
    // done too, but the count wait then times out and add returns false.
    bool add(const QList<LoadedFileSet>& sets) {
        if (!QTest::qWaitFor([this] { return service->status() == store::LibraryStatus::Ready; }))
            return false;
        bool done = false;
        service->importSets(
            sets, std::nullopt, {}, [&](library::ImportResult) { done = true; },
            [&](const QString&) { done = true; });
        return QTest::qWaitFor([&] { return done; }) && QTest::qWaitFor([&] {
                   return service->snapshot()->recordings.size() == size_t(sets.size());
               });
    }
    // Returns the id of the first recording whose station name matches, or an empty string when
    // none does.
    QString idOf(const std::string& station) const {
        for (const auto& r : service->snapshot()->recordings)
            if (r.stationName == station)
                return QString::fromStdString(r.id);
        return {};
    }
    // Selects both recordings by their rows' checkboxes and presses "Merge".
    MergeDialog* openMerge() {
        // Sets the check state of column 0 in every row through the model. Only then is the Merge
        // button looked up; a missing or hidden button gives nullptr.
        QTableView* table = page->table();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, 0);
            table->model()->setData(index, Qt::Checked, Qt::CheckStateRole);
        }
        auto* merge = page->findChild<QPushButton*>(QStringLiteral("mergeSelected"));
        if (!merge || !merge->isVisible())
            return nullptr;
        merge->click();
        // Allows up to 20 s for the dialog to leave Loading. A null dialog or a timeout yields
        // nullptr, which the tests catch with QVERIFY(dialog).
        MergeDialog* dialog = page->mergeDialog();
        if (!dialog ||
            !QTest::qWaitFor([dialog] { return dialog->state() != MergeDialog::State::Loading; },
                             20000))
            return nullptr;
        return dialog;
    }

    QTemporaryDir dir;
    std::filesystem::path file;
    std::unique_ptr<store::LibraryStore> library;
    std::unique_ptr<LibraryService> service;
    ToastService toasts;
    OpenRequests requests;
    test::FakeBridge bridge;
    host::PendingPaths pending;
    // commands takes pending by reference, so pending is declared, and so constructed, before it.
    host::Commands commands{pending};
    SettingsAccess settings;
    std::function<void()> unregister;
    QList<OpenRequest> opened;
    QStringList routes;
    std::unique_ptr<HomePage> page;
};

}  // namespace

class TestMergeDialog : public QObject {
    Q_OBJECT
private slots:
    // Accessibility is switched on before any widget exists, so read() can get an interface for
    // every named widget.
    void initTestCase() { QAccessible::setActive(true); }
    void bothEndsMergeFromSelectionToViewer();
    void refusedPairsShowWhy();
};

void TestMergeDialog::bothEndsMergeFromSelectionToViewer() {
    Harness h;
    const auto pair = bothEnds();
    // Both ends go in one import, so the library holds exactly the two recordings that the merge
    // selects.
    QVERIFY(h.add({asSet(pair.local.recording, QStringLiteral("north.cff")),
                   asSet(pair.remote.recording, QStringLiteral("south.cff"))}));
    MergeDialog* dialog = h.openMerge();
    QVERIFY(dialog);
    QCOMPARE(dialog->state(), MergeDialog::State::Configure);
    QCOMPARE(read(dialog, "mergeSubtitle"), QStringLiteral("Review alignment and merge"));
    // The display order puts the recordings by name; either may be A.
    const QString titleA = read(dialog, "sourceARate");
    // Only values both recordings share are pinned for A. Both are simulated at 4000 Hz, shown as
    // 4.0 kHz.
    QCOMPARE(titleA, QStringLiteral("Rate: 4.0 kHz"));
    QCOMPARE(read(dialog, "sourceBChannels"),
             QStringLiteral("Channels: %1A + %2D")
                 .arg(pair.remote.recording.analogChannels.size())
                 .arg(pair.remote.recording.digitalChannels.size()));
    // 300 ms is durationMs from bothEnds.
    QCOMPARE(read(dialog, "sourceADuration"), QStringLiteral("Duration: 300 ms"));
    // Both clocks are right: the methods agree to a fraction of a millisecond.
    QCOMPARE(read(dialog, "mergeSummaryTitle"), QStringLiteral("Excellent alignment"));
    QCOMPARE(read(dialog, "mergeSummaryBadge"), QStringLiteral("Clocks synced"));
    QCOMPARE(read(dialog, "mergeSummaryDetail"), QStringLiteral("Cross-validated to < 1 ms"));
    // The sign of the offset depends on which recording is A, so both 23.7 ms and -23.7 ms are
    // accepted. The magnitude is remote.startOffsetMs.
    const QString using_ = read(dialog, "mergeUsingLine");
    QVERIFY2(
        using_ == QStringLiteral("Using fault detection alignment · Recording offset: 23.7 ms") ||
            using_ ==
                QStringLiteral("Using fault detection alignment · Recording offset: -23.7 ms"),
        qPrintable(using_));
    // Only the frame of the footer is fixed: the "Output: " prefix and the rate at the end. The
    // text between them is left free.
    QVERIFY2(read(dialog, "mergeFooter").startsWith(QStringLiteral("Output: ")),
             qPrintable(read(dialog, "mergeFooter")));
    QVERIFY(read(dialog, "mergeFooter").endsWith(QStringLiteral(" · 4.0 kHz")));
    QVERIFY(dialog->messages().isEmpty());

    // Advanced options: the recommended method is selected; timestamps offer their offset.
    auto* advanced = dialog->findChild<QToolButton*>(QStringLiteral("mergeAdvancedToggle"));
    // Expands the advanced options so the method buttons and channel toggle are laid out before
    // they are read.
    advanced->click();
    QVERIFY(read(dialog, "mergeMethodFault").startsWith(QStringLiteral("Fault Detection, ")));
    QVERIFY2(read(dialog, "mergeMethodTimestamp").startsWith(QStringLiteral("Timestamps, ")),
             qPrintable(read(dialog, "mergeMethodTimestamp")));
    QCOMPARE(read(dialog, "mergeMethodManual"), QStringLiteral("Manual"));
    // Every channel of both ends starts selected, so the toggle's count is the sum of analog and
    // digital channels on both recordings.
    const int channels = int(
        pair.local.recording.analogChannels.size() + pair.local.recording.digitalChannels.size() +
        pair.remote.recording.analogChannels.size() + pair.remote.recording.digitalChannels.size());
    QCOMPARE(read(dialog, "mergeChannelsToggle"),
             QStringLiteral("Channels (%1 selected)").arg(channels));
    // A fixed height and a short wait let the layout settle before the screenshot is checked and
    // saved.
    dialog->resize(dialog->width(), 720);
    QTest::qWait(50);
    ui_test::checkAndSaveScreenshot(*dialog, QStringLiteral("merge-dialog.png"),
                                    "the merge dialog rendered nearly blank");
    // Unticking every analog channel stops the merge; ticking one back allows it.
    dialog->findChild<QToolButton*>(QStringLiteral("mergeChannelsToggle"))->click();
    // Any checkbox whose text does not start with "[D] " is counted as analog, including any
    // checkbox in the dialog that is not a channel.
    QList<QCheckBox*> analog;
    for (auto* box : dialog->findChildren<QCheckBox*>())
        if (!box->text().startsWith(QStringLiteral("[D] ")))
            analog << box;
    for (auto* box : analog)
        box->setChecked(false);
    auto* merge = dialog->findChild<QPushButton*>(QStringLiteral("mergeRun"));
    // With no analog channel ticked, mergeRun is disabled. Re-ticking the same boxes enables it
    // again.
    QVERIFY(!merge->isEnabled());
    for (auto* box : analog)
        box->setChecked(true);
    QVERIFY(merge->isEnabled());

    // The merge runs while the event loop turns, so the test waits up to 20 s for Complete.
    merge->click();
    QVERIFY(QTest::qWaitFor([dialog] { return dialog->state() == MergeDialog::State::Complete; },
                            20000));
    QCOMPARE(read(dialog, "mergeSubtitle"), QStringLiteral("Merge complete"));
    const QString done = read(dialog, "mergeCompleteText");
    // The stations in the message follow the A/B order, so both NORTH-then-SOUTH and
    // SOUTH-then-NORTH are accepted.
    QVERIFY2(done == QStringLiteral("Successfully merged NORTH and SOUTH. The new recording is "
                                    "available in your library.") ||
                 done == QStringLiteral("Successfully merged SOUTH and NORTH. The new recording "
                                        "is available in your library."),
             qPrintable(done));
    const QString mergedId = dialog->mergedId();
    // The merged result is added to the library as a third recording. mergedId is looked up only
    // after the snapshot shows all three.
    QVERIFY(QTest::qWaitFor([&] { return h.service->snapshot()->recordings.size() == 3; }));
    const auto* merged = h.service->recording(mergedId.toStdString());
    QVERIFY(merged);
    QVERIFY(merged->merged);
    QVERIFY(QString::fromStdString(merged->name).startsWith(QStringLiteral("Merged_")));

    // View in Viewer must both route to /viewer and send an open request whose CFF file carries
    // the merged recording's name.
    dialog->findChild<QPushButton*>(QStringLiteral("mergeViewInViewer"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !h.opened.isEmpty(); }, 10000));
    QCOMPARE(h.routes.back(), QStringLiteral("/viewer"));
    QVERIFY(h.opened.back().recording->files->cff.has_value());
    QCOMPARE(QString::fromStdString(h.opened.back().recording->files->cff->name),
             QString::fromStdString(merged->name));
    // After the hand-off, the page selection is cleared and the dialog is either gone or hidden.
    QVERIFY(h.page->selection().isEmpty());
    QVERIFY(!h.page->mergeDialog() || !h.page->mergeDialog()->isVisible());
}

void TestMergeDialog::refusedPairsShowWhy() {
    // One simulated pair serves both cases. Each block builds its own Harness, so each case has a
    // fresh database.
    const auto pair = bothEnds();
    {
        // The remote end recorded as a 60 Hz system.
        Harness h;
        // This is a copy of the remote recording with only its nominal frequency set to 60. The
        // local keeps its own value, which the expected message shows as 50 Hz.
        comtrade::Recording remote = pair.remote.recording;
        remote.metadata.nominalFrequency = 60;
        QVERIFY(h.add({asSet(pair.local.recording, QStringLiteral("north.cff")),
                       asSet(remote, QStringLiteral("south.cff"))}));
        MergeDialog* dialog = h.openMerge();
        QVERIFY(dialog);
        // A refused pair still reaches Configure. The reason appears in messages() and mergeRun
        // stays disabled.
        QCOMPARE(dialog->state(), MergeDialog::State::Configure);
        const QStringList messages = dialog->messages();
        // The order of the two frequencies follows A and B, so both orders are accepted.
        QVERIFY2(messages.contains(QStringLiteral(
                     "Cannot merge: different nominal frequencies (50 Hz vs 60 Hz).")) ||
                     messages.contains(QStringLiteral(
                         "Cannot merge: different nominal frequencies (60 Hz vs 50 Hz).")),
                 qPrintable(messages.join(QLatin1Char('|'))));
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("mergeRun"))->isEnabled());
    }
    {
        // A manual alignment that puts B a minute away from A.
        Harness h;
        QVERIFY(h.add({asSet(pair.local.recording, QStringLiteral("north.cff")),
                       asSet(pair.remote.recording, QStringLiteral("south.cff"))}));
        MergeDialog* dialog = h.openMerge();
        QVERIFY(dialog);
        dialog->findChild<QToolButton*>(QStringLiteral("mergeAdvancedToggle"))->click();
        // Picking Manual leaves both time fields empty, so no alignment exists yet.
        dialog->findChild<QPushButton*>(QStringLiteral("mergeMethodManual"))->click();
        auto* merge = dialog->findChild<QPushButton*>(QStringLiteral("mergeRun"));
        QVERIFY(!merge->isEnabled());  // no times typed yet
        // A at 60000 and B at 100 give an offset of 60000 − 100 = 59900 ms. The using line shows
        // this as 59.900 s, far beyond either 300 ms recording.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("mergeManualA")),
                         QStringLiteral("60000"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("mergeManualB")),
                         QStringLiteral("100"));
        QCOMPARE(read(dialog, "mergeUsingLine"),
                 QStringLiteral("Using manual alignment · Recording offset: 59.900 s"));
        QVERIFY(dialog->messages().contains(QStringLiteral(
            "Cannot merge: these recordings do not overlap in time with the selected alignment.")));
        QVERIFY(!merge->isEnabled());
        // With no valid alignment, the footer is blank instead of describing an output.
        QCOMPARE(read(dialog, "mergeFooter"), QString());
        // Times that overlap make it mergeable again.
        dialog->findChild<QLineEdit*>(QStringLiteral("mergeManualA"))
            ->setText(QStringLiteral("100"));
        // A set to 100 equals B, so the offset is 100 − 100 = 0. The recordings overlap, the
        // message clears and merging is allowed.
        QVERIFY(dialog->messages().isEmpty());
        QVERIFY(merge->isEnabled());
        // Nothing was merged, so the library still holds only the two imported recordings.
        QCOMPARE(h.service->snapshot()->recordings.size(), size_t(2));
    }
}

QTEST_MAIN(TestMergeDialog)
#include "tst_merge_dialog.moc"
