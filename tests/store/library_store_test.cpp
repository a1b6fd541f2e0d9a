/*
 * Tests LibraryStore against a real SQLite file in a temporary folder. They cover adding, opening,
 * renaming and removing recordings; folders with their items and date labels; bulk import with
 * progress, a full disk, injected trigger failures and unreadable files; export through injected
 * I/O callbacks; merged recordings; sample loading; and the task queue. Most tests then reopen a
 * second store on the same file, or count rows over a raw SQLiteCpp connection, to show what
 * actually reached disk. Expected errors are compared as "code: message" strings built by
 * errorCode. TickingClock makes every timestamp later than the one before, so changes to addedAt,
 * updatedAt and lastOpenedAt can be checked.
 */
#include "store/library_store.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/library/date_time.h"
#include "core/library/workspace_id.h"
#include "store_test_support.h"

using namespace velmor;
using namespace velmor::store;
using library::LibraryError;

namespace {

// A clock that moves one second per reading, from 2024-06-01.
struct TickingClock {
    // The counter sits behind a shared_ptr, so every copy of the clock advances the same value.
    // Each reading adds 1000 ms before returning, so the first reading is the start value plus
    // 1000.
    std::shared_ptr<double> t = std::make_shared<double>(1717200000000.0);
    double operator()() const { return *t += 1000; }
};

// The table name goes straight into the SQL, so callers pass only fixed table names.
int rowCount(const std::filesystem::path& db, const std::string& table) {
    SQLite::Database raw(db);
    return raw.execAndGet("SELECT count(*) FROM " + table).getInt();
}

// Builds input the way an import would: the id comes from computeWorkspaceId, the name from the
// .cff file and the station name from the set name. The set must have a .cff file and yield an id,
// because both are dereferenced.
AddRecordingInput inputFor(const library::LoadedFileSet& set, bool opened = false) {
    AddRecordingInput in;
    in.id = *library::computeWorkspaceId(set.files);
    in.files = set.files;
    in.name = set.files.cff->name;
    in.sourcePath = set.path;
    in.metadata.stationName = set.name;
    in.opened = opened;
    return in;
}

// Returns "no error" when f does not throw. Exceptions other than LibraryError pass through.
std::string errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const LibraryError& e) {
        return std::string(e.codeName()) + ": " + e.what();
    }
    return "no error";
}

}  // namespace

TEST(LibraryStore, OpeningTheSameFilesTwiceKeepsOneRecord) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    auto set = test::combinedSet("Alpha");
    set.path.reset();
    comtrade::Recording parsed = comtrade::parseRecordingFiles(set.files);
    OpenedRecordingNote note{parsed.metadata, library::computeWorkspaceId(set.files)};

    // Without a note, nothing is recorded and the call returns nullopt.
    EXPECT_EQ(store.recordOpenedRecording(set, std::nullopt), std::nullopt);
    auto first = store.recordOpenedRecording(set, note);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, AddRecordingResult::Status::Added);
    EXPECT_EQ(first->recording.stationName, "Alpha");
    EXPECT_EQ(first->recording.name, "Alpha.cff");
    // The path was reset above, so no source path is stored.
    EXPECT_EQ(first->recording.sourcePath, std::nullopt);
    ASSERT_TRUE(first->recording.lastOpenedAt);

    set.path = "/data/Alpha.cff";
    // Same bytes give the same id, so the second open updates the one record: lastOpenedAt
    // advances, the new path is filled in, and addedAt is kept.
    auto second = store.recordOpenedRecording(set, note);
    EXPECT_EQ(second->status, AddRecordingResult::Status::Exists);
    EXPECT_GT(*second->recording.lastOpenedAt, *first->recording.lastOpenedAt);
    EXPECT_EQ(second->recording.sourcePath, "/data/Alpha.cff");
    EXPECT_EQ(second->recording.addedAt, first->recording.addedAt);
    EXPECT_EQ(store.snapshot()->recordings.size(), 1u);
    EXPECT_EQ(rowCount(dir.db(), "recordings"), 1);

    // Not opened and no new path: nothing is written.
    AddRecordingInput again = inputFor(set);
    // The different sourcePath does not replace the one already stored when the input is not
    // marked as opened.
    again.sourcePath = "/elsewhere/Alpha.cff";
    auto unchanged = store.addRecording(again);
    EXPECT_EQ(unchanged.recording, second->recording);
}

