// The recordings library page on a fresh data folder: the empty state and the
// samples, search/sort/group, folders, rename/delete with confirmation,
// export, opening a stored recording after its files are gone, and the
// failures (broken files, a full disk, a database that cannot be read).

#include <SQLiteCpp/Database.h>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "host/commands.h"
#include "host/pending_paths.h"
#include "screenshot_support.h"
#include "store/database.h"
#include "store/library_store.h"
#include "ui/app/open_requests.h"
#include "ui/app/settings_access.h"
#include "ui/app/toasts.h"
#include "ui/library/folder_dialogs.h"
#include "ui/library/home_page.h"
#include "ui/library/library_service.h"
#include "ui/library/recordings_model.h"
#include "ui_test_support.h"

using namespace velmor;
using namespace velmor::ui;

namespace {

// One page over a library in a temporary data folder, with scripted dialogs
// and confirmations.
struct Harness {
    explicit Harness(store::LibraryStore::ConnectionSetup setup = {}, bool createDatabase = true) {
        file = std::filesystem::path(dir.path().toStdString()) / "velmor.db";
        // The file is created before the store opens it, so the store finds an existing database.
        // With createDatabase false, the store starts with no file at that path.
        if (createDatabase)
            store::openDatabase(file);
        // The connection setup is handed to the store unchanged. fullDiskStopsTheImport uses it to
        // cap how far the database may grow.
        library = std::make_unique<store::LibraryStore>(file, store::LibraryStore::Clock{}, setup);
        service = std::make_unique<LibraryService>(*library, QStringLiteral(VELMOR_SAMPLES_DIR));
        // The handler is registered before the page exists, so every open request the page makes
        // lands in `opened`. The returned callable is kept in `unregister` for the destructor.
        unregister = requests.registerOpenHandler([this](const OpenRequest& r) { opened << r; });
        // The page gets references to the service, toasts, requests, bridge and commands, and a
        // pointer to the settings, so each of these must outlive it. The route callback records
        // each navigation in `routes`.
        page = std::make_unique<HomePage>(
            HomeServices{*service, toasts, requests, bridge, commands, &settings,
                         [this](const QString& route) { routes << route; },
                         [this](const ConfirmRequest& r) {
                             // Each confirmation is recorded for later checks, and the scripted
                             // `answer` decides it. Tests set answer to false to act as Cancel and
                             // to true to confirm.
                             confirmations << r;
                             return answer;
                         }});
        // A fixed size keeps row rectangles and layout the same from run to run. Showing the page
        // matters because isVisible() is false for children of a hidden window.
        page->resize(1280, 800);
        page->show();
    }
    // The page is destroyed before the open handler is removed, and both happen before any member
    // is destroyed. The page therefore never outlives the requests object it was given.
    ~Harness() {
        page.reset();
        unregister();
    }

