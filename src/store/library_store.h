#pragma once

// The recording library on disk: tables recordings, files (the recordings'
// bytes), folders and folder_items in the program's database file.
//
// Guarantees:
// - Every operation that writes is one SQLite transaction: it completes fully
//   or changes nothing. The in-memory snapshot is replaced only after the
//   transaction has committed, so a failed write leaves disk and snapshot as
//   they were.
// - Failures reach the caller as LibraryError with its code and user-facing
//   message; a full disk (SQLITE_FULL) is "quota".
// - enqueue() runs work on one serial queue in call order; a failing job
//   never stops the queue. The operations themselves are synchronous and
//   also guarded by a lock, so calling one directly is safe too.
// - The connection opens on the first operation; a failed open is forgotten
//   so the next operation tries again.
// - Listeners are called on the thread that ran the operation.

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/comtrade/file_set.h"
#include "core/comtrade/recording.h"
#include "core/library/library_record.h"
#include "core/library/library_rules.h"
#include "store/serial_queue.h"

namespace SQLite {
class Database;
}

namespace velmor::store {

using library::LibraryFiles;
using library::LibraryFolder;
using library::LibraryFolderItem;
using library::LibraryRecording;
using library::LoadedFileSet;

struct LibrarySnapshot {
    std::vector<LibraryRecording> recordings;  // newest first
    std::vector<LibraryFolder> folders;        // sorted by sortFolders
    std::vector<LibraryFolderItem> items;
};

enum class LibraryStatus { Loading, Ready, Error };

struct LibraryState {
    LibraryStatus status = LibraryStatus::Loading;
    std::shared_ptr<const LibrarySnapshot> snapshot;
    std::optional<std::string> error;
};

struct AddRecordingInput {
    std::string id;
    comtrade::RecordingFileSet files;  // kind → {name, bytes}
    std::string name;
    std::optional<std::string> sourcePath;
    comtrade::LibraryMetadata metadata;
    bool merged = false;
    std::string notes;
    std::optional<std::string> folderId;
    bool opened = false;
};

struct AddRecordingResult {
    enum class Status { Added, Exists };
    Status status = Status::Added;
    LibraryRecording recording;
};

struct FolderInput {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};

struct FolderChanges {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};

enum class DateLabelMode { RecordingDate, Clear };

// (position, count, name of the set about to be imported; empty at the end)
using ImportProgress = std::function<void(size_t, size_t, const std::string&)>;

// A file set to import that shares its files with the caller, so importing
// a 250 MB recording never copies its bytes first.
struct ImportSource {
    std::shared_ptr<const comtrade::RecordingFileSet> files;
    std::string name;
    std::optional<std::string> path;
};

// What the viewer noted when it parsed the files it opened.
struct OpenedRecordingNote {
    comtrade::RecordingMetadata metadata;
    std::optional<std::string> workspaceId;
};

// The dialogs and file writing an export needs, supplied by the interface.
struct ExportIo {
    // Save dialog + write for one file; false when cancelled.
    std::function<bool(const std::string& bytes, const std::string& defaultName,
                       const std::string& filterName, const std::string& filterExtension)>
        saveBlob;
    // Save dialog; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& title,
                                             const std::string& defaultPath,
                                             const std::string& filterName,
                                             const std::string& filterExtension)>
        showSaveDialog;
    // Writes bytes to a path; throws with a user-facing message on failure.
    std::function<void(const std::string& path, const std::string& bytes)> writeFile;
};

struct SaveMergedResult {
    bool success = false;
    std::optional<std::string> recordingId;
    std::optional<std::string> error;
};

struct StorageInfo {
    std::optional<bool> persisted;
    std::optional<long long> usage;
    std::optional<long long> quota;
};

class LibraryStore {
public:
    using Clock = std::function<double()>;  // ms since 1970
    using Listener = std::function<void(const LibraryState&)>;

    // Runs on every new connection after the schema is in place (connection
    // tuning, and the injection of failures in tests).
    using ConnectionSetup = std::function<void(SQLite::Database&)>;

    explicit LibraryStore(std::filesystem::path databaseFile, Clock now = {},
                          ConnectionSetup setup = {});
    ~LibraryStore();
    LibraryStore(const LibraryStore&) = delete;
    LibraryStore& operator=(const LibraryStore&) = delete;

    // --- state
    LibraryState state() const;
    std::shared_ptr<const LibrarySnapshot> snapshot() const;
    int subscribe(Listener listener);
    void unsubscribe(int id);

    // --- the serial queue
    template <class F>
    auto enqueue(F&& job) {
        return m_queue.post([this, job = std::forward<F>(job)]() mutable { return job(*this); });
    }