TEST(LibraryStore, AddRecordingRulesAndReopen) {
    test::TempDir dir;
    auto set = test::combinedSet("Beta");
    {
        LibraryStore store(dir.db(), TickingClock{});
        AddRecordingInput in = inputFor(set);
        // The name is trimmed and cut to what follows the last backslash, so "  C:\x\Nice name.cff
        // " becomes "Nice name.cff".
        in.name = "  C:\\x\\Nice name.cff ";
        auto added = store.addRecording(in);
        EXPECT_EQ(added.recording.name, "Nice name.cff");
        EXPECT_EQ(added.recording.files.at("cff").size,
                  static_cast<long long>(set.files.cff->bytes.size()));
        EXPECT_EQ(added.recording.sizeBytes, added.recording.files.at("cff").size);
        EXPECT_EQ(added.recording.lastOpenedAt, std::nullopt);

        // A blank name falls back to the .cff file's name. The new id makes this a second record.
        in.name = "   ";
        in.id = "local:other";
        EXPECT_EQ(store.addRecording(in).recording.name, "Beta.cff");

        AddRecordingInput noFiles;
        noFiles.id = "local:none";
        // A .cfg without its .dat is rejected as invalid.
        noFiles.files.cfg = comtrade::NamedBytes{"x.cfg", "1"};
        EXPECT_EQ(errorCode([&] { store.addRecording(noFiles); }),
                  "invalid: A recording needs a .cff file, or a .cfg file with its .dat file.");
        // The most recent addition comes first, both in memory and after the reload below.
        EXPECT_EQ(store.snapshot()->recordings.front().id, "local:other");
    }
    LibraryStore reopened(dir.db());
    auto snap = reopened.load();
    ASSERT_EQ(snap->recordings.size(), 2u);
    EXPECT_EQ(snap->recordings[0].id, "local:other");
    EXPECT_EQ(snap->recordings[1].name, "Nice name.cff");
    auto files = reopened.getFiles(snap->recordings[1].id);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->files.at("cff").bytes, set.files.cff->bytes);
    // An unknown id gives nullopt, not an error.
    EXPECT_EQ(reopened.getFiles("local:missing"), std::nullopt);
}

TEST(LibraryStore, RenameAndRemove) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    const auto r = store.addRecording(inputFor(test::combinedSet("Gamma"))).recording;
    const auto folder = store.createFolder({"Faults", {}, {}});
    EXPECT_EQ(store.addToFolder(folder.id, {r.id}, std::nullopt), 1);

    // Renaming applies the same trimming as adding and moves updatedAt forward.
    auto renamed = store.rename(r.id, "  C:\\x\\New name.cfg ");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, "New name.cfg");
    EXPECT_GT(renamed->updatedAt, r.updatedAt);
    // Renaming to the current name returns the record unchanged. A blank name or an unknown id
    // gives nullopt.
    EXPECT_EQ(store.rename(r.id, "New name.cfg"), renamed);
    EXPECT_EQ(store.rename(r.id, "    "), std::nullopt);
    EXPECT_EQ(store.rename("local:nope", "x"), std::nullopt);
    EXPECT_EQ(store.getRecording(r.id)->name, "New name.cfg");

    // Duplicate and unknown ids are ignored, so one removal is counted. The recording's file and
    // folder item rows go with it, but the folder stays.
    EXPECT_EQ(store.removeRecordings({r.id, r.id, "local:nope"}), 1);
    EXPECT_TRUE(store.snapshot()->recordings.empty());
    EXPECT_TRUE(store.snapshot()->items.empty());
    EXPECT_EQ(rowCount(dir.db(), "files"), 0);
    EXPECT_EQ(rowCount(dir.db(), "folder_items"), 0);
    EXPECT_EQ(rowCount(dir.db(), "folders"), 1);
}