    // qWaitFor keeps processing events until the check passes or its default timeout expires. It
    // succeeds for any status other than Loading, Error included, so callers that need a working
    // library check more afterwards.
    bool waitReady() {
        return QTest::qWaitFor(
            [this] { return service->status() != store::LibraryStatus::Loading; });
    }
    // Runs `action` and waits for the page's next answer from the library.
    bool settle(const std::function<void()>& action) {
        // The spy is connected before the action runs. wait() returns false if operationFinished
        // does not arrive within 5 seconds.
        QSignalSpy spy(page.get(), &HomePage::operationFinished);
        action();
        return spy.wait(5000);
    }
    // With an empty library the samples come from the empty state's button, which click() requires
    // to be visible and enabled. Otherwise the page method is called directly. Success needs
    // importFinished within 10 seconds and exactly three more recordings. For example, with 1
    // stored it waits for 4. If every sample is already present, the count stays put and this
    // returns false.
    bool importSamples() {
        QSignalSpy spy(page.get(), &HomePage::importFinished);
        // The count is taken before the import starts, so the growth is measured from this call.
        const size_t before = service->snapshot()->recordings.size();
        if (before == 0) {
            click("addSamples");  // the empty state's button
        } else {
            page->addSampleRecordings();
        }
        // The snapshot is polled after the signal because it can reach its new size later than the
        // signal arrives.
        return spy.wait(10000) && QTest::qWaitFor([this, before] {
                   return service->snapshot()->recordings.size() == before + 3;
               });
    }
    template <class T = QPushButton>
    T* find(const char* name) const {
        // Returns null when no child has that object name and type.
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    void click(const char* name) {
        auto* b = find<QAbstractButton>(name);
        // A failed check here only returns from this helper, but the test is still marked as
        // failed.
        QVERIFY2(b, name);
        // Only a visible, enabled button is clicked, as a user could.
        QVERIFY2(b->isVisible() && b->isEnabled(), name);
        b->click();
    }
    QString idOf(const std::string& station) const {
        // Returns the id of the first recording with that station name, or an empty string when
        // there is none.
        for (const auto& r : service->snapshot()->recordings)
            if (r.stationName == station)
                return QString::fromStdString(r.id);
        return {};
    }
    QString lastToast() const {
        if (toasts.toasts().isEmpty())
            return {};
        const Toast& t = toasts.toasts().back();
        // The title and description are joined with " | ". With no description the text ends in "
        // | ", as in "Added 3 recordings to the library | ".
        return t.title + " | " + t.description.value_or(QString());
    }

    // Declared first, so the folder exists before the constructor builds `file` inside it. It is
    // removed only after the store and the page are gone.
    QTemporaryDir dir;
    std::filesystem::path file;
    std::unique_ptr<store::LibraryStore> library;
    std::unique_ptr<LibraryService> service;
    ToastService toasts;
    OpenRequests requests;
    test::FakeBridge bridge;
    host::PendingPaths pending;
    // Built from `pending`, which is declared just before it and so already constructed.
    host::Commands commands{pending};
    SettingsAccess settings;
    std::function<void()> unregister;
    QList<OpenRequest> opened;
    QStringList routes;
    QList<ConfirmRequest> confirmations;
    // The answer every scripted confirmation returns: true confirms, false cancels.
    bool answer = true;
    // Declared last, so it is also the first member destroyed.
    std::unique_ptr<HomePage> page;
};

// What the accessibility tree reads in a table cell (name, then description).
QString cell(QTableView* view, int row, int column, QAccessible::Text text = QAccessible::Name) {
    // Returns placeholder text instead of null, so a missing table or cell shows up as a readable
    // mismatch in the comparison.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
    if (!table || !table->tableInterface())
        return QStringLiteral("<no table>");
    // Rows are model rows, so in a grouped table they include the header rows.
    QAccessibleInterface* c = table->tableInterface()->cellAt(row, column);
    return c ? c->text(text) : QStringLiteral("<no cell>");
}

// The text a sorted or regrouped table shows: Qt keeps accessible cells made
// before a re-sort tied to their old rows, so reorderings are read from the model.
QString shown(QTableView* view, int row, int column) {
    // Reads DisplayRole straight from the model at the given row, without going through the
    // accessible cells.
    return view->model()->index(row, column).data(Qt::DisplayRole).toString();
}

QStringList names(QTableView* view) {
    QStringList out;
    // Every model row is read, including any group header rows.
    for (int row = 0; row < view->model()->rowCount(); ++row)
        out << cell(view, row, RecordingsModel::Recording);
    return out;
}

// The i-th recording row of a table (group headers skipped).
QRect rowRect(QTableView* view, int row, int column = RecordingsModel::Substation) {
    // Callers click the center of this rectangle, so the column decides which cell receives the
    // click.
    return view->visualRect(view->model()->index(row, column));
}

}  // namespace

class TestHomePage : public QObject {
    Q_OBJECT
private slots:
    // As a screen reader does: Qt then keeps the tables' accessible cells in
    // step with their contents.
    void initTestCase() { QAccessible::setActive(true); }
    // Every slot except unreadableDatabaseShowsTheErrorAndTryAgain builds its own Harness, and
    // that one builds its own objects, so no test shares library state with another.
    void emptyLibraryTakesTheSamples();
    void searchSortAndGroup();
    void selectionFollowsClicksAndKeys();
    void foldersKeepTheirMembers();
    void renameAndDeleteAskFirst();
    void exportWritesTheStoredFiles();
    void storedRecordingOpensAfterItsFilesAreGone();
    void brokenFilesAreListedAndTheRestGoIn();
    void fullDiskStopsTheImport();
    void unreadableDatabaseShowsTheErrorAndTryAgain();
    void screenshots();
};

void TestHomePage::emptyLibraryTakesTheSamples() {
    Harness h;
    QVERIFY(h.waitReady());
    // The empty state is checked only after loading ends, when the page knows the library is
    // empty.
    QVERIFY(h.find<QWidget>("libraryEmpty")->isVisible());
    QCOMPARE(h.find<QLabel>("libraryCounts")->text(),
             QStringLiteral("0 recordings in your library"));

    // The library is empty here, so the samples go in through the empty state's addSamples button.
    QVERIFY(h.importSamples());
    // The import toast has no description, so the text ends in the bare separator.
    QCOMPARE(h.lastToast(), QStringLiteral("Added 3 recordings to the library | "));
    QTableView* table = h.page->table();
    QVERIFY(table->isVisible());
    QCOMPARE(table->model()->rowCount(), 3);
    QVERIFY(h.find<QLabel>("libraryCounts")
                ->text()
                .startsWith(QStringLiteral("3 recordings in your library · ")));
    QVERIFY(h.find<QLabel>("libraryCounts")->text().endsWith(QStringLiteral(" on this computer")));
    QCOMPARE(h.find<QLabel>("sectionTitle")->text(), QStringLiteral("Ungrouped Recordings"));
    QCOMPARE(h.find<QLabel>("sectionCount")->text(), QStringLiteral("3 recordings"));
    // Never opened: each row reads its "New" badge; the details line its channels.
    for (int row = 0; row < 3; ++row) {
        QVERIFY2(cell(table, row, RecordingsModel::Recording).endsWith(QStringLiteral(", New")),
                 qPrintable(cell(table, row, RecordingsModel::Recording)));
        QVERIFY(cell(table, row, RecordingsModel::Recording, QAccessible::Description)
                    .contains(QStringLiteral("A + ")));
    }
    // All three new recordings are marked as just added.
    QCOMPARE(h.page->highlighted().size(), 3);

    // The samples again: nothing new, and the import says so.
    h.page->openFolder(std::nullopt);
    // A spy is used directly because importSamples would wait for the count to grow, and here it
    // must not.
    QSignalSpy again(h.page.get(), &HomePage::importFinished);
    h.page->addSampleRecordings();
    QVERIFY(again.wait(10000));
    QCOMPARE(h.lastToast(),
             QStringLiteral("Already in the library | 3 recordings were already in the library."));
    // Duplicates are not stored a second time: the library still holds three recordings.
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(3));
}