    // --- store operations (each makes sure the library is loaded first)
    std::shared_ptr<const LibrarySnapshot> load();
    // The first load, once; a failure sets status Error and allows a later try.
    void ensureLoaded();
    // Status back to Loading, error cleared, and load again.
    void retryLoad();

    std::optional<LibraryRecording> getRecording(const std::string& id) const;
    std::optional<LibraryFiles> getFiles(const std::string& id);
    AddRecordingResult addRecording(const AddRecordingInput& input);
    void markOpened(const std::string& id);
    std::optional<LibraryRecording> rename(const std::string& id, const std::string& newName);
    int removeRecordings(const std::vector<std::string>& ids);
    LibraryFolder createFolder(const FolderInput& input);
    std::optional<LibraryFolder> updateFolder(const std::string& id, const FolderChanges& changes);
    void deleteFolder(const std::string& id);
    int addToFolder(const std::string& folderId, const std::vector<std::string>& recordingIds,
                    const std::optional<std::string>& dateLabel);
    void removeFolderItems(const std::vector<std::string>& itemIds);
    void setFolderDateLabels(const std::string& folderId, DateLabelMode mode,
                             const std::optional<std::vector<std::string>>& recordingIds = {});

    // --- module functions
    library::ImportResult importRecordings(const std::vector<LoadedFileSet>& sets,
                                           const std::optional<std::string>& folderId = {},
                                           const ImportProgress& onProgress = {});
    // importRecordings over sets whose files the caller shares.
    library::ImportResult importSources(const std::vector<ImportSource>& sources,
                                        const std::optional<std::string>& folderId = {},
                                        const ImportProgress& onProgress = {});
    // Adds the recording just opened in the viewer, or refreshes its
    // lastOpenedAt (and a missing sourcePath). Nothing without a note or id.
    std::optional<AddRecordingResult> recordOpenedRecording(
        const LoadedFileSet& set, const std::optional<OpenedRecordingNote>& note);
    std::optional<AddRecordingResult> recordOpenedRecording(
        const comtrade::RecordingFileSet& files, const std::optional<std::string>& path,
        const std::optional<OpenedRecordingNote>& note);
    // A library recording's stored files, each named exportFileName of the
    // recording's name and its kind.
    LoadedFileSet readLibraryRecordingFiles(const std::string& id);
    // The file set to open in the viewer: the stored files, named by
    // displayBase of the recording's name, without a path.
    LoadedFileSet openLibraryRecording(const std::string& id);
    comtrade::Recording loadLibraryComtrade(const std::string& id);
    // True when written, false when a dialog was cancelled. The dialogs run on
    // the calling thread: an interface reads the files on the queue
    // (readLibraryRecordingFiles) and calls exportRecordingFiles itself.
    bool exportLibraryRecording(const std::string& id, const ExportIo& io);
    SaveMergedResult saveMergedToLibrary(const comtrade::Recording& merged,
                                         const library::RecordingView& sourceA,
                                         const library::RecordingView& sourceB,
                                         const std::string& alignmentText,
                                         const std::optional<std::string>& folderId = {});
    std::set<std::string> takeJustAddedIds();

    bool requestPersistentStorage() { return true; }
    StorageInfo getStorageInfo() const;

private:
    SQLite::Database& db();
    void loadLocked();
    // addRecording with the files given apart, so an import stores the
    // caller's bytes without copying them first.
    AddRecordingResult addRecordingFrom(const AddRecordingInput& input,
                                        const comtrade::RecordingFileSet& files);
    template <class Body>
    void write(Body&& body);
    void publish(std::shared_ptr<const LibrarySnapshot> next);
    double nowMs() const;
    std::string nowIso() const;

    std::filesystem::path m_file;
    Clock m_now;
    ConnectionSetup m_setup;
    std::unique_ptr<SQLite::Database> m_db;
    std::recursive_mutex m_opMutex;  // one operation at a time, on the connection

    mutable std::mutex m_stateMutex;  // guards the members below
    LibraryState m_state;
    std::set<std::string> m_justAdded;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;

    SerialQueue m_queue;  // last: its worker stops before the rest is destroyed
};

// Exports a recording's files through the interface's dialogs: a combined file
// with saveBlob, a pair with one save dialog for the .cfg and its companions
// written next to it. False when cancelled.
bool exportRecordingFiles(const LoadedFileSet& set, const std::string& recordingName,
                          const ExportIo& io);

// The three sample recordings, in order, as file sets; a sample the fetcher
// cannot supply (nothing returned) is skipped.
std::vector<LoadedFileSet> loadSampleRecordings(
    const std::function<std::optional<std::string>(const std::string& fileName)>& fetch);

}  // namespace velmor::store