TEST(LibraryStore, FoldersItemsAndDateLabels) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    AddRecordingInput a = inputFor(test::combinedSet("A"));
    a.metadata.triggerTime = "2020-05-10T01:24:58.620Z";
    AddRecordingInput b = inputFor(test::combinedSet("B"));
    const auto ra = store.addRecording(a).recording;
    const auto rb = store.addRecording(b).recording;

    EXPECT_EQ(errorCode([&] { store.createFolder({"   ", {}, {}}); }),
              "invalid: A folder needs a name.");
    // Name and description are trimmed, the color defaults, and sort_order counts up from 0 in
    // order of creation.
    const auto f1 = store.createFolder({"  Feeders ", std::string("  notes "), {}});
    EXPECT_EQ(f1.name, "Feeders");
    EXPECT_EQ(f1.description, "notes");
    EXPECT_EQ(f1.color, "#3b82f6");
    EXPECT_EQ(f1.sort_order, 0);
    const auto f2 = store.createFolder({"Lines", {}, std::string("#ef4444")});
    EXPECT_EQ(f2.sort_order, 1);

    EXPECT_EQ(store.updateFolder("nope", {}), std::nullopt);
    EXPECT_EQ(errorCode([&] { store.updateFolder(f1.id, {std::string(" "), {}, {}}); }),
              "invalid: A folder needs a name.");
    auto updated = store.updateFolder(f1.id, {{}, {}, std::string("#22c55e")});
    EXPECT_EQ(updated->name, "Feeders");
    EXPECT_EQ(updated->color, "#22c55e");
    // An unaccepted color such as "red; x" leaves the previous color in place.
    EXPECT_EQ(store.updateFolder(f1.id, {{}, {}, std::string("red; x")})->color, "#22c55e");
    // "#123456" is not kept either: the new folder gets the default color.
    EXPECT_EQ(store.createFolder({"Odd", {}, std::string("#123456")}).color, "#3b82f6");

    EXPECT_EQ(store.addToFolder("nope", {ra.id}, std::nullopt), 0);
    // Duplicates and unknown recordings are skipped, so two items are added.
    EXPECT_EQ(store.addToFolder(f1.id, {ra.id, rb.id, ra.id, "local:unknown"}, std::nullopt), 2);
    // Adding ra to f1 again counts 1 but creates no new item, as the total of 3 items below shows.
    EXPECT_EQ(store.addToFolder(f1.id, {ra.id}, std::string("2021-01-01")), 1);
    EXPECT_EQ(store.addToFolder(f2.id, {ra.id}, std::nullopt), 1);
    auto snap = store.snapshot();
    EXPECT_EQ(snap->items.size(), 3u);
    EXPECT_EQ(library::folderCounts(snap->items).at(f1.id), 2);

    // RecordingDate labels each item with the date part of its recording's trigger time. rb has no
    // trigger time, so it gets no label.
    store.setFolderDateLabels(f1.id, DateLabelMode::RecordingDate);
    snap = store.snapshot();
    for (const auto& i : snap->items) {
        if (i.folder_id != f1.id) continue;
        EXPECT_EQ(i.date_label, i.recording_id == ra.id ? std::optional<std::string>("2020-05-10")
                                                        : std::nullopt);
    }
    // Clear applies only to the listed recording, so ra's label remains.
    store.setFolderDateLabels(f1.id, DateLabelMode::Clear, std::vector<std::string>{rb.id});
    EXPECT_EQ(library::existingDateLabels(store.snapshot()->items).at(f1.id),
              std::vector<std::string>{"2020-05-10"});

    // Deleting a folder keeps its recordings; one in no other folder is ungrouped.
    store.deleteFolder(f1.id);
    snap = store.snapshot();
    EXPECT_EQ(snap->recordings.size(), 2u);
    // rb was only in f1 and is now ungrouped; ra is still in f2.
    const auto ungrouped = library::ungroupedRecordings(snap->recordings, snap->items);
    ASSERT_EQ(ungrouped.size(), 1u);
    EXPECT_EQ(ungrouped[0].id, rb.id);

    // The only item left is ra in f2.
    const std::string itemId = snap->items.at(0).id;
    store.removeFolderItems({itemId});
    EXPECT_TRUE(store.snapshot()->items.empty());

    LibraryStore reopened(dir.db());
    auto disk = reopened.load();
    // Two folders remain on disk, f2 and Odd, with f2 first.
    EXPECT_EQ(disk->folders.size(), 2u);
    EXPECT_EQ(disk->folders[0].color, "#ef4444");
    EXPECT_TRUE(disk->items.empty());
}