void TestHomePage::searchSortAndGroup() {
    Harness h;
    QVERIFY(h.waitReady());
    QVERIFY(h.importSamples());
    QTableView* table = h.page->table();
    auto* search = h.find<QLineEdit>("librarySearch");

    // The filter applies at once, with no wait, and ignores case: "kilnbridge" matches "KILNBRIDGE
    // 132/33kV".
    search->setText(QStringLiteral("kilnbridge"));
    QCOMPARE(table->model()->rowCount(), 1);
    // The first line of the cell's accessible name is the station. Later lines hold other details.
    QCOMPARE(cell(table, 0, RecordingsModel::Substation).section('\n', 0, 0),
             QStringLiteral("KILNBRIDGE 132/33kV"));
    search->setText(QStringLiteral("no such station"));
    // When nothing matches, the table is hidden and the no-match panel takes its place.
    QVERIFY(!table->isVisible());
    QCOMPARE(h.find<QLabel>("noMatchText")->text(),
             QStringLiteral("No recordings match your search."));
    h.click("noMatchAction");  // "Clear search and filters"
    QCOMPARE(search->text(), QString());
    QCOMPARE(table->model()->rowCount(), 3);

    auto* sort = h.find<QComboBox>("librarySort");
    sort->setCurrentIndex(sort->findText(QStringLiteral("Station name")));
    // setCurrentIndex alone does not emit activated, which Qt sends only for user picks, so the
    // test emits it to act like one.
    emit sort->activated(sort->currentIndex());
    QStringList stations;
    for (int row = 0; row < 3; ++row)
        stations << shown(table, row, RecordingsModel::Substation).section('\n', 0, 0);
    QCOMPARE(stations,
             (QStringList{"HARBOUR ROAD 11kV", "KILNBRIDGE 132/33kV", "NORTHFIELD 132kV"}));

    // Grouped by recording date: header rows read "{date} ({n} recording(s))".
    h.click("groupByDate");
    QVERIFY(h.find<QWidget>("groupBanner")->isVisible());
    // The cast expects the table's model to be a RecordingsModel itself, with no proxy in between.
    auto* model = static_cast<RecordingsModel*>(table->model());
    int headers = 0, recordings = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->isHeader(row)) {
            ++headers;
            // Header text ends with a single digit followed by "recording" or "recordings" in
            // brackets, for example "(2 recordings)".
            QVERIFY2(cell(table, row, RecordingsModel::Recording)
                         .contains(QRegularExpression(R"(\(\d recordings?\)$)")),
                     qPrintable(cell(table, row, RecordingsModel::Recording)));
        } else {
            ++recordings;
        }
    }
    // Only at least one header is required, since several samples can share a day.
    QVERIFY(headers >= 1);
    QCOMPARE(recordings, 3);
    // Collapsing the first group hides its rows; the display order keeps them.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowRect(table, 0, 1).center());
    // Fewer rows than headers plus three recordings means the collapsed group's rows are gone from
    // the model, while displayOrder still lists all three.
    QVERIFY(model->rowCount() < headers + 3);
    QCOMPARE(h.page->displayOrder().size(), 3);
    h.click("clearGrouping");
    QCOMPARE(model->rowCount(), 3);
}

