/*
 * Connects a store::LibraryStore, which runs jobs on its own queue and publishes states, to the UI
 * thread. The constructor applies the store's current state, then subscribes so that published
 * states reach apply() on the UI thread, coalesced to the newest. apply() keeps status, error and
 * a shared snapshot that the id lookups scan. Each operation goes through run(): it enqueues a job
 * on the store and loads the library first. A thrown exception becomes a message, and exactly one
 * of the done or failed callbacks is posted back, with the QPointer guard attached.
 */
#include "ui/library/library_service.h"

#include <QPointer>
#include <stdexcept>

#include "host/sample_recordings.h"

namespace velmor::ui {

// m_snapshot starts as an empty snapshot, so recording() and folder() can dereference it before
// any state has arrived.
LibraryService::LibraryService(store::LibraryStore& store, QString sampleFolder, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_sampleFolder(std::move(sampleFolder)),
      m_snapshot(std::make_shared<store::LibrarySnapshot>()) {
    // Applying synchronously means the status and snapshot are readable straight after
    // construction, without waiting for a publish.
    apply(m_store.state());
    const QPointer<QObject> guard(this);
    // States are coalesced: the UI thread applies only the newest one. An
    // import publishes a snapshot per recording, and applying each of them in
    // turn would keep the UI thread busy long after the import has moved on.
    // A state published after a delivery was queued is applied by that
    // delivery, so it still reaches the UI thread before anything posted later
    // (an operation's result sees the library that includes it).
    m_subscription = m_store.subscribe([this, guard](const store::LibraryState& state) {
        {
            // m_pending is shared between the store's thread and the UI thread, so every read and
            // write of it holds m_pendingMutex.
            const std::lock_guard lock(m_pendingMutex);
            const bool queued = m_pending.has_value();
            m_pending = state;
            // If a delivery is already queued, it will pick up this newer state. For example,
            // states S1, S2 and S3 published before the UI thread runs lead to one delivery that
            // applies only S3.
            if (queued)
                return;
        }
        deliverOnUiThread(guard, [this] {
            std::optional<store::LibraryState> next;
            {
                const std::lock_guard lock(m_pendingMutex);
                // Swapping leaves m_pending empty, so the next published state queues a fresh
                // delivery instead of returning early.
                next.swap(m_pending);
            }
            if (next)
                apply(*next);
        });
    });
}

LibraryService::~LibraryService() {
    // The subscription lambda captures this, so it is removed before the service goes away.
    m_store.unsubscribe(m_subscription);
}

// Each call replaces status and error and emits stateChanged once, including when nothing else
// changed.
void LibraryService::apply(const store::LibraryState& state) {
    m_status = state.status;
    // A state without a snapshot keeps the previous one while the status is Ready. With any other
    // status (loading, error) it clears to an empty snapshot, so lookups return null.
    if (state.snapshot) {
        m_snapshot = state.snapshot;
    } else if (state.status != store::LibraryStatus::Ready) {
        m_snapshot = std::make_shared<store::LibrarySnapshot>();
    }
    m_error = state.error ? QString::fromStdString(*state.error) : QString();
    emit stateChanged();
}

// Linear scan by id. The returned pointer points into the current snapshot, so it must not be kept
// across a stateChanged, which may replace that snapshot.
const library::LibraryRecording* LibraryService::recording(const std::string& id) const {
    for (const auto& r : m_snapshot->recordings)
        if (r.id == id)
            return &r;
    return nullptr;
}

const library::LibraryFolder* LibraryService::folder(const std::string& id) const {
    for (const auto& f : m_snapshot->folders)
        if (f.id == id)
            return &f;
    return nullptr;
}

// done and failed may each be empty; an empty callback is simply skipped.
template <class Job, class T>
void LibraryService::run(Job job, Done<T> done, Failed failed) {
    const QPointer<QObject> guard(this);
    m_store.enqueue([job = std::move(job), done = std::move(done), failed = std::move(failed),
                     guard](store::LibraryStore& db) mutable {
        // The optional is left empty when the job throws. The posted lambda uses that emptiness to
        // choose failed over done, and only then is the message meaningful.
        std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
        QString message;
        try {
            // Every job first loads the library, so a load failure reaches the operation's failed
            // callback like any other error.
            db.ensureLoaded();
            value->emplace(job(db));
        } catch (...) {
            message = backgroundErrorMessage(std::current_exception());
        }
        deliverOnUiThread(
            guard, [done = std::move(done), failed = std::move(failed), value, message]() mutable {
                if (*value) {
                    if (done)
                        done(std::move(**value));
                } else if (failed) {
                    failed(message);
                }
            });
    });
}

// Enqueues the initial load at most once per service; later calls return immediately.
void LibraryService::ensureLoaded() {
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    m_store.enqueue([](store::LibraryStore& db) {
        try {
            db.requestPersistentStorage();
            // Errors are swallowed here because the outcome reaches the UI through the published
            // state, not through a callback.
            db.ensureLoaded();
        } catch (...) {
            // The store has published status Error with the message.
        }
    });
}

void LibraryService::retryLoad() {
    // Setting the flag keeps a later ensureLoaded() from queuing a second load behind the retry.
    m_loadStarted = true;
    m_store.enqueue([](store::LibraryStore& db) {
        try {
            db.retryLoad();
        } catch (...) {
        }
    });
}

void LibraryService::importSets(const QList<LoadedFileSet>& sets,
                                std::optional<std::string> folderId, Progress progress,
                                Done<library::ImportResult> done, Failed failed) {
    std::vector<store::ImportSource> sources;
    sources.reserve(size_t(sets.size()));
    for (const LoadedFileSet& set : sets) {
        // Each set becomes an ImportSource with its files, its name and, only when the set has
        // one, its path.
        sources.push_back(
            {set.files, set.name.toStdString(),
             set.path ? std::optional<std::string>(set.path->toStdString()) : std::nullopt});
    }
    const QPointer<QObject> guard(this);
    run(
        [sources = std::move(sources), folderId = std::move(folderId), progress,
         guard](store::LibraryStore& db) {
            return db.importSources(
                sources, folderId, [&](size_t position, size_t count, const std::string& name) {
                    if (!progress)
                        return;
                    deliverOnUiThread(
                        guard, [progress, position, count, name = QString::fromStdString(name)] {
                            progress(int(position), int(count), name);
                        });
                });
        },
        std::move(done), std::move(failed));
}

void LibraryService::openRecording(const std::string& id, Done<LoadedFileSet> done, Failed failed) {
    run(
        [id](store::LibraryStore& db) {
            // The store's files are moved into a shared const file set, so the opened recording
            // can be shared without copying.
            library::LoadedFileSet set = db.openLibraryRecording(id);
            LoadedFileSet out;
            out.files = std::make_shared<const comtrade::RecordingFileSet>(std::move(set.files));
            out.name = QString::fromStdString(set.name);
            return out;
        },
        std::move(done), std::move(failed));
}

void LibraryService::readFiles(const std::string& id, Done<library::LoadedFileSet> done,
                               Failed failed) {
    run([id](store::LibraryStore& db) { return db.readLibraryRecordingFiles(id); }, std::move(done),
        std::move(failed));
}

void LibraryService::rename(const std::string& id, const std::string& name,
                            Done<std::optional<library::LibraryRecording>> done, Failed failed) {
    run([id, name](store::LibraryStore& db) { return db.rename(id, name); }, std::move(done),
        std::move(failed));
}

void LibraryService::removeRecordings(std::vector<std::string> ids, Done<int> done, Failed failed) {
    run([ids = std::move(ids)](store::LibraryStore& db) { return db.removeRecordings(ids); },
        std::move(done), std::move(failed));
}

void LibraryService::createFolder(store::FolderInput input, Done<library::LibraryFolder> done,
                                  Failed failed) {
    run([input = std::move(input)](store::LibraryStore& db) { return db.createFolder(input); },
        std::move(done), std::move(failed));
}

void LibraryService::updateFolder(const std::string& id, store::FolderChanges changes,
                                  Done<std::optional<library::LibraryFolder>> done, Failed failed) {
    run([id, changes = std::move(changes)](
            store::LibraryStore& db) { return db.updateFolder(id, changes); },
        std::move(done), std::move(failed));
}

void LibraryService::deleteFolder(const std::string& id, Done<bool> done, Failed failed) {
    run(
        [id](store::LibraryStore& db) {
            // Jobs whose store call returns nothing return true, because run() needs a value to
            // tell success from failure. removeFolderItems and setFolderDateLabels do the same.
            db.deleteFolder(id);
            return true;
        },
        std::move(done), std::move(failed));
}

void LibraryService::addToFolder(const std::string& folderId, std::vector<std::string> ids,
                                 std::optional<std::string> label, Done<int> done, Failed failed) {
    run([folderId, ids = std::move(ids), label = std::move(label)](
            store::LibraryStore& db) { return db.addToFolder(folderId, ids, label); },
        std::move(done), std::move(failed));
}

void LibraryService::removeFolderItems(std::vector<std::string> itemIds, Done<bool> done,
                                       Failed failed) {
    run(
        [itemIds = std::move(itemIds)](store::LibraryStore& db) {
            db.removeFolderItems(itemIds);
            return true;
        },
        std::move(done), std::move(failed));
}

void LibraryService::setFolderDateLabels(const std::string& folderId, store::DateLabelMode mode,
                                         std::optional<std::vector<std::string>> ids,
                                         Done<bool> done, Failed failed) {
    run(
        [folderId, mode, ids = std::move(ids)](store::LibraryStore& db) {
            db.setFolderDateLabels(folderId, mode, ids);
            return true;
        },
        std::move(done), std::move(failed));
}

void LibraryService::loadSamples(Done<QList<LoadedFileSet>> done, Failed failed) {
    // Sample loading goes through runInBackground, not the store queue, so it neither waits behind
    // library jobs nor loads the library. Samples carry no path.
    runInBackground(
        this,
        [folder = m_sampleFolder] {
            const auto sets = store::loadSampleRecordings(
                [&](const std::string& name) { return host::readSampleRecording(folder, name); });
            QList<LoadedFileSet> out;
            for (const auto& set : sets) {
                out << LoadedFileSet{std::make_shared<const comtrade::RecordingFileSet>(set.files),
                                     QString::fromStdString(set.name), std::nullopt};
            }
            return out;
        },
        std::move(done), std::move(failed));
}

void LibraryService::storageInfo(Done<store::StorageInfo> done, Failed failed) {
    run([](store::LibraryStore& db) { return db.getStorageInfo(); }, std::move(done),
        std::move(failed));
}

void LibraryService::loadRecordingPair(const std::string& idA, const std::string& idB,
                                       Done<RecordingPair> done, Failed failed) {
    run(
        [idA, idB](store::LibraryStore& db) {
            // Both recordings load in one job; if either throws, only failed is called and no
            // partial pair is delivered.
            auto a = std::make_shared<const comtrade::Recording>(db.loadLibraryComtrade(idA));
            auto b = std::make_shared<const comtrade::Recording>(db.loadLibraryComtrade(idB));
            return RecordingPair{std::move(a), std::move(b)};
        },
        std::move(done), std::move(failed));
}

void LibraryService::saveMerged(std::shared_ptr<const comtrade::Recording> merged,
                                library::RecordingView a, library::RecordingView b,
                                std::string alignmentText, std::optional<std::string> folderId,
                                Done<std::string> done, Failed failed) {
    run(
        [merged = std::move(merged), a = std::move(a), b = std::move(b),
         alignmentText = std::move(alignmentText),
         folderId = std::move(folderId)](store::LibraryStore& db) {
            const store::SaveMergedResult result =
                db.saveMergedToLibrary(*merged, a, b, alignmentText, folderId);
            // A save that reports failure, or reports success without an id, is turned into an
            // exception so run() routes it to failed. The store's message is used when it is
            // present and non-empty, otherwise a fixed one.
            if (!result.success || !result.recordingId)
                throw std::runtime_error(result.error && !result.error->empty()
                                             ? *result.error
                                             : std::string("Failed to save merged recording"));
            return *result.recordingId;
        },
        std::move(done), std::move(failed));
}

// Hands over the store's ids directly; whether taking them also clears them is up to the store.
std::set<std::string> LibraryService::takeJustAddedIds() {
    return m_store.takeJustAddedIds();
}

}  // namespace velmor::ui