TEST(LibraryStore, ImportCountsExistingFailuresAndProgress) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    const auto folder = store.createFolder({"Inbox", {}, {}});
    const auto first = store.addRecording(inputFor(test::combinedSet("Old"))).recording;

    library::LoadedFileSet empty;
    empty.name = "nothing";
    library::LoadedFileSet broken;
    broken.name = "broken";
    broken.files.cff = comtrade::NamedBytes{"broken.cff", "--- file type: CFG ---\ngarbage\n"};
    std::vector<library::LoadedFileSet> sets = {test::combinedSet("New"),
                                                test::combinedSet("Old"), empty, broken};
    std::vector<std::string> progress;
    // Progress is reported once per set with its index and the total, then once more as n/n with
    // an empty name.
    auto result = store.importRecordings(sets, folder.id, [&](size_t i, size_t n, auto& name) {
        progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + name);
    });
    EXPECT_EQ(progress, (std::vector<std::string>{"0/4 New", "1/4 Old", "2/4 nothing",
                                                  "3/4 broken", "4/4 "}));
    ASSERT_EQ(result.added.size(), 1u);
    EXPECT_EQ(result.added[0].name, "New.cff");
    // The source path is the set's own path from combinedSet.
    EXPECT_EQ(result.added[0].sourcePath, "/recordings/New.cff");
    EXPECT_EQ(result.added[0].stationName, "New");
    ASSERT_EQ(result.existing.size(), 1u);
    // "Old" has the same bytes as the first recording, so it matches that record by id and is
    // still put in the folder.
    EXPECT_EQ(result.existing[0].id, first.id);
    ASSERT_EQ(result.failed.size(), 2u);
    // An empty set fails with a fixed message. The broken one is reported under its file name.
    EXPECT_EQ(result.failed[0], (library::ImportFailure{"nothing", "Its contents could not be read."}));
    EXPECT_EQ(result.failed[1].name, "broken.cff");
    EXPECT_FALSE(result.failed[1].message.empty());

    // Both the new and the existing recording are now in the folder.
    EXPECT_EQ(library::folderCounts(store.snapshot()->items).at(folder.id), 2);
    // takeJustAddedIds holds only the newly added id and empties itself, so a second call returns
    // nothing.
    EXPECT_EQ(store.takeJustAddedIds(), std::set<std::string>{result.added[0].id});
    EXPECT_TRUE(store.takeJustAddedIds().empty());
}