void TestHomePage::selectionFollowsClicksAndKeys() {
    Harness h;
    QVERIFY(h.waitReady());
    QVERIFY(h.importSamples());
    QTableView* table = h.page->table();
    // The order is captured while the list is ungrouped, so row n shows order[n].
    const QStringList order = h.page->displayOrder();

    // Ctrl-click toggles a single row and makes it the anchor. The shift-click then selects rows 0
    // to 2.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(table, 0).center());
    QCOMPARE(h.page->selection(), QSet<QString>{order[0]});
    QCOMPARE(h.find<QLabel>("selectionCount")->text(), QStringLiteral("1 selected"));
    // With one recording selected, export is offered and merge is not. With three selected, export
    // is hidden.
    QVERIFY(h.find("exportSelected")->isVisible());
    QVERIFY(!h.find("mergeSelected")->isVisible());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowRect(table, 2).center());
    QCOMPARE(h.page->selection().size(), 3);
    QVERIFY(!h.find("exportSelected")->isVisible());

    // The checkbox through the accessibility tree toggles one row.
    table->model()->setData(table->model()->index(1, RecordingsModel::Select), Qt::Unchecked,
                            Qt::CheckStateRole);
    QCOMPARE(h.page->selection(), (QSet<QString>{order[0], order[2]}));
    QCOMPARE(cell(table, 0, RecordingsModel::Select, QAccessible::Name)
                 .startsWith(QStringLiteral("Select ")),
             true);

    // Focus is given to the table so the Escape and Ctrl+A presses are handled as a user's keys
    // would be.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Escape);
    // Escape empties the selection and hides the selection bar. Ctrl+A then selects all three
    // visible rows.
    QVERIFY(h.page->selection().isEmpty());
    QVERIFY(!h.find<QWidget>("selectionBar")->isVisible());
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(h.page->selection().size(), 3);

    // A shift-click whose anchor was filtered out toggles only that row.
    h.page->clearSelection();
    // This makes order[0] the anchor. The search then narrows the list to order[2]'s station, so
    // order[0] is filtered out and order[2] sits at row 0.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(table, 0).center());
    const QString anchor = order[0];
    const auto* r = h.service->recording(order[2].toStdString());
    h.find<QLineEdit>("librarySearch")->setText(QString::fromStdString(r->stationName));
    h.page->clearSelection();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rowRect(table, 0).center());
    // With the anchor hidden, the shift-click toggles only the row clicked, not a range.
    QCOMPARE(h.page->selection(), QSet<QString>{order[2]});
    Q_UNUSED(anchor);
}

