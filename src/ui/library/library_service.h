#pragma once

// The recording library as the interface sees it: a live state (status,
// snapshot of summary records, error) kept on the UI thread, and every
// operation run off the UI thread on the library's serial queue.
//
// Guarantees:
// - The snapshot holds summary records only; file bytes are read from the
//   database only to open or export a recording.
// - Operations run in call order, each after the previous one (the store's
//   serial queue); a failing operation never stops the ones after it.
// - Each operation's result, or the message of its failure, is delivered on
//   the UI thread, never after the service is destroyed.
// - stateChanged() follows every snapshot the store publishes, including those
//   caused by imports made elsewhere (the open flow).

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "store/library_store.h"
#include "ui/app/recording_loader.h"
#include "ui/charts/background_work.h"

namespace velmor::ui {

class LibraryService : public QObject {
    Q_OBJECT
public:
    using Failed = std::function<void(const QString&)>;
    template <class T>
    using Done = std::function<void(T)>;
    // (position of the set about to be imported, count, its name); (count, count, "") at the end.
    using Progress = std::function<void(int, int, const QString&)>;

    // `sampleFolder`: where the sample recordings are read from.
    LibraryService(store::LibraryStore& store, QString sampleFolder, QObject* parent = nullptr);
    ~LibraryService() override;

    store::LibraryStatus status() const { return m_status; }
    // Never null; empty before the first load.
    const std::shared_ptr<const store::LibrarySnapshot>& snapshot() const { return m_snapshot; }
    const QString& error() const { return m_error; }
    const library::LibraryRecording* recording(const std::string& id) const;
    const library::LibraryFolder* folder(const std::string& id) const;

    // Starts the first load once; a failure sets status Error and allows retryLoad().
    void ensureLoaded();
    void retryLoad();

    void importSets(const QList<LoadedFileSet>& sets, std::optional<std::string> folderId,
                    Progress progress, Done<library::ImportResult> done, Failed failed);
    // The stored files as a set to open in the viewer (no path attached).
    void openRecording(const std::string& id, Done<LoadedFileSet> done, Failed failed);
    // The stored files named for export.
    void readFiles(const std::string& id, Done<library::LoadedFileSet> done, Failed failed);
    void rename(const std::string& id, const std::string& name,
                Done<std::optional<library::LibraryRecording>> done, Failed failed);
    void removeRecordings(std::vector<std::string> ids, Done<int> done, Failed failed);
    void createFolder(store::FolderInput input, Done<library::LibraryFolder> done, Failed failed);
    void updateFolder(const std::string& id, store::FolderChanges changes,
                      Done<std::optional<library::LibraryFolder>> done, Failed failed);
    void deleteFolder(const std::string& id, Done<bool> done, Failed failed);
    void addToFolder(const std::string& folderId, std::vector<std::string> ids,
                     std::optional<std::string> label, Done<int> done, Failed failed);
    void removeFolderItems(std::vector<std::string> itemIds, Done<bool> done, Failed failed);
    void setFolderDateLabels(const std::string& folderId, store::DateLabelMode mode,
                             std::optional<std::vector<std::string>> ids, Done<bool> done,
                             Failed failed);
    // The three sample recordings (those that can be read), in order.
    void loadSamples(Done<QList<LoadedFileSet>> done, Failed failed);
    void storageInfo(Done<store::StorageInfo> done, Failed failed);
    // Both recordings parsed from their stored files, one job on the queue.
    using RecordingPair = std::pair<std::shared_ptr<const comtrade::Recording>,
                                    std::shared_ptr<const comtrade::Recording>>;
    void loadRecordingPair(const std::string& idA, const std::string& idB, Done<RecordingPair> done,
                           Failed failed);
    // Stores a merged recording; its id, or the store's message as a failure
    // ("Failed to save merged recording" when it gives none). Nothing is
    // stored when it fails.
    void saveMerged(std::shared_ptr<const comtrade::Recording> merged, library::RecordingView a,
                    library::RecordingView b, std::string alignmentText,
                    std::optional<std::string> folderId, Done<std::string> done, Failed failed);
    // The ids added by imports since the last call (also imports made elsewhere).
    std::set<std::string> takeJustAddedIds();

signals:
    void stateChanged();

private:
    template <class Job, class T>
    void run(Job job, Done<T> done, Failed failed);
    void apply(const store::LibraryState& state);

    store::LibraryStore& m_store;
    QString m_sampleFolder;
    int m_subscription = 0;
    std::mutex m_pendingMutex;
    std::optional<store::LibraryState> m_pending;  // the newest state not yet applied
    bool m_loadStarted = false;
    store::LibraryStatus m_status = store::LibraryStatus::Loading;
    std::shared_ptr<const store::LibrarySnapshot> m_snapshot;
    QString m_error;
};

}  // namespace velmor::ui