TEST(LibraryStore, FullDiskStopsImportAndMarksTheRest) {
    test::TempDir dir;
    // Capping the database at its current page count plus 4 stands in for a full disk.
    LibraryStore store(dir.db(), TickingClock{}, [](SQLite::Database& db) {
        const int pages = db.execAndGet("PRAGMA page_count").getInt();
        db.exec("PRAGMA max_page_count = " + std::to_string(pages + 4));
    });
    std::vector<library::LoadedFileSet> sets = {
        test::combinedSet("S1"), test::combinedSet("S2", 2'000'000), test::combinedSet("S3"),
        test::combinedSet("S4"), test::combinedSet("S5")};
    const auto before = store.load();
    auto result = store.importRecordings(sets);
    ASSERT_EQ(result.added.size(), 1u);
    // S2 does not fit; once a write fails for quota, the remaining sets are not attempted and get
    // their own message.
    ASSERT_EQ(result.failed.size(), 4u);
    EXPECT_EQ(result.failed[0].name, "S2.cff");
    EXPECT_EQ(result.failed[0].message, library::messages::QUOTA);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(result.failed[i],
                  (library::ImportFailure{"S" + std::to_string(i + 2) + ".cff",
                                          "Not imported: the disk is full."}));
    EXPECT_EQ(store.snapshot()->recordings.size(), 1u);
    EXPECT_EQ(rowCount(dir.db(), "recordings"), 1);
    // One files row: S2's partial write was rolled back along with its record.
    EXPECT_EQ(rowCount(dir.db(), "files"), 1);
}

// A write that fails halfway (here: the folder item, after the record and its
// files) leaves the database and the snapshot exactly as they were.
TEST(LibraryStore, FailedWritesChangeNothing) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    const auto kept = store.addRecording(inputFor(test::combinedSet("Kept"))).recording;
    const auto folder = store.createFolder({"F", {}, {}});
    store.addToFolder(folder.id, {kept.id}, std::nullopt);
    const auto before = store.snapshot();
    {
        SQLite::Database raw(dir.db(), SQLite::OPEN_READWRITE);
        // The triggers are added over a separate connection, so the store only meets them when it
        // writes.
        raw.exec("CREATE TRIGGER fail_items BEFORE INSERT ON folder_items BEGIN "
                 "SELECT RAISE(ABORT, 'injected'); END");
        raw.exec("CREATE TRIGGER fail_delete BEFORE DELETE ON recordings BEGIN "
                 "SELECT RAISE(ABORT, 'injected'); END");
    }
    AddRecordingInput in = inputFor(test::combinedSet("Lost"));
    in.folderId = folder.id;
    // The failure comes after the record and file rows are inserted, and the row counts below show
    // they were rolled back.
    EXPECT_EQ(errorCode([&] { store.addRecording(in); }),
              "unavailable: The recordings library could not be saved. (injected)");
    EXPECT_EQ(errorCode([&] { store.removeRecordings({kept.id}); }),
              "unavailable: The recordings library could not be saved. (injected)");
    // The in-memory snapshot compares equal to the one taken before the failed writes.
    EXPECT_EQ(store.snapshot(), before);
    EXPECT_EQ(rowCount(dir.db(), "recordings"), 1);
    EXPECT_EQ(rowCount(dir.db(), "files"), 1);
    EXPECT_EQ(rowCount(dir.db(), "folder_items"), 1);

    // The store carries on once the cause is gone.
    {
        SQLite::Database raw(dir.db(), SQLite::OPEN_READWRITE);
        // Only fail_items is dropped. fail_delete stays, but adding a recording deletes nothing.
        raw.exec("DROP TRIGGER fail_items");
    }
    EXPECT_EQ(store.addRecording(in).status, AddRecordingResult::Status::Added);
    EXPECT_EQ(rowCount(dir.db(), "folder_items"), 2);
}