void TestHomePage::foldersKeepTheirMembers() {
    Harness h;
    QVERIFY(h.waitReady());
    QVERIFY(h.importSamples());
    const QString harbour = h.idOf("HARBOUR ROAD 11kV");
    const QString kiln = h.idOf("KILNBRIDGE 132/33kV");

    // Create, through the dialog, a folder whose name looks like SQL.
    const QString tricky = QStringLiteral("Bay \"7\"'; DROP TABLE recordings;--");
    // The window is activated first, since window-context shortcuts such as Ctrl+Shift+N only fire
    // in the active window.
    h.page->window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.page->window()));
    h.page->table()->setFocus();
    QTest::keyClick(h.page->table(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    auto* dialog = h.page->findChild<FolderDialog*>();
    QVERIFY(dialog);
    // Save stays disabled while the name is empty.
    QVERIFY(!dialog->saveButton()->isEnabled());
    // The name is padded with spaces. The stored name equals `tricky`, so the surrounding
    // whitespace is trimmed and the quotes and semicolons are kept as written.
    dialog->nameEdit()->setText(QStringLiteral("  ") + tricky + QStringLiteral(" "));
    dialog->setColor(QStringLiteral("#22c55e"));
    QVERIFY(h.settle([&] { dialog->saveButton()->click(); }));
    QCOMPARE(h.service->snapshot()->folders.size(), size_t(1));
    const auto folder = h.service->snapshot()->folders.front();
    QCOMPARE(QString::fromStdString(folder.name), tricky);
    QCOMPARE(folder.color, std::string("#22c55e"));
    auto* folders = h.find<QListWidget>("folderList");
    QCOMPARE(folders->count(), 1);
    // The folder list's accessible text is the exact stored name.
    QCOMPARE(folders->item(0)->data(Qt::AccessibleTextRole).toString(), tricky);
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(3));

    // Two recordings into it through the three steps: folder, (pre-selected) date.
    h.page->showAddToFolderDialog({harbour, kiln});
    auto* add = h.page->findChild<AddToFolderDialog*>();
    QVERIFY(add);
    QCOMPARE(add->title(), QStringLiteral("Add to Folder?"));
    // Choosing the folder moves the dialog to the date step, whose title names the folder.
    add->chooseFolder(folder.id);
    QCOMPARE(add->step(), AddToFolderDialog::Step::Date);
    QCOMPARE(add->title(), QStringLiteral("Date: ") + tricky);
    QVERIFY(
        h.settle([&] { add->findChild<QPushButton*>(QStringLiteral("addWithoutDate"))->click(); }));
    // UserRole+1 holds counts as text: 2 in the folder and 1 left in Ungrouped (3 − 2). The root
    // table now lists only the ungrouped recording.
    QCOMPARE(folders->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("2"));
    auto* views = h.find<QListWidget>("libraryViews");
    QCOMPARE(views->item(1)->data(Qt::UserRole + 1).toString(), QStringLiteral("1"));  // Ungrouped
    QCOMPARE(h.page->table()->model()->rowCount(), 1);

    // The folder view: its two recordings; "Sort by Date" groups them by day.
    h.page->openFolder(QString::fromStdString(folder.id));
    QCOMPARE(h.find<QLabel>("folderName")->text(), tricky);
    QTableView* inFolder = h.page->folderTable();
    QCOMPARE(h.page->displayOrder().size(), 2);
    // Before sorting by date, both members sit under one "Ungrouped" header.
    QCOMPARE(cell(inFolder, 0, RecordingsModel::Recording),
             QStringLiteral("Ungrouped (2 recordings)"));
    QVERIFY(h.settle([&] { h.click("folderSortByDate"); }));
    QStringList headers;
    auto* folderModel = static_cast<RecordingsModel*>(inFolder->model());
    for (int row = 0; row < folderModel->rowCount(); ++row)
        if (folderModel->isHeader(row))
            headers << shown(inFolder, row, RecordingsModel::Recording);
    QVERIFY2(!headers.contains(QStringLiteral("Ungrouped (2 recordings)")),
             qPrintable(headers.join('|')));
    for (const QString& header : headers)
        QVERIFY2(header.contains(QRegularExpression(R"(^\d{4}-\d{2}-\d{2} \()")),
                 qPrintable(header));

    // Remove one from the folder: it stays in the library.
    QTest::mouseClick(inFolder->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(inFolder, folderModel->rowOf(kiln)).center());
    QVERIFY(h.settle([&] { h.click("folderRemoveSelected"); }));
    QCOMPARE(h.page->displayOrder(), QStringList{harbour});
    // Removing from a folder keeps the recording: the library still holds three.
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(3));

    // Rename through "Edit Folder", then delete it while open.
    h.page->showFolderDialog(QString::fromStdString(folder.id));
    // The newest dialog is last among the children, and the earlier create dialog may still be one
    // of them.
    auto* edit = h.page->findChildren<FolderDialog*>().back();
    QCOMPARE(edit->windowTitle(), QStringLiteral("Edit Folder"));
    QCOMPARE(edit->saveButton()->text(), QStringLiteral("Save"));
    edit->nameEdit()->setText(QStringLiteral("Harbour faults"));
    QVERIFY(h.settle([&] { edit->saveButton()->click(); }));
    QCOMPARE(h.find<QLabel>("folderName")->text(), QStringLiteral("Harbour faults"));

    // Deleting asks first, and the confirmation title already uses the new name. Once deleted, the
    // open folder is closed and all three recordings show in the root table again.
    QVERIFY(h.settle([&] { h.page->deleteFolder(QString::fromStdString(folder.id)); }));
    QCOMPARE(h.confirmations.back().title, QStringLiteral("Delete the folder Harbour faults?"));
    QCOMPARE(h.confirmations.back().confirmLabel, QStringLiteral("Delete folder"));
    QVERIFY(!h.page->openFolderId());
    QVERIFY(h.page->table()->isVisible());
    QCOMPARE(h.page->table()->model()->rowCount(), 3);  // all ungrouped again
    QVERIFY(h.find<QLabel>("libraryCounts")
                ->text()
                .startsWith(QStringLiteral("3 recordings in your library · ")));
}

void TestHomePage::renameAndDeleteAskFirst() {
    Harness h;
    QVERIFY(h.waitReady());
    QVERIFY(h.importSamples());
    QTableView* table = h.page->table();
    const QString id = h.page->displayOrder().front();

    // F2 on the one selected row edits its name in place.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(table, 0).center());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_F2);
    auto* editor = table->findChild<QLineEdit*>(QStringLiteral("renameEditor"));
    QVERIFY(editor);
    QCOMPARE(editor->accessibleName(), QStringLiteral("New name"));
    // The input is padded and carries a Windows path. The stored name is "New name.cfg", so the
    // spaces are trimmed and only the part after the last backslash is kept.
    editor->setText(QStringLiteral("  C:\\x\\New name.cfg "));
    QVERIFY(h.settle([&] { QTest::keyClick(editor, Qt::Key_Return); }));
    QCOMPARE(h.service->recording(id.toStdString())->name, std::string("New name.cfg"));
    // The name cell still ends in ", New" because renaming does not count as opening.
    QVERIFY(names(table).contains(QStringLiteral("New name.cfg, New")));

    // Delete asks; "Cancel" keeps the recording.
    h.answer = false;
    // With answer false the single question is declined, so all three recordings remain.
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(h.confirmations.size(), 1);
    QCOMPARE(h.confirmations.back().title, QStringLiteral("Delete New name.cfg from the library?"));
    QCOMPARE(h.confirmations.back().confirmLabel, QStringLiteral("Delete"));
    QVERIFY(h.confirmations.back().destructive);
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(3));

    // Two from the selection bar: one question, "Delete 2".
    h.answer = true;
    // Ctrl+A selects three rows, and unchecking the third leaves two. A single question for both
    // then reads "Delete 2".
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    h.page->table()->model()->setData(table->model()->index(2, 0), Qt::Unchecked,
                                      Qt::CheckStateRole);
    QVERIFY(h.settle([&] { h.click("deleteSelected"); }));
    QCOMPARE(h.confirmations.back().title, QStringLiteral("Delete 2 recordings from the library?"));
    QCOMPARE(h.confirmations.back().confirmLabel, QStringLiteral("Delete 2"));
    // Two of the three are gone. The selection is emptied and one row is left.
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(1));
    QVERIFY(h.page->selection().isEmpty());
    QCOMPARE(table->model()->rowCount(), 1);
}

void TestHomePage::exportWritesTheStoredFiles() {
    Harness h;
    QVERIFY(h.waitReady());
    QTemporaryDir source;
    test::writePair(source.path(), QStringLiteral("bay3"));
    QSignalSpy imported(h.page.get(), &HomePage::importFinished);
    // A dropped pair is imported first, so importSamples takes its non-empty path and waits for 1
    // + 3 = 4 recordings.
    h.page->importDroppedFiles(
        chosenFilesFromPaths({source.filePath("bay3.cfg"), source.filePath("bay3.dat")}));
    QVERIFY(imported.wait(10000));
    QVERIFY(h.importSamples());
    QTableView* table = h.page->table();

    // A combined file: one save dialog, the stored bytes.
    const int cffRow =
        static_cast<RecordingsModel*>(table->model())->rowOf(h.idOf("NORTHFIELD 132kV"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(table, cffRow).center());
    QTemporaryDir out;
    // The pushed path is the answer the fake bridge gives to the next save dialog.
    h.bridge.saveAnswers.push_back(out.filePath("copy.cff"));
    QVERIFY(h.settle([&] { h.click("exportSelected"); }));
    QCOMPARE(
        h.lastToast(),
        QStringLiteral("Exported | The original files of sample-distance-fault.cff were saved."));
    QFile copy(out.filePath("copy.cff"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QFile original(QStringLiteral(VELMOR_SAMPLES_DIR "/sample-distance-fault.cff"));
    QVERIFY(original.open(QIODevice::ReadOnly));
    // The exported file must match the sample file byte for byte.
    QCOMPARE(copy.readAll(), original.readAll());

    // A pair: the .cfg where chosen, the .dat beside it.
    h.page->clearSelection();
    const int pairRow = static_cast<RecordingsModel*>(table->model())->rowOf(h.idOf("Bay 3"));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      rowRect(table, pairRow).center());
    // Only the .cfg path is chosen. The .dat is written beside it as export.dat, and the dialog
    // title says so.
    h.bridge.saveAnswers.push_back(out.filePath("export.cfg"));
    QVERIFY(h.settle([&] { h.click("exportSelected"); }));
    QCOMPARE(h.bridge.saveCalls.back().title,
             QStringLiteral("Export bay3 (the .dat file is saved next to the .cfg file)"));
    QFile dat(out.filePath("export.dat"));
    QVERIFY(dat.open(QIODevice::ReadOnly));
    QCOMPARE(dat.readAll(), test::dataText(20));

    // A cancelled dialog is silent.
    const auto before = h.toasts.toasts().size();
    QVERIFY(h.settle([&] { h.click("exportSelected"); }));
    QCOMPARE(h.toasts.toasts().size(), before);
}

void TestHomePage::storedRecordingOpensAfterItsFilesAreGone() {
    Harness h;
    QVERIFY(h.waitReady());
    QString id;
    {
        QTemporaryDir source;
        const QString cff = test::writeCff(source.path(), QStringLiteral("gone"));
        QSignalSpy imported(h.page.get(), &HomePage::importFinished);
        h.page->importDroppedFiles(chosenFilesFromPaths({cff}));
        QVERIFY(imported.wait(10000));
    }  // the original file is deleted here
    QCOMPARE(h.page->table()->model()->rowCount(), 1);
    // A plain click on a row opens it. The request goes to the "/viewer" route and carries no file
    // path, only the stored bytes.
    QVERIFY(h.settle([&] {
        QTest::mouseClick(h.page->table()->viewport(), Qt::LeftButton, {},
                          rowRect(h.page->table(), 0).center());
    }));
    QCOMPARE(h.routes, QStringList{"/viewer"});
    QCOMPARE(h.opened.size(), 1);
    QCOMPARE(h.opened.front().kind, OpenRequest::Kind::Recording);
    const LoadedFileSet& set = *h.opened.front().recording;
    QCOMPARE(set.name, QStringLiteral("gone"));
    QVERIFY(!set.path);
    QVERIFY(set.files->cff);
    // The first 22 stored bytes are compared with the start that the test's writeCff output is
    // expected to have.
    QCOMPARE(QByteArray::fromStdString(set.files->cff->bytes).left(22),
             QByteArray("--- file type: CFG ---"));

    // A recording deleted meanwhile: the error toast names it.
    const QString stale = h.page->displayOrder().front();
    // The removal goes straight through the store and bypasses the service, so the page still
    // lists the recording when asked to open it.
    h.library->removeRecordings({stale.toStdString()});
    QVERIFY(h.settle([&] { h.page->openRecording(stale); }));
    QCOMPARE(h.lastToast(),
             QStringLiteral(
                 "Could not open the recording | This recording is no longer in the library."));
}

void TestHomePage::brokenFilesAreListedAndTheRestGoIn() {
    Harness h;
    QVERIFY(h.waitReady());
    QTemporaryDir source;
    const QString good = test::writeCff(source.path(), QStringLiteral("good"));
    test::writeFile(source.filePath("broken.cff"), "not a recording at all");
    test::writeFile(source.filePath("lonely.cfg"), test::configText(5));
    test::writeFile(source.filePath("notes.txt"), "ignored");
    QSignalSpy imported(h.page.get(), &HomePage::importFinished);
    // Four files go in: a good .cff, an unreadable .cff, a .cfg without its .dat, and a .txt.
    h.page->importDroppedFiles(
        chosenFilesFromPaths({good, source.filePath("broken.cff"), source.filePath("lonely.cfg"),
                              source.filePath("notes.txt")}));
    QVERIFY(imported.wait(10000));
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(1));
    const Toast& toast = h.toasts.toasts().back();
    QCOMPARE(toast.title, QStringLiteral("Added 1 recording to the library"));
    // Two failures are reported, in the order shown. notes.txt is not counted among the files that
    // were not added.
    QCOMPARE(*toast.description,
             QStringLiteral("2 files were not added (lonely.cfg, broken.cff). The .dat file "
                            "for lonely is missing. Add the .cfg and .dat files together."));
}

void TestHomePage::fullDiskStopsTheImport() {
    // A database that may grow by a few pages only: the second (large) set fills it.
    Harness h([](SQLite::Database& db) {
        // page_count is the number of pages the file holds now. The cap allows 8 more, past which
        // SQLite refuses to grow the file.
        const int pages = db.execAndGet("PRAGMA page_count").getInt();
        db.exec("PRAGMA max_page_count = " + std::to_string(pages + 8));
    });
    QVERIFY(h.waitReady());
    QTemporaryDir source;
    QStringList paths;
    paths << test::writeCff(source.path(), QStringLiteral("s1"), 5);
    // s2 is the large set. When it cannot be stored, s3 after it is not added either, and the
    // toast names both.
    paths << test::writeCff(source.path(), QStringLiteral("s2"), 40000);
    paths << test::writeCff(source.path(), QStringLiteral("s3"), 6);
    QSignalSpy imported(h.page.get(), &HomePage::importFinished);
    h.page->importDroppedFiles(chosenFilesFromPaths(paths));
    QVERIFY(imported.wait(20000));
    QCOMPARE(h.service->snapshot()->recordings.size(), size_t(1));
    const Toast& toast = h.toasts.toasts().back();
    QVERIFY2(toast.description->contains(QStringLiteral("s2.cff, s3.cff")),
             qPrintable(*toast.description));
    QVERIFY2(toast.description->contains(QStringLiteral("not enough free disk space")),
             qPrintable(*toast.description));
    // The progress indicator is hidden once the failed import ends.
    QVERIFY(!h.find<QWidget>("importProgress")->isVisible());
    // What was stored before stays, and nothing half-written appears after a reload.
    store::LibraryStore reread(h.file);
    QCOMPARE(reread.load()->recordings.size(), size_t(1));
    QCOMPARE(reread.load()->recordings.front().name, std::string("s1.cff"));
}

void TestHomePage::unreadableDatabaseShowsTheErrorAndTryAgain() {
    // The database file holds only this filler, so the store cannot read it as a database.
    const QByteArray junk(8192, 'x');
    // Build the harness with a corrupt file in place.
    struct CorruptFirst {
        QTemporaryDir folder;
        std::filesystem::path file;
        // The bytes are written in the constructor, so `corrupt` puts the file in place before the
        // store below is constructed.
        CorruptFirst(const QByteArray& bytes) {
            file = std::filesystem::path(folder.path().toStdString()) / "velmor.db";
            test::writeFile(QString::fromStdString(file.string()), bytes);
        }
    } corrupt(junk);
    store::LibraryStore library(corrupt.file);
    LibraryService service(library, QString());
    ToastService toasts;
    OpenRequests requests;
    test::FakeBridge bridge;
    host::PendingPaths pending;
    host::Commands commands{pending};
    // No settings, and empty route and confirmation callbacks. This test never navigates and never
    // asks for a confirmation.
    HomePage page({service, toasts, requests, bridge, commands, nullptr, {}, {}});
    page.show();
    QVERIFY(QTest::qWaitFor([&] { return service.status() == store::LibraryStatus::Error; }));
    auto* alert = page.findChild<QWidget*>(QStringLiteral("libraryError"));
    QVERIFY(alert->isVisible());
    QVERIFY2(page.findChild<QLabel*>(QStringLiteral("libraryErrorMessage"))
                 ->text()
                 .startsWith(QStringLiteral("The recordings library could not be")),
             qPrintable(page.findChild<QLabel*>(QStringLiteral("libraryErrorMessage"))->text()));
    // Importing is disabled while the library is in its error state.
    QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("importRecordings"))->isEnabled());
    // "Try again" tries again and fails the same way; the file is left as it was.
    page.findChild<QPushButton*>(QStringLiteral("retryLoad"))->click();
    QVERIFY(QTest::qWaitFor([&] { return service.status() == store::LibraryStatus::Error; }));
    QFile file(QString::fromStdString(corrupt.file.string()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The unreadable file is left byte for byte as it was.
    QCOMPARE(file.readAll(), junk);
}

// The list with the samples and a few real recordings, and a folder of three
// of them with a date label: home.png and home-folder.png.
void TestHomePage::screenshots() {
    Harness h;
    // A shorter page than the harness default is used for the screenshots.
    h.page->resize(1280, 720);
    QVERIFY(h.waitReady());
    QVERIFY(h.importSamples());
    const QDir corpus(QStringLiteral(VELMOR_CORPUS_DIR));
    QStringList paths;
    // Six .cfg/.dat pairs from the test corpus, imported with the three samples: 3 + 6 = 9
    // recordings.
    for (const char* name :
         {"gabrieldelaparra__ComtradeHandler/Comtrade1", "pnnl__oedisi_transients/f1_1b274run",
          "tshort__COMTRADE.jl/1999-ascii-pq", "tshort__COMTRADE.jl/1991-ascii-sel",
          "drewsilcock__comtrade/real_1999_bin", "Esticonv__Wisp.Comtrade/2"}) {
        paths << corpus.filePath(QString::fromLatin1(name) + ".cfg")
              << corpus.filePath(QString::fromLatin1(name) + ".dat");
    }
    QSignalSpy imported(h.page.get(), &HomePage::importFinished);
    h.page->importDroppedFiles(chosenFilesFromPaths(paths));
    QVERIFY(imported.wait(20000));
    // The import toast is kept as the failure message in case fewer than nine arrive.
    const QString message = h.lastToast();
    QVERIFY2(QTest::qWaitFor([&] { return h.service->snapshot()->recordings.size() == 9; }),
             qPrintable(message));

    // Filled by the success callback once the service has created the folder.
    std::optional<library::LibraryFolder> folder;
    h.service->createFolder(
        store::FolderInput{"Line 7 trip, 12 March", std::string("Both ends and the bus"),
                           std::string("#2563eb")},
        [&](library::LibraryFolder f) { folder = f; }, [](const QString&) {});
    QTRY_VERIFY(folder.has_value());
    std::vector<std::string> members;
    // The first three recordings of the snapshot become the folder's members.
    for (const auto& r : h.service->snapshot()->recordings)
        if (members.size() < 3)
            members.push_back(r.id);
    bool added = false;
    // The success callback sets `added`, and QTRY waits for it. The failure callback ignores the
    // error.
    h.service->addToFolder(
        folder->id, members, std::string("2024-03-12"), [&](int) { added = true; },
        [](const QString&) {});
    QTRY_VERIFY(added);
    h.page->setRootView(HomePage::RootView::All);
    QTRY_COMPARE(h.page->table()->model()->rowCount(), 9);
    // The screenshot waits, for up to 5 seconds, until the tint on just-added rows has cleared.
    QTRY_VERIFY_WITH_TIMEOUT(h.page->highlighted().isEmpty(), 5000);  // the "just added" tint
    velmor::ui_test::checkAndSaveScreenshot(*h.page, "home.png",
                                            "the home page rendered nearly blank");

    h.page->openFolder(QString::fromStdString(folder->id));
    QTRY_VERIFY(h.page->folderTable()->isVisible());
    // At least three rows are expected, since header rows may also count toward the total.
    QTRY_VERIFY(h.page->folderTable()->model()->rowCount() >= 3);
    velmor::ui_test::checkAndSaveScreenshot(*h.page, "home-folder.png",
                                            "the folder view rendered nearly blank");
}

QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