TEST(LibraryStore, LoadFailureSetsErrorAndRetryRecovers) {
    test::TempDir dir;
    // A directory at the database path makes opening fail.
    std::filesystem::create_directories(dir.db());  // a folder where the file should be
    LibraryStore store(dir.db());
    // The store is in Loading until the first load is attempted.
    EXPECT_EQ(store.state().status, LibraryStatus::Loading);
    EXPECT_EQ(errorCode([&] { store.ensureLoaded(); }),
              "unavailable: The recordings library could not be opened.");
    EXPECT_EQ(store.state().status, LibraryStatus::Error);
    EXPECT_EQ(store.state().error, "The recordings library could not be opened.");
    EXPECT_TRUE(store.snapshot()->recordings.empty());

    std::filesystem::remove(dir.db());
    std::vector<LibraryStatus> seen;
    store.subscribe([&](const LibraryState& s) { seen.push_back(s.status); });
    // Subscribers see Loading and then Ready, and the error is cleared.
    store.retryLoad();
    EXPECT_EQ(seen, (std::vector<LibraryStatus>{LibraryStatus::Loading, LibraryStatus::Ready}));
    EXPECT_EQ(store.state().error, std::nullopt);
    const auto info = store.getStorageInfo();
    EXPECT_GT(info.usage.value_or(0), 0);
    // Usage is positive once the database exists, and the quota is at least the usage.
    EXPECT_GE(info.quota.value_or(0), *info.usage);

    // A file that is not a database is reported, never overwritten.
    test::TempDir other;
    {
        // 8192 bytes of 'x' are not an SQLite database.
        std::ofstream(other.db()) << std::string(8192, 'x');
    }
    LibraryStore damaged(other.db());
    EXPECT_EQ(errorCode([&] { damaged.load(); }),
              "unavailable: The recordings library could not be opened.");
    EXPECT_EQ(std::filesystem::file_size(other.db()), 8192u);
}

TEST(LibraryStore, OpenAndExportStoredFiles) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    EXPECT_EQ(errorCode([&] { store.openLibraryRecording("local:nope"); }),
              "not_found: This recording is no longer in the library.");

    const auto combined = test::combinedSet("Combo");
    auto cIn = inputFor(combined);
    cIn.name = "My: recording?.cff";
    const auto c = store.addRecording(cIn).recording;
    const auto open = store.openLibraryRecording(c.id);
    // The opened name drops the extension. The file name has ':' and '?' replaced by '_'.
    EXPECT_EQ(open.name, "My: recording?");
    EXPECT_EQ(open.path, std::nullopt);
    EXPECT_EQ(open.files.cff->name, "My_ recording_.cff");
    EXPECT_EQ(open.files.cff->bytes, combined.files.cff->bytes);
    EXPECT_EQ(store.loadLibraryComtrade(c.id).metadata.stationName, "Combo");

    AddRecordingInput pIn;
    pIn.id = "local:pair";
    pIn.name = "pair.cfg";
    pIn.files.cfg = comtrade::NamedBytes{"pair.cfg", "CFG"};
    pIn.files.dat = comtrade::NamedBytes{"pair.dat", "DAT"};
    pIn.files.inf = comtrade::NamedBytes{"pair.inf", "INF"};
    store.addRecording(pIn);

    std::map<std::string, std::string> written;
    std::string dialogTitle;
    bool cancel = false;
    // A combined recording is exported through saveBlob. A .cfg pair goes through showSaveDialog
    // and then writeFile, once for each file.
    ExportIo io;
    io.saveBlob = [&](const std::string& bytes, const std::string& name, const std::string& filter,
                      const std::string& ext) {
        written[name + "|" + filter + "|" + ext] = bytes;
        return !cancel;
    };
    io.showSaveDialog = [&](const std::string& title, const std::string& def, const std::string&,
                            const std::string&) -> std::optional<std::string> {
        dialogTitle = title + "|" + def;
        if (cancel) return std::nullopt;
        return std::string("/out/chosen.CFG");
    };
    io.writeFile = [&](const std::string& path, const std::string& bytes) {
        written[path] = bytes;
    };
    EXPECT_TRUE(store.exportLibraryRecording(c.id, io));
    EXPECT_EQ(written.count("My_ recording_.cff|COMTRADE file|cff"), 1u);
    written.clear();
    EXPECT_TRUE(store.exportLibraryRecording("local:pair", io));
    EXPECT_EQ(dialogTitle,
              "Export pair (the .dat file is saved next to the .cfg file)|pair.cfg");
    // Sibling files take the chosen path with lower-case extensions: "/out/chosen.CFG" gives
    // "/out/chosen.dat" and "/out/chosen.inf", while the .cfg keeps the chosen path.
    EXPECT_EQ(written, (std::map<std::string, std::string>{
                           {"/out/chosen.CFG", "CFG"}, {"/out/chosen.dat", "DAT"},
                           {"/out/chosen.inf", "INF"}}));
    // A cancelled dialog returns nullopt, and the export reports false.
    cancel = true;
    EXPECT_FALSE(store.exportLibraryRecording("local:pair", io));

    // A record whose files are gone cannot be opened.
    {
        SQLite::Database raw(dir.db(), SQLite::OPEN_READWRITE);
        // With the .dat row gone, the pair can no longer be opened.
        raw.exec("DELETE FROM files WHERE recording_id = 'local:pair' AND kind = 'dat'");
    }
    EXPECT_EQ(errorCode([&] { store.openLibraryRecording("local:pair"); }),
              "not_found: The files of pair.cfg are missing from the library. Delete it from the "
              "library and import it again.");
}

TEST(LibraryStore, SaveMergedRecording) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    const auto folder = store.createFolder({"Merges", {}, {}});
    const comtrade::Recording merged =
        comtrade::parseRecordingFiles(test::combinedSet("Merged Sub").files);
    library::RecordingView a, b;
    a.station_name = "North/1";
    a.file_name = "north.cff";
    b.file_name = "south.cfg";
    auto result = store.saveMergedToLibrary(merged, a, b, "Aligned on inception", folder.id);
    ASSERT_TRUE(result.success) << result.error.value_or("");
    const auto r = store.getRecording(*result.recordingId);
    ASSERT_TRUE(r);
    // The name is built from the first source's station name, with '/' turned into '_', and the
    // second source's file name without its extension, since it has no station name.
    EXPECT_EQ(r->name, "Merged_North_1_south.cff");
    EXPECT_TRUE(r->merged);
    EXPECT_EQ(r->notes, "Merged from: north.cff + south.cfg\nAligned on inception");
    EXPECT_EQ(library::folderCounts(store.snapshot()->items).at(folder.id), 1);
    EXPECT_EQ(store.takeJustAddedIds(), std::set<std::string>{*result.recordingId});
    // The stored file reads back as the same recording.
    EXPECT_EQ(store.loadLibraryComtrade(r->id).metadata.stationName, "Merged Sub");
}

TEST(LibraryStore, SampleRecordingsSkipMissingOnes) {
    // A loader that returns nullopt for a name makes that sample skipped. The others keep their
    // order and get no path.
    const auto sets = loadSampleRecordings([](const std::string& name) -> std::optional<std::string> {
        if (name == "sample-transformer-fault.cff") return std::nullopt;
        return "bytes of " + name;
    });
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "sample-feeder-fault");
    EXPECT_EQ(sets[0].files.cff->name, "sample-feeder-fault.cff");
    EXPECT_EQ(sets[1].name, "sample-distance-fault");
    EXPECT_FALSE(sets[1].path);
}

TEST(LibraryStore, QueueRunsInOrderAndSurvivesFailures) {
    test::TempDir dir;
    LibraryStore store(dir.db(), TickingClock{});
    std::vector<std::string> order;
    // Tasks run one by one in submission order. A task that throws passes its exception to its own
    // future, and later tasks still run.
    auto f1 = store.enqueue([&](LibraryStore& s) {
        order.push_back("create");
        return s.createFolder({"One", {}, {}}).id;
    });
    auto f2 = store.enqueue([&](LibraryStore& s) {
        order.push_back("bad");
        return s.createFolder({"", {}, {}}).id;
    });
    auto f3 = store.enqueue([&](LibraryStore& s) {
        order.push_back("count");
        return s.snapshot()->folders.size();
    });
    EXPECT_FALSE(f1.get().empty());
    EXPECT_THROW(f2.get(), LibraryError);
    // The failed creation added nothing, so only one folder exists.
    EXPECT_EQ(f3.get(), 1u);
    EXPECT_EQ(order, (std::vector<std::string>{"create", "bad", "count"}));
}
